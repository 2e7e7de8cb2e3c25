// The view's records: view block with its extension, camera record and the
// background picture reference.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvQFile.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"
#include "tests/core/FifoProbe.h"
#include "tests/view/CvQViewTestSupport.h"

namespace fs = std::filesystem;

namespace view_rec_test {

using Bytes = std::vector<uint8_t>;

// Most tests here write a record with one view, often patch its bytes, and read it into a second,
// fresh view, so a value can only arrive through the file. The helpers build and patch the
// big-endian fields by hand, independently of the code under test.
class ViewRec : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
  }
  void TearDown() override {
    CvClearError();
  }

  // Version -4 writes the fixed part alone and -5 adds the extension. The path has to be set
  // before writing, because the form of the picture reference depends on the document's folder.
  // The file is closed before the path is returned, so callers can read the finished bytes.
  fs::path WriteBlock(CvQView& v, int version, const std::string& name = "doc.qzt") {
    fs::path p = dir / name;
    CvQFile out(p, CvQFile::kModeCreate | CvQFile::kModeWrite);
    out.mPath = p.string();
    out.mVersion = version;
    v.WriteViewBlock(out);
    out.CloseFile();
    return p;
  }
  // Replaces a file that already exists, which lets a loop save under one name again and again.
  static void Save(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // Integers are stored with the highest byte first: 00 00 06 41 reads as 1601. The access is
  // unchecked, so at + 3 must lie inside the buffer; tests assert the size first where it matters.
  static uint32_t BigEndian(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
  }
  // Overwrites four bytes in place and does not grow the buffer; AppendInt makes the room first.
  static void PutInt(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 24);
    b[at + 1] = static_cast<uint8_t>(v >> 16);
    b[at + 2] = static_cast<uint8_t>(v >> 8);
    b[at + 3] = static_cast<uint8_t>(v);
  }
  static void AppendInt(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    PutInt(b, b.size() - 4, v);
  }
  // Copies the bit pattern into an integer and shifts it out from the top byte down, so the result
  // does not depend on the byte order of the machine. 1.0 becomes 3F F0 followed by six zero
  // bytes.
  static void AppendDouble(Bytes& b, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  // With a sentinel given, the integer after the block is read too. It comes out right only if the
  // reader stopped exactly at the end of the block.
  void ReadBlock(CvQView& v, const fs::path& p, int version, int* sentinel = nullptr) {
    CvQFile in(p, CvQFile::kModeRead);
    in.mPath = p.string();
    in.mVersion = version;
    v.ReadViewBlock(in);
    if (sentinel != nullptr) in.ReadInt(*sentinel);
  }
  // Paints one opaque colour at four bytes a pixel. Tests tell pictures apart by their size, so
  // each is given its own width.
  fs::path WritePicture(const fs::path& p, int w, int h) {
    CvImage image;
    image.mPixels = CvImageAllocPixels(w, h);
    image.mWidth = w;
    image.mHeight = h;
    for (int i = 0; i < w * h; ++i) {
      image.mPixels[i * 4] = 200;
      image.mPixels[i * 4 + 1] = 100;
      image.mPixels[i * 4 + 2] = 50;
      image.mPixels[i * 4 + 3] = 255;
    }
    EXPECT_TRUE(CvWriteBmp24(p, image));
    return p;
  }

  // Must stay declared before dir, since members are initialised in declaration order and dir
  // takes its path from this one.
  testsupport::TempFolder mTempFolder{"viewrec"};
  const fs::path dir = mTempFolder.Path();
  testsupport::RecordingDialogs boxes;
  CvViewFixture f;
  CvQView& view = f.view;
};

TEST_F(ViewRec, OldVersionBlockIsTheFixedPart) {
  Bytes b = testsupport::ReadBytes(WriteBlock(view, -4));
  // The extension starts at offset 164, so the offsets used by the later tests depend on this
  // size.
  ASSERT_EQ(b.size(), 164u);
  EXPECT_EQ(BigEndian(b, 0), 2u);        // display mode
  EXPECT_EQ(BigEndian(b, 28), 1601u);    // projection kind
  // The packed flags word; other tests overwrite it at this offset.
  EXPECT_EQ(BigEndian(b, 92), 0x00510541u);
  // An 8-bit channel is widened to 16 bits by 257, which maps 255 to exactly 65535.
  EXPECT_EQ(BigEndian(b, 96), 65535u);   // white, × 257
  EXPECT_EQ(BigEndian(b, 104), 65535u);
}

TEST_F(ViewRec, ExtensionSizesWithAndWithoutPicture) {
  Bytes b = testsupport::ReadBytes(WriteBlock(view, -5));
  // The fixed part, a four-byte length word, then the 73 bytes that the word counts. The word does
  // not count itself.
  ASSERT_EQ(b.size(), 164u + 4 + 73);
  EXPECT_EQ(BigEndian(b, 164), 73u);
  EXPECT_EQ(b[168], 0);  // no picture

  const fs::path pic = WritePicture(dir / "back.bmp", 8, 4);
  // Handed to the view below and not freed here.
  CvImage* image = new CvImage();
  ASSERT_TRUE(view.LoadPicture(pic.string(), image));
  view.SetBackgroundPicture(image);
  view.SetBackgroundPicturePath(pic.string());
  b = testsupport::ReadBytes(WriteBlock(view, -5));
  // A picture adds exactly its 256-byte name field: 73 + 256 = 329. That is 1 for the reference
  // kind, 4 for the field size, 256 for the field, 48 for six colour doubles and 20 for five
  // integers.
  ASSERT_EQ(b.size(), 164u + 4 + 329);
  EXPECT_EQ(BigEndian(b, 164), 329u);
  EXPECT_EQ(b[168], 1);  // same folder as the document: a plain name
  EXPECT_EQ(BigEndian(b, 169), 256u);
  // The field begins with a length byte, and the text follows at 174. Reading it as a C string
  // works because the rest of the field is zero.
  EXPECT_EQ(b[173], std::string("back.bmp").size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[174])), "back.bmp");

  // Written beside another folder, the reference keeps the full path.
  fs::create_directory(dir / "elsewhere");
  b = testsupport::ReadBytes(WriteBlock(view, -5, "elsewhere/doc.qzt"));
  // Kind 3 marks a full path, used because the picture is not in the folder of this document.
  EXPECT_EQ(b[168], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[174])), pic.string());
}

// The values differ from what a fresh view holds where that is known, such as display mode 4
// against 2, so a field that is dropped on the way shows up as a mismatch.
TEST_F(ViewRec, RoundTrip) {
  view.SetDisplayMode(4);
  view.SetAngles(0.1, -0.2, 0.3);
  view.SetTarget(CvVec3{1, 2, 3});
  view.SetDistance(12.5);
  view.SetProjectionKindRaw(kCvProjNarrow);
  view.SetGridVisible(false);
  view.SetSurfaceShown(false);
  view.SetFrontFacesOnly(true);
  view.SetContourShown(1);
  view.SetContourDirection(1);
  view.SetContourInterval(9);
  view.SetTextureMode(2);
  view.SetLensAngle(33, false);
  view.SetViewTypeIndex(5);
  view.SetRenderScale(4);
  view.SetThinLines(1);
  view.SetBackgroundColour(10, 20, 30);
  view.SetAllLinesThin(1);
  view.mMangaToneStyle = 3;
  const double colours[2][3] = {{0.5, 0.25, 1.0}, {0.1, 0.2, 0.3}};
  CvLightSet l;
  CvQView::GetDefaultLights(&l);
  view.SetLights(l.mAngleA, l.mAngleB, CvVec3{60, 20, 70}, colours, 1, false);
  const fs::path p = WriteBlock(view, -5);

  CvViewFixture g;
  int sentinel = 0;
  ReadBlock(g.view, p, -5);
  CvQView& r = g.view;
  EXPECT_EQ(r.GetDisplayMode(), 4);
  double a, b, c;
  r.GetAngles(&a, &b, &c);
  EXPECT_DOUBLE_EQ(c, 0.3);
  EXPECT_DOUBLE_EQ(r.GetTarget().y, 2.0);
  // Compared with the writing view and not with 12.5, so the check holds even if a later setter
  // above adjusted the distance.
  EXPECT_DOUBLE_EQ(r.GetDistance(), view.GetDistance());
  EXPECT_EQ(r.GetProjectionKind(), kCvProjNarrow);
  EXPECT_FALSE(r.IsGridVisible());
  EXPECT_FALSE(r.IsSurfaceShown());
  EXPECT_TRUE(r.IsFrontFacesOnly());
  EXPECT_EQ(r.IsContourShown(), 1);
  EXPECT_EQ(r.GetContourDirection(), 1);
  EXPECT_EQ(r.GetContourInterval(), 9);
  EXPECT_EQ(r.GetTextureMode(), 2);
  EXPECT_EQ(r.GetLensAngle(), 33);
  EXPECT_EQ(r.GetViewTypeIndex(), 5);
  EXPECT_EQ(r.GetRenderScale(), 4);
  EXPECT_EQ(r.GetThinLines(), 1);
  int bg[3];
  r.GetBackgroundColour(&bg[0], &bg[1], &bg[2]);
  EXPECT_EQ(bg[0], 10);
  EXPECT_EQ(bg[2], 30);
  CvLightSet back;
  r.GetLights(&back);
  EXPECT_DOUBLE_EQ(back.mIntensities.x, 60);
  EXPECT_DOUBLE_EQ(back.mIntensities.z, 70);
  EXPECT_DOUBLE_EQ(back.mColours[0][1], 0.25);
  EXPECT_EQ(back.mFixedToGrid, 1);
  EXPECT_EQ(r.GetAllLinesThin(), 1);
  EXPECT_EQ(r.mMangaToneStyle, 3);
  (void)sentinel;
}

TEST_F(ViewRec, FlagsWordZeroReadsTheDefaults) {
  Bytes b = testsupport::ReadBytes(WriteBlock(view, -4));
  // The word is cleared as a whole, so every setting packed in it reads as 0 at once.
  PutInt(b, 92, 0);
  Save(dir / "zero.qzt", b);
  CvViewFixture g;
  // Set to something other than the default, so the 5 below proves that the reader assigns the
  // value and does not just leave it alone.
  g.view.SetContourInterval(11);
  ReadBlock(g.view, dir / "zero.qzt", -4);
  EXPECT_FALSE(g.view.IsGridVisible());
  EXPECT_TRUE(g.view.IsSurfaceShown());
  EXPECT_FALSE(g.view.IsFrontFacesOnly());
  EXPECT_EQ(g.view.IsContourShown(), 0);
  EXPECT_EQ(g.view.GetContourInterval(), 5);
  EXPECT_EQ(g.view.GetTextureMode(), 1);
  // A zero in the word is not taken literally here: the lens angle becomes 81, the contour
  // interval 5 and the texture mode 1.
  EXPECT_EQ(g.view.GetLensAngle(), 81);
  EXPECT_EQ(g.view.GetViewTypeIndex(), 0);
  EXPECT_EQ(g.view.GetRenderScale(), 0);
  EXPECT_EQ(g.view.GetThinLines(), 0);
}

// Each patched value is out of range, and reading still succeeds. Display mode 42 is limited to 6,
// view type index 7 to 6 and the red channel to 255, while an unknown projection kind becomes the
// lens projection.
TEST_F(ViewRec, DamagedValuesAreMadeSafe) {
  Bytes b = testsupport::ReadBytes(WriteBlock(view, -4));
  PutInt(b, 0, 42);            // display mode
  PutInt(b, 28, 9999);         // projection kind
  PutInt(b, 32, 12345);        // saved projection kind
  // The index sits in the top byte of the word, so 7 << 24 asks for index 7.
  PutInt(b, 92, 0x07000000u);  // view type index 7
  PutInt(b, 96, 0x7FFFFFFFu);  // background red far too large
  Save(dir / "bad.qzt", b);
  CvViewFixture g;
  ReadBlock(g.view, dir / "bad.qzt", -4);
  EXPECT_EQ(g.view.GetDisplayMode(), 6);
  EXPECT_EQ(g.view.GetProjectionKind(), kCvProjLens);
  // The saved kind was replaced as well, so there is a usable one to go back to.
  EXPECT_TRUE(g.view.RestoreProjectionKind(false));
  EXPECT_EQ(g.view.GetViewTypeIndex(), 6);
  int r, gg, bl;
  g.view.GetBackgroundColour(&r, &gg, &bl);
  EXPECT_EQ(r, 255);
}

TEST_F(ViewRec, OldBlockLeavesExtensionValuesAndAppliesTonesRule) {
  view.SetDisplayMode(6);
  view.SetBackgroundColour(0, 0, 1);
  const fs::path p = WriteBlock(view, -4);
  CvViewFixture g;
  // The fixed part has no field for this, so the 1 set here must survive the read.
  g.view.SetAllLinesThin(1);
  ReadBlock(g.view, p, -4);
  // The old block carries no tones value either, but this one is not left alone: with display mode
  // 6 and this background it is set to 0.
  EXPECT_EQ(g.view.mMangaToneOn, 0);
  EXPECT_EQ(g.view.GetAllLinesThin(), 1);
}

TEST_F(ViewRec, ReaderSnapsReferencePlaneNearAxisViews) {
  view.ApplyPreset(3);
  // The second angle is 0.0004 off the axis. That is too far to count as an axis view, hence -1
  // below, but near enough for the reader to switch the reference from the screen plane to an axis
  // plane.
  view.SetAngles(kCvHalfPi, 0.0004, 0.0);
  view.SetReferenceMode(kCvRefScreenPlane);
  const fs::path p = WriteBlock(view, -4);
  CvViewFixture g;
  g.view.SetReferenceMode(kCvRefScreenPlane);
  ReadBlock(g.view, p, -4);
  EXPECT_EQ(g.view.GetAxisView(), -1);
  EXPECT_EQ(g.view.GetReferenceMode(), kCvRefAxisPlane);
  EXPECT_EQ(g.view.GetReferenceAxis(), 1);
}

// The extension of a newer writer: a kind-3 reference, colours, fixing
// mode, manga ints, the thin-lines int, and some bytes this reader does not
// know, all counted by the length word.
Bytes Extension(const std::string& name) {
  Bytes e;
  // Room for the length word. It stays 0 until the caller has appended the rest and patches it in.
  e.resize(4);
  e.push_back(3);
  e.resize(e.size() + 4);
  // The size in big-endian order, 00 00 01 00. The bytes start at 5, after the length word and the
  // kind byte.
  e[5] = 0, e[6] = 0, e[7] = 1, e[8] = 0;  // n = 256
  Bytes field(256, 0);
  // The length byte and the closing zero share the 256 bytes with the text, so a name may have at
  // most 254 bytes; the copy below does not check this.
  field[0] = static_cast<uint8_t>(name.size());
  std::memcpy(field.data() + 1, name.data(), name.size());
  e.insert(e.end(), field.begin(), field.end());
  return e;
}

TEST_F(ViewRec, ExtensionLengthDrivesWhatIsReadAndSkipped) {
  Bytes b = testsupport::ReadBytes(WriteBlock(view, -4));
  Bytes ext = Extension("/nowhere/missing.bmp");
  for (int i = 0; i < 6; ++i) AppendDouble(ext, 0.5);
  AppendInt(ext, 1);  // fixing mode
  AppendInt(ext, 3);  // tone style
  AppendInt(ext, 2);  // outline style
  AppendInt(ext, 1);  // tones on
  AppendInt(ext, 1);  // all lines thin
  AppendInt(ext, 0xDEADBEEF);  // unknown to this reader
  AppendInt(ext, 0xDEADBEEF);
  // The count leaves out the word itself: 1 + 4 + 256 + 48 + 28 = 337. The reader knows 329 of
  // these and has to skip the last 8.
  PutInt(ext, 0, static_cast<uint32_t>(ext.size() - 4));
  b.insert(b.end(), ext.begin(), ext.end());
  AppendInt(b, 777);  // what follows the block
  Save(dir / "ext.qzt", b);
  CvViewFixture g;
  int sentinel = 0;
  // The block was written as version -4 and is read as -5. This works because the fixed part has
  // the same layout in both and the extension has been added by hand.
  ReadBlock(g.view, dir / "ext.qzt", -5, &sentinel);
  // Reading 777 shows that the two unknown integers were skipped, and that the missing picture did
  // not shift the position.
  EXPECT_EQ(sentinel, 777);
  EXPECT_EQ(g.view.GetAllLinesThin(), 1);
  EXPECT_EQ(g.view.mMangaToneStyle, 3);
  CvLightSet l;
  g.view.GetLights(&l);
  EXPECT_EQ(l.mFixedToGrid, 1);
  EXPECT_DOUBLE_EQ(l.mColours[1][2], 0.5);
  // The missing picture is reported and reading went on.
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("背景"), std::string::npos);
  EXPECT_EQ(g.view.GetBackgroundPicture(), nullptr);
}

TEST_F(ViewRec, DamagedNameFieldSizeIsAFileError) {
  Bytes b = testsupport::ReadBytes(WriteBlock(view, -4));
  Bytes ext;
  AppendInt(ext, 100);
  ext.push_back(1);
  // A field size of about two billion inside an extension of 100 bytes. It has to be rejected as a
  // file error and not used as a length to read or allocate.
  AppendInt(ext, 0x7FFFFFFF);
  b.insert(b.end(), ext.begin(), ext.end());
  Save(dir / "huge.qzt", b);
  CvViewFixture g;
  EXPECT_THROW(ReadBlock(g.view, dir / "huge.qzt", -5), CvFileError);
}

TEST_F(ViewRec, TruncatedBlockIsAFileError) {
  Bytes b = testsupport::ReadBytes(WriteBlock(view, -5));
  // The cut falls inside the extension: 168 bytes are the fixed part and the length word, which
  // leaves 32 of the 73 bytes promised.
  b.resize(200);
  Save(dir / "short.qzt", b);
  CvViewFixture g;
  EXPECT_THROW(ReadBlock(g.view, dir / "short.qzt", -5), CvFileError);
}

TEST_F(ViewRec, RelativeReferenceLoadsFromTheDocumentsFolder) {
  const fs::path pic = WritePicture(dir / "back.bmp", 6, 3);
  CvImage* image = new CvImage();
  ASSERT_TRUE(view.LoadPicture(pic.string(), image));
  EXPECT_NE(view.GetThumbnail(), nullptr);
  view.SetBackgroundPicture(image);
  view.SetBackgroundPicturePath(pic.string());
  WriteBlock(view, -5);
  // The document and its picture move to another folder together.
  fs::create_directory(dir / "moved");
  fs::rename(dir / "doc.qzt", dir / "moved" / "doc.qzt");
  // The first picture, 6 wide, still exists in the old folder. A width of 5 therefore proves that
  // the name was resolved against the folder the document is in now.
  WritePicture(dir / "moved" / "back.bmp", 5, 2);
  CvViewFixture g;
  ReadBlock(g.view, dir / "moved" / "doc.qzt", -5);
  ASSERT_NE(g.view.GetBackgroundPicture(), nullptr);
  EXPECT_EQ(g.view.GetBackgroundPicture()->mWidth, 5);
  // The view holds the resolved full path, not the plain name stored in the file.
  EXPECT_EQ(g.view.GetBackgroundPicturePath(), (dir / "moved" / "back.bmp").string());
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ViewRec, FullPathReferenceFallsBackToTheDocumentsFolder) {
  fs::create_directory(dir / "pics");
  const fs::path pic = WritePicture(dir / "pics" / "far.bmp", 4, 4);
  CvImage* image = new CvImage();
  ASSERT_TRUE(view.LoadPicture(pic.string(), image));
  view.SetBackgroundPicture(image);
  view.SetBackgroundPicturePath(pic.string());
  const fs::path doc = WriteBlock(view, -5);
  // Makes sure the full path was stored; with a plain name the fallback would not be tested.
  ASSERT_EQ(testsupport::ReadBytes(doc)[168], 3);
  // The full path is gone; a picture of that name beside the document is used.
  fs::remove(pic);
  // Different in size from the removed picture, so the width of 3 identifies the one beside the
  // document.
  WritePicture(dir / "far.bmp", 3, 3);
  CvViewFixture g;
  ReadBlock(g.view, doc, -5);
  ASSERT_NE(g.view.GetBackgroundPicture(), nullptr);
  EXPECT_EQ(g.view.GetBackgroundPicture()->mWidth, 3);
}

TEST_F(ViewRec, LegacyCodePageNamesAreRead) {
  const std::string utf8 = "\xe8\x83\x8c\xe6\x99\xaf.bmp";  // the name in UTF-8
  WritePicture(dir / utf8, 4, 2);
  Bytes b = testsupport::ReadBytes(WriteBlock(view, -4));
  // The first byte, AD, cannot start a UTF-8 character, so these bytes are not valid UTF-8 and
  // have to be converted from the code page.
  Bytes ext = Extension("\xad\x49\xb4\xba.bmp");  // the same name in CP950
  ext[4] = 1;  // a name in the document's folder
  for (int i = 0; i < 6; ++i) AppendDouble(ext, 1.0);
  // The extension ends after the fixing mode, without the manga and thin-line integers. The length
  // word, 313 here, tells the reader that nothing more follows.
  AppendInt(ext, 0);
  PutInt(ext, 0, static_cast<uint32_t>(ext.size() - 4));
  b.insert(b.end(), ext.begin(), ext.end());
  Save(dir / "legacy.qzt", b);
  CvViewFixture g;
  ReadBlock(g.view, dir / "legacy.qzt", -5);
  ASSERT_NE(g.view.GetBackgroundPicture(), nullptr);
  // The path is kept in UTF-8, whatever encoding the file used.
  EXPECT_EQ(g.view.GetBackgroundPicturePath(), (dir / utf8).string());
}

TEST_F(ViewRec, JpegPicturesAreRecognisedByTheirBytes) {
  std::vector<uint8_t> rows(16 * 8 * 3, 0);
  for (size_t i = 0; i < rows.size(); i += 3) rows[i] = 250;
  // Stored under a picture extension the reader does not go by.
  const fs::path p = dir / "shot.bmp";
  // A row of 16 pixels takes 48 bytes, already a multiple of four, so the rows need no padding.
  ASSERT_TRUE(SaveJpegFromDib(p, 16, 8, rows.data(), 16 * 3, 95, 72));
  CvImage image;
  ASSERT_TRUE(view.LoadPicture(p.string(), &image));
  EXPECT_EQ(image.mWidth, 16);
  EXPECT_EQ(image.mHeight, 8);
  // JPEG is lossy, so the 250 that was stored is only checked to be still high.
  EXPECT_GT(image.mPixels[0], 200);
  ASSERT_NE(view.GetThumbnail(), nullptr);
  // The thumbnail measures 58 by 54 although the picture is twice as wide as it is high.
  EXPECT_EQ(view.GetThumbnail()->Width(), 58);
  EXPECT_EQ(view.GetThumbnail()->Height(), 54);
}

TEST_F(ViewRec, PictureNotRecognisedIsRefused) {
  std::ofstream(dir / "junk.jpg") << "not a picture";
  CvImage image;
  EXPECT_FALSE(view.LoadPicture((dir / "junk.jpg").string(), &image));
  // A refused picture leaves the image empty, with no pixels and no width, so the caller has
  // nothing to clean up.
  EXPECT_EQ(image.mPixels, nullptr);
  EXPECT_EQ(image.mWidth, 0);
  EXPECT_FALSE(view.LoadPicture((dir / "absent.bmp").string(), &image));
}

TEST_F(ViewRec, CameraRecord) {
  view.SetTarget(CvVec3{1, 2, 3});
  view.SetDistance(4.0);
  view.SetAngles(0.1, 0.2, 0.3);
  const fs::path p = dir / "view.qzv";
  {
    CvQFile out(p, CvQFile::kModeCreate | CvQFile::kModeWrite);
    // The factor 10 is stored with the record. Reading with 1.0 scales the target by 10 / 1, so x
    // goes from 1 to 10 and z from 3 to 30, while the distance stays 4.
    view.WriteCameraRecord(out, 10.0);
    out.CloseFile();
  }
  // A version, the unit factor, the projection kind, the lens angle and eight doubles: 4 + 8 + 4 +
  // 4 + 64 = 84.
  ASSERT_EQ(testsupport::ReadBytes(p).size(), 84u);
  CvViewFixture g;
  {
    CvQFile in(p, CvQFile::kModeRead);
    EXPECT_EQ(g.view.ReadCameraRecord(in, 1.0), 0);
  }
  EXPECT_DOUBLE_EQ(g.view.GetTarget().x, 10.0);
  EXPECT_DOUBLE_EQ(g.view.GetTarget().z, 30.0);
  EXPECT_DOUBLE_EQ(g.view.GetDistance(), 4.0);
  double a, b, c;
  g.view.GetAngles(&a, &b, &c);
  EXPECT_DOUBLE_EQ(b, 0.2);
}

TEST_F(ViewRec, CameraRecordRefusalsAndSafeValues) {
  Bytes b;
  AppendInt(b, 1);  // unknown version
  Save(dir / "v1.qzv", b);
  CvViewFixture g;
  g.view.SetDistance(9.0);
  {
    CvQFile in(dir / "v1.qzv", CvQFile::kModeRead);
    // Refusal by return value: an unknown version answers -1 and throws nothing, and the distance
    // set before stays.
    EXPECT_EQ(g.view.ReadCameraRecord(in, 1.0), -1);
  }
  EXPECT_DOUBLE_EQ(g.view.GetDistance(), 9.0);

  b.clear();
  AppendInt(b, 0);
  AppendDouble(b, 0.0);  // unit factor 0
  AppendInt(b, 5);       // no such projection kind
  AppendInt(b, 0);       // lens angle 0
  // Target, distance, scale and the three angles, in this order.
  for (double v : {1.0, 2.0, 3.0, 5.0, 0.5, 0.0, 0.0, 0.0}) AppendDouble(b, v);
  Save(dir / "odd.qzv", b);
  {
    CvQFile in(dir / "odd.qzv", CvQFile::kModeRead);
    // Both unit factors are 0 here, the stored one and the argument. The target still comes out as
    // stored, y = 2, so neither factor is used to multiply or divide.
    EXPECT_EQ(g.view.ReadCameraRecord(in, 0.0), 0);
  }
  EXPECT_EQ(g.view.GetProjectionKind(), kCvProjLens);
  // An angle of 0 is raised to 1.
  EXPECT_EQ(g.view.GetLensAngle(), 1);
  EXPECT_DOUBLE_EQ(g.view.GetTarget().y, 2.0);
  EXPECT_TRUE(std::isfinite(g.view.GetTarget().x));

  // A record of zeros (a scale of 0) and one holding a value that is no
  // number are refused and leave the camera as it was.
  g.view.SetDistance(9.0);
  for (double bad : {0.0, std::nan("")}) {
    Bytes z;
    AppendInt(z, 0);
    AppendDouble(z, 1.0);
    AppendInt(z, 0);
    AppendInt(z, 30);
    for (double v : {1.0, 2.0, 3.0, 5.0, 0.0, 0.0, 0.0, 0.0}) AppendDouble(z, v);
    if (std::isnan(bad)) {  // the distance is no number, the scale 0.5
      // Drops the last five doubles, which are distance, scale and the angles, so that the next
      // line can write them again with the bad distance.
      z.resize(z.size() - 40);
      for (double v : {bad, 0.5, 0.0, 0.0, 0.0}) AppendDouble(z, v);
    }
    Save(dir / "bad.qzv", z);
    CvQFile in(dir / "bad.qzv", CvQFile::kModeRead);
    // The first pass fails on the scale of 0 and the second on the distance. Both answer -1
    // without an exception, and the distance of 9 set above shows that nothing was applied.
    EXPECT_EQ(g.view.ReadCameraRecord(in, 1.0), -1);
    EXPECT_DOUBLE_EQ(g.view.GetDistance(), 9.0);
  }

  // A record cut short leaves the camera as it was.
  b.resize(40);
  Save(dir / "short.qzv", b);
  g.view.SetTarget(CvVec3{7, 7, 7});
  {
    CvQFile in(dir / "short.qzv", CvQFile::kModeRead);
    // 40 bytes end in the middle of the third target coordinate, so x was read in full before the
    // error. That it stays 7 shows that the values are applied only once the whole record has been
    // read.
    EXPECT_THROW(g.view.ReadCameraRecord(in, 1.0), CvFileError);
  }
  EXPECT_DOUBLE_EQ(g.view.GetTarget().x, 7.0);
}

}  // namespace view_rec_test

namespace view_rec_test {

// Replaces eight bytes in place, highest byte first. The checked access throws if the offset does
// not fit the buffer, so a wrong offset cannot go unnoticed.
void PutDoubleAt(Bytes& b, size_t at, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int i = 0; i < 8; ++i) b.at(at + i) = static_cast<uint8_t>(u >> (56 - 8 * i));
}

// Angles read from a file: not a number is a damaged file (found by
// fuzzing: converted to int by the plane snapping of orthographic views);
// a finite angle far out of range is brought back into one turn.
TEST_F(ViewRec, AnglesFromFilesAreCheckedBeforeUse) {
  constexpr size_t kAnglesAt = 36;  // after mode, distance, scale, spare and the kinds
  // After the 20 bytes of version, unit factor, projection kind and lens angle come five doubles,
  // target, distance and scale: 20 + 40 = 60.
  constexpr size_t kCameraAnglesAt = 60;
  view.ApplyPreset(3);
  const Bytes block = testsupport::ReadBytes(WriteBlock(view, -4));
  // The plane snapping concerns orthographic views, so with any other kind the cases below would
  // not reach it.
  ASSERT_EQ(BigEndian(block, 28), static_cast<uint32_t>(kCvProjOrthographic));
  struct Case {
    int angle;
    double value;
    bool damaged;
  };
  const Case cases[] = {
      {0, std::nan(""), true},
      {1, -std::numeric_limits<double>::infinity(), true},
      {1, -3e291, false},
      {0, 7e300, false},
      {2, -1e200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes b = block;
    // Angles are eight bytes apart: angle 2 lies at 36 + 16 = 52.
    PutDoubleAt(b, kAnglesAt + 8 * c.angle, c.value);
    Save(dir / "angle.qzt", b);
    CvViewFixture g;
    int code = 0;
    try {
      ReadBlock(g.view, dir / "angle.qzt", -4);
    } catch (const CvFileError& e) {
      code = e.code;
    }
    // The code stays 0 when nothing was thrown, so one comparison covers both outcomes. Any other
    // exception type escapes and fails the test.
    EXPECT_EQ(code, c.damaged ? kCvFileDamaged : 0);
    double a[3];
    g.view.GetAngles(&a[0], &a[1], &a[2]);
    if (!c.damaged) {
      // Even -3e291 has to end up within half a turn either way.
      EXPECT_LE(std::fabs(a[c.angle]), kCvPi);
      EXPECT_GE(g.view.GetAxisView(), -1);
      // Snapping is run once more on the angles just read; the axis it picks must be one of 1 to
      // 3.
      g.view.SnapReferencePlaneToView();
      EXPECT_GE(g.view.GetReferenceAxis(), 1);
      EXPECT_LE(g.view.GetReferenceAxis(), 3);
    }

    // The camera record of a viewpoint file: a damaged one leaves the camera.
    Bytes camera;
    {
      const fs::path p = dir / "camera.qvp";
      CvQFile out(p, CvQFile::kModeCreate | CvQFile::kModeWrite);
      view.WriteCameraRecord(out, 1.0);
      out.CloseFile();
      camera = testsupport::ReadBytes(p);
    }
    PutDoubleAt(camera, kCameraAnglesAt + 8 * c.angle, c.value);
    Save(dir / "camera.qvp", camera);
    CvViewFixture h;
    // Known angles, so that a damaged record can be shown to have changed nothing.
    h.view.SetAngles(0.25, 0.5, 0.75);
    code = 0;
    try {
      CvQFile in(dir / "camera.qvp", CvQFile::kModeRead);
      h.view.ReadCameraRecord(in, 1.0);
    } catch (const CvFileError& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.damaged ? kCvFileDamaged : 0);
    h.view.GetAngles(&a[0], &a[1], &a[2]);
    if (c.damaged) {
      // Checked on angles 0 and 2, which also covers the case where only angle 1 is bad: the good
      // values around it must not be applied either.
      EXPECT_EQ(a[0], 0.25);
      EXPECT_EQ(a[2], 0.75);
    } else {
      EXPECT_LE(std::fabs(a[c.angle]), kCvPi);
    }
  }
}

// A reference that names a FIFO in the document's folder is a picture that
// cannot be loaded, reported at once; reading never waits for a writer.
TEST_F(ViewRec, BackgroundPictureThatIsAFifoIsRefusedAtOnce) {
  // Opening a FIFO for reading normally blocks until some process opens it for writing, and none
  // does here.
  fifoprobe::FifoFolder pipes("back.bmp");
  const fs::path doc = pipes.Folder() / "doc.qzt";
  {
    Bytes b;
    b.push_back(1);  // relative reference
    AppendInt(b, 10);
    // The literal is split because a hex escape takes in every hex digit after it, and the b of
    // the name would become part of the length byte. The array holds exactly 1 + 8 + 1 = 10 bytes.
    const char name[10] = "\x08" "back.bmp";  // length byte, text, zero
    b.insert(b.end(), name, name + 10);
    Save(doc, b);
  }
  CvViewFixture g;
  EXPECT_TRUE(fifoprobe::FinishesQuickly(pipes.Fifo(), [&] {
    CvQFile in(doc, CvQFile::kModeRead);
    in.mPath = doc.string();
    // The answer is the number of bytes the reference takes up, 1 + 4 + 10 = 15, even though no
    // picture was loaded.
    EXPECT_EQ(g.view.ReadBackgroundPicturePath(in), 15);
  }));
  EXPECT_EQ(g.view.GetBackgroundPicture(), nullptr);
  EXPECT_EQ(boxes.texts.size(), 1u);
  CvImage image;
  EXPECT_TRUE(fifoprobe::FinishesQuickly(pipes.Fifo(),
                                         [&] { EXPECT_FALSE(g.view.LoadPicture(pipes.Fifo().string(), &image)); }));
  // Refusing the picture must not remove the FIFO or replace it with a plain file.
  EXPECT_TRUE(fs::is_fifo(pipes.Fifo()));
}

}  // namespace view_rec_test
