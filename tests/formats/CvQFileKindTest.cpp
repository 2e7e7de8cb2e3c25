/*
 * These tests check how a file's kind is recognised from its name and its leading bytes, and how
 * kinds map to commands and class names. Small builders assemble byte strings, which reach the
 * detector through an in-memory probe, a real path or an open CvQFile. Detection has side results
 * as well as a kind: where reading is to resume, and whether a 128-byte prefix is to be skipped.
 * The later tests query the kind table and the lookups around it, which need no file, so their
 * numbers must change together with that table.
 */
#include "core/CvQFileKind.h"

#include "core/CvGlobals.h"
#include "core/CvQFile.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace file_kind_test {

using Bytes = std::vector<uint8_t>;

// A file in memory that remembers where detection left it.
class MemoryProbe : public CvKindProbe {
 public:
  explicit MemoryProbe(Bytes bytes) : mBytes(std::move(bytes)) {}
  // Copies at most n bytes, cut at the end of the data, and moves the position just past them.
  // Detection therefore disturbs the position whenever it gets data, and must call SeekTo to pass
  // the rows that expect 0 or 128.
  int ReadAt(int64_t offset, void* buffer, int n) override {
    ++mReads;
    // A start at or past the end has to leave here, because the subtraction below would otherwise
    // give a negative count to memcpy. The position stays as it was in that case.
    if (offset >= static_cast<int64_t>(mBytes.size())) return 0;
    const int got = static_cast<int>(std::min<int64_t>(n, static_cast<int64_t>(mBytes.size()) - offset));
    std::memcpy(buffer, mBytes.data() + offset, got);
    mPosition = offset + got;
    return got;
  }
  void SeekTo(int64_t offset) override { mPosition = offset; }
  int64_t mPosition = 0;
  int mReads = 0;

 private:
  Bytes mBytes;
};

// Appends the high byte first. The cast to unsigned makes the shifts well defined for negative
// versions: -101 becomes ff ff ff 9b, the same four bytes as in the short header row below.
void PutBe32(Bytes& b, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  b.push_back(static_cast<uint8_t>(u >> 24));
  b.push_back(static_cast<uint8_t>(u >> 16));
  b.push_back(static_cast<uint8_t>(u >> 8));
  b.push_back(static_cast<uint8_t>(u));
}

// Builds a header of two big-endian integers and a filler tail, 32 bytes by default. The resize
// only fills the added bytes, so the eight header bytes stay intact.
Bytes Native(int32_t version, int32_t second, size_t tail = 24) {
  Bytes b;
  PutBe32(b, version);
  PutBe32(b, second);
  b.resize(b.size() + tail, 0x11);
  return b;
}

using testsupport::Text;

// Puts 128 zero bytes before the content, so a native header inside it starts at offset 128. That
// is the position the prefixed native rows expect.
Bytes Prefixed(const Bytes& content) {
  Bytes b(128 + content.size(), 0);
  std::copy(content.begin(), content.end(), b.begin() + 128);
  return b;
}

// The form name lands at offset 8, behind the tag and the size. The size says 100 although the
// buffer is cut to 40 bytes, so the kind must be found without the two agreeing. The argument
// needs at least four characters, since exactly four are copied.
Bytes Iff(const char* form) {
  Bytes b = Text("FORM");
  PutBe32(b, 100);
  b.insert(b.end(), form, form + 4);
  b.resize(40, 0);
  return b;
}

struct Case {
  const char* name;
  const char* path;
  Bytes bytes;
  int kind;
  int64_t position;  // -1: not checked
  bool skip;
};

// Many rows differ from a neighbour in a single property. Version -102 is locked under qzt but
// native under qzt.bak; -10 with 7 is locked while -6 with 5 is plain. The version limits are held
// from both sides, with -150 and 0 refused and -149 accepted. A prefix before qvk content still
// yields position 0 and no skip, unlike one before native content.
std::vector<Case> Cases() {
  // The sample mixes LF with CRLF and pads group codes with blanks. Two 999 comment pairs come
  // before the 0 and SECTION pair that decides the kind, so the detector has to trim lines and
  // step over comments in pairs.
  const Bytes dxf = Text("999\ncomment one\n999\r\ncomment two\r\n   0\r\nSECTION\r\n  2\r\nHEADER\r\n");
  return {
      {"dxf by extension", "a/b.DXF", Text("anything"), kCvKindDxf, -1, false},
      {"lwo2 by extension", "m.LWO", Iff("LWO2"), kCvKindLwo2, 0, false},
      {"lwob by extension", "m.lwo", Iff("LWOB"), kCvKindLwob, 0, false},
      {"lwo of junk is lwob", "m.lwo", Text("xy"), kCvKindLwob, 0, false},
      {"lwo2 content elsewhere", "m.dat", Iff("LWO2"), kCvKindNone, 0, false},
      {"lwob content", "m.dat", Iff("LWOB"), kCvKindLwob, 0, false},
      {"qvk extension", "x.qvk", Bytes{}, kCvKindQvk, -1, false},
      {"obj extension", "x.Obj", Bytes{}, kCvKindObj, -1, false},
      {"pose extension", "x.qzw", Native(-100, 0), kCvKindPose, -1, false},
      {"viewpoint extension", "x.qzv", Bytes{}, kCvKindViewpoint, -1, false},
      {"animation extension", "x.qze", Bytes{}, kCvKindAnim, -1, false},
      {"document package", "d.qzt", Native(-101, 5), kCvKindNative, 0, false},
      {"locked package", "d.qzt", Native(-102, 5), kCvKindLocked, 0, false},
      {"locked package 104", "d.qzh", Native(-104, 5), kCvKindLocked, 0, false},
      {"locked bytes under bak", "d.qzt.bak", Native(-102, 5), kCvKindNative, 0, false},
      {"plain stream qzs", "t.qzs", Native(-2, 5), kCvKindNative, 0, false},
      {"plain stream qzi", "t.qzi", Native(-5, 5), kCvKindNative, 0, false},
      {"empty native file", "d.qzt", Bytes{}, kCvKindNative, 0, false},
      {"prefixed native, native extension", "d.qzt", Prefixed(Native(-3, 5)), kCvKindNative, 128, true},
      {"prefixed native, other extension", "d.xyz", Prefixed(Native(-3, 5)), kCvKindNative, 128, true},
      {"pose bytes under qzt", "p.qzt", Native(-100, 0), kCvKindNone, 0, false},
      {"old locked -4", "o.dat", Native(-4, 0x05000000), kCvKindLocked, 0, false},
      {"old locked -10", "o.qzt", Native(-10, 7), kCvKindLocked, 0, false},
      {"old -6 with 5 is plain", "o.dat", Native(-6, 5), kCvKindNative, 0, false},
      {"version -150 fails", "o.dat", Native(-150, 5), kCvKindNone, 0, false},
      {"version 0 fails", "o.dat", Native(0, 5), kCvKindNone, 0, false},
      {"version -149 passes", "o.dat", Native(-149, 5), kCvKindNative, 0, false},
      {"qvk content", "q.txt", Text("MORV4\rrest"), kCvKindQvk, 0, false},
      {"qvk content of five bytes", "q.txt", Text("MORV4"), kCvKindQvk, 0, false},
      {"qvk behind prefix", "q.txt", Prefixed(Text("MORV4\r")), kCvKindQvk, 0, false},
      {"dxf content", "d.txt", dxf, kCvKindDxf, 0, false},
      {"dxf content, native extension", "d.qzt", dxf, kCvKindDxf, 0, false},
      {"dxf other first group", "d.txt", Text("999\nc\n2\nSECTION\n"), kCvKindNone, 0, false},
      {"dxf only comments", "d.txt", Text("999\nc\n999\nd\n"), kCvKindNone, 0, false},
      {"dxf no value line", "d.txt", Text("0"), kCvKindNone, 0, false},
      {"short native header", "s.dat", Bytes{0xff, 0xff, 0xff, 0x9b, 0, 0}, kCvKindNone, 0, false},
      {"no extension", "folder.v2/name", Text("hello"), kCvKindNone, 0, false},
      {"dot in folder only", "folder.dxf/name", Text("hello"), kCvKindNone, 0, false},
  };
}

TEST(CvQFileKind, DetectsEveryKindFromNameAndContent) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    MemoryProbe probe(c.bytes);
    // 77 equals neither 0 nor 128, so a detector that never moved the position would fail every
    // row that checks it.
    probe.mPosition = 77;  // detection must leave the position it describes
    bool skip = false;
    EXPECT_EQ(CvDetectKind(c.path, probe, skip), c.kind);
    EXPECT_EQ(skip, c.skip);
    if (c.position >= 0) {
      EXPECT_EQ(probe.mPosition, c.position);
    }
  }
}

// The extension is the lower-case text after the last dot, looked for only behind the last slash
// or backslash. A dot in a folder name or at the very end gives an empty string.
TEST(CvQFileKind, ExtensionRuleAppliesToTheFileNameOnly) {
  EXPECT_EQ(CvFileKindExtension("a/b.c/file"), "");
  EXPECT_EQ(CvFileKindExtension("a\\b.c\\FILE.QzT"), "qzt");
  EXPECT_EQ(CvFileKindExtension("x.tar.GZ"), "gz");
  EXPECT_EQ(CvFileKindExtension("name."), "");
}

TEST(CvQFileKind, LongDxfCommentRunEndsWithTheFile) {
  std::string text;
  // Each round adds 305 bytes, 610000 in total, with no group code other than 999. The scan must
  // cope with 300-character lines and stop at the end of the data without finding a kind.
  for (int i = 0; i < 2000; ++i) text += "999\n" + std::string(300, 'c') + "\n";
  MemoryProbe probe(Text(text));
  bool skip = false;
  EXPECT_EQ(CvDetectKind("big.txt", probe, skip), kCvKindNone);
}

TEST(CvQFileKind, DetectsFilesOnDisk) {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char dir[] = "/tmp/kindtestXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::filesystem::path folder(dir);
  const Bytes bytes = Prefixed(Native(-7, 5));
  {
    // The inner block closes the stream, which flushes the bytes to disk before detection opens
    // the same path.
    std::ofstream out(folder / "doc.QZT", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  bool skip = false;
  EXPECT_EQ(CvDetectKindOfPath(folder / "doc.QZT", &skip), kCvKindNative);
  EXPECT_TRUE(skip);
  // A file that can't be opened is reported as -1, apart from the kinds that content can yield.
  EXPECT_EQ(CvDetectKindOfPath(folder / "missing.qzt", &skip), -1);
  std::filesystem::remove_all(folder);
}

TEST(CvQFileKind, StreamDetectionLeavesTheReaderAtTheHeader) {
  char dir[] = "/tmp/kindtestXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::filesystem::path folder(dir);
  // The first name has a native extension and the second has not, so the prefix must be found by
  // both routes.
  for (const char* name : {"doc.qzt", "doc.bin"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = Prefixed(Native(-9, 5));
    {
      std::ofstream out(folder / name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CvQFile file(folder / name, CvQFile::kModeRead);
    uint8_t junk[4];
    file.ReadBytes(junk, 4);  // a buffered read before detection must not leak into the next read
    EXPECT_EQ(CvQFileDetectKind(file), kCvKindNative);
    EXPECT_EQ(file.mSkipMacHeader, 1);
    // The prefix is all zeros, so leftover buffered bytes would read as 0 here. Getting -9 and 5
    // shows that the next read really starts at offset 128.
    int version = 0, second = 0;
    file.ReadInt(version);
    file.ReadInt(second);
    EXPECT_EQ(version, -9);
    EXPECT_EQ(second, 5);
  }
  std::filesystem::remove_all(folder);
}

TEST(CvQFileKind, FileClassErrorClearsTheErrorState) {
  // An error is set first, so the zeros checked at the end can only come from the throwing call
  // clearing the state.
  CvSetError(kCvErrOutOfMemory);
  try {
    CvThrowFileClassError(kCvFileClassCoreFailure);
    FAIL() << "no throw";
  } catch (const CvFileError& e) {
    EXPECT_EQ(e.code, -108);
  }
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(gGlobals.mErrorCode, 0);
}

TEST(CvQFileKind, ExportCommandsMapToKindsAndClasses) {
  // Each row is followed from command to kind, then from kind to class name. A null class marks a
  // kind that has a command but no writer class, as with 12.
  const struct {
    int command, kind;
    const char* cls;
  } rows[] = {
      {32779, 1, "CvQFileVRML1"},  {32778, 3, "CvQFileLWO"},        {32781, 4, "CvQFileQVK"},
      {32776, 5, "CvQFileDXF"},    {32777, 7, "CvQFile"},           {32780, 9, "CvQFileVRML2"},
      {32782, 10, "CvQFileViewBMP"}, {32967, 12, nullptr},          {32916, 13, "CvQFile3DS"},
      {32918, 14, "CvQFilePOV35"}, {32919, 15, "CvQFileQVX"},       {32920, 16, "CvQFileQLume"},
      {32923, 17, "CvQFileX"},     {32954, 19, "CvQFileOBJ"},       {32956, 21, "CvQFileTexLayout"},
      {32955, 22, "CvQFile"},      {33249, 23, "CvQFile"},          {33012, 24, "CvQFileJLume"},
      {33109, 26, "CvQFileBac"},   {33108, 28, "CvQFileTexBMP"},    {33106, 29, "CvQFile"},
      {33107, 30, "CvQFile"},      {62065, 31, "CvQFileLWO2"},      {33232, 32, "CvQFile"},
      {33258, 33, "CvQFile"},      {33263, 34, "CvQFile"},          {33265, 35, "CvQFile"},
      {418, 101, "CvQFileCWS"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    EXPECT_EQ(CvFileKindOfExportCommand(r.command), r.kind);
    const char* cls = CvFileClassOfKind(r.kind, false);
    if (r.cls) {
      EXPECT_STREQ(cls, r.cls);
    } else {
      EXPECT_EQ(cls, nullptr);
    }
  }
  // The second argument switches the class for the POV kind only; DXF shows that other kinds can
  // ignore it.
  EXPECT_STREQ(CvFileClassOfKind(kCvKindPov, true), "CvQFilePOV");
  EXPECT_STREQ(CvFileClassOfKind(kCvKindDxf, true), "CvQFileDXF");
  EXPECT_EQ(CvFileKindOfExportCommand(0), 0);
  EXPECT_EQ(CvFileKindOfExportCommand(32783), 0);
  // Texture writers have classes but no command.
  for (int kind : {18, 20, 25, 27}) {
    SCOPED_TRACE(kind);
    EXPECT_NE(CvFileClassOfKind(kind, false), nullptr);
    EXPECT_EQ(CvFileKindFind(kind)->exportCommand, 0);
  }
  // Kind 2 has no table entry, so the lookup returns null. The neighbouring lookups are
  // dereferenced directly and rely on their kinds being in the table.
  EXPECT_EQ(CvFileKindFind(2), nullptr);
  EXPECT_EQ(CvFileKindFind(37)->exportCommand, 0);
}

TEST(CvQFileKind, TableIsOrderedAndUnique) {
  int count = 0;
  const CvFileKindInfo* table = CvFileKindTable(count);
  ASSERT_EQ(count, 35);
  // Strictly rising kinds prove both the order and that no kind occurs twice.
  for (int i = 1; i < count; ++i) EXPECT_LT(table[i - 1].kind, table[i].kind);
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j)
      if (table[i].exportCommand) {
        // Zero means no command and may repeat, so only entries with a command are compared.
        EXPECT_NE(table[i].exportCommand, table[j].exportCommand);
      }
}

TEST(CvQFileKind, ImportAndOpenAcceptance) {
  const int accepted[] = {3, 4, 5, 7, 19, 22, 29, 30, 32};
  // The loop also visits numbers without a table entry, such as 2, which must be refused like the
  // unlisted kinds. What can be opened is a subset of what can be imported without the flag.
  for (int kind = 0; kind <= 101; ++kind) {
    const bool inList = std::find(std::begin(accepted), std::end(accepted), kind) != std::end(accepted);
    EXPECT_EQ(CvImportAcceptsKind(kind, false), inList) << kind;
    EXPECT_EQ(CvImportAcceptsKind(kind, true), kind == 29 || kind == 30) << kind;
    EXPECT_EQ(CvOpenAcceptsKind(kind), kind == 3 || kind == 4 || kind == 5 || kind == 7 || kind == 22) << kind;
  }
  EXPECT_EQ(CvImportRequestOfCommand(32772), 5);
  EXPECT_EQ(CvImportRequestOfCommand(32773), 19);
  EXPECT_EQ(CvImportRequestOfCommand(32774), 3);
  EXPECT_EQ(CvImportRequestOfCommand(32775), 4);
  EXPECT_EQ(CvImportRequestOfCommand(33234), 32);
  EXPECT_EQ(CvImportRequestOfCommand(33311), 36);
  // These four commands give 0, a different answer from the -1 for 32776, which is an export
  // command of kind 5. Callers can thus tell the two groups apart.
  EXPECT_EQ(CvImportRequestOfCommand(33105), 0);
  EXPECT_EQ(CvImportRequestOfCommand(32771), 0);
  EXPECT_EQ(CvImportRequestOfCommand(33256), 0);
  EXPECT_EQ(CvImportRequestOfCommand(33104), 0);
  EXPECT_EQ(CvImportRequestOfCommand(32776), -1);
}

}  // namespace file_kind_test
