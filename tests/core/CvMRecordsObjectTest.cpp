// Object records and scene trees: the object header, layers, whole trees
// read back equal in every version, kind codes, selection and the default
// material, and damaged or too deeply nested trees that fail cleanly.
#include <gtest/gtest.h>

#include "tests/core/RecordsTestSupport.h"

namespace records_object_test {

using namespace recordstest;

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
  const testsupport::TempFolder folder("cvmscene");
  const std::filesystem::path& dir = folder.Path();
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
  const std::filesystem::path target = dir / "scene.qzt";
  {
    int counter = 1;
    root->AssignSaveNumbers(counter);
    CvQFile out(target, CvQFile::kModeCreate | CvQFile::kModeWrite);
    out.mPath = target.string();
    out.mVersion = StreamVersion();
    out.mTextureFileMode = 1;
    out.mExportTextureNumbers = &table;
    CvMObjectWrite(out, *root);
    // Three files written: the next would be the fourth.
    EXPECT_EQ(out.mTextureFileMode, 4);
    out.CloseFile();
    root->SetSaveNumber(0);
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "scene1.JPG"));
  EXPECT_TRUE(std::filesystem::exists(dir / "scene2.JPG"));  // alpha of the first
  EXPECT_TRUE(std::filesystem::exists(dir / "scene3.JPG"));
  CvQFile in(target, CvQFile::kModeRead);
  in.mVersion = StreamVersion();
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
}

TEST_F(ObjectRecordTest, KindCodesOfTheWriterAndTheFactory) {
  class Bone : public CvMMeshObj {
   public:
    bool IsBoneObj() override { return true; }
  };
  Bone bone;
  EXPECT_EQ(CvMObjectKindToWrite(bone, -5, false), 6);
  EXPECT_EQ(CvMObjectKindToWrite(bone, -5, true), 6);
  EXPECT_EQ(CvMObjectKindToWrite(bone, -4, false), 4);
  CvMMeshObj mesh;
  EXPECT_EQ(CvMObjectKindToWrite(mesh, -4, false), 4);
  EXPECT_EQ(CvMObjectKindToWrite(mesh, -4, true), 123);
  VersionScope version(-4);
  // The stream carries the switch to the header writer.
  const auto kindWord = [](const Bytes& b) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
  };
  EXPECT_EQ(kindWord(WriteTree(mesh)), 4);
  const Bytes bytes = WriteTree(mesh, true);
  EXPECT_EQ(kindWord(bytes), 123);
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

// A stream that does not draw textures leaves the texture out of the
// material as it leaves the coordinates out of the faces, so the record
// reads back whole, untextured.
TEST_F(ObjectRecordTest, WithoutTexturesDrawnMaterialsAndFacesBothGoOutPlain) {
  VersionScope version(-5);
  CvMMeshObj mesh;
  {
    MeshObjSink sink(&mesh);
    Fixture f = fixtures::QuadWithDiagonal(sink);
    CvMShader* textured = mesh.NewShader();
    GiveTexture(*textured, 64, false);
    const double uv[6] = {0, 0, 1, 0, 1, 1};
    for (CvMFace* face : f.f) {
      face->SetShader(textured);
      face->SetCornerUVs(uv);
    }
  }
  const Bytes bytes = WriteTree(mesh, false, false);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadTree(bytes, back), 0);
  auto* m = static_cast<CvMMeshObj*>(back.get());
  ASSERT_EQ(m->mFaces->CountElements(), 2);
  for (CvMShader* s : *m->GetShaderList()) EXPECT_FALSE(s->mTexture.HasPixels());
  for (CvMFace* f : *m->mFaces) EXPECT_EQ(f->mCornerUV, nullptr);
}

// The reader mends the textured halves of a quad (their coordinates made to
// agree at the diagonal) only when the read says textures are drawn;
// otherwise the stored coordinates stay as they are.
TEST_F(ObjectRecordTest, TexturedQuadIsMendedOnlyWhenTheReadDrawsTextures) {
  VersionScope version(-5);
  CvMMeshObj mesh;
  {
    MeshObjSink sink(&mesh);
    Fixture f = fixtures::QuadWithDiagonal(sink);
    CvMShader* textured = mesh.NewShader();
    GiveTexture(*textured, 64, false);
    // u, v from x, y; the second half shifted by (0.5, -0.25).
    for (int k = 0; k < 2; ++k) {
      f.f[static_cast<size_t>(k)]->SetShader(textured);
      CvMVertex* c[3];
      f.f[static_cast<size_t>(k)]->GetCorners(c);
      double uv[6];
      for (int i = 0; i < 3; ++i) {
        uv[2 * i] = c[i]->mPos.x + 0.5 * k;
        uv[2 * i + 1] = c[i]->mPos.y - 0.25 * k;
      }
      f.f[static_cast<size_t>(k)]->SetCornerUVs(uv);
    }
  }
  const Bytes bytes = WriteTree(mesh);
  // The offset of each corner's coordinates from its position.
  auto offsets = [](CvMMeshObj& m) {
    std::vector<std::pair<double, double>> out;
    for (CvMFace* f : *m.mFaces) {
      CvMVertex* c[3];
      f->GetCorners(c);
      for (int i = 0; i < 3; ++i) {
        out.emplace_back(f->mCornerUV->mUV[i][0] - c[i]->mPos.x, f->mCornerUV->mUV[i][1] - c[i]->mPos.y);
      }
    }
    return out;
  };
  for (bool drawn : {true, false}) {
    std::unique_ptr<CvMObject> back;
    ASSERT_EQ(ReadBytesWith(bytes,
                            [&](CvQFile& f) {
                              f.mTexturesDrawn = drawn;
                              back.reset(CvMObjectCreateFromStream(f));
                            }),
              0)
        << drawn;
    auto* m = static_cast<CvMMeshObj*>(back.get());
    ASSERT_EQ(m->mFaces->CountElements(), 2);
    const std::vector<std::pair<double, double>> got = offsets(*m);
    const std::vector<std::pair<double, double>> stored = offsets(mesh);
    if (drawn) {
      // The second half follows the first: one offset on all six corners.
      for (const auto& o : got) {
        EXPECT_NEAR(o.first, got[0].first, 1e-12);
        EXPECT_NEAR(o.second, got[0].second, 1e-12);
      }
    } else {
      EXPECT_EQ(got, stored);
      EXPECT_NE(got[0], got[5]);
    }
  }
}

}  // namespace records_object_test
