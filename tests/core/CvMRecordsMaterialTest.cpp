// Material records: bytes and sizes, inline and external textures (written
// once beside the document, names reduced to plain names), texture kinds, and
// damaged sizes that are refused.
#include <gtest/gtest.h>

#include "tests/core/RecordsTestSupport.h"

namespace records_material_test {

using namespace recordstest;

// The size query's answer for a stream of the scope's version.
int SizeInStream(const CvMShader& s) {
  // The stream is opened only so that the query can see its version and texture settings; the
  // callback writes nothing, and the answer leaves through the captured variable.
  int size = 0;
  WriteBytes([&](CvQFile& f) { size = CvMShaderWriteSize(s, f); });
  return size;
}

// The texture size limit is set after the base fixture is up and reset before it goes down. At
// 1024 it leaves room for the largest picture used in these tests, 128 x 128.
class MaterialRecordTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    CvGlSetMaxTextureSize(1024);
  }
  void TearDown() override {
    CvGlResetMaxTextureSize();
    RecordsTest::TearDown();
  }

  // A 64 x 64 texture whose texels tell their place; alpha varies when asked.
  static void FillTexture(CvMShader& s, bool withAlpha) {
    CvImage image;
    image.mWidth = image.mHeight = 64;
    image.mPixels = CvImageAllocPixels(64, 64);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        uint8_t* p = image.mPixels + (y * 64 + x) * 4;
        // Each value fits its byte: red and green reach 252, blue 126, and alpha falls from 255 to
        // 192. The texel at x = 40, y = 10 is 160, 40, 50 with alpha 215, so a swapped channel or
        // a flipped row shows up.
        p[0] = static_cast<uint8_t>(x * 4);
        p[1] = static_cast<uint8_t>(y * 4);
        p[2] = static_cast<uint8_t>(x + y);
        p[3] = withAlpha ? static_cast<uint8_t>(255 - x) : 255;
      }
    }
    s.SetTexture(image);
  }

  // A crafted material record up to its two texture name blocks: colours
  // of 0.5, the texture kept in files (mode 2, kind 1) of 16 x 16.
  static Bytes ExternalTextureHead() {
    // The head is 4 + 88 + 4 + 4 + 4 + 8 = 112 bytes long. Callers append two name blocks of 256
    // bytes and 512 more bytes, which makes the 1136 of a full record.
    Bytes bytes;
    PutInt(bytes, 0);
    for (int i = 0; i < 11; ++i) PutDouble(bytes, 0.5);
    PutInt(bytes, 2);
    PutInt(bytes, 1);
    // The marker goes in byte by byte, so its order doesn't depend on how ints are stored.
    for (uint8_t m : {0xFF, 0, 0, 0}) bytes.push_back(m);
    PutInt(bytes, 16);
    PutInt(bytes, 16);
    return bytes;
  }

  testsupport::TempFolder mTempFolder{"cvrecords"};
  // Initialised from the folder above, so it has to stay declared after it.
  const std::filesystem::path mDir = mTempFolder.Path();
};

// Compares one component of each colour, a different one each time, along with the two single
// numbers.
void ExpectSameColours(const CvMShader& a, const CvMShader& b) {
  EXPECT_EQ(a.mAmbient.x, b.mAmbient.x);
  EXPECT_EQ(a.mDiffuse.y, b.mDiffuse.y);
  EXPECT_EQ(a.mSpecular, b.mSpecular);
  EXPECT_EQ(a.mSpareColour.z, b.mSpareColour.z);
  EXPECT_EQ(a.mOpacity, b.mOpacity);
}

TEST_F(MaterialRecordTest, PlainMaterialBytesAndSizes) {
  CvMShader s;
  s.mMark = 2;
  // Every number is different, so two fields written in the wrong order can't cancel out.
  s.mAmbient = {0.1, 0.2, 0.3};
  s.mDiffuse = {0.4, 0.5, 0.6};
  s.mSpecular = 0.7;
  s.mSpareColour = {0.8, 0.9, 1.0};
  s.mOpacity = 0.25;
  Bytes expected;
  PutInt(expected, 2);
  for (double d : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 0.25}) PutDouble(expected, d);
  PutInt(expected, 0);
  {
    VersionScope version(-4);
    EXPECT_EQ(WriteBytes([&](CvQFile& f) { CvMShaderWrite(f, s); }), expected);
    // The number, eleven doubles and the texture mode: 4 + 88 + 4 = 96.
    EXPECT_EQ(SizeInStream(s), 96);
  }
  VersionScope version(-5);
  // The length doesn't count itself: 4 for the tone switch, 48 for six doubles and 4 + 4 for the
  // two raw block sizes give 60. With the length field the record grows by 64.
  PutInt(expected, 60);
  PutInt(expected, s.mOwnToneColours);
  for (double d : {s.mToneDark.x, s.mToneDark.y, s.mToneDark.z, s.mToneHighlight.x, s.mToneHighlight.y,
                   s.mToneHighlight.z}) {
    PutDouble(expected, d);
  }
  PutInt(expected, 0);
  PutInt(expected, 0);
  EXPECT_EQ(WriteBytes([&](CvQFile& f) { CvMShaderWrite(f, s); }), expected);
  EXPECT_EQ(SizeInStream(s), 96 + 64);
}

TEST_F(MaterialRecordTest, AStreamWithoutTexturesWritesTheMaterialPlain) {
  VersionScope version(-5);
  CvMShader textured;
  FillTexture(textured, true);
  CvMShader plain;
  int size = 0;
  const Bytes off = WriteBytes([&](CvQFile& f) {
    // The switch has to be off before the size is asked as well as before the write, since the two
    // answers are compared and both depend on it.
    f.mTexturesDrawn = false;
    size = CvMShaderWriteSize(textured, f);
    CvMShaderWrite(f, textured);
  });
  // The second stream does draw textures. The materials differ only in the texture, so equal bytes
  // mean that no trace of it was written.
  EXPECT_EQ(off, WriteBytes([&](CvQFile& f) { CvMShaderWrite(f, plain); }));
  EXPECT_EQ(size, 96 + 64);
  EXPECT_EQ(static_cast<int>(off.size()), size);
}

TEST_F(MaterialRecordTest, InlineTextureRoundTripWithRawBlocks) {
  VersionScope version(-5);
  CvMShader s;
  s.mDiffuse = {0.25, 0.5, 0.75};
  s.mTexKind = 1;
  s.mOwnToneColours = 1;
  s.mToneDark = {0.1, 0.2, 0.3};
  FillTexture(s, true);
  s.mRawTexSize = 5;
  s.mRawTexFile = static_cast<uint8_t*>(std::malloc(5));
  std::memcpy(s.mRawTexFile, "abcde", 5);
  const Bytes bytes = WriteBytes([&](CvQFile& f) { CvMShaderWrite(f, s); });
  EXPECT_EQ(static_cast<int>(bytes.size()), SizeInStream(s));
  // 112 bytes of head, 16384 of pixels, the 64-byte extension and the five raw bytes make 16565.
  EXPECT_EQ(SizeInStream(s), 112 + 4 * 64 * 64 + 64 + 5);
  // The first pixel of the file is the top-left texel, alpha first.
  const size_t first = 4 + 88 + 4 + 4 + 4 + 8;
  // Rows are kept from the bottom up in memory, so the top-left texel is at the start of row 63.
  // FillTexture gave it red 0, green 252, blue 63 and alpha 255, and the file must hold 255, 0,
  // 252, 63.
  const uint8_t* top = s.mTexture.mPixels + 63 * 64 * 4;
  EXPECT_EQ(bytes[first], top[3]);
  EXPECT_EQ(bytes[first + 1], top[0]);
  EXPECT_EQ(bytes[first + 2], top[1]);
  EXPECT_EQ(bytes[first + 3], top[2]);
  EXPECT_EQ(bytes[first - 12], 0xFF);  // the marker before width and height
  CvMShader back;
  ASSERT_EQ(ReadBytesWith(bytes, [&](CvQFile& f) { CvMShaderRead(f, back); }), 0);
  ExpectSameColours(s, back);
  EXPECT_EQ(back.mTexKind, 1);
  EXPECT_EQ(back.mOwnToneColours, 1);
  EXPECT_EQ(back.mToneDark.z, 0.3);
  ASSERT_EQ(back.mTexture.mWidth, 64);
  ASSERT_EQ(back.mTexture.mHeight, 64);
  EXPECT_EQ(std::memcmp(back.mTexture.mPixels, s.mTexture.mPixels, 64 * 64 * 4), 0);
  ASSERT_EQ(back.mRawTexSize, 5);
  EXPECT_EQ(std::memcmp(back.mRawTexFile, "abcde", 5), 0);
  // Only one raw block was given, so the other must come back as nothing and not as an empty
  // allocation.
  EXPECT_EQ(back.mRawAlphaFile, nullptr);
}

TEST_F(MaterialRecordTest, TextureKindsReadModuloSixteen) {
  VersionScope version(-4);
  CvMShader s;
  FillTexture(s, false);
  struct Case {
    int stored;
    int kind;
  };
  // Only a remainder of 2 gives kind 1 here: 18 leaves 2 and reads as 1, while 17 leaves 1 and
  // reads as 0. Values that fit neither, such as 3 and -1, fall back to 0 without failing the
  // read.
  for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{18, 1}, Case{17, 0}, Case{3, 0}, Case{-1, 0}}) {
    Bytes bytes = WriteBytes([&](CvQFile& f) { CvMShaderWrite(f, s); });
    // The kind follows the number, the eleven doubles and the mode, at byte 96.
    Poke(bytes, 4 + 88 + 4, c.stored);
    CvMShader back;
    ASSERT_EQ(ReadBytesWith(bytes, [&](CvQFile& f) { CvMShaderRead(f, back); }), 0);
    EXPECT_EQ(back.mTexKind, c.kind) << c.stored;
  }
}

TEST_F(MaterialRecordTest, DamagedSizesAreRefused) {
  VersionScope version(-5);
  CvMShader s;
  FillTexture(s, false);
  const Bytes good = WriteBytes([&](CvQFile& f) { CvMShaderWrite(f, s); });
  const size_t wAt = 4 + 88 + 4 + 4 + 4;
  // With no raw blocks the extension is the last 64 bytes, its length field included. The raw size
  // poked below comes after that length, the tone switch and the 48 bytes of tones, at 56.
  const size_t extAt = good.size() - 64;
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  };
  // The widths fail for different reasons. 65536 asks for 65536 * 64 * 4 = 16777216 bytes where
  // the stream has 16560 in all; 0x40000000 times four is 2^32, which is 0 in 32 bits and would
  // look small. An extension of 20 bytes can't hold the 52 of switch and tones.
  const Case cases[] = {
      {"zero width", wAt, 0},
      {"negative height", wAt + 4, -64},
      {"pixels beyond the stream", wAt, 65536},
      {"overflowing size", wAt, 0x40000000},
      {"extension beyond the stream", extAt, 1000},
      {"extension too short for the tones", extAt, 20},
      {"raw size beyond the extension", extAt + 4 + 4 + 48, 100},
      {"negative raw size", extAt + 4 + 4 + 48, -1},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    Poke(bad, c.at, c.value);
    CvMShader back;
    int code = 0;
    EXPECT_FALSE(EndsFatally([&] { code = ReadBytesWith(bad, [&](CvQFile& f) { CvMShaderRead(f, back); }); }))
        << c.what;
    EXPECT_EQ(code, kCvFileDamaged) << c.what;
  }
  // Steps of 97 bytes give 171 cuts at shifting places within the fields, where trying every byte
  // would take 16560 reads. The last cut is at 16490, so the complete record is never among them.
  for (size_t cut = 0; cut < good.size(); cut += 97) {
    const Bytes part(good.begin(), good.begin() + static_cast<long>(cut));
    CvMShader back;
    EXPECT_EQ(ReadBytesWith(part, [&](CvQFile& f) { CvMShaderRead(f, back); }), kCvFileDamaged) << cut;
  }
  // Both sizes at their largest: four bytes a pixel times both overflows a
  // signed 64-bit product, which must never be formed.
  for (const int32_t side : {0x7FFFFFFF, 0x40000001, 0x3FFFFFFF}) {
    Bytes bad = good;
    Poke(bad, wAt, side);
    Poke(bad, wAt + 4, side);
    CvMShader back;
    EXPECT_EQ(ReadBytesWith(bad, [&](CvQFile& f) { CvMShaderRead(f, back); }), kCvFileDamaged) << side;
    EXPECT_EQ(back.mTexture.mPixels, nullptr);
  }
}

// Writes the material records into a real file of the folder with texture
// files numbered from 1 over `table`, as the document's export does; answers
// the file, the size query's answer for the first record before the write
// and the number the next texture file would take.
struct Export {
  std::filesystem::path target;
  int recordSize = 0;
  int nextNumber = 0;
};
Export WriteExport(const std::filesystem::path& dir, std::vector<CvMShader*> materials, CvArray<int>* table) {
  Export out;
  out.target = dir / "scene.qzt";
  CvQFile f(out.target, CvQFile::kModeCreate | CvQFile::kModeWrite);
  // The texture files are placed and named after this path: scene.qzt with number 1 gives
  // scene1.JPG in the same folder.
  f.mPath = out.target.string();
  f.mVersion = StreamVersion();
  // This field is both the switch for external textures and the number of the next file, so it has
  // to be set before the size query, whose answer depends on it, and is read again once the
  // records are written.
  f.mTextureFileMode = 1;
  f.mExportTextureNumbers = table;
  out.recordSize = CvMShaderWriteSize(*materials[0], f);
  for (CvMShader* s : materials) CvMShaderWrite(f, *s);
  out.nextNumber = f.mTextureFileMode;
  // Closed before returning, because the caller goes on to measure and reopen the file.
  f.CloseFile();
  return out;
}

TEST_F(MaterialRecordTest, ExternalTexturesAreWrittenOnceAndReadFromTheDocumentFolder) {
  VersionScope version(-5);
  CvMShader s;
  FillTexture(s, true);
  CvMShader same;
  FillTexture(same, true);
  // Both materials share slot 0 of the table, where -1 means not yet written. The first takes
  // number 1 for its colours and 2 for its alpha and stores 1 in the slot; the second finds the 1
  // and writes no file, so the next number stays 3.
  s.mExportIndex = 0;
  same.mExportIndex = 0;
  CvArray<int> table;
  table.Add(-1);
  const Export written = WriteExport(mDir, {&s, &same}, &table);
  const std::filesystem::path& target = written.target;
  const int record = written.recordSize;
  EXPECT_EQ(table[0], 1);
  EXPECT_EQ(written.nextNumber, 3);
  EXPECT_TRUE(std::filesystem::exists(mDir / "scene1.JPG"));
  EXPECT_TRUE(std::filesystem::exists(mDir / "scene2.JPG"));
  EXPECT_FALSE(std::filesystem::exists(mDir / "scene3.JPG"));
  EXPECT_EQ(record, 1136 + 64);
  // An external record has a fixed length however big the picture is: two of 1200 bytes make 2400.
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(target)), 2 * record);

  CvQFile in(target, CvQFile::kModeRead);

  in.mVersion = StreamVersion();
  CvMShader back, back2;
  CvMShaderRead(in, back);
  CvMShaderRead(in, back2);
  ASSERT_EQ(back.mTexture.mWidth, 64);
  ASSERT_EQ(back.mTexture.mHeight, 64);
  // Lossy pictures: the colours and the alpha come back near the originals.
  const uint8_t* a = back.mTexture.mPixels + (10 * 64 + 40) * 4;
  const uint8_t* b = s.mTexture.mPixels + (10 * 64 + 40) * 4;
  EXPECT_NEAR(a[0], b[0], 8);
  EXPECT_NEAR(a[1], b[1], 8);
  EXPECT_NEAR(a[3], b[3], 8);
  // The pictures are lossy, yet the two results must match exactly because both records name the
  // same files.
  EXPECT_EQ(std::memcmp(back.mTexture.mPixels, back2.mTexture.mPixels, 64 * 64 * 4), 0);
}

// The stream numbers the texture files: each file written takes the
// stream's number and counts it up; a file that cannot be written throws
// and is not counted.
TEST_F(MaterialRecordTest, TextureFilesAreCountedOnTheirStream) {
  VersionScope version(-5);
  CvMShader withAlpha;
  FillTexture(withAlpha, true);
  CvMShader plain;
  FillTexture(plain, false);
  struct Case {
    CvMShader* material;
    int first;
    bool writable;
    int next;
    const char* file;
  };
  // A material with alpha uses two numbers, so starting at 4 it writes scene4.JPG and scene5.JPG
  // and leaves 6. The last case points into a folder that doesn't exist, and its number has to
  // stay 3.
  const Case cases[] = {
      {&plain, 1, true, 2, "scene1.JPG"},
      {&plain, 7, true, 8, "scene7.JPG"},
      {&withAlpha, 4, true, 6, "scene5.JPG"},
      {&plain, 3, false, 3, nullptr},
  };
  for (const Case& c : cases) {
    const testsupport::TempFolder folder("cvmtexnum");
    const std::filesystem::path dir = c.writable ? folder.Path() : folder.Path() / "missing";
    // The record itself goes to memory, so the missing folder can only affect the texture files,
    // which follow mPath.
    const int fd = memfd_create("records", 0);
    ASSERT_GE(fd, 0);
    CvQFile f(fd);
    f.mPath = (dir / "scene.qzt").string();
    f.mVersion = StreamVersion();
    f.mTextureFileMode = c.first;
    int code = 0;
    try {
      CvMShaderWrite(f, *c.material);
    } catch (const CvFileError& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.writable ? 0 : kCvFileCannotOpen) << c.first;
    EXPECT_EQ(f.mTextureFileMode, c.next) << c.first;
    if (c.file != nullptr) {
      EXPECT_TRUE(std::filesystem::exists(dir / c.file)) << c.file;
    }
    close(fd);
  }
}

TEST_F(MaterialRecordTest, ExternalNamesAreReducedToPlainNamesAndForeignAlphaIsIgnored) {
  VersionScope version(-4);
  CvMShader picture;
  FillTexture(picture, false);
  picture.SaveTextureJpeg(mDir / "tex.JPG", false, 72);
  CvMShader small;
  CvImage image;
  image.mWidth = image.mHeight = 128;
  image.mPixels = CvImageAllocPixels(128, 128);
  // All alpha values here are 0. If this picture were applied in spite of its size, the texels
  // would turn from 255 to 0, which the loop below would notice.
  std::memset(image.mPixels, 0, 128 * 128 * 4);
  small.SetTexture(image);
  small.SaveTextureJpeg(mDir / "alpha.JPG", true, 72);
  // Outside the document's folder: must never be opened.
  const std::filesystem::path outside = mDir / "sub";
  std::filesystem::create_directory(outside);
  const std::filesystem::path doc = outside / "doc.qzt";

  // A name block is one length byte, the name and zeros up to 256 bytes, so a name can have at
  // most 255 bytes.
  auto nameBlock = [](Bytes& b, const std::string& name) {
    Bytes block(256, 0);
    block[0] = static_cast<uint8_t>(name.size());
    std::memcpy(block.data() + 1, name.data(), name.size());
    b.insert(b.end(), block.begin(), block.end());
  };
  Bytes bytes = ExternalTextureHead();
  nameBlock(bytes, "..\\..\\sub\\..\\tex.JPG");
  nameBlock(bytes, "C:\\pictures/alpha.JPG");
  bytes.resize(bytes.size() + 512, 0);

  // From the folder that holds the pictures: found by their plain names;
  // the alpha picture has another size and leaves the alpha alone.
  {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the file is opened for reading.
    std::ofstream(mDir / "doc.qzt", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CvQFile in(mDir / "doc.qzt", CvQFile::kModeRead);
    in.mVersion = StreamVersion();
    CvMShader back;
    CvMShaderRead(in, back);
    // The head says 16 x 16, but the size comes from the picture that was found.
    ASSERT_EQ(back.mTexture.mWidth, 64);
    for (size_t i = 3; i < 64 * 64 * 4; i += 4) ASSERT_EQ(back.mTexture.mPixels[i], 255);
  }
  // From another folder: nothing found, nothing loaded, reading goes on.
  {
    std::ofstream(doc, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CvQFile in(doc, CvQFile::kModeRead);
    in.mVersion = StreamVersion();
    CvMShader back;
    CvMShaderRead(in, back);
    EXPECT_EQ(back.mTexture.mPixels, nullptr);
    // A missing picture must not stop the reader early: the full 1136 bytes are consumed, so a
    // record behind this one would still start at the right place.
    EXPECT_EQ(in.BytesLeft(), 0);
  }
}

TEST_F(MaterialRecordTest, LegacyCodePageNamesFindTheirFiles) {
  VersionScope version(-4);
  CvMShader picture;
  FillTexture(picture, false);
  picture.SaveTextureJpeg(mDir / "\xE6\xB8\xAC.JPG", false, 72);  // the character for "measure"
  Bytes bytes = ExternalTextureHead();
  Bytes block(256, 0);
  const uint8_t big5[] = {0xB4, 0xFA, '.', 'J', 'P', 'G'};
  // The length counts bytes and not characters: the first character takes two, so the five
  // characters are stored as 6.
  block[0] = sizeof big5;
  std::memcpy(block.data() + 1, big5, sizeof big5);
  bytes.insert(bytes.end(), block.begin(), block.end());
  // The second name block stays all zeros, a name of length 0, followed by the 512 bytes that
  // complete the record.
  bytes.resize(bytes.size() + 256 + 512, 0);
  const std::filesystem::path doc = mDir / "doc.qzt";
  std::ofstream(doc, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  CvQFile in(doc, CvQFile::kModeRead);
  in.mVersion = StreamVersion();
  CvMShader back;
  CvMShaderRead(in, back);
  // The head gives 16, so 64 can only come from the picture, which means the two bytes B4 FA were
  // matched to the UTF-8 name on disk.
  EXPECT_EQ(back.mTexture.mWidth, 64);
  EXPECT_NE(back.mTexture.mPixels, nullptr);
}

}  // namespace records_material_test
