// Records of mesh elements and objects: bytes written for small records,
// round trips in every supported version, and damaged input (cut streams,
// counts and numbers out of range) that must fail with the damaged-file
// error and never reach the fatal path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MeshFixtures.h"
#include "MeshObjTestUtil.h"
#include "core/CvMGridObj.h"
#include "core/CvMGroupObj.h"
#include "core/CvMMeshObj.h"
#include "core/CvMObjectRec.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMRecords.h"
#include "core/CvMShader.h"
#include "platform/CvGLWrap.h"
#include "core/CvMVertex.h"
#include "core/CvQFile.h"
#include "tests/core/RecordBytes.h"

namespace {

using recordbytes::Bytes;
using recordbytes::PutDouble;
using recordbytes::PutInt;
using recordbytes::ReadBytesWith;
using recordbytes::WriteBytes;

class VersionScope {
 public:
  explicit VersionScope(int v) : mSaved(gGlobals.mFileVersion) { gGlobals.mFileVersion = v; }
  ~VersionScope() { gGlobals.mFileVersion = mSaved; }

 private:
  int mSaved;
};

template <class List>
void NumberList(List& list) {
  int i = 0;
  for (auto* e : list) e->mMark = i++;
}

// The two materials the faces of these tests use: number 0 plain, number 1
// with texture pixels (textured while the drawing texture mode is on).
CvMShader* PlainMaterial() {
  static CvMShader s;
  s.mMark = 0;
  return &s;
}
CvMShader* TexturedMaterial() {
  static CvMShader* s = [] {
    CvMShader* m = new CvMShader();
    CvImage image;
    image.mWidth = image.mHeight = 64;
    image.mPixels = CvImageAllocPixels(64, 64);
    std::memset(image.mPixels, 200, 64 * 64 * 4);
    m->SetTexture(image);
    return m;
  }();
  s->mMark = 1;
  return s;
}

class TextureModeScope {
 public:
  explicit TextureModeScope(int mode) : mSaved(gGlobals.mDrawTextureMode) { gGlobals.mDrawTextureMode = mode; }
  ~TextureModeScope() { gGlobals.mDrawTextureMode = mSaved; }

 private:
  int mSaved;
};

// Writes the element lists of a TestMesh in the mesh record's order
// (counts, then the records of each kind) and reads them back.
struct ElementStream {
  static Bytes Write(TestMesh& m) {
    NumberList(m.mVertices);
    NumberList(m.mLines);
    NumberList(m.mFaces);
    NumberList(m.mGroups);
    return WriteBytes([&](CvQFile& f) {
      f.WriteInt(m.mVertices.CountElements());
      for (CvMVertex* v : m.mVertices) CvMVertexWrite(f, *v);
      f.WriteInt(m.mLines.CountElements());
      for (CvMLine* l : m.mLines) CvMLineWrite(f, *l);
      f.WriteInt(m.mFaces.CountElements());
      for (CvMFace* x : m.mFaces) CvMFaceWrite(f, *x);
      f.WriteInt(m.mGroups.CountElements());
      for (CvMGroup* g : m.mGroups) CvMGroupWrite(f, *g);
    });
  }

  // Reads into `out` the way the mesh reader does (elements pushed to the
  // front, lists reversed at the end); answers the error code.
  static int Read(const Bytes& bytes, TestMesh& out) {
    return ReadBytesWith(bytes, [&](CvQFile& f) {
      CvMReadTables t;
      t.mShaders.Add(PlainMaterial());
      t.mShaders.Add(TexturedMaterial());
      int n = CvMReadCount(f, kCvMVertexRecordSize);
      for (int i = 0; i < n; ++i) {
        CvMVertex* v = out.AddVertex({0, 0, 0});
        CvMVertexRead(f, *v, t.Enter(v));
      }
      n = CvMReadCount(f, kCvMLineRecordSize);
      for (int i = 0; i < n; ++i) {
        CvMLine* l = new CvMLine(&out.mUndoLines);
        out.mLines.PushFront(l);
        CvMLineRead(f, *l, t.Enter(l));
      }
      n = CvMReadCount(f, kCvMFaceRecordSize);
      for (int i = 0; i < n; ++i) {
        CvMFace* x = new CvMFace();
        x->InitWithOwner(&out.mUndoFaces);
        out.mFaces.PushFront(x);
        CvMFaceRead(f, *x, t.Enter(x));
      }
      n = CvMReadCount(f, kCvMGroupRecordSize);
      for (int i = 0; i < n; ++i) {
        CvMGroup* g = out.AddGroup();
        t.mGroups.Add(g);
        CvMGroupRead(f, *g);
      }
      CvMResolveReadTables(t);
      Reverse(out.mVertices);
      Reverse(out.mLines);
      Reverse(out.mFaces);
      Reverse(out.mGroups);
    });
  }

  template <class List>
  static void Reverse(List& list) {
    std::vector<CvMElement*> items;
    for (auto* e : list) items.push_back(e);
    list.mSentinel.mNext = nullptr;
    for (CvMElement* e : items) CvMListOps::PushFront(list.mSentinel, e);
  }
};

// Everything the records carry, with links as list positions.
std::string DescribeLists(CvMVertexList& vertices, CvMLineList& lines, CvMFaceList& faces, CvMGroupList& groups,
                          CvMShaderList* shaders) {
  NumberList(vertices);
  NumberList(lines);
  NumberList(faces);
  NumberList(groups);
  if (shaders != nullptr) NumberList(*shaders);
  auto n = [](const CvMElement* e) { return std::to_string(e == nullptr ? -1 : e->mMark); };
  std::string s;
  for (CvMVertex* v : vertices) {
    s += "v " + std::to_string(v->mPos.x) + " " + std::to_string(v->mPos.y) + " " + std::to_string(v->mPos.z) +
         " l" + n(v->mLine) + " g" + n(v->mGroup) + " c" + std::to_string(v->mLineCount) + " f" +
         std::to_string(v->mFlags) + " on" + n(v->mOnLine) + " p" + n(v->mPartner) + " r" + n(v->mRingNext) + " " +
         std::to_string(v->mFaceU) + " " + std::to_string(v->mFaceV) + " " + std::to_string(v->mLineParam) + "\n";
  }
  for (CvMLine* l : lines) {
    s += "l " + n(l->mV0) + " " + n(l->mV1) + " " + n(l->mNextAtV0) + " " + n(l->mPrevAtV0) + " " +
         n(l->mPrevAtV1) + " " + n(l->mNextAtV1) + " A" + n(l->mFaceA) + " B" + n(l->mFaceB) + " g" + n(l->mGroup) +
         " f" + std::to_string(l->mFlags) + " ref" + n(l->mRefItem ? l->mRefItem->mFace : nullptr) + " s" +
         std::to_string(l->mSideWord) + " c" + std::to_string(l->mColor[0]) + "," + std::to_string(l->mColor[1]) +
         "," + std::to_string(l->mColor[2]) + " att";
    for (CvMVertex* a = l->mAttached; a != nullptr; a = a->mNextOnLine) s += " " + n(a);
    s += "\n";
  }
  for (CvMFace* f : faces) {
    s += "f " + n(f->mFirstLine);
    if (shaders != nullptr) {
      s += " m" + n(f->mShader);
    } else if (f->mShader == TexturedMaterial()) {
      s += " textured";
    }
    if (f->mCornerUV != nullptr) {
      for (auto& c : f->mCornerUV->mUV) s += " " + std::to_string(c[0]) + "/" + std::to_string(c[1]);
    }
    s += " refs";
    if (f->mLineRefs != nullptr) {
      for (CvMFaceLineRef* r : *f->mLineRefs) s += " " + n(r->mLine);
    }
    s += "\n";
  }
  for (CvMGroup* g : groups) s += "g " + n(g->mParentGroup) + "\n";
  return s;
}

std::string Describe(TestMesh& m) { return DescribeLists(m.mVertices, m.mLines, m.mFaces, m.mGroups, nullptr); }

// A cube with everything a record can carry: groups with a parent, a ring
// of two linked copies, partners, a vertex attached to a line, a line
// reference, colours, corner coordinates and a side word.
void BuildRichMesh(TestMesh& m) {
  Fixture c = fixtures::Cube(m);
  CvMGroup* g0 = m.AddGroup();
  CvMGroup* g1 = m.AddGroup();
  g1->mParentGroup = g0;
  c.v[0]->mGroup = g1;
  c.v[1]->mFlags = 0x80 | (3u << 16);
  c.v[1]->mPartner = c.v[2];
  c.v[2]->mPartner = c.v[1];
  CvMVertex* loose = m.AddVertex({0.5, 0.5, 0.5});
  loose->JoinRing(c.v[7]);
  CvMLine* l = c.v[0]->mLine;
  l->mColor[0] = 200;
  l->mColor[1] = 10;
  l->mColor[2] = 3;
  l->mSideWord = -7;
  l->mGroup = g0;
  l->mFlags |= kCvLineSharp | (2u << 16);
  CvMVertex* on1 = m.AddVertex({0.25, 0, 0});
  on1->mLineParam = 0.75;
  l->AttachVertex(on1);
  CvMVertex* on2 = m.AddVertex({0.1, 0, 0});
  on2->mLineParam = 0.25;
  l->AttachVertex(on2);
  const double uv[6] = {0, 0, 1, 0, 1, 1};
  c.f[0]->SetCornerUVs(uv);
  for (CvMFace* f : m.mFaces) f->mShader = PlainMaterial();
  c.f[0]->mShader = TexturedMaterial();
  c.f[1]->AddLineRef(c.v[5]->mLine, nullptr);
}

class RecordsTest : public ::testing::Test {
 protected:
  // The materials' own answer, whatever tests before this one installed.
  void SetUp() override {
    CvClearError();
    mSavedHooks = gCvMShaderHooks;
    gCvMShaderHooks.mHasTexturePixels = [](const CvMShader* s) { return s->mTexture.mPixels != nullptr; };
  }
  void TearDown() override {
    gCvMShaderHooks = mSavedHooks;
    CvClearError();
  }
  CvMShaderHooks mSavedHooks;
};

// ---------------------------------------------------------------------------
// Bytes of single records

TEST_F(RecordsTest, VertexRecordBytes) {
  TestMesh m;
  CvMVertex* v = m.AddVertex({1.5, -2.0, 0.0});
  v->mMark = 3;
  v->mFlags = 0x82;
  v->mFaceU = 0.5;
  CvMVertex* w = m.AddVertex({0, 0, 0});
  w->mMark = 9;
  v->mPartner = w;
  Bytes expected;
  PutInt(expected, 3);
  PutDouble(expected, 1.5);
  PutDouble(expected, -2.0);
  PutDouble(expected, 0.0);
  PutInt(expected, -1);    // first line
  PutInt(expected, -1);    // group
  PutInt(expected, 0);     // line count
  PutInt(expected, 0x82);  // flags
  PutInt(expected, -1);    // attached line
  PutInt(expected, 9);     // partner
  PutInt(expected, 3);     // ring: itself
  PutDouble(expected, 0.5);
  PutDouble(expected, 0.0);
  PutDouble(expected, 0.0);
  {
    VersionScope version(-4);
    EXPECT_EQ(WriteBytes([&](CvQFile& f) { CvMVertexWrite(f, *v); }), expected);
  }
  PutInt(expected, 0);  // extension length
  {
    VersionScope version(-5);
    EXPECT_EQ(WriteBytes([&](CvQFile& f) { CvMVertexWrite(f, *v); }), expected);
  }
}

TEST_F(RecordsTest, LineRecordBytesInBothByteOrders) {
  TestMesh m;
  Fixture t = fixtures::Triangle(m);
  NumberList(m.mVertices);
  NumberList(m.mLines);
  NumberList(m.mFaces);
  CvMLine* l = t.v[0]->LineTo(t.v[1]);
  l->mColor[0] = 1;
  l->mColor[1] = 2;
  l->mColor[2] = 3;
  l->mFlags = 0x401;  // the temporary mark is not stored
  l->mSideWord = 5;
  auto num = [](const CvMElement* e) { return e == nullptr ? -1 : static_cast<int>(e->mMark); };
  std::vector<int> ints = {num(l),           num(l->mV0),       num(l->mV1),       num(l->mNextAtV0),
                           num(l->mPrevAtV0), num(l->mPrevAtV1), num(l->mNextAtV1), num(l->mFaceA),
                           num(l->mFaceB),    -1,                0x1,               -1,
                           5,                 0x010203};
  Bytes expected;
  for (int i : ints) PutInt(expected, i);
  VersionScope version(-4);
  EXPECT_EQ(WriteBytes([&](CvQFile& f) { CvMLineWrite(f, *l); }), expected);
  // The old byte order: least significant byte, bits 16-23, bits 8-15, top.
  Bytes old;
  for (int i : ints) {
    const uint32_t u = static_cast<uint32_t>(i);
    old.push_back(u & 0xff);
    old.push_back((u >> 16) & 0xff);
    old.push_back((u >> 8) & 0xff);
    old.push_back(u >> 24);
  }
  EXPECT_EQ(WriteBytes([&](CvQFile& f) {
              f.mOldByteOrder = 1;
              CvMLineWrite(f, *l);
            }),
            old);
}

TEST_F(RecordsTest, FaceAndGroupRecordBytes) {
  TestMesh m;
  Fixture t = fixtures::Triangle(m);
  CvMGroup* parent = m.AddGroup();
  CvMGroup* g = m.AddGroup();
  g->mParentGroup = parent;
  NumberList(m.mVertices);
  NumberList(m.mLines);
  NumberList(m.mFaces);
  NumberList(m.mGroups);
  CvMFace* f = t.f[0];
  CvMVertex* c[3];
  CvMLine* l[3];
  f->GetCorners(c);
  f->GetLines(l);
  Bytes expected;
  PutInt(expected, 0);
  for (CvMVertex* v : c) PutInt(expected, static_cast<int>(v->mMark));
  for (CvMLine* x : l) PutInt(expected, static_cast<int>(x->mMark));
  PutInt(expected, 0);  // material
  PutInt(expected, 0);  // no corner coordinates without a textured material
  PutInt(expected, 0);  // reserved
  PutInt(expected, 0);  // extension
  VersionScope version(-5);
  EXPECT_EQ(WriteBytes([&](CvQFile& s) { CvMFaceWrite(s, *f); }), expected);
  Bytes group;
  PutInt(group, static_cast<int>(g->mMark));
  PutInt(group, static_cast<int>(parent->mMark));
  PutInt(group, 0);
  EXPECT_EQ(WriteBytes([&](CvQFile& s) { CvMGroupWrite(s, *g); }), group);
}

// ---------------------------------------------------------------------------
// Round trips

class ElementRoundTrip : public RecordsTest, public ::testing::WithParamInterface<int> {};

TEST_P(ElementRoundTrip, RichCubeReadsBackEqual) {
  VersionScope version(GetParam());
  TextureModeScope texturing(1);
  TestMesh m;
  BuildRichMesh(m);
  const Bytes bytes = ElementStream::Write(m);
  TestMesh back;
  ASSERT_EQ(ElementStream::Read(bytes, back), 0);
  EXPECT_EQ(Describe(back), Describe(m));
  CvMCheckReport report;
  EXPECT_TRUE(back.CheckAll(0, &report)) << report.mText;
}

INSTANTIATE_TEST_SUITE_P(Versions, ElementRoundTrip, ::testing::Values(-101, -5, -4, -2));

TEST_F(RecordsTest, OldVersionsGiveBlackLinesOrWidthOne) {
  TestMesh m;
  fixtures::Triangle(m);
  for (CvMLine* l : m.mLines) {
    l->mColor[0] = 9;
    l->mFlags = 0;
  }
  struct Case {
    int version;
    uint8_t red;
    int width;
  };
  for (const Case& c : {Case{0, 0, 1}, Case{-1, 9, 1}, Case{-2, 9, 0}}) {
    VersionScope version(c.version);
    const Bytes bytes = ElementStream::Write(m);
    TestMesh back;
    ASSERT_EQ(ElementStream::Read(bytes, back), 0) << c.version;
    for (CvMLine* l : back.mLines) {
      EXPECT_EQ(l->mColor[0], c.red) << c.version;
      EXPECT_EQ(l->GetWidth(), c.width) << c.version;
    }
  }
}

TEST_F(RecordsTest, GroupNumbersAreClampedAndParentsOutOfRangeDropped) {
  VersionScope version(-5);
  TestMesh m;
  Fixture t = fixtures::Triangle(m);
  CvMGroup* g = m.AddGroup();
  Bytes bytes = ElementStream::Write(m);
  // The vertex group field of the first vertex record sits at 4 + 4 + 24 + 4.
  const size_t groupAt = 4 + 4 + 24 + 4;
  bytes[groupAt] = 0;
  bytes[groupAt + 1] = 0;
  bytes[groupAt + 2] = 0;
  bytes[groupAt + 3] = 77;
  // The parent of the only group record: the second int before the end.
  const size_t parentAt = bytes.size() - 8;
  bytes[parentAt + 3] = 5;
  TestMesh back;
  ASSERT_EQ(ElementStream::Read(bytes, back), 0);
  EXPECT_EQ(back.mVertices.First()->mGroup, back.mGroups.First());
  EXPECT_EQ(back.mGroups.First()->mParentGroup, nullptr);
  (void)t;
  (void)g;
}

// ---------------------------------------------------------------------------
// Damaged streams

TEST_F(RecordsTest, EveryCutOfTheStreamFailsCleanly) {
  VersionScope version(-5);
  TextureModeScope texturing(1);
  TestMesh m;
  BuildRichMesh(m);
  const Bytes bytes = ElementStream::Write(m);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    TestMesh back;
    bool fatal = EndsFatally([&] { EXPECT_EQ(ElementStream::Read(part, back), kCvFileDamaged) << cut; });
    ASSERT_FALSE(fatal) << cut;
    CvClearError();
  }
}

// Overwrites the int at `at` (a byte offset) with `value`.
void Poke(Bytes& b, size_t at, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (24 - 8 * i));
}

TEST_F(RecordsTest, NumbersOutOfRangeAndBrokenTopologyAreDamaged) {
  VersionScope version(-4);
  TestMesh m;
  fixtures::TwoTriangles(m);
  const Bytes good = ElementStream::Write(m);
  const int nv = m.CountVertices();
  const size_t vertexSize = kCvMVertexRecordSize;
  const size_t linesAt = 4 + nv * vertexSize + 4;
  const size_t lineSize = kCvMLineRecordSize + 4;  // colour
  const int nl = m.CountLines();
  const size_t facesAt = linesAt + nl * lineSize + 4;
  int foreignLine = 0;
  for (CvMLine* l : m.mLines) {
    if (l->mFaceA != m.mFaces.First() && l->mFaceB != m.mFaces.First()) foreignLine = static_cast<int>(l->mMark);
  }
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  };
  const Case cases[] = {
      {"huge vertex count", 0, 0x7fffffff},
      {"negative vertex count", 0, -3},
      {"first line beyond the lines", 4 + 4 + 24, nl},
      {"line count without a first line", 4 + 4 + 24, -1},
      {"negative line count", 4 + 4 + 24 + 8, -1},
      {"line count that does not close the fan", 4 + 4 + 24 + 8, 1},
      {"attached line beyond the lines", 4 + 4 + 24 + 16, 1000},
      {"partner beyond the vertices", 4 + 4 + 24 + 20, nv},
      {"ring beyond the vertices", 4 + 4 + 24 + 24, nv + 5},
      {"ring that is no cycle", 4 + vertexSize + 4 + 24 + 24, 0},
      {"line start missing", linesAt + 4, -1},
      {"line end beyond the vertices", linesAt + 8, nv},
      {"line with equal ends", linesAt + 8, -2},  // replaced below
      {"wing beyond the lines", linesAt + 12, nl},
      {"wing that does not point back", linesAt + 16, 1},
      {"line its own next wing at its start but not its own previous", linesAt + 12, 0},
      {"line its own previous wing at its end but not its own next", linesAt + 20, 0},
      {"face beyond the faces", linesAt + 28, 9},
      {"face on a line that does not wind it", linesAt + 28, 1},
      {"temporary mark stored", linesAt + 40, 0x400},
      {"referencing face beyond the faces", linesAt + 44, 2},
      {"face first line beyond the lines", facesAt + 16, nl},
      {"face first line that does not hold it", facesAt + 16, foreignLine},
  };
  for (Case c : cases) {
    Bytes bad = good;
    if (std::string(c.what) == "line with equal ends") {
      // The end becomes the start.
      c.value = static_cast<int32_t>((bad[linesAt + 4] << 24) | (bad[linesAt + 5] << 16) | (bad[linesAt + 6] << 8) |
                                     bad[linesAt + 7]);
    }
    Poke(bad, c.at, c.value);
    if (bad == good) continue;
    TestMesh back;
    int code = 0;
    const bool fatal = EndsFatally([&] { code = ElementStream::Read(bad, back); });
    EXPECT_FALSE(fatal) << c.what;
    EXPECT_EQ(code, kCvFileDamaged) << c.what;
    CvClearError();
  }
}

TEST_F(RecordsTest, TexturedFaceWithoutCornerCoordinatesIsDamaged) {
  VersionScope version(-5);
  TestMesh m;
  Fixture t = fixtures::Triangle(m);
  t.f[0]->mShader = TexturedMaterial();
  Bytes bytes;
  {
    TextureModeScope off(0);  // written without a block
    bytes = ElementStream::Write(m);
  }
  TextureModeScope texturing(1);
  TestMesh back;
  EXPECT_EQ(ElementStream::Read(bytes, back), kCvFileDamaged);
  // Written while textured, the face gets a block even when it had none.
  TestMesh back2;
  EXPECT_EQ(ElementStream::Read(ElementStream::Write(m), back2), 0);
  ASSERT_NE(back2.mFaces.First()->mCornerUV, nullptr);
  EXPECT_EQ(back2.mFaces.First()->mCornerUV->mUV[2][1], 0.0);
}

TEST_F(RecordsTest, ExtensionLongerThanTheStreamIsDamaged) {
  VersionScope version(-5);
  TestMesh m;
  fixtures::Triangle(m);
  Bytes bytes = ElementStream::Write(m);
  // The first vertex record's extension length.
  Poke(bytes, 4 + kCvMVertexRecordSize, 1 << 30);
  TestMesh back;
  EXPECT_EQ(ElementStream::Read(bytes, back), kCvFileDamaged);
  // A longer block that a newer writer left is skipped.
  Bytes longer = ElementStream::Write(m);
  const size_t at = 4 + kCvMVertexRecordSize;
  Poke(longer, at, 8);
  longer.insert(longer.begin() + static_cast<long>(at + 4), 8, 0xAB);
  TestMesh back2;
  EXPECT_EQ(ElementStream::Read(longer, back2), 0);
  EXPECT_EQ(Describe(back2), Describe(m));
}

}  // namespace

// ---------------------------------------------------------------------------
// Materials

namespace {

class MaterialRecordTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    CvGlSetMaxTextureSize(1024);
    mSavedDraw = gGlobals.mDrawTextureMode;
    gGlobals.mDrawTextureMode = 1;
    char pattern[] = "/tmp/cvmrec_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDir = pattern;
  }
  void TearDown() override {
    gGlobals.mDrawTextureMode = mSavedDraw;
    gGlobals.mTextureFileMode = 0;
    std::filesystem::remove_all(mDir);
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
    Bytes bytes;
    PutInt(bytes, 0);
    for (int i = 0; i < 11; ++i) PutDouble(bytes, 0.5);
    PutInt(bytes, 2);
    PutInt(bytes, 1);
    for (uint8_t m : {0xFF, 0, 0, 0}) bytes.push_back(m);
    PutInt(bytes, 16);
    PutInt(bytes, 16);
    return bytes;
  }

  std::filesystem::path mDir;
  int mSavedDraw = 1;
};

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
    EXPECT_EQ(CvMShaderWriteSize(s), 96);
  }
  VersionScope version(-5);
  PutInt(expected, 60);
  PutInt(expected, s.mOwnToneColours);
  for (double d : {s.mToneDark.x, s.mToneDark.y, s.mToneDark.z, s.mToneHighlight.x, s.mToneHighlight.y,
                   s.mToneHighlight.z}) {
    PutDouble(expected, d);
  }
  PutInt(expected, 0);
  PutInt(expected, 0);
  EXPECT_EQ(WriteBytes([&](CvQFile& f) { CvMShaderWrite(f, s); }), expected);
  EXPECT_EQ(CvMShaderWriteSize(s), 96 + 64);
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
  EXPECT_EQ(static_cast<int>(bytes.size()), CvMShaderWriteSize(s));
  EXPECT_EQ(CvMShaderWriteSize(s), 112 + 4 * 64 * 64 + 64 + 5);
  // The first pixel of the file is the top-left texel, alpha first.
  const size_t first = 4 + 88 + 4 + 4 + 4 + 8;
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
  for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{18, 1}, Case{17, 0}, Case{3, 0}, Case{-1, 0}}) {
    Bytes bytes = WriteBytes([&](CvQFile& f) { CvMShaderWrite(f, s); });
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
  const size_t extAt = good.size() - 64;
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  };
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

// Writes one material record into a real file of the folder, as the
// document's export does, and answers the file.
std::filesystem::path WriteExport(const std::filesystem::path& dir, std::vector<CvMShader*> materials) {
  const std::filesystem::path target = dir / "scene.qzt";
  CvQFile f(target, CvQFile::kModeCreate | CvQFile::kModeWrite);
  f.mPath = target.string();
  for (CvMShader* s : materials) CvMShaderWrite(f, *s);
  f.CloseFile();
  return target;
}

TEST_F(MaterialRecordTest, ExternalTexturesAreWrittenOnceAndReadFromTheDocumentFolder) {
  VersionScope version(-5);
  CvMShader s;
  FillTexture(s, true);
  CvMShader same;
  FillTexture(same, true);
  s.mExportIndex = 0;
  same.mExportIndex = 0;
  CvArray<int> table;
  table.Add(-1);
  CvArray<int>* const keptTable = gGlobals.mExportShaders;
  gGlobals.mExportShaders = &table;
  gGlobals.mTextureFileMode = 1;
  const std::filesystem::path target = WriteExport(mDir, {&s, &same});
  const int record = CvMShaderWriteSize(s);
  gGlobals.mExportShaders = keptTable;
  gGlobals.mTextureFileMode = 0;
  EXPECT_EQ(table[0], 1);
  EXPECT_TRUE(std::filesystem::exists(mDir / "scene1.JPG"));
  EXPECT_TRUE(std::filesystem::exists(mDir / "scene2.JPG"));
  EXPECT_FALSE(std::filesystem::exists(mDir / "scene3.JPG"));
  EXPECT_EQ(record, 1136 + 64);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(target)), 2 * record);

  CvQFile in(target, CvQFile::kModeRead);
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
  EXPECT_EQ(std::memcmp(back.mTexture.mPixels, back2.mTexture.mPixels, 64 * 64 * 4), 0);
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
  std::memset(image.mPixels, 0, 128 * 128 * 4);
  small.SetTexture(image);
  small.SaveTextureJpeg(mDir / "alpha.JPG", true, 72);
  // Outside the document's folder: must never be opened.
  const std::filesystem::path outside = mDir / "sub";
  std::filesystem::create_directory(outside);
  const std::filesystem::path doc = outside / "doc.qzt";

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
    std::ofstream(mDir / "doc.qzt", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CvQFile in(mDir / "doc.qzt", CvQFile::kModeRead);
    CvMShader back;
    CvMShaderRead(in, back);
    ASSERT_EQ(back.mTexture.mWidth, 64);
    for (size_t i = 3; i < 64 * 64 * 4; i += 4) ASSERT_EQ(back.mTexture.mPixels[i], 255);
  }
  // From another folder: nothing found, nothing loaded, reading goes on.
  {
    std::ofstream(doc, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CvQFile in(doc, CvQFile::kModeRead);
    CvMShader back;
    CvMShaderRead(in, back);
    EXPECT_EQ(back.mTexture.mPixels, nullptr);
    EXPECT_EQ(in.BytesLeft(), 0);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Objects and scene trees

namespace {

std::string Num(double d) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

std::string DescribeMaterial(CvMShader* s) {
  std::string out = "mat";
  for (double d : {s->mAmbient.x, s->mDiffuse.y, s->mSpecular, s->mSpareColour.z, s->mOpacity}) out += " " + Num(d);
  out += " kind" + std::to_string(s->mTexKind);
  if (gGlobals.mFileVersion < -4) out += " tone" + std::to_string(s->mOwnToneColours) + " " + Num(s->mToneDark.y);
  if (s->mTexture.mPixels != nullptr) {
    uint64_t sum = 0;
    for (size_t i = 0; i < s->mTexture.ByteCount(); ++i) sum = sum * 31 + s->mTexture.mPixels[i];
    out += " tex" + std::to_string(s->mTexture.mWidth) + "x" + std::to_string(s->mTexture.mHeight) + ":" +
           std::to_string(sum);
  }
  out += " raw" + std::to_string(s->mRawTexSize) + "/" + std::to_string(s->mRawAlphaSize);
  return out + "\n";
}

// The whole tree as text; the extension fields only where the version has
// them.
std::string DescribeTree(CvMObject* o, const std::string& indent = "") {
  std::string s = indent + "kind" + std::to_string(o->GetKind()) + " layer" + std::to_string(o->GetLayer());
  for (double d : o->mTransform.m) s += " " + Num(d);
  if (gGlobals.mFileVersion < -4) {
    const CvMTexMapping& t = o->mTexMapping;
    s += " shadow" + std::to_string(t.mShadowMode) + "," + std::to_string(t.mDirectionKind) + "," +
         std::to_string(t.mHideObject) + "," + std::to_string(t.mTarget) + "," + std::to_string(t.mFeather) + "," +
         std::to_string(t.mShadowColour) + "," + Num(t.mShadowOpacity) + "," + Num(t.mSpare) + " flags" +
         std::to_string(o->mObjectFlags) + " current" + std::to_string(o->mIsCurrent);
  }
  s += "\n";
  if (auto* m = dynamic_cast<CvMMeshObj*>(o)) {
    s += indent + "mesh sym" + std::to_string(m->mSymmetric) + " surf" + std::to_string(m->mSurfaceMode) + " tol" +
         Num(m->mTolerance) + " sel" + std::to_string(m->mHasSelVertices);
    if (gGlobals.mFileVersion < -4) s += " outline" + std::to_string(m->GetMangaOutline());
    s += "\n";
    for (CvMShader* sh : *m->mShaders) s += DescribeMaterial(sh);
    s += DescribeLists(*m->mVertices, *m->mLines, *m->mFaces, *m->mGroups, m->mShaders);
  }
  if (auto* g = dynamic_cast<CvMGroupObj*>(o)) {
    for (CvMObject* child : g->mChildren) s += DescribeTree(child, indent + "  ");
  }
  return s;
}

CvMatrix Placed(double a, CvVec3 t) {
  CvMatrix m;
  const CvVec3 scale{1, 2, 1};
  CvMatrixCompose(a, 0.1, 0, &scale, &t, nullptr, &m);
  return m;
}

void GiveTexture(CvMShader& s, int side, bool alpha) {
  CvImage image;
  image.mWidth = image.mHeight = side;
  image.mPixels = CvImageAllocPixels(side, side);
  for (int i = 0; i < side * side; ++i) {
    uint8_t* p = image.mPixels + 4 * i;
    p[0] = static_cast<uint8_t>(i * 7);
    p[1] = static_cast<uint8_t>(i / side * 3);
    p[2] = static_cast<uint8_t>(255 - i % side);
    p[3] = alpha ? static_cast<uint8_t>(i % 251) : 255;
  }
  s.SetTexture(image);
}

// A group holding a textured symmetric cube with three materials, a nested
// group with a triangle mesh, a base object and a ground grid.
std::unique_ptr<CvMGroupObj> BuildScene() {
  auto root = std::make_unique<CvMGroupObj>();
  root->mLayer = 3;
  root->SetTransform(Placed(0.2, {1, 2, 3}));
  root->mTexMapping.mShadowMode = 2;
  root->mTexMapping.mShadowOpacity = 0.75;
  root->mObjectFlags = 0x15;

  auto* cube = new CvMMeshObj();
  {
    MeshObjSink sink(cube);
    Fixture f = fixtures::Cube(sink);
    CvMShader* plain = sink.mShader;
    plain->mDiffuse = {0.1, 0.2, 0.3};
    CvMShader* inlineTex = cube->NewShader();
    GiveTexture(*inlineTex, 64, true);
    inlineTex->mTexKind = 1;
    inlineTex->mOwnToneColours = 1;
    inlineTex->mToneDark = {0.5, 0.25, 0.125};
    CvMShader* second = cube->NewShader();
    GiveTexture(*second, 64, false);
    // Both halves of two quads textured, with coordinates taken from the
    // corners' places, so the halves agree along their diagonals.
    for (int i = 0; i < 4; ++i) {
      f.f[i]->SetShader(i < 2 ? inlineTex : second);
      CvMVertex* c[3];
      f.f[i]->GetCorners(c);
      const double uv[6] = {c[0]->mPos.x + c[0]->mPos.z, c[0]->mPos.y, c[1]->mPos.x + c[1]->mPos.z,
                            c[1]->mPos.y, c[2]->mPos.x + c[2]->mPos.z, c[2]->mPos.y};
      f.f[i]->SetCornerUVs(uv);
    }
    CvMGroup* g = cube->NewGroup();
    f.v[3]->mGroup = g;
    f.v[0]->mFlags |= kCvVtxSelected;
  }
  cube->SetSymmetric(1);
  cube->SetSurfaceMode(1);
  cube->SetTolerance(1e-6);
  cube->SetMangaOutline(2);
  cube->mHasSelVertices = 1;
  cube->mIsCurrent = true;
  cube->SetTransform(Placed(-0.4, {0, 1, 0}));
  root->AddChild(cube);

  auto* inner = new CvMGroupObj();
  inner->mLayer = 7;
  auto* tri = new CvMMeshObj();
  {
    MeshObjSink sink(tri);
    fixtures::Triangle(sink);
  }
  tri->mHasSelVertices = -1;
  inner->AddChild(tri);
  root->AddChild(inner);
  root->AddChild(new CvMObject());
  root->AddChild(new CvMGridObj());
  return root;
}

Bytes WriteTree(CvMObject& root) {
  int counter = 1;
  root.AssignSaveNumbers(counter);
  Bytes bytes = WriteBytes([&](CvQFile& f) { CvMObjectWrite(f, root); });
  root.SetSaveNumber(0);
  return bytes;
}

// Reads one object record; answers the error code.
int ReadTree(const Bytes& bytes, std::unique_ptr<CvMObject>& out) {
  return ReadBytesWith(bytes, [&](CvQFile& f) { out.reset(CvMObjectCreateFromStream(f)); });
}

class ObjectRecordTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    CvGlSetMaxTextureSize(1024);
  }
  void TearDown() override {
    gGlobals.mWriteKind123 = 0;
    CvGlResetMaxTextureSize();
    RecordsTest::TearDown();
  }
};

TEST_F(ObjectRecordTest, ObjectHeaderBytes) {
  CvMObject o;
  o.mSaveNumber = 2;
  o.mLayer = 5;
  o.SetTransform(Placed(0, {4, 5, 6}));
  o.mObjectFlags = 9;
  o.mIsCurrent = true;
  Bytes expected;
  PutInt(expected, 1);
  PutInt(expected, 2 * 65536 + 5 + 2);
  for (double d : o.mTransform.m) PutDouble(expected, d);
  {
    VersionScope version(-4);
    EXPECT_EQ(WriteBytes([&](CvQFile& f) { CvMObjectWrite(f, o); }), expected);
  }
  PutInt(expected, 52);
  PutInt(expected, 44);
  for (int v : {0, 0, 0, 0, 4, 0}) PutInt(expected, v);
  PutDouble(expected, 0.5);
  PutDouble(expected, 0.1);
  PutInt(expected, 9);
  PutInt(expected, 1);
  VersionScope version(-5);
  const Bytes bytes = WriteBytes([&](CvQFile& f) { CvMObjectWrite(f, o); });
  EXPECT_EQ(bytes, expected);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadTree(bytes, back), 0);
  EXPECT_EQ(back->GetSaveNumber(), 2);
  EXPECT_EQ(back->GetLayer(), 5);
  EXPECT_TRUE(back->mIsCurrent);
  EXPECT_EQ(back->mObjectFlags, 9);
}

TEST_F(ObjectRecordTest, LayerWordIsDecodedAndClamped) {
  VersionScope version(-4);
  struct Case {
    int word;
    int number;
    int layer;
  };
  for (const Case& c : {Case{3 * 65536 + 12, 3, 10}, Case{65536 + 1, 1, 0}, Case{500, 0, 98}, Case{-65536 - 5, -1, 0}}) {
    Bytes bytes;
    PutInt(bytes, 1);
    PutInt(bytes, c.word);
    for (int i = 0; i < 16; ++i) PutDouble(bytes, i == 0 || i == 5 || i == 10 ? 1.0 : 0.0);
    std::unique_ptr<CvMObject> back;
    ASSERT_EQ(ReadTree(bytes, back), 0) << c.word;
    EXPECT_EQ(back->GetSaveNumber(), c.number) << c.word;
    EXPECT_EQ(back->GetLayer(), c.layer) << c.word;
    EXPECT_EQ(back->mTransform.m[15], 1.0);
  }
}

class SceneRoundTrip : public ObjectRecordTest, public ::testing::WithParamInterface<int> {};

TEST_P(SceneRoundTrip, TreeReadsBackEqual) {
  VersionScope version(GetParam());
  auto root = BuildScene();
  const Bytes bytes = WriteTree(*root);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadTree(bytes, back), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(DescribeTree(back.get()), DescribeTree(root.get()));
  EXPECT_NE(dynamic_cast<CvMGridObj*>(static_cast<CvMGroupObj*>(back.get())->mChildren[3]), nullptr);
  // Written again, the copy gives the same bytes.
  EXPECT_EQ(WriteTree(*back), bytes);
}

INSTANTIATE_TEST_SUITE_P(Versions, SceneRoundTrip, ::testing::Values(-101, -5, -4));

TEST_F(ObjectRecordTest, ExternalTexturesRoundTripBesideTheDocument) {
  VersionScope version(-5);
  char pattern[] = "/tmp/cvmscene_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  auto root = BuildScene();
  CvArray<int> table;
  for (CvMObject* child : root->mChildren) {
    if (auto* m = dynamic_cast<CvMMeshObj*>(child)) {
      for (CvMShader* s : *m->mShaders) {
        s->mExportIndex = table.mCount;
        table.Add(-1);
      }
    }
  }
  CvArray<int>* const keptTable = gGlobals.mExportShaders;
  gGlobals.mExportShaders = &table;
  gGlobals.mTextureFileMode = 1;
  const std::filesystem::path target = dir / "scene.qzt";
  {
    int counter = 1;
    root->AssignSaveNumbers(counter);
    CvQFile out(target, CvQFile::kModeCreate | CvQFile::kModeWrite);
    out.mPath = target.string();
    CvMObjectWrite(out, *root);
    out.CloseFile();
    root->SetSaveNumber(0);
  }
  gGlobals.mExportShaders = keptTable;
  gGlobals.mTextureFileMode = 0;
  EXPECT_TRUE(std::filesystem::exists(dir / "scene1.JPG"));
  EXPECT_TRUE(std::filesystem::exists(dir / "scene2.JPG"));  // alpha of the first
  EXPECT_TRUE(std::filesystem::exists(dir / "scene3.JPG"));
  CvQFile in(target, CvQFile::kModeRead);
  std::unique_ptr<CvMObject> back(CvMObjectCreateFromStream(in));
  auto* cube = dynamic_cast<CvMMeshObj*>(static_cast<CvMGroupObj*>(back.get())->mChildren[0]);
  ASSERT_NE(cube, nullptr);
  std::vector<CvMShader*> materials;
  for (CvMShader* s : *cube->mShaders) materials.push_back(s);
  // In list order: the second texture, the one with alpha, the plain one.
  ASSERT_EQ(materials.size(), 3u);
  ASSERT_NE(materials[0]->mTexture.mPixels, nullptr);
  ASSERT_NE(materials[1]->mTexture.mPixels, nullptr);
  EXPECT_EQ(materials[2]->mTexture.mPixels, nullptr);
  EXPECT_EQ(materials[1]->mTexture.mWidth, 64);
  EXPECT_FALSE(materials[0]->HasAlpha());
  EXPECT_TRUE(materials[1]->HasAlpha());
  EXPECT_EQ(materials[1]->mOwnToneColours, 1);
  std::filesystem::remove_all(dir);
}

TEST_F(ObjectRecordTest, KindCodesOfTheWriterAndTheFactory) {
  class Bone : public CvMMeshObj {
   public:
    bool IsBoneObj() override { return true; }
  };
  Bone bone;
  {
    VersionScope version(-5);
    EXPECT_EQ(CvMObjectKindToWrite(bone), 6);
  }
  VersionScope version(-4);
  EXPECT_EQ(CvMObjectKindToWrite(bone), 4);
  CvMMeshObj mesh;
  gGlobals.mWriteKind123 = 1;
  EXPECT_EQ(CvMObjectKindToWrite(mesh), 123);
  const Bytes bytes = WriteTree(mesh);
  gGlobals.mWriteKind123 = 0;
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadTree(bytes, back), 0);
  EXPECT_NE(dynamic_cast<CvMMeshObj*>(back.get()), nullptr);
  for (int kind : {0, 5, 6, 7, -1, 124}) {
    Bytes other = bytes;
    Poke(other, 0, kind);
    EXPECT_EQ(ReadTree(other, back), kCvFileDamaged) << kind;
  }
}

TEST_F(ObjectRecordTest, SelectionAnswerAndDefaultMaterial) {
  VersionScope version(-4);
  CvMMeshObj mesh;
  {
    MeshObjSink sink(&mesh);
    fixtures::Triangle(sink);
  }
  Bytes bytes = WriteTree(mesh);
  // From the end: selection answer, then the two empty reserved lists.
  struct Case {
    int stored;
    int read;
  };
  for (const Case& c : {Case{-1, -1}, Case{0, 0}, Case{1, 1}, Case{5, 1}}) {
    Poke(bytes, bytes.size() - 4, c.stored);
    std::unique_ptr<CvMObject> back;
    ASSERT_EQ(ReadTree(bytes, back), 0);
    EXPECT_EQ(static_cast<CvMMeshObj*>(back.get())->mHasSelVertices, c.read) << c.stored;
  }
  // No material record: one default material that every face names.
  CvMMeshObj bare;
  {
    MeshObjSink sink(&bare);
    fixtures::Triangle(sink);
  }
  int counter = 0;
  bare.AssignSaveNumbers(counter);
  bare.mSaveCounts[kCvKindShader] = 0;
  Bytes noMaterial = WriteBytes([&](CvQFile& f) {
    CvMObjectWriteHeader(f, bare);
    f.WriteInt(0);
    f.WriteInt(0);
    f.WriteDouble(1e-8);
    f.WriteInt(bare.mSaveCounts[kCvKindVertex]);
    for (CvMVertex* v : *bare.mVertices) CvMVertexWrite(f, *v);
    f.WriteInt(bare.mSaveCounts[kCvKindLine]);
    for (CvMLine* l : *bare.mLines) CvMLineWrite(f, *l);
    f.WriteInt(bare.mSaveCounts[kCvKindFace]);
    for (CvMFace* x : *bare.mFaces) CvMFaceWrite(f, *x);
    for (int i = 0; i < 5; ++i) f.WriteInt(0);  // materials, groups, two lists, selection
  });
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadTree(noMaterial, back), 0);
  auto* m = static_cast<CvMMeshObj*>(back.get());
  ASSERT_EQ(m->mShaders->CountElements(), 1);
  for (CvMFace* f : *m->mFaces) EXPECT_EQ(f->mShader, m->mShaders->First());
}

TEST_F(ObjectRecordTest, EveryCutOfASmallSceneFailsCleanly) {
  VersionScope version(-5);
  auto root = std::make_unique<CvMGroupObj>();
  auto* mesh = new CvMMeshObj();
  {
    MeshObjSink sink(mesh);
    fixtures::TwoTriangles(sink);
  }
  GiveTexture(*mesh->mShaders->First(), 64, true);
  for (CvMFace* f : *mesh->mFaces) {
    const double uv[6] = {0, 0, 1, 0, 1, 1};
    f->SetCornerUVs(uv);
  }
  root->AddChild(mesh);
  root->AddChild(new CvMObject());
  const Bytes bytes = WriteTree(*root);
  for (size_t cut = 0; cut < bytes.size(); cut += cut < 1024 ? 1 : 61) {
    const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    std::unique_ptr<CvMObject> back;
    int code = 0;
    ASSERT_FALSE(EndsFatally([&] { code = ReadTree(part, back); })) << cut;
    ASSERT_EQ(code, kCvFileDamaged) << cut;
    EXPECT_EQ(back, nullptr);
    CvClearError();
  }
}

TEST_F(ObjectRecordTest, NestingAndExtensionsAreBounded) {
  VersionScope version(-5);
  // Groups nested far deeper than any document: refused, not recursed into.
  Bytes deep;
  for (int i = 0; i < 5000; ++i) {
    PutInt(deep, 2);
    PutInt(deep, 2);
    for (int k = 0; k < 16; ++k) PutDouble(deep, 0.0);
    PutInt(deep, 0);  // no header extension
    PutInt(deep, 1);  // one child
  }
  deep.resize(deep.size() + 200000, 0);
  std::unique_ptr<CvMObject> back;
  EXPECT_EQ(ReadTree(deep, back), kCvFileDamaged);
  // A group whose extension is longer than what we know is skipped whole.
  CvMGroupObj g;
  g.AddChild(new CvMObject());
  Bytes bytes = WriteTree(g);
  Poke(bytes, bytes.size() - 4, 6);
  bytes.insert(bytes.end(), 6, 0xEE);
  PutInt(bytes, 77);  // what follows the record stays unread
  int after = 0;
  ASSERT_EQ(ReadBytesWith(bytes,
                          [&](CvQFile& f) {
                            back.reset(CvMObjectCreateFromStream(f));
                            f.ReadInt(after);
                          }),
            0);
  EXPECT_EQ(after, 77);
  EXPECT_EQ(static_cast<CvMGroupObj*>(back.get())->GetChildCount(), 1);
  // A header extension too short for the shadow settings is damaged.
  Bytes shortExt = WriteTree(g);
  Poke(shortExt, 4 + 4 + 128, 20);
  EXPECT_EQ(ReadTree(shortExt, back), kCvFileDamaged);
}

}  // namespace

namespace {

// Slots in use in the pools given.
int64_t SlotsInUse(std::initializer_list<CvMBlockPool*> pools) {
  int64_t n = 0;
  for (CvMBlockPool* p : pools) n += int64_t{p->CountBlocks()} * CvMBlockPool::kSlotsPerBlock - p->CountFreeSlots();
  return n;
}

// Reads `bytes` with the countdown-th take of a pool failing: the read fails
// with the out-of-memory error, nothing is read and the pools hold no more
// slots in use than before.
void ExpectOutOfMemoryGivesEverySlotBack(const Bytes& bytes, int countdown,
                                         std::initializer_list<CvMBlockPool*> pools) {
  const int64_t before = SlotsInUse(pools);
  CvMBlockPool::sFailCountdown = countdown;
  std::unique_ptr<CvMObject> back;
  int code = 0;
  EXPECT_FALSE(EndsFatally([&] { code = ReadTree(bytes, back); })) << countdown;
  CvMBlockPool::sFailCountdown = -1;
  EXPECT_EQ(code, kCvFileOutOfMemory) << countdown;
  EXPECT_EQ(back, nullptr) << countdown;
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending) << countdown;
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory) << countdown;
  CvClearError();
  EXPECT_EQ(SlotsInUse(pools), before) << countdown;
}

TEST_F(ObjectRecordTest, MemoryRunningOutFailsTheWholeRead) {
  VersionScope version(-5);
  auto root = BuildScene();
  const Bytes bytes = WriteTree(*root);
  for (int countdown : {0, 3, 20}) {
    ExpectOutOfMemoryGivesEverySlotBack(
        bytes, countdown, {&CvMBlockPool::VertexPool(), &CvMBlockPool::LinePool(), &CvMBlockPool::FacePool()});
  }
}

// An n x n grid of quads, two triangles each: vertex(i, j) makes the
// corners row by row, face(a, b, c) each triangle. Answers the vertex count.
template <class Vertex, class Face>
int BuildGrid(int n, Vertex&& vertex, Face&& face) {
  std::vector<CvMVertex*> v;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) v.push_back(vertex(i, j));
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      CvMVertex* a = v[j * (n + 1) + i];
      CvMVertex* c = v[(j + 1) * (n + 1) + i + 1];
      face(a, v[j * (n + 1) + i + 1], c);
      face(a, c, v[(j + 1) * (n + 1) + i]);
    }
  }
  return static_cast<int>(v.size());
}

// A mesh large enough to be resolved and checked in slices on several
// threads reads back to the same bytes; damage in any slice, found on
// whichever thread checks it, fails the whole read cleanly.
TEST_F(ObjectRecordTest, LargeMeshReadInSlicesRoundTripsAndRefusesDamage) {
  VersionScope version(-4);
  constexpr int kQuads = 160;  // 51 200 triangles, 77 120 lines
  CvMMeshObj mesh;
  CvMShader* material = mesh.NewShader();
  const int nv = BuildGrid(
      kQuads, [&](int i, int j) { return mesh.NewVertexAt({i * 0.1, j * 0.1, 0.01 * ((i * j) % 7)}); },
      [&](CvMVertex* a, CvMVertex* b, CvMVertex* c) { mesh.NewFaceFromVertices(a, b, c, material); });
  mesh.EndEdit(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const Bytes good = WriteTree(mesh);
  {
    std::unique_ptr<CvMObject> back;
    ASSERT_EQ(ReadTree(good, back), 0);
    EXPECT_EQ(WriteTree(*back), good);
  }

  // The element records after the object header and the mesh words (this
  // version has no extension blocks; lines carry their colour).
  const size_t verticesAt = 4 + 4 + 128 + 4 + 4 + 8 + 4;
  const size_t vertexSize = kCvMVertexRecordSize;
  const size_t linesAt = verticesAt + nv * vertexSize + 4;
  const size_t lineSize = kCvMLineRecordSize + 4;
  const int nl = mesh.mLines->CountElements();
  const size_t facesAt = linesAt + nl * lineSize + 4;
  const int nf = mesh.mFaces->CountElements();
  const size_t faceSize = kCvMFaceRecordSize;
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  };
  const Case cases[] = {
      {"last vertex whose first line does not reach it", verticesAt + (nv - 1) * vertexSize + 28, 0},
      {"line in the last slice whose wing does not point back", linesAt + (nl - 3) * lineSize + 12, 0},
      {"line in the middle with a face beyond the faces", linesAt + (nl / 2) * lineSize + 28, nf},
      {"last face whose first line does not hold it", facesAt + (nf - 1) * faceSize + 16, 0},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    Poke(bad, c.at, c.value);
    ASSERT_NE(bad, good) << c.what;
    std::unique_ptr<CvMObject> back;
    int code = 0;
    const bool fatal = EndsFatally([&] { code = ReadTree(bad, back); });
    EXPECT_FALSE(fatal) << c.what;
    EXPECT_EQ(code, kCvFileDamaged) << c.what;
    EXPECT_EQ(back, nullptr) << c.what;
    CvClearError();
  }
}

// A large mesh of the newest version (extension blocks, coloured lines),
// every third face textured, written to bytes with the offsets of its
// element records: what the bulk reader takes in pieces, on a helper and
// on several threads.
struct LargeTexturedMesh {
  static constexpr int kQuads = 161;  // 26 244 vertices, 51 842 faces
  CvMMeshObj mesh;
  Bytes bytes;
  std::vector<size_t> vertexAt, lineAt, faceAt;
  std::vector<bool> faceHasUV;

  LargeTexturedMesh() {
    CvMShader* plain = mesh.NewShader();
    CvMShader* textured = mesh.NewShader();
    CvImage image;
    image.mWidth = image.mHeight = 64;
    image.mPixels = CvImageAllocPixels(64, 64);
    std::memset(image.mPixels, 200, 64 * 64 * 4);
    textured->SetTexture(image);
    int k = 0;
    BuildGrid(
        kQuads, [&](int i, int j) { return mesh.NewVertexAt({i * 0.1, j * 0.1, 0.01 * ((i * j) % 7)}); },
        [&](CvMVertex* a, CvMVertex* b, CvMVertex* c) {
          CvMFace* f = mesh.NewFaceFromVertices(a, b, c, ++k % 3 == 0 ? textured : plain);
          const double uv[6] = {0.001 * k, 0.2, 0.3, 0.4, 0.5, 0.6};
          if (k % 3 == 0) f->SetCornerUVs(uv);
        });
    mesh.EndEdit(false);
    bytes = WriteTree(mesh);
    // The vertex count, then vertex 0's own number, opens the records.
    const int nv = mesh.mVertices->CountElements();
    Bytes head;
    PutInt(head, nv);
    PutInt(head, 0);
    size_t at = std::search(bytes.begin(), bytes.end(), head.begin(), head.end()) - bytes.begin() + 4;
    for (int i = 0; i < nv; ++i, at += kCvMVertexRecordSize + 4) vertexAt.push_back(at);
    at += 4;
    for (int i = 0, n = mesh.mLines->CountElements(); i < n; ++i, at += kCvMLineRecordSize + 8) lineAt.push_back(at);
    at += 4;
    for (CvMFace* f : *mesh.mFaces) {
      faceAt.push_back(at);
      faceHasUV.push_back(f->mShader == textured);
      at += kCvMFaceRecordSize + 4 + (faceHasUV.back() ? 48 : 0);
    }
  }
  size_t VertexEnd(int i) const { return vertexAt[i] + kCvMVertexRecordSize + 4; }
  size_t LineEnd(int i) const { return lineAt[i] + kCvMLineRecordSize + 8; }
  size_t FaceEnd(int i) const { return faceAt[i] + kCvMFaceRecordSize + 4 + (faceHasUV[i] ? 48 : 0); }
};

// An extension block of n bytes behind the record that ends at `end`.
void InsertExtension(Bytes& b, size_t end, int n) {
  Poke(b, end - 4, n);
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(end), static_cast<size_t>(n), 0xA5);
}

// Element records of unequal sizes (extension blocks here and there, faces
// with and without corner coordinates) read in bulk to the elements read
// one by one would give: the mesh writes back the bytes it was written
// with, the skipped blocks left out.
TEST_F(ObjectRecordTest, LargeMeshWithExtensionsAndCornerCoordinatesReadsInBulk) {
  VersionScope version(-101);
  TextureModeScope texturing(1);
  const LargeTexturedMesh big;
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadTree(big.bytes, back), 0);
  EXPECT_TRUE(WriteTree(*back) == big.bytes);

  // Blocks behind a vertex in the middle, the first line of the second
  // piece of records, a face with corner coordinates and the last face;
  // inserted from the back so the offsets before stay right.
  Bytes extended = big.bytes;
  const int nf = static_cast<int>(big.faceAt.size());
  ASSERT_TRUE(big.faceHasUV[2]);
  InsertExtension(extended, big.FaceEnd(nf - 1), 12);
  InsertExtension(extended, big.FaceEnd(2), 40);
  InsertExtension(extended, big.LineEnd(4096), 5000);
  InsertExtension(extended, big.VertexEnd(12345), 8);
  ASSERT_EQ(ReadTree(extended, back), 0);
  EXPECT_TRUE(WriteTree(*back) == big.bytes);
}

// Damage only the bulk reader meets in its own way: extension lengths that
// are negative or run past the stream, a stream cut inside the records, a
// textured face without its corner coordinates. Each fails the whole read
// cleanly.
TEST_F(ObjectRecordTest, DamagedRecordsOfALargeMeshAreRefusedInBulk) {
  VersionScope version(-101);
  TextureModeScope texturing(1);
  const LargeTexturedMesh big;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"negative vertex extension", [&](Bytes& b) { Poke(b, big.VertexEnd(20000) - 4, -4); }},
      {"line extension past the end", [&](Bytes& b) { Poke(b, big.LineEnd(70000) - 4, 1 << 30); }},
      {"stream cut inside the line records", [&](Bytes& b) { b.resize(big.lineAt[30000] + 10); }},
      {"stream cut inside the last face", [&](Bytes& b) { b.resize(big.faceAt.back() + 20); }},
      {"textured face without corner coordinates",
       [&](Bytes& b) {
         const size_t at = big.faceAt[5];
         ASSERT_TRUE(big.faceHasUV[5]);
         Poke(b, at + 32, 0);
         b.erase(b.begin() + static_cast<std::ptrdiff_t>(at + 36), b.begin() + static_cast<std::ptrdiff_t>(at + 84));
       }},
  };
  for (const Case& c : cases) {
    Bytes bad = big.bytes;
    c.damage(bad);
    std::unique_ptr<CvMObject> back;
    int code = 0;
    EXPECT_FALSE(EndsFatally([&] { code = ReadTree(bad, back); })) << c.what;
    EXPECT_EQ(code, kCvFileDamaged) << c.what;
    EXPECT_EQ(back, nullptr) << c.what;
    CvClearError();
  }
}

// Memory that runs out while the helper takes the slots of a large mesh,
// in each kind, fails the read with the out-of-memory error and gives every
// slot back.
TEST_F(ObjectRecordTest, MemoryRunningOutOnTheSlotHelperGivesEverySlotBack) {
  VersionScope version(-101);
  const LargeTexturedMesh big;
  const int nv = static_cast<int>(big.vertexAt.size());
  const int nl = static_cast<int>(big.lineAt.size());
  for (int countdown : {100, nv + 100, nv + nl + 100}) {
    ExpectOutOfMemoryGivesEverySlotBack(
        big.bytes, countdown, {&CvMBlockPool::VertexPool(), &CvMBlockPool::LinePool(), &CvMBlockPool::FacePool()});
  }
}

// The corner blocks of a large textured mesh are taken in one step after
// the slots: memory that runs out on the way, and a damaged face record
// that stops the faces behind it in its chunk from taking theirs, fail the
// read and leave no block of any pool in use.
TEST_F(ObjectRecordTest, FailedReadOfTexturedFacesGivesEveryCornerBlockBack) {
  VersionScope version(-101);
  TextureModeScope texturing(1);
  const LargeTexturedMesh big;
  const std::initializer_list<CvMBlockPool*> pools = {&CvMBlockPool::VertexPool(), &CvMBlockPool::LinePool(),
                                                      &CvMBlockPool::FacePool(), &CvMBlockPool::FaceUVPool()};
  const int slots = static_cast<int>(big.vertexAt.size() + big.lineAt.size() + big.faceAt.size());
  const int corners = static_cast<int>(std::count(big.faceHasUV.begin(), big.faceHasUV.end(), true));
  ASSERT_GT(corners, 10000);
  for (int countdown : {slots + 10, slots + corners / 2, slots + corners - 1}) {
    ExpectOutOfMemoryGivesEverySlotBack(big.bytes, countdown, pools);
  }
  // Face 10000 names a first line past the table, in the middle of its
  // chunk of records.
  Bytes bad = big.bytes;
  Poke(bad, big.faceAt[10000] + 16, 1 << 29);
  const int64_t before = SlotsInUse(pools);
  std::unique_ptr<CvMObject> back;
  int code = 0;
  EXPECT_FALSE(EndsFatally([&] { code = ReadTree(bad, back); }));
  EXPECT_EQ(code, kCvFileDamaged);
  EXPECT_EQ(back, nullptr);
  CvClearError();
  EXPECT_EQ(SlotsInUse(pools), before);
  // The whole file still reads, every corner where it was.
  ASSERT_EQ(ReadTree(big.bytes, back), 0);
  EXPECT_TRUE(WriteTree(*back) == big.bytes);
}

// The writers of whole lists put large lists together in runs on several
// threads: the bytes are those of the records written one by one, in both
// byte orders and with faces of both record sizes.
TEST_F(ObjectRecordTest, RecordsOfLargeListsInRunsMatchOneByOne) {
  TextureModeScope texturing(1);
  TestMesh m;
  constexpr int kQuads = 150;  // 45 000 faces and 67 800 lines: two and three runs, the last short
  int k = 0;
  BuildGrid(
      kQuads, [&](int i, int j) { return m.AddVertex({i * 0.5, j * 0.25, 0.125 * ((i + j) % 5)}); },
      [&](CvMVertex* a, CvMVertex* b, CvMVertex* c) {
        // Every third face textured, with its corner coordinates.
        CvMFace* f = m.AddFace(a, b, c);
        f->mShader = ++k % 3 == 0 ? TexturedMaterial() : PlainMaterial();
        const double uv[6] = {0.1 * k, 0.2, 0.3, 0.4 * k, 0.5, 0.6};
        if (k % 3 == 0) f->SetCornerUVs(uv);
      });
  NumberList(m.mVertices);
  NumberList(m.mLines);
  NumberList(m.mFaces);
  for (CvMLine* l : m.mLines) l->mColor[0] = static_cast<uint8_t>(l->mMark);
  ASSERT_GT(m.mLines.CountElements(), 2 * 32768);
  for (int version : {-101, -4}) {
    for (uint8_t old : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "version " << version << ", old byte order " << int(old));
      VersionScope scope(version);
      int counts[3] = {};
      const Bytes runs = WriteBytes([&](CvQFile& f) {
        f.mOldByteOrder = old;
        counts[0] = CvMWriteVertexRecords(f, m.mVertices);
        counts[1] = CvMWriteLineRecords(f, m.mLines);
        counts[2] = CvMWriteFaceRecords(f, m.mFaces);
      });
      const Bytes single = WriteBytes([&](CvQFile& f) {
        f.mOldByteOrder = old;
        for (CvMVertex* x : m.mVertices) CvMVertexWrite(f, *x);
        for (CvMLine* x : m.mLines) CvMLineWrite(f, *x);
        for (CvMFace* x : m.mFaces) CvMFaceWrite(f, *x);
      });
      EXPECT_EQ(counts[0], m.mVertices.CountElements());
      EXPECT_EQ(counts[1], m.mLines.CountElements());
      EXPECT_EQ(counts[2], m.mFaces.CountElements());
      EXPECT_TRUE(runs == single) << runs.size() << " bytes in runs, " << single.size() << " one by one";
    }
  }
}

TEST_F(ObjectRecordTest, MeshFlagsWordAndTolerance) {
  VersionScope version(-4);
  CvMMeshObj mesh;
  mesh.SetSymmetric(1);
  mesh.SetSurfaceMode(1);
  mesh.SetTolerance(0.5);
  const Bytes bytes = WriteTree(mesh);
  const size_t after = 4 + 4 + 128;
  Bytes expected;
  PutInt(expected, 0);
  PutInt(expected, 3);
  PutDouble(expected, 0.5);
  for (int i = 0; i < 5; ++i) PutInt(expected, 0);  // no elements at all
  PutInt(expected, 0);
  PutInt(expected, 0);
  PutInt(expected, 0);  // nothing is selected: the answer is worked out before writing
  EXPECT_EQ(Bytes(bytes.begin() + after, bytes.end()), expected);
  // Flags read by their remainders: 2 alone is surface mode, 5 symmetry.
  for (int flags : {2, 5}) {
    Bytes other = bytes;
    Poke(other, after + 4, flags);
    std::unique_ptr<CvMObject> back;
    ASSERT_EQ(ReadTree(other, back), 0);
    auto* m = static_cast<CvMMeshObj*>(back.get());
    EXPECT_EQ(m->mSymmetric, flags == 5 ? 1 : 0);
    EXPECT_EQ(m->mSurfaceMode, flags == 2 ? 1 : 0);
    EXPECT_EQ(m->mShaders->CountElements(), 1);  // the default material
  }
}

}  // namespace

namespace {

TEST_F(MaterialRecordTest, LegacyCodePageNamesFindTheirFiles) {
  VersionScope version(-4);
  CvMShader picture;
  FillTexture(picture, false);
  picture.SaveTextureJpeg(mDir / "\xE6\xB8\xAC.JPG", false, 72);  // the character for "measure"
  Bytes bytes = ExternalTextureHead();
  Bytes block(256, 0);
  const uint8_t big5[] = {0xB4, 0xFA, '.', 'J', 'P', 'G'};
  block[0] = sizeof big5;
  std::memcpy(block.data() + 1, big5, sizeof big5);
  bytes.insert(bytes.end(), block.begin(), block.end());
  bytes.resize(bytes.size() + 256 + 512, 0);
  const std::filesystem::path doc = mDir / "doc.qzt";
  std::ofstream(doc, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  CvQFile in(doc, CvQFile::kModeRead);
  CvMShader back;
  CvMShaderRead(in, back);
  EXPECT_EQ(back.mTexture.mWidth, 64);
  EXPECT_NE(back.mTexture.mPixels, nullptr);
}

}  // namespace

namespace {

TEST_F(ObjectRecordTest, TexturedHalfOfAQuadNeedsCoordinatesOnBothHalves) {
  VersionScope version(-5);
  CvMMeshObj mesh;
  {
    MeshObjSink sink(&mesh);
    Fixture f = fixtures::QuadWithDiagonal(sink);
    CvMShader* textured = mesh.NewShader();
    GiveTexture(*textured, 64, false);
    f.f[0]->SetShader(textured);
    const double uv[6] = {0, 0, 1, 0, 1, 1};
    f.f[0]->SetCornerUVs(uv);
  }
  const Bytes bytes = WriteTree(mesh);
  std::unique_ptr<CvMObject> back;
  int code = 0;
  EXPECT_FALSE(EndsFatally([&] { code = ReadTree(bytes, back); }));
  EXPECT_EQ(code, kCvFileDamaged);
}

}  // namespace
