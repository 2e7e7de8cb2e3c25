// The scene record and settings block: an empty standard document against
// bytes computed field by field, round trips of a fuller document, the mode
// and grid words, older versions, and crafted damaged records that must
// fail with one error and leave the document as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "SceneTestUtil.h"
#include "anim/CvMAnim.h"
#include "core/CvKeys.h"
#include "core/CvMObjectRec.h"
#include "core/CvQFile.h"
#include "support/HeldKeys.h"
#include "tests/core/RecordBytes.h"

namespace doc_obj_rec_test {

using recordbytes::Bytes;
using recordbytes::PutDouble;
using recordbytes::PutInt;
using recordbytes::ReadBytesWith;
using recordbytes::SetInt;
using recordbytes::WriteBytes;

class RecTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    mSavedVersion = recordbytes::StreamVersion();
    recordbytes::StreamVersion() = -5;
  }
  void TearDown() override {
    recordbytes::StreamVersion() = mSavedVersion;
    SceneTest::TearDown();
  }
  int mSavedVersion = 0;
};

Bytes RecordOf(CvMDocObj& doc) {
  return WriteBytes([&](CvQFile& f) {
    doc.Write(f);
    doc.WriteSettings(f);
  });
}

int ReadInto(CvMDocObj& doc, const Bytes& bytes) {
  return ReadBytesWith(bytes, [&](CvQFile& f) {
    doc.Read(f);
    doc.ReadSettings(f);
  });
}

// An object header as the object records lay it out at version -5.
void PutHeader(Bytes& b, const CvMObject& o, int kind, int saveNumber) {
  PutInt(b, kind);
  PutInt(b, saveNumber * 65536 + o.mLayer + 2);
  for (double m : o.mTransform.m) PutDouble(b, m);
  PutInt(b, 52);
  PutInt(b, 44);
  const CvMTexMapping& t = o.mTexMapping;
  for (int v : {t.mShadowMode, t.mDirectionKind, t.mHideObject, t.mTarget, t.mFeather, t.mShadowColour}) PutInt(b, v);
  PutDouble(b, t.mShadowOpacity);
  PutDouble(b, t.mSpare);
  PutInt(b, o.mObjectFlags);
  PutInt(b, o.mIsCurrent ? 1 : 0);
}

// An animation object moving `object` from x = 1 at frame 0 to x = 5 at
// frame 10.
CvMAnimObj* AnimateAlongX(CvMDocObj& doc, CvMObject* object) {
  auto* animated = new CvMAnimObj();
  animated->SetName("slide");
  animated->GetObjects().Add(object);
  auto* track = new CvMAnimTrack();
  track->Set(0, kCvAnimObject, "object");
  for (int frame : {0, 10}) {
    auto* key = new CvMAnimObjectKey();
    CvMatrixIdentity(&key->mTransform);
    key->mTransform.m[12] = frame == 0 ? 1.0 : 5.0;
    EXPECT_TRUE(track->InsertKey(frame, key));
  }
  animated->GetTracks().Add(track);
  doc.mAnim->GetObjects().Add(animated);
  return animated;
}

// Offset of the grid word in the record of a document with only the grid.
constexpr size_t kGridWordAt = 192 + 4 + 192 + 4;
constexpr size_t kModeWordAt = kGridWordAt + 4 + 8 + 4 + 48;
// The sized section of an empty document: layer flags, the empty morph
// section and the animation section with its defaults.
constexpr int kEmptySection = 99 + 8 + 40;
// The animation section of a document with only the grid.
constexpr size_t kAnimationAt = kModeWordAt + 12 + 4 + 99 + 8;

TEST_F(RecTest, EmptyStandardDocumentHasTheExactBytes) {
  CvMDocObj doc;
  Bytes expected;
  PutHeader(expected, doc, 5, 0);
  PutInt(expected, 1);
  PutHeader(expected, *doc.mChildren[0], 3, 1);
  PutInt(expected, 0);                    // the group's empty extension
  PutInt(expected, 1 + 10 * 5);           // style 0 stored as 1, snap 5
  PutDouble(expected, 100.0);
  PutInt(expected, 10);
  for (double c : {0.4, 0.7, 0.4, 0.7, 0.2, 0.7}) PutDouble(expected, c);
  PutInt(expected, 0);                    // standard mode
  PutInt(expected, 0);                    // length unit
  PutInt(expected, 1);                    // a settings block follows
  PutInt(expected, 8 + 99 + 40);          // layer flags, morph and animation sections
  for (int i = 0; i < 99; ++i) expected.push_back(3);
  PutInt(expected, 8);                    // the empty morph section: its size
  PutInt(expected, 0);                    // and no targets
  PutInt(expected, 40);                   // the animation section: its size,
  PutInt(expected, 0);                    // no animation objects,
  PutInt(expected, -1);                   // no camera view,
  PutInt(expected, 50);                   // 50 frames,
  PutInt(expected, 0);                    // at frame 0,
  PutInt(expected, 15);                   // 15 per second;
  PutInt(expected, 12);                   // no names, then
  PutInt(expected, 0);                    // the play mode
  PutInt(expected, 1);                    // and range
  PutInt(expected, 100);
  PutInt(expected, 1);                    // compressed
  PutInt(expected, 0);
  PutInt(expected, 1);
  PutInt(expected, 256);
  const std::string name = doc.GetLayerName(0);
  expected.push_back(static_cast<uint8_t>(name.size()));
  for (char c : name) expected.push_back(static_cast<uint8_t>(c));
  expected.resize(expected.size() + 255 - name.size(), 0);

  const Bytes written = RecordOf(doc);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(doc.mChildren[0]->GetSaveNumber(), 0);

  CvMDocObj back;
  ASSERT_EQ(ReadInto(back, written), 0);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  ASSERT_EQ(back.GetChildCount(), 1);
  EXPECT_EQ(back.mChildren[0]->GetKind(), kCvObjGrid);
  EXPECT_NE(dynamic_cast<CvMGridObj*>(back.mChildren[0]), nullptr);
  // The play range reads back as written, its end (100) past the frames
  // included: it is clipped only where it is used.
  EXPECT_EQ(RecordOf(back), expected);
}

TEST_F(RecTest, FullerDocumentReadsBackExactly) {
  CvMDocObj doc;
  CvMGroupObj* group = AddGroup(&doc);
  AddMesh(group, fixtures::Cube, {1, 2, 3});
  AddMesh(&doc, fixtures::Grid3x3, {-4, 0, 0})->CvMObject::SetLayer(3);
  group->CvMObject::SetLayer(1);
  doc.SetLayerCount(4);
  doc.SetLayerFlags(2, false, true);
  doc.SetLayerFlags(3, true, false);
  doc.SetLayerName(1, "first");
  doc.SetLayerName(3, "第三層");
  doc.mSymmetricMode = 1;
  doc.mLengthUnit = 3;
  doc.mCompressedSave = 0;
  doc.GetGridObject()->Rebuild(2, 50.0, 20, 8, {0.1, 0.2, 0.3}, {0.9, 0.8, 0.7});
  // Long enough for the default play range, which a read keeps.
  doc.mAnim->SetFrameCount(100);
  const Bytes written = RecordOf(doc);

  CvMDocObj back;
  ASSERT_EQ(ReadInto(back, written), 0);
  EXPECT_EQ(RecordOf(back), written);
  EXPECT_EQ(back.GetChildCount(), 3);
  EXPECT_EQ(back.mSymmetricMode, 1);
  EXPECT_TRUE(back.GetGridObject()->IsSymmetric());
  EXPECT_EQ(back.mLengthUnit, 3);
  EXPECT_EQ(back.mCompressedSave, 0);
  EXPECT_EQ(back.GetLayerCount(), 4);
  EXPECT_STREQ(back.GetLayerName(3), "第三層");
  EXPECT_FALSE(back.IsLayerShown(2));
  EXPECT_FALSE(back.IsLayerEditable(3));
  EXPECT_TRUE(back.IsLayerShown(3));
  int style = 0, divisions = 0, snap = 0;
  double size = 0;
  back.GetGridSettings(&style, &size, &divisions, &snap, nullptr, nullptr);
  EXPECT_EQ(style, 2);
  EXPECT_EQ(size, 50.0);
  EXPECT_EQ(divisions, 20);
  EXPECT_EQ(snap, 8);
}


struct MangaCase {
  bool flag;
  double width;
  int word;
  double readWidth;
};

TEST_F(RecTest, MangaOutlineGoesIntoTheModeWord) {
  // The widest outline the words hold, 1.08, comes back whole; a wider one
  // is written as 1.08.
  const MangaCase cases[] = {{true, 0.5, 60, 0.5},     {false, 0.07, 127, 0.07}, {true, 0.29, 38, 0.28},
                             {true, 1.08, 118, 1.08},  {false, 1.08, 228, 1.08}, {true, 1.5, 118, 1.08}};
  for (const MangaCase& c : cases) {
    CvMDocObj doc;
    doc.SetMangaMode(true);
    CvMClipboard::Get().mMangaOutlineFlag = c.flag ? 1 : 0;
    CvMClipboard::Get().mMangaOutlineWidth = c.width;
    const Bytes b = RecordOf(doc);
    EXPECT_EQ(CvLoadBe32(b.data() + kModeWordAt), static_cast<uint32_t>(c.word)) << c.word;
    CvMDocObj back;
    ASSERT_EQ(ReadInto(back, b), 0);
    EXPECT_TRUE(back.IsMangaMode());
    EXPECT_EQ(back.mMangaOutlineFlag, c.flag ? 1 : 0);
    EXPECT_NEAR(back.mMangaOutlineWidth, c.readWidth, 1e-12);
  }
}

TEST_F(RecTest, ModeWordTwoKeepsTheOutlineOfTheNewDocument) {
  CvMDocObj doc;
  Bytes b = RecordOf(doc);
  SetInt(b, kModeWordAt, 2);
  CvMDocObj back;
  back.mMangaOutlineFlag = 0;
  back.mMangaOutlineWidth = 0.3;
  ASSERT_EQ(ReadInto(back, b), 0);
  EXPECT_TRUE(back.IsMangaMode());
  EXPECT_EQ(back.mMangaOutlineFlag, 0);
  EXPECT_EQ(back.mMangaOutlineWidth, 0.3);
}

struct GridCase {
  int word;
  double size;
  int divisions;
  int style;
  int snap;
  double readSize;
  int readDivisions;
};

TEST_F(RecTest, GridWordAndOutOfRangeGridValues) {
  const GridCase cases[] = {
      {51, 100, 10, 0, 5, 100, 10},   // style 0, snap 5
      {1, 100, 10, 0, 5, 100, 10},    // no snap stored: 5
      {80, 30, 6, 1, 8, 30, 6},       // style 1 stored as 0
      {22, 30, 6, 2, 2, 30, 6},
      {991, -5, 0, 0, 5, 100, 10},    // snap, size and divisions out of range
      {7, 1e300, 1 << 30, 0, 5, 100, 10},  // remainder 7: the default style
  };
  for (const GridCase& c : cases) {
    CvMDocObj doc;
    Bytes b = RecordOf(doc);
    SetInt(b, kGridWordAt, c.word);
    Bytes size;
    PutDouble(size, c.size);
    std::memcpy(b.data() + kGridWordAt + 4, size.data(), 8);
    SetInt(b, kGridWordAt + 12, c.divisions);
    CvMDocObj back;
    ASSERT_EQ(ReadInto(back, b), 0) << c.word;
    int style = -1, divisions = 0, snap = 0;
    double s = 0;
    back.GetGridSettings(&style, &s, &divisions, &snap, nullptr, nullptr);
    EXPECT_EQ(style, c.style) << c.word;
    EXPECT_EQ(snap, c.snap) << c.word;
    EXPECT_EQ(s, c.readSize) << c.word;
    EXPECT_EQ(divisions, c.readDivisions) << c.word;
  }
}

TEST_F(RecTest, OldVersionsCarryNoUnitAndNoSettings) {
  recordbytes::StreamVersion() = -1;
  CvMDocObj doc;
  doc.mLengthUnit = 4;
  doc.SetLayerName(0, "named");
  const Bytes b = RecordOf(doc);
  CvMDocObj back;
  ASSERT_EQ(ReadBytesWith(b, [&](CvQFile& f) { back.Read(f); }), 0);
  EXPECT_EQ(back.mLengthUnit, 0);
  // Without the marker the settings block is not read.
  ASSERT_EQ(ReadBytesWith({}, [&](CvQFile& f) { back.ReadSettings(f); }), 0);
  EXPECT_STRNE(back.GetLayerName(0), "named");
}

TEST_F(RecTest, UnknownBytesWithinTheSectionAreSkipped) {
  CvMDocObj doc;
  doc.SetLayerName(0, "kept");
  Bytes b = RecordOf(doc);
  const size_t lengthAt = kModeWordAt + 12;
  SetInt(b, lengthAt, kEmptySection + 10);
  b.insert(b.begin() + static_cast<long>(lengthAt + 4 + kEmptySection), 10, 0xab);
  CvMDocObj back;
  ASSERT_EQ(ReadInto(back, b), 0);
  EXPECT_STREQ(back.GetLayerName(0), "kept");
}

TEST_F(RecTest, SkipFlagLeavesTheNamesButTakesTheCount) {
  CvMDocObj doc;
  doc.SetLayerCount(3);
  doc.SetLayerName(1, "one");
  Bytes b = RecordOf(doc);
  const size_t settingsAt = kModeWordAt + 12 + 4 + kEmptySection;
  SetInt(b, settingsAt + 4, 1);
  CvMDocObj back;
  ASSERT_EQ(ReadInto(back, b), 0);
  EXPECT_EQ(back.GetLayerCount(), 3);
  EXPECT_STRNE(back.GetLayerName(1), "one");
}

// ---------------------------------------------------------------------------
// Damaged records

// A damaged record leaves the tree as it was; a damaged settings block
// (read after the record) leaves the layer names and count as they were.
void ExpectDamagedAndUntouched(const Bytes& b, const char* what, bool inRecord = true) {
  CvMDocObj doc;
  CvMMeshObj* mine = AddMesh(&doc, fixtures::Triangle);
  doc.SetLayerName(0, "mine");
  doc.SetLayerCount(2);
  const int code = ReadInto(doc, b);
  EXPECT_EQ(code, kCvFileDamaged) << what;
  if (inRecord) {
    ASSERT_EQ(doc.GetChildCount(), 2) << what;
    EXPECT_EQ(doc.mChildren[1], mine) << what;
  }
  EXPECT_STREQ(doc.GetLayerName(0), "mine") << what;
  EXPECT_EQ(doc.GetLayerCount(), 2) << what;
  CvClearError();
}

TEST_F(RecTest, FirstChildThatIsNoGridIsDamaged) {
  CvMDocObj doc;
  const Bytes valid = RecordOf(doc);
  CvMGroupObj group;
  const Bytes groupRecord = WriteBytes([&](CvQFile& f) { group.Write(f); });
  Bytes b(valid.begin(), valid.begin() + 196);  // the document's header, child count 1
  b.insert(b.end(), groupRecord.begin(), groupRecord.end());
  b.insert(b.end(), valid.begin() + 196 + 192, valid.end());
  ExpectDamagedAndUntouched(b, "group first");
}

TEST_F(RecTest, SectionLengthBeyondTheFileIsDamaged) {
  CvMDocObj doc;
  Bytes b = RecordOf(doc);
  SetInt(b, kModeWordAt + 12, 1 << 30);
  ExpectDamagedAndUntouched(b, "long section");
  SetInt(b, kModeWordAt + 12, -4);
  ExpectDamagedAndUntouched(b, "negative section");
}

TEST_F(RecTest, LayerCountAndNamesLengthAreChecked) {
  CvMDocObj doc;
  const Bytes valid = RecordOf(doc);
  const size_t settingsAt = kModeWordAt + 12 + 4 + kEmptySection;
  for (int n : {0, 100, -1}) {
    Bytes b = valid;
    SetInt(b, settingsAt + 8, n);
    ExpectDamagedAndUntouched(b, "layer count", false);
  }
  Bytes b = valid;
  SetInt(b, settingsAt + 12, 255);
  ExpectDamagedAndUntouched(b, "names length", false);
}

TEST_F(RecTest, EveryCutOfTheRecordFailsCleanly) {
  CvMDocObj source;
  AddMesh(&source, fixtures::Triangle, {1, 0, 0});
  const Bytes valid = RecordOf(source);
  for (size_t n = 0; n < valid.size(); n += 7) {
    Bytes b(valid.begin(), valid.begin() + static_cast<long>(n));
    CvMDocObj doc;
    CvMMeshObj* mine = AddMesh(&doc, fixtures::Cube);
    const int code = ReadInto(doc, b);
    EXPECT_NE(code, 0) << n;
    CvClearError();
    // Up to the settings block the document stays as it was.
    if (n < valid.size() - 16 - 256) {
      ASSERT_EQ(doc.GetChildCount(), 2) << n;
      EXPECT_EQ(doc.mChildren[1], mine) << n;
    }
  }
}

// A group on layer 1 holding a mesh on layer 2: the read moves the mesh to
// its top-level object's layer only when asked. Shift is held the other
// way round and must not matter.
TEST_F(RecTest, LayersFromTopObjectsPutEverythingOnItsTopObjectsLayer) {
  CvMDocObj doc;
  doc.SetLayerCount(3);
  CvMGroupObj* group = AddGroup(&doc);
  AddMesh(group, fixtures::Cube)->CvMObject::SetLayer(2);
  group->CvMObject::SetLayer(1);
  const Bytes written = RecordOf(doc);
  struct Case {
    bool layersFromTopObjects;
    int meshLayer;
  } cases[] = {{false, 2}, {true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layersFromTopObjects ? "layers from the top objects" : "layers as written");
    testsupport::HeldKeys keys(c.layersFromTopObjects ? std::set<short>{} : std::set<short>{VK_SHIFT});
    CvMDocObj back;
    ASSERT_EQ(ReadBytesWith(written, [&](CvQFile& f) { back.Read(f, c.layersFromTopObjects); }), 0);
    ASSERT_EQ(back.GetChildCount(), 2);
    auto* top = static_cast<CvMGroupObj*>(back.mChildren[1]);
    ASSERT_EQ(top->GetChildCount(), 1);
    EXPECT_EQ(top->GetLayer(), 1);
    EXPECT_EQ(top->mChildren[0]->GetLayer(), c.meshLayer);
  }
}

TEST_F(RecTest, ObjectLayersBeyondTheLastAreClamped) {
  CvMDocObj doc;
  AddMesh(&doc, fixtures::Triangle);
  Bytes b = RecordOf(doc);
  // The mesh's layer word follows the grid record.
  SetInt(b, 196 + 192 + 4, 0 * 65536 + 150 + 2);
  CvMDocObj back;
  ASSERT_EQ(ReadInto(back, b), 0);
  EXPECT_EQ(back.mChildren[1]->GetLayer(), 98);
  EXPECT_EQ(back.GetLayerCount(), 99);
}

}  // namespace doc_obj_rec_test

namespace doc_obj_rec_test {

TEST_F(RecTest, AnimationIsStoredWithTheDocumentAndPlaysAfterReading) {
  CvMDocObj doc;
  AddMesh(&doc, fixtures::Triangle, {0, 0, 0});
  CvMMeshObj* moving = AddMesh(&doc, fixtures::Cube, {1, 0, 0});
  AnimateAlongX(doc, moving);
  doc.mAnim->SetFrameCount(20);
  doc.mAnim->SetFps(24);
  const Bytes written = RecordOf(doc);

  int animSize = 0;
  CvWriteAnimation(nullptr, &animSize, 0, *doc.mAnim, doc, 0, nullptr);
  EXPECT_GT(animSize, 40);

  CvMDocObj back;
  ASSERT_EQ(ReadInto(back, written), 0);
  ASSERT_EQ(back.GetChildCount(), 3);
  ASSERT_EQ(back.mAnim->GetObjects().mCount, 1);
  CvMAnimObj* animated = back.mAnim->GetObjects()[0];
  EXPECT_STREQ(animated->GetName(), "slide");
  ASSERT_EQ(animated->GetObjects().mCount, 1);
  EXPECT_EQ(animated->GetObjects()[0], back.mChildren[2]) << "the same child by index";
  ASSERT_EQ(animated->GetTracks().mCount, 1);
  EXPECT_EQ(animated->GetTracks()[0]->GetKeys().mCount, 2);
  EXPECT_EQ(back.mAnim->GetFrameCount(), 20);
  EXPECT_EQ(back.mAnim->GetFps(), 24);
  EXPECT_TRUE(back.HasAnimation());
  EXPECT_EQ(RecordOf(back), written);

  // Applying frames moves the object and leaves nothing selected and no
  // undo trace.
  back.mChildren[1]->SetSelected(true);
  back.ApplyAnimFrame(10, nullptr);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_NEAR(Translation(back.mChildren[2]).x, 5.0, 1e-9);
  EXPECT_NEAR(Translation(back.mChildren[1]).x, 0.0, 1e-9);
  EXPECT_FALSE(back.HasSelectedObject());
  back.ApplyAnimFrame(5, nullptr);
  const double middle = Translation(back.mChildren[2]).x;
  EXPECT_GT(middle, 1.0);
  EXPECT_LT(middle, 5.0);
  EXPECT_FALSE(back.CanUndoRedo(false));

  // A command keeps the animation of objects still in the document.
  ASSERT_TRUE(RunCommand(back, [] {}));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(back.mAnim->GetObjects()[0]->GetObjects().mCount, 1);
}

TEST_F(RecTest, AnimatedObjectsThatLeftTheDocumentAreNotWrittenAsObjects) {
  CvMDocObj doc;
  CvMMeshObj* moving = AddMesh(&doc, fixtures::Cube, {1, 0, 0});
  AnimateAlongX(doc, moving);
  moving->SetSelected(true);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.DeleteSelectedObjects(); }));
  // The next command prunes the deleted object from its animation object.
  ASSERT_TRUE(RunCommand(doc, [] {}));
  EXPECT_EQ(doc.mAnim->GetObjects()[0]->GetObjects().mCount, 0);
  CvMDocObj back;
  ASSERT_EQ(ReadInto(back, RecordOf(doc)), 0);
  ASSERT_EQ(back.mAnim->GetObjects().mCount, 1);
  EXPECT_EQ(back.mAnim->GetObjects()[0]->GetObjects().mCount, 0);
}

TEST_F(RecTest, DamagedMorphAndAnimationSectionsFailCleanly) {
  CvMDocObj doc;
  AnimateAlongX(doc, AddMesh(&doc, fixtures::Cube, {1, 0, 0}));
  const Bytes valid = RecordOf(doc);
  // From the end: the settings block of one layer, the animation section,
  // the empty morph section.
  int animSize = 0;
  CvWriteAnimation(nullptr, &animSize, 0, *doc.mAnim, doc, 0, nullptr);
  const size_t morphAt = valid.size() - (16 + 256) - static_cast<size_t>(animSize) - 8;
  // Morph sizes below the empty section or beyond the record, a negative
  // count, and an animation object count far beyond the bytes.
  const struct {
    size_t at;
    int value;
    const char* what;
  } cases[] = {
      {morphAt, 4, "morph size too small"},
      {morphAt, 1 << 20, "morph size beyond the section"},
      {morphAt + 4, -1, "negative morph count"},
      {morphAt + 12, 1 << 24, "animation objects beyond the bytes"},
  };
  for (const auto& c : cases) {
    Bytes b = valid;
    SetInt(b, c.at, c.value);
    ExpectDamagedAndUntouched(b, c.what);
  }
  // A section that claims a target in fewer bytes than a target record
  // takes is damaged.
  Bytes b = valid;
  const size_t lengthAt = morphAt - 99 - 4;
  SetInt(b, morphAt, 8 + 16);
  SetInt(b, morphAt + 4, 1);
  b.insert(b.begin() + static_cast<long>(morphAt + 8), 16, 0x5a);
  int length = 0;
  for (int i = 0; i < 4; ++i) length = length * 256 + b[lengthAt + i];
  SetInt(b, lengthAt, length + 16);
  ExpectDamagedAndUntouched(b, "a target in 16 bytes");
}

}  // namespace doc_obj_rec_test

namespace doc_obj_rec_test {

TEST_F(RecTest, ReadMeshesRefreshTheirCentreFlagsAndSymmetry) {
  CvMDocObj doc;
  Fixture fx;
  CvMMeshObj* pair = AddMesh(&doc, fixtures::SymmetricPair, {0, 0, 0}, &fx);
  pair->SetSymmetric(0);
  // A ring with one member on the centre plane puts every member there.
  CvMMeshObj* plain = AddMesh(&doc, fixtures::Triangle, {3, 0, 0});
  plain->SetSymmetric(1);
  CvMDocObj back;
  ASSERT_EQ(ReadInto(back, RecordOf(doc)), 0);
  ASSERT_EQ(back.GetChildCount(), 3);
  EXPECT_EQ(static_cast<CvMMeshObj*>(back.mChildren[1])->GetSymmetric(), 1) << "centre vertices";
  EXPECT_EQ(static_cast<CvMMeshObj*>(back.mChildren[2])->GetSymmetric(), 0) << "none on the centre plane";
}

}  // namespace doc_obj_rec_test
