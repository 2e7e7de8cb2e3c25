/*
 * Checks a container that packs the files of one folder into a single package and unpacks them
 * again. A package is a 16-byte header (eight caller bytes, member count, start of data), one
 * 48-byte table entry per member and then the member data back to back, stored or deflated. The
 * tests read these fields at fixed offsets and inflate with zlib directly, so a mistake shared by
 * the packing and unpacking code still shows. The fixture reuses out.pkg and in.pkg in mRoot for
 * each call, while work folders go into mTemp, where leftovers can be counted.
 */
#include "formats/CvQPackage.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/CvQFile.h"
#include "support/Bytes.h"
#include "tests/formats/PackageTestSupport.h"

namespace fs = std::filesystem;

namespace package_test {

using packagetest::Bytes;
using packagetest::WriteAll;
using testsupport::ReadBytes;

using testsupport::Text;

// Compressible but not trivial content.
Bytes Pattern(size_t n, unsigned seed) {
  Bytes b(n);
  unsigned x = seed;
  for (size_t i = 0; i < n; ++i) {
    // The generator relies on unsigned wrap-around and depends only on the seed, so a test can
    // call Pattern again with the same arguments instead of keeping the bytes.
    x = x * 1103515245u + 12345u;
    // Every seventh byte is pseudo-random and the others cycle through 13 letters by position,
    // which leaves deflate both matches and literals to code.
    b[i] = static_cast<uint8_t>((i % 7 == 0) ? (x >> 16) : 'a' + i % 13);
  }
  return b;
}

// Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more does not shift
// into the sign bit of an int.
int32_t Le32(const Bytes& b, size_t at) {
  return static_cast<int32_t>(uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
                              uint32_t{b[at + 3]} << 24);
}
using testsupport::Le16;
// The value is shifted as unsigned, so negative numbers can be planted too: -1 writes four 0xff
// bytes.
void PutLe32(Bytes& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Inflates with zlib's one-shot call, independent of the container code.
Bytes Inflate(const uint8_t* data, size_t n, size_t expected) {
  // The spare byte lets a stream that yields one byte too many show up as a longer result instead
  // of being cut to the expected size. It also keeps the buffer from being empty when nothing is
  // expected.
  Bytes out(expected + 1);
  uLongf outLen = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &outLen, data, static_cast<uLong>(n)), Z_OK);
  out.resize(outLen);
  return out;
}

// Fixture that builds source folders, packs them and unpacks packages. Its helpers check their own
// setup with EXPECT, so a failed step is reported but the test runs on.
class CvQPackageTest : public packagetest::TempFolderTest {
 protected:
  // Counts the direct entries of mTemp only; a default-constructed directory_iterator is the end
  // of the listing.
  size_t TempEntries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(mTemp), {})); }

  fs::path MakeFolder(const std::map<std::string, Bytes>& files) {
    // The counter gives each source folder of a test its own name (src0, src1 and so on), so files
    // of an earlier call never mix into a later package.
    const fs::path folder = mRoot / ("src" + std::to_string(mFolders++));
    fs::create_directory(folder);
    for (const auto& [name, bytes] : files) WriteAll(folder / name, bytes);
    return folder;
  }

  // Overwrites the same out.pkg on each call and returns its bytes, so earlier results stay usable
  // after the next call. The last argument of PackFolderToFile is 1 for stored members and 0 for
  // deflated ones.
  Bytes Pack(const fs::path& folder, bool store, const uint8_t caller[8]) {
    const fs::path target = mRoot / "out.pkg";
    EXPECT_EQ(PackFolderToFile(folder, target, caller, store ? 1 : 0), 0);
    return ReadBytes(target);
  }

  // Into `folder`, or into a fresh work folder in mTemp when none is named;
  // a failed unpack leaves that folder empty, and it goes.
  int Unpack(const Bytes& package, fs::path& folder) {
    const fs::path path = mRoot / "in.pkg";
    WriteAll(path, package);
    CvQFile in(path, CvQFile::kModeRead);
    // This must be noted before the next lines fill in the path, or the cleanup below could not
    // tell a work folder from one the caller named.
    const bool fresh = folder.empty();
    if (fresh) {
      // MakePackageTempFolder takes the parent folder in its argument and replaces it with the
      // path of the new folder.
      folder = mTemp;
      EXPECT_EQ(MakePackageTempFolder(folder), 0);
    }
    const int result = UnpackFolder(in, folder);
    // On failure the path is cleared, so a caller can test it for empty. A folder the caller named
    // is left in place for the caller to inspect.
    if (result != 0 && fresh) {
      EXPECT_TRUE(fs::is_empty(folder));
      fs::remove(folder);
      folder.clear();
    }
    return result;
  }

  int mFolders = 0;
};

// These caller bytes hold big-endian numbers (-101 is 0xffffff9b), unlike the count, sizes and
// offsets after them, which are little-endian.
const uint8_t kDocBytes[8] = {0xff, 0xff, 0xff, 0x9b, 0, 0, 0, 5};  // version -101, then 5

// The map sorts purely by byte value and would put "Thumb9.txt" first and the "thumb" names last.
// The table order differs from that, which is why kOrder spells it out.
std::map<std::string, Bytes> DocumentFiles() {
  return {
      {"data.QZT", Pattern(300000, 1)},
      {"thumb2.txt", Text("a description")},
      {"Thumb9.txt", Text("capital T: not a thumbnail")},
      {"thumb1.txt", Text("")},
      {"exact.bin", Pattern(131072, 2)},
      {"anim.QZE", Pattern(77, 3)},
  };
}

// Names in table order: "thumb" members first, then the rest, each in byte order.
const char* const kOrder[] = {"thumb1.txt", "thumb2.txt", "Thumb9.txt", "anim.QZE", "data.QZT", "exact.bin"};

TEST_F(CvQPackageTest, WritesTheLayoutByteForByte) {
  const auto files = DocumentFiles();
  const fs::path folder = MakeFolder(files);
  fs::create_directory(folder / "subfolder");  // not packed
  for (bool store : {false, true}) {
    SCOPED_TRACE(store ? "stored" : "deflated");
    const Bytes pkg = Pack(folder, store, kDocBytes);
    ASSERT_GE(pkg.size(), 16u);
    EXPECT_EQ(std::memcmp(pkg.data(), kDocBytes, 8), 0);
    const int n = Le32(pkg, 8);
    ASSERT_EQ(n, 6);
    const int dataStart = Le32(pkg, 12);
    // Six members put the data at 16 + 48 * 6 = 304.
    EXPECT_EQ(dataStart, 16 + 48 * n);
    int32_t expectOffset = 0;
    for (int i = 0; i < n; ++i) {
      // Within an entry: the thumbnail flag at 0, the compressed flag at 2, a 32-byte name at 4,
      // the size at 36, the offset at 40 and a zero field at 44. The size is the number of bytes
      // in the package, so for a deflated member it is the compressed one.
      const size_t e = 16 + 48 * static_cast<size_t>(i);
      const std::string name = kOrder[i];
      SCOPED_TRACE(name);
      // The prefix test is case-sensitive: "Thumb9.txt" gets 0.
      EXPECT_EQ(Le16(pkg, e), name.compare(0, 5, "thumb") == 0 ? 1 : 0);
      EXPECT_EQ(Le16(pkg, e + 2), store ? 0 : 1);
      EXPECT_EQ(std::memcmp(pkg.data() + e + 4, name.data(), name.size()), 0);
      for (size_t k = name.size(); k < 32; ++k) EXPECT_EQ(pkg[e + 4 + k], 0) << k;
      const int32_t size = Le32(pkg, e + 36);
      const int32_t offset = Le32(pkg, e + 40);
      EXPECT_EQ(Le32(pkg, e + 44), 0);
      // Offsets count from the start of the data, not of the file, and each member begins where
      // the one before it ended.
      EXPECT_EQ(offset, expectOffset);
      expectOffset += size;
      const Bytes& original = files.at(name);
      const uint8_t* data = pkg.data() + dataStart + offset;
      // Stops the test before the comparisons below could read past the end of the package.
      ASSERT_LE(static_cast<size_t>(dataStart) + offset + size, pkg.size());
      if (store) {
        ASSERT_EQ(static_cast<size_t>(size), original.size());
        EXPECT_TRUE(std::equal(original.begin(), original.end(), data));
      } else {
        EXPECT_EQ(data[0], 0x78);  // zlib header of a level-1 stream
        EXPECT_EQ(data[1], 0x01);
        EXPECT_EQ(Inflate(data, static_cast<size_t>(size), original.size()), original);
      }
    }
    // The last member ends the file; no padding or trailer follows it.
    EXPECT_EQ(static_cast<size_t>(dataStart) + expectOffset, pkg.size());
  }
}

TEST_F(CvQPackageTest, EmptyFilesAndEmptyFolders) {
  // An empty folder packs without error into a bare header whose data start is the end of the
  // file.
  const Bytes empty = Pack(MakeFolder({}), false, kDocBytes);
  ASSERT_EQ(empty.size(), 16u);
  EXPECT_EQ(Le32(empty, 8), 0);
  EXPECT_EQ(Le32(empty, 12), 16);

  const fs::path folder = MakeFolder({{"e", Bytes{}}});
  const Bytes deflated = Pack(folder, false, kDocBytes);
  // An empty member still deflates to a full stream: two header bytes, an empty final block (03
  // 00) and the Adler-32 checksum of no data, which is 1.
  const Bytes zlibEmpty = {0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  // One entry ends at 16 + 48 = 64, followed by the 8 stream bytes.
  ASSERT_EQ(deflated.size(), 64u + 8u);
  EXPECT_EQ(Le32(deflated, 16 + 36), 8);
  EXPECT_EQ(Bytes(deflated.begin() + 64, deflated.end()), zlibEmpty);
  const Bytes stored = Pack(folder, true, kDocBytes);
  ASSERT_EQ(stored.size(), 64u);
  EXPECT_EQ(Le32(stored, 16 + 36), 0);
  // A member of size 0 must still create its file, both from the 8-byte stream and from no data at
  // all.
  for (const Bytes* pkg : {&deflated, &stored}) {
    fs::path out;
    ASSERT_EQ(Unpack(*pkg, out), 0);
    EXPECT_TRUE(fs::exists(out / "e"));
    EXPECT_EQ(fs::file_size(out / "e"), 0u);
    EXPECT_EQ(DeletePackageTempFolder(out), 0);
  }
}

TEST_F(CvQPackageTest, UnpacksWhatWasPackedIntoAFreshWorkFolder) {
  const auto files = DocumentFiles();
  const fs::path folder = MakeFolder(files);
  for (bool store : {false, true}) {
    const Bytes pkg = Pack(folder, store, kDocBytes);
    fs::path out;
    ASSERT_EQ(Unpack(pkg, out), 0);
    EXPECT_EQ(out.parent_path(), mTemp);
    EXPECT_EQ(out.filename().string().compare(0, 3, "qvk"), 0);
    for (const auto& [name, bytes] : files) EXPECT_EQ(ReadBytes(out / name), bytes) << name;
    // Comparing the count as well catches extra files that the loop over the expected names would
    // not see.
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(out), {})), files.size());
    EXPECT_EQ(DeletePackageTempFolder(out), 0);
    EXPECT_FALSE(fs::exists(out));
  }
  // Into a folder the caller names, and one member alone through the table.
  const Bytes pkg = Pack(folder, false, kDocBytes);
  WriteAll(mRoot / "again.pkg", pkg);
  CvQFile in(mRoot / "again.pkg", CvQFile::kModeRead);
  CvPackageHeader header;
  std::vector<CvPackageEntry> entries;
  ASSERT_EQ(PackageReadTable(in, header, entries), 0);
  ASSERT_EQ(entries.size(), 6u);
  // Entries keep the table order, so index 4 is "data.QZT" as in kOrder.
  EXPECT_STREQ(entries[4].name, "data.QZT");
  // Success returns the number of bytes written to the file, that is the inflated size, while
  // errors are negative.
  EXPECT_EQ(PackageExtractMember(in, header, entries[4], mRoot / "one"), 300000);
  EXPECT_EQ(ReadBytes(mRoot / "one"), files.at("data.QZT"));
  fs::path named = mRoot / "named";
  fs::create_directory(named);
  // The same open stream has already served the table and one member, so UnpackFolder cannot
  // depend on where the read position was left.
  ASSERT_EQ(UnpackFolder(in, named), 0);
  EXPECT_EQ(named, mRoot / "named");
  EXPECT_EQ(ReadBytes(named / "exact.bin"), files.at("exact.bin"));
}

TEST_F(CvQPackageTest, FailedPackLeavesTheTargetAsItWas) {
  const fs::path target = mRoot / "doc.qzt";
  WriteAll(target, Text("previous"));
  // The target already holds a document, and each refused pack below must leave those bytes alone,
  // whether the folder is missing or one of its names does not fit.
  EXPECT_EQ(PackFolderToFile(mRoot / "missing", target, kDocBytes, 0), kCvPkgNotListed);
  // The name field has 32 bytes and needs a closing zero, so 31 characters is the longest name; 32
  // are refused here and 31 accepted at the end of the test.
  const fs::path longName = MakeFolder({{std::string(32, 'n'), Text("x")}});
  EXPECT_EQ(PackFolderToFile(longName, target, kDocBytes, 0), kCvPkgFileError);
  // A colon is refused while packing, just as unpacking refuses a drive name, so no package is
  // written that could not be read back.
  const fs::path badName = MakeFolder({{"a:b", Text("x")}});
  EXPECT_EQ(PackFolderToFile(badName, target, kDocBytes, 1), kCvPkgFileError);
  EXPECT_EQ(ReadBytes(target), Text("previous"));
  // Nothing but the target and the source folders stays beside it.
  for (const auto& e : fs::directory_iterator(mRoot))
    EXPECT_TRUE(e.path() == target || e.is_directory()) << e.path();
  EXPECT_EQ(PackFolderToFile(MakeFolder({{std::string(31, 'n'), Text("x")}}), target, kDocBytes, 0), 0);
  EXPECT_NE(ReadBytes(target), Text("previous"));
}

TEST_F(CvQPackageTest, WorkFoldersAreRemovedOnlyWhenTheyHoldFiles) {
  // A work folder is made inside a folder the caller names, never in a
  // shared one of its own choosing; nothing is unpacked without one.
  fs::path unnamed;
  EXPECT_EQ(MakePackageTempFolder(unnamed), kCvPkgCannotOpen);
  EXPECT_TRUE(unnamed.empty());
  WriteAll(mRoot / "one.pkg", Pack(MakeFolder({{"a", Text("1")}}), false, kDocBytes));
  CvQFile one(mRoot / "one.pkg", CvQFile::kModeRead);
  EXPECT_EQ(UnpackFolder(one, unnamed), kCvPkgCannotOpen);
  fs::path folder = mTemp;
  ASSERT_EQ(MakePackageTempFolder(folder), 0);
  // Two calls with the same parent must give different folders, or two open documents would share
  // their files.
  fs::path second = mTemp;
  ASSERT_EQ(MakePackageTempFolder(second), 0);
  EXPECT_NE(folder, second);
  WriteAll(folder / "a", Text("1"));
  fs::create_directory(folder / "sub");
  // The subfolder is noticed before anything is deleted, so the file survives. DeleteFolderFiles
  // below works differently: it deletes the files first and then reports the subfolder that keeps
  // the folder from going.
  EXPECT_EQ(DeletePackageTempFolder(folder), kCvPkgFolderBusy);
  EXPECT_TRUE(fs::exists(folder / "a"));
  EXPECT_EQ(DeleteFolderFiles(folder), kCvPkgFolderBusy);
  EXPECT_FALSE(fs::exists(folder / "a"));
  EXPECT_TRUE(fs::exists(folder / "sub"));
  fs::remove(folder / "sub");
  EXPECT_EQ(DeleteFolderFiles(folder), 0);
  // The successful DeleteFolderFiles call removed the folder itself too, so there is nothing left
  // to list. The folder in second is empty but exists, and deleting it succeeds.
  EXPECT_EQ(DeletePackageTempFolder(folder), kCvPkgNotListed);
  EXPECT_EQ(DeletePackageTempFolder(second), 0);
  fs::path inside = mRoot;
  ASSERT_EQ(MakePackageTempFolder(inside), 0);
  EXPECT_EQ(inside.parent_path(), mRoot);
  // A missing parent is an error; it is not created on the way.
  fs::path nowhere = mRoot / "no" / "such";
  EXPECT_EQ(MakePackageTempFolder(nowhere), kCvPkgCannotOpen);
}

TEST_F(CvQPackageTest, HeaderVariantsOfTheCallers) {
  uint8_t bytes[8];
  CvDocumentPackageBytes(kCvDocumentVersionSaved, bytes);
  EXPECT_EQ(std::memcmp(bytes, kDocBytes, 8), 0);
  // One buffer serves all the variants, so each call has to write all eight bytes. The low byte
  // follows from the version: -102 is 0x9a, and the -100 of a pose is 0x9c.
  CvDocumentPackageBytes(kCvDocumentVersionLocked, bytes);
  const uint8_t locked[8] = {0xff, 0xff, 0xff, 0x9a, 0, 0, 0, 5};
  EXPECT_EQ(std::memcmp(bytes, locked, 8), 0);
  CvPosePackageBytes(bytes);
  const uint8_t pose[8] = {0xff, 0xff, 0xff, 0x9c, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, pose, 8), 0);
  const uint8_t anim[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(kCvAnimationPackageBytes, anim, 8), 0);
  EXPECT_TRUE(CvDocumentVersionIsPackage(-101));
  EXPECT_TRUE(CvDocumentVersionIsPackage(-104));
  // -100 marks a package for a pose but not for a document, so a reader has to ask the function
  // for the kind of file it is opening.
  EXPECT_FALSE(CvDocumentVersionIsPackage(-100));
  EXPECT_FALSE(CvDocumentVersionIsPackage(-5));
  EXPECT_TRUE(CvPoseVersionIsPackage(-100));
  EXPECT_FALSE(CvPoseVersionIsPackage(-3));
  // A package keeps the caller's bytes: an animation package is read back whole.
  const fs::path folder = MakeFolder({{"anim.QZE", Pattern(1000, 6)}});
  // The animation bytes do not start with a negative version, and unpacking still works: the first
  // eight bytes are carried along and not checked by UnpackFolder.
  const Bytes pkg = Pack(folder, false, kCvAnimationPackageBytes);
  EXPECT_EQ(Bytes(pkg.begin(), pkg.begin() + 8), Bytes(anim, anim + 8));
  fs::path out;
  ASSERT_EQ(Unpack(pkg, out), 0);
  EXPECT_EQ(ReadBytes(out / "anim.QZE"), Pattern(1000, 6));
  EXPECT_EQ(DeletePackageTempFolder(out), 0);
}

TEST_F(CvQPackageTest, FileErrorsMapToContainerCodes) {
  // Indexed by cause. Several causes share one code, and causes 0, 14 and 15 give 0, so this
  // mapping alone cannot tell that an error was thrown.
  const int expected[] = {0, -12, -9, -9, -9, -12, -12, -10, -8, -12, -12, -9, -9, -8, 0, 0};
  for (int cause = 0; cause < 16; ++cause) EXPECT_EQ(PackageErrorFromFileCause(cause), expected[cause]) << cause;
  EXPECT_EQ(PackageErrorFromFileException(CvFileError{kCvFileDiskFull, kCvFileCauseDiskFull}), -8);
  // A thrown error never reads as success.
  EXPECT_EQ(PackageErrorFromFileException(CvFileError{kCvFileDamaged, kCvFileCauseEndOfFile}), -12);
  // The kind of error counts as well as its cause: out of memory gives -1, a code that no cause in
  // the table above leads to.
  EXPECT_EQ(PackageErrorFromFileException(CvFileError{kCvFileOutOfMemory, kCvFileCauseNone}), -1);
}

// A member of several megabytes is deflated in pieces on a few threads:
// one zlib stream that zlib's own call inflates to the member, about as
// small as one deflated in one go, the same bytes on every pack, and read
// back by the package's own unpacking.
TEST_F(CvQPackageTest, LargeMembersDeflateInPiecesToOneStream) {
  // A bit more than five pieces, each part repeating what came before the
  // piece boundary so the primed window matters.
  Bytes big = Pattern(5 * 1048576 + 12345, 11);
  // Copies 4096 bytes from 20000 bytes earlier to each piece boundary. That distance lies within
  // deflate's 32 KB window, so the repeat is found only if a piece knows the end of the one before
  // it.
  for (size_t i = 1048576; i + 4096 < big.size(); i += 1048576) {
    std::memcpy(&big[i], &big[i - 20000], 4096);
  }
  // Nearly incompressible bytes, a little over two pieces long, cover the case where deflating
  // gains nothing.
  const Bytes noise = [] {
    Bytes b(2 * 1048576 + 7);
    unsigned x = 5;
    for (uint8_t& c : b) c = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    return b;
  }();
  // The cast gives both pointers one type, without which the list in the loop would not compile.
  for (const Bytes* member : {static_cast<const Bytes*>(&big), &noise}) {
    const fs::path folder = MakeFolder({{"data.QZT", *member}});
    const Bytes package = Pack(folder, false, kDocBytes);
    // Packing twice shows that the result does not depend on which thread finishes first.
    EXPECT_TRUE(Pack(folder, false, kDocBytes) == package);
    const int32_t size = Le32(package, 16 + 36);
    // With a single member the data starts at 16 + 48 = 64 and its stream fills the rest of the
    // file.
    ASSERT_EQ(static_cast<size_t>(size) + 64u, package.size());
    EXPECT_TRUE(Inflate(package.data() + 64, static_cast<size_t>(size), member->size()) == *member);
    Bytes oneGo(compressBound(member->size()));
    uLongf oneGoSize = static_cast<uLongf>(oneGo.size());
    ASSERT_EQ(compress2(oneGo.data(), &oneGoSize, member->data(), member->size(), kCvPackageLevel), Z_OK);
    // The yardstick is the whole member compressed in one call at the same level; splitting may
    // cost at most 1 percent plus 64 bytes.
    EXPECT_LT(static_cast<double>(size), 1.01 * static_cast<double>(oneGoSize) + 64);
    fs::path out;
    ASSERT_EQ(Unpack(package, out), 0);
    EXPECT_TRUE(ReadBytes(out / "data.QZT") == *member);
  }
}

TEST_F(CvQPackageTest, InflatesOnlyCompleteStreams) {
  const Bytes original = Pattern(5000, 9);
  Bytes z(compressBound(original.size()));
  uLongf zLen = static_cast<uLongf>(z.size());
  ASSERT_EQ(compress2(z.data(), &zLen, original.data(), original.size(), 1), Z_OK);
  z.resize(zLen);
  EXPECT_EQ(PackageInflateMember(mRoot / "ok", z.data(), static_cast<int>(z.size())), 5000);
  EXPECT_EQ(ReadBytes(mRoot / "ok"), original);
  // The three missing bytes belong to the four-byte checksum at the end, so the content could be
  // inflated completely and the member is still refused. The partial output file has to go as
  // well.
  EXPECT_EQ(PackageInflateMember(mRoot / "cut", z.data(), static_cast<int>(z.size()) - 3), kCvPkgZlib);
  EXPECT_FALSE(fs::exists(mRoot / "cut"));
  Bytes longer = z;
  // A single byte after the end of the stream is an error too: the stream must use up exactly the
  // size it is given.
  longer.push_back(0);
  EXPECT_EQ(PackageInflateMember(mRoot / "long", longer.data(), static_cast<int>(longer.size())), kCvPkgZlib);
  EXPECT_FALSE(fs::exists(mRoot / "long"));
  Bytes junk = z;
  junk[5] ^= 0xff;
  junk[6] ^= 0x55;
  // Only a negative result is required, because the flipped bytes may break the stream in more
  // than one way.
  EXPECT_LT(PackageInflateMember(mRoot / "junk", junk.data(), static_cast<int>(junk.size())), 0);
  EXPECT_FALSE(fs::exists(mRoot / "junk"));
}

TEST_F(CvQPackageTest, BadPackagesFailAndLeaveNoFiles) {
  const Bytes first = Pattern(20000, 4), second = Pattern(3000, 5);
  const fs::path folder = MakeFolder({{"first", first}, {"second", second}});
  const Bytes good = Pack(folder, false, kDocBytes);
  ASSERT_EQ(Le32(good, 8), 2);
  const int size0 = Le32(good, 16 + 36);
  // The two table entries start at 16 and 64, and the data follows at 112. The second member's
  // offset equals size0.
  const size_t e0 = 16, e1 = 64;

  struct Case {
    const char* what;
    // Changes a package in place; it gets a copy of the good one.
    std::function<void(Bytes&)> damage;
    int code;
  };
  // Damage to the header or table gives kCvPkgFileError, and damage to a stream gives kCvPkgZlib.
  // Shortening the first size by 6 only leaves a gap before the second member, which passes the
  // table check and fails in zlib, while an overlap of 10 bytes is refused at once. The garbage
  // starts two bytes into the data, after the zlib header.
  const std::vector<Case> cases = {
      {"huge count", [](Bytes& b) { PutLe32(b, 8, 0x7fffffff); }, kCvPkgFileError},
      {"count one past the file", [](Bytes& b) { PutLe32(b, 8, static_cast<int32_t>((b.size() - 16) / 48 + 1)); },
       kCvPkgFileError},
      {"negative count", [](Bytes& b) { PutLe32(b, 8, -1); }, kCvPkgFileError},
      {"data start elsewhere", [](Bytes& b) { PutLe32(b, 12, 16 + 48 * 2 + 4); }, kCvPkgFileError},
      {"negative size", [&](Bytes& b) { PutLe32(b, e0 + 36, -5); }, kCvPkgFileError},
      {"member past the end", [&](Bytes& b) { PutLe32(b, e1 + 40, static_cast<int32_t>(b.size())); },
       kCvPkgFileError},
      {"size past the end", [&](Bytes& b) { PutLe32(b, e1 + 36, Le32(b, e1 + 36) + 1); }, kCvPkgFileError},
      {"huge size", [&](Bytes& b) { PutLe32(b, e1 + 36, 0x7fffffff); }, kCvPkgFileError},
      {"offset overflow", [&](Bytes& b) { PutLe32(b, e1 + 40, 0x7ffffff0); }, kCvPkgFileError},
      {"overlapping members", [&](Bytes& b) { PutLe32(b, e1 + 40, size0 - 10); }, kCvPkgFileError},
      {"members out of order", [&](Bytes& b) { PutLe32(b, e0 + 40, 4); }, kCvPkgFileError},
      {"compressed flag 2", [&](Bytes& b) { b[e0 + 2] = 2; }, kCvPkgFileError},
      {"parent name", [&](Bytes& b) { std::memcpy(&b[e1 + 4], "..\0", 3); }, kCvPkgFileError},
      {"traversal name", [&](Bytes& b) { std::memcpy(&b[e1 + 4], "../x\0", 5); }, kCvPkgFileError},
      {"absolute name", [&](Bytes& b) { std::memcpy(&b[e1 + 4], "/etc\0", 5); }, kCvPkgFileError},
      {"backslash name", [&](Bytes& b) { std::memcpy(&b[e1 + 4], "a\\b\0", 4); }, kCvPkgFileError},
      {"drive name", [&](Bytes& b) { std::memcpy(&b[e1 + 4], "c:x\0", 4); }, kCvPkgFileError},
      {"dot name", [&](Bytes& b) { std::memcpy(&b[e1 + 4], ".\0", 2); }, kCvPkgFileError},
      {"empty name", [&](Bytes& b) { b[e1 + 4] = 0; }, kCvPkgFileError},
      {"unterminated name", [&](Bytes& b) { std::memset(&b[e1 + 4], 'x', 32); }, kCvPkgFileError},
      {"duplicate name", [&](Bytes& b) { std::memcpy(&b[e1 + 4], "first\0", 6); }, kCvPkgFileError},
      {"truncated file", [&](Bytes& b) { b.pop_back(); }, kCvPkgFileError},
      {"truncated table", [&](Bytes& b) { b.resize(40); }, kCvPkgFileError},
      {"truncated header", [&](Bytes& b) { b.resize(10); }, kCvPkgFileError},
      // The table claims less than the first member's stream holds.
      {"deflated member cut short", [&](Bytes& b) { PutLe32(b, e0 + 36, size0 - 6); }, kCvPkgZlib},
      {"garbage in a deflated member", [&](Bytes& b) { std::memset(&b[16 + 96 + 2], 0xff, 40); }, kCvPkgZlib},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the good package again, so damage does not add up.
    Bytes bad = good;
    c.damage(bad);
    fs::path out;
    EXPECT_EQ(Unpack(bad, out), c.code);
    EXPECT_TRUE(out.empty());
    // Asks the disk as well as the path, since a work folder left in mTemp would not show in the
    // cleared path.
    EXPECT_EQ(TempEntries(), 0u);
    // Into a named folder: nothing is written there either.
    const fs::path named = mRoot / "named";
    fs::create_directory(named);
    fs::path into = named;
    EXPECT_EQ(Unpack(bad, into), c.code);
    EXPECT_TRUE(fs::is_empty(named));
    fs::remove_all(named);
  }
  // The undamaged package unpacks by the same route, so the failures above come from the damage
  // alone.
  fs::path out;
  EXPECT_EQ(Unpack(good, out), 0);
  EXPECT_EQ(ReadBytes(out / "second"), second);
}

// A member streamed in last makes the package that packing the folder with
// that member as a file makes, and a reader finds it in place only where it
// ends the file unchanged.
TEST_F(CvQPackageTest, StreamedLastMemberMatchesThePackedFolder) {
  const Bytes member = Pattern(300000, 7);
  const std::map<std::string, Bytes> thumbs = {{"thumb1.txt", Text("a title")}, {"thumb2.txt", Text("")}};
  std::map<std::string, Bytes> whole = thumbs;
  whole["data.QZT"] = member;
  // The reference is packed as stored, because a streamed member is written without compression.
  const Bytes expected = Pack(MakeFolder(whole), true, kDocBytes);

  const fs::path folder = MakeFolder(thumbs);
  const fs::path target = mRoot / "streamed.pkg";
  // Supplies the member's bytes while PackFolderWithLastMember has the stream open. Reading four
  // bytes as a big-endian number and writing it with WriteInt reproduces them in order, and 1000
  // of them cover the first 4000 bytes.
  auto writeMember = [&](CvQFile& out) {
    // Small buffered writes and one block larger than the buffer.
    for (size_t i = 0; i < 1000; ++i) out.WriteInt(static_cast<int>(CvLoadBe32(member.data() + 4 * i)));
    out.WriteBytes(member.data() + 4000, static_cast<int>(member.size() - 4000));
  };
  {
    CvQFile out(target, CvQFile::kModeCreate | CvQFile::kModeWrite);
    ASSERT_EQ(PackFolderWithLastMember(folder, out, kDocBytes, "data.QZT", writeMember), 0);
    // The stream is closed before the file is read back, so buffered bytes are in it.
    out.CloseFile();
  }
  const Bytes streamed = ReadBytes(target);
  EXPECT_EQ(streamed, expected);

  // The stored last member is found where it starts.
  const int64_t start = 16 + 48 * 3 + 7;
  {
    CvQFile in(target, CvQFile::kModeRead);
    // The position counts from the start of the file: the header of 16, three entries of 48 and
    // the 7 bytes of "a title" make 167; the empty thumb2.txt adds nothing.
    EXPECT_EQ(PackageTrailingStoredMember(in, "data.QZT"), start);
    EXPECT_EQ(PackageTrailingStoredMember(in, "thumb1.txt"), -1);  // not the last one
    EXPECT_EQ(PackageTrailingStoredMember(in, "other"), -1);
  }
  // Not where it is deflated, followed by more bytes, or the table is broken.
  struct Case {
    const char* what;
    Bytes package;
    // -1 means that the member cannot be used in place, which is an ordinary answer; a damaged
    // table gives an error code instead.
    int64_t answer;
  };
  Bytes longer = streamed;
  longer.push_back(0);
  Bytes broken = streamed;
  // A table of 1000 entries would fit in this file of 300167 bytes, but the data would then start
  // at 48016, which the recorded start of 160 contradicts.
  PutLe32(broken, 8, 1000);
  const Case cases[] = {
      {"deflated", Pack(MakeFolder(whole), false, kDocBytes), -1},
      {"bytes after it", longer, -1},
      {"broken table", broken, kCvPkgFileError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(mRoot / "case.pkg", c.package);
    CvQFile in(mRoot / "case.pkg", CvQFile::kModeRead);
    EXPECT_EQ(PackageTrailingStoredMember(in, "data.QZT"), c.answer);
  }

  // A name that would not sort last is refused before anything is written.
  for (const char* name : {"thumb3.txt", "anim.QZE", "a/b"}) {
    SCOPED_TRACE(name);
    bool called = false;
    CvQFile out(mRoot / "refused.pkg", CvQFile::kModeCreate | CvQFile::kModeWrite);
    // With "b.bin" in the folder, "anim.QZE" would sort before it and "thumb3.txt" would join the
    // thumbnails in front; "a/b" is not a plain file name.
    const std::map<std::string, Bytes> withOther = {{"thumb1.txt", Text("t")}, {"b.bin", Text("b")}};
    EXPECT_EQ(PackFolderWithLastMember(MakeFolder(withOther), out, kDocBytes, name,
                                       [&](CvQFile&) { called = true; }),
              kCvPkgFileError);
    // The callback never ran, so the refusal came before any member data was asked for.
    EXPECT_FALSE(called);
  }
}

}  // namespace package_test
