// What the record tests share: a TestMesh written and read as the mesh
// record writes its lists, a cube carrying everything a record can carry,
// the two materials of their faces, scene trees written and read as object
// records, and the fixtures that put the material hooks and the texture
// size limit as the records expect them.
#pragma once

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

#include "mesh/CvMMeshObj.h"
#include "support/MeshFixtures.h"
#include "MeshObjTestUtil.h"
#include "core/CvMGridObj.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObjectRec.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMRecords.h"
#include "core/CvMShader.h"
#include "platform/CvGLWrap.h"
#include "core/CvMVertex.h"
#include "core/CvQFile.h"
#include "support/TempFolder.h"
#include "tests/core/RecordBytes.h"

namespace recordstest {


using recordbytes::Bytes;
using recordbytes::PutDouble;
using recordbytes::PutInt;
using recordbytes::ReadBytesWith;
using recordbytes::WriteBytes;

using recordbytes::StreamVersion;
using recordbytes::VersionScope;

template <class List>
void NumberList(List& list) {
  int i = 0;
  for (auto* e : list) e->mMark = i++;
}

// The two materials the faces of these tests use: number 0 plain, number 1
// with texture pixels (textured while the drawing texture mode is on).
inline CvMShader* PlainMaterial() {
  static CvMShader s;
  s.mMark = 0;
  return &s;
}
inline CvMShader* TexturedMaterial() {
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

// Writes the element lists of a TestMesh in the mesh record's order
// (counts, then the records of each kind) and reads them back.
struct ElementStream {
  // `texturesDrawn` is the stream's setting (CvQFile::mTexturesDrawn).
  static Bytes Write(TestMesh& m, bool texturesDrawn = true) {
    return Write(m.mVertices, m.mLines, m.mFaces, m.mGroups, texturesDrawn);
  }

  static Bytes Write(CvMVertexList& vertices, CvMLineList& lines, CvMFaceList& faces, CvMGroupList& groups,
                     bool texturesDrawn = true) {
    NumberList(vertices);
    NumberList(lines);
    NumberList(faces);
    NumberList(groups);
    return WriteBytes([&](CvQFile& f) {
      f.mTexturesDrawn = texturesDrawn;
      f.WriteInt(vertices.CountElements());
      for (CvMVertex* v : vertices) CvMVertexWrite(f, *v);
      f.WriteInt(lines.CountElements());
      for (CvMLine* l : lines) CvMLineWrite(f, *l);
      f.WriteInt(faces.CountElements());
      for (CvMFace* x : faces) CvMFaceWrite(f, *x);
      f.WriteInt(groups.CountElements());
      for (CvMGroup* g : groups) CvMGroupWrite(f, *g);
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
inline std::string DescribeLists(CvMVertexList& vertices, CvMLineList& lines, CvMFaceList& faces, CvMGroupList& groups,
                          CvMShaderList* shaders) {
  NumberList(vertices);
  NumberList(lines);
  NumberList(faces);
  NumberList(groups);
  if (shaders != nullptr) NumberList(*shaders);
  auto n = [](const CvMElement* e) { return std::to_string(e == nullptr ? -1 : e->mMark); };
  std::string s;
  for (CvMVertex* v : vertices) {
    s += "v " + std::to_string(v->mPos.x) + " " + std::to_string(v->mPos.y) + " " + std::to_string(v->mPos.z) + " l" +
         n(v->mLine) + " g" + n(v->Group()) + " c" + std::to_string(v->mLineCount) + " f" + std::to_string(v->mFlags) +
         " on" + n(v->OnLine()) + " p" + n(v->mPartner) + " r" + n(v->mRingNext) + " " + std::to_string(v->mFaceU) +
         " " + std::to_string(v->mFaceV) + " " + std::to_string(v->LineParam()) + "\n";
  }
  for (CvMLine* l : lines) {
    s += "l " + n(l->mV0) + " " + n(l->mV1) + " " + n(l->mNextAtV0) + " " + n(l->mPrevAtV0) + " " + n(l->mPrevAtV1) +
         " " + n(l->mNextAtV1) + " A" + n(l->mFaceA) + " B" + n(l->mFaceB) + " g" + n(l->Group()) + " f" +
         std::to_string(l->mFlags) + " ref" + n(l->RefItem() ? l->RefItem()->mFace : nullptr) + " s" +
         std::to_string(l->SideWord()) + " c" + std::to_string(l->mColor[0]) + "," + std::to_string(l->mColor[1]) +
         "," + std::to_string(l->mColor[2]) + " att";
    for (CvMVertex* a = l->Attached(); a != nullptr; a = a->NextOnLine()) s += " " + n(a);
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
    if (f->LineRefs() != nullptr) {
      for (CvMFaceLineRef* r : *f->LineRefs()) s += " " + n(r->mLine);
    }
    s += "\n";
  }
  for (CvMGroup* g : groups) s += "g " + n(g->mParentGroup) + "\n";
  return s;
}

inline std::string Describe(TestMesh& m) {
  return DescribeLists(m.mVertices, m.mLines, m.mFaces, m.mGroups, nullptr);
}

// A cube with everything a record can carry: groups with a parent, a ring
// of two linked copies, partners, a vertex attached to a line, a line
// reference, colours, corner coordinates and a side word.
inline void BuildRichMesh(TestMesh& m) {
  Fixture c = fixtures::Cube(m);
  CvMGroup* g0 = m.AddGroup();
  CvMGroup* g1 = m.AddGroup();
  g1->mParentGroup = g0;
  c.v[0]->SetGroup(g1);
  c.v[1]->mFlags = 0x80 | (3u << 16);
  c.v[1]->mPartner = c.v[2];
  c.v[2]->mPartner = c.v[1];
  CvMVertex* loose = m.AddVertex({0.5, 0.5, 0.5});
  loose->JoinRing(c.v[7]);
  CvMLine* l = c.v[0]->mLine;
  l->mColor[0] = 200;
  l->mColor[1] = 10;
  l->mColor[2] = 3;
  l->SetSideWord(-7);
  l->SetGroup(g0);
  l->mFlags |= kCvLineSharp | (2u << 16);
  CvMVertex* on1 = m.AddVertex({0.25, 0, 0});
  on1->SetLineParam(0.75);
  l->AttachVertex(on1);
  CvMVertex* on2 = m.AddVertex({0.1, 0, 0});
  on2->SetLineParam(0.25);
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

// Overwrites the int at `at` (a byte offset) with `value`.
inline void Poke(Bytes& b, size_t at, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (24 - 8 * i));
}

inline std::string Num(double d) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

inline std::string DescribeMaterial(CvMShader* s) {
  std::string out = "mat";
  for (double d : {s->mAmbient.x, s->mDiffuse.y, s->mSpecular, s->mSpareColour.z, s->mOpacity}) out += " " + Num(d);
  out += " kind" + std::to_string(s->mTexKind);
  if (StreamVersion() < -4) out += " tone" + std::to_string(s->mOwnToneColours) + " " + Num(s->mToneDark.y);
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
inline std::string DescribeTree(CvMObject* o, const std::string& indent = "") {
  std::string s = indent + "kind" + std::to_string(o->GetKind()) + " layer" + std::to_string(o->GetLayer());
  for (double d : o->mTransform.m) s += " " + Num(d);
  if (StreamVersion() < -4) {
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
    if (StreamVersion() < -4) s += " outline" + std::to_string(m->GetMangaOutline());
    s += "\n";
    for (CvMShader* sh : *m->mShaders) s += DescribeMaterial(sh);
    s += DescribeLists(*m->mVertices, *m->mLines, *m->mFaces, *m->mGroups, m->mShaders);
  }
  if (auto* g = dynamic_cast<CvMGroupObj*>(o)) {
    for (CvMObject* child : g->mChildren) s += DescribeTree(child, indent + "  ");
  }
  return s;
}

inline CvMatrix Placed(double a, CvVec3 t) {
  CvMatrix m;
  const CvVec3 scale{1, 2, 1};
  CvMatrixCompose(a, 0.1, 0, &scale, &t, nullptr, &m);
  return m;
}

inline void GiveTexture(CvMShader& s, int side, bool alpha) {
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
inline std::unique_ptr<CvMGroupObj> BuildScene() {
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
    f.v[3]->SetGroup(g);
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

inline Bytes WriteTree(CvMObject& root, bool batchMeshKind = false, bool texturesDrawn = true) {
  int counter = 1;
  root.AssignSaveNumbers(counter);
  Bytes bytes = WriteBytes([&](CvQFile& f) {
    f.mWriteBatchMeshKind = batchMeshKind;
    f.mTexturesDrawn = texturesDrawn;
    CvMObjectWrite(f, root);
  });
  root.SetSaveNumber(0);
  return bytes;
}

// Reads one object record; answers the error code.
inline int ReadTree(const Bytes& bytes, std::unique_ptr<CvMObject>& out) {
  return ReadBytesWith(bytes, [&](CvQFile& f) { out.reset(CvMObjectCreateFromStream(f)); });
}

class ObjectRecordTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    CvGlSetMaxTextureSize(1024);
  }
  void TearDown() override {
    CvGlResetMaxTextureSize();
    RecordsTest::TearDown();
  }
};

}  // namespace recordstest
