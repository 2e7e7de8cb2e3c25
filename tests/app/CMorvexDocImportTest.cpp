// The import and export switch with a real document, through the document
// and through the executor's File rows: exchange-format round trips, the
// refusals of formats without a class, limits, damaged and failed files
// that leave no file behind, shared textures, renderer scenes and the sizes
// asked before a file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "ImportExportTestSupport.h"
#include "CvGuiTest.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMPose.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexDocAutosave.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewFile.h"
#include "mesh/CvMMeshObj.h"
#include "platform/wx/CvWxChoosers.h"
#include "support/TempFolder.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMFace.h"
#include "core/CvHost.h"
#include "core/CvImage.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "core/CvPrefs.h"
#include "core/CvProfile.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "core/CvStrings.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace morvex_doc_import_test {

namespace fs = std::filesystem;
using namespace importtest;

TEST_F(ImportExportTest, DxfRoundTripsThroughTheSwitchAndTheFileRows) {
  CMorvexDoc* source = NewDocument(3);
  const fs::path direct = mFolder / "direct.dxf";
  source->ExportFile(direct.c_str(), kCvKindDxf);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  ASSERT_TRUE(fs::exists(direct));
  EXPECT_EQ(CvDetectKindOfPath(direct), kCvKindDxf);
  // The executor's DXF export row writes the same file.
  const fs::path viaRow = mFolder / "row.dxf";
  source->GetFirstView()->ExecuteCommand(kCmdExportDxf, const_cast<char*>(viaRow.c_str()));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  EXPECT_EQ(testsupport::ReadBytes(viaRow), testsupport::ReadBytes(direct));
  EXPECT_EQ(source->GetDocObj()->GetShownLayersOnly(), false) << "the shown-layers restriction is lifted";

  // Imports add one welded mesh beside what the scene holds, by the
  // file's kind whatever row asked, and each import is one undo step.
  CMorvexDoc* target = NewDocument(1);
  const int before = Objects(target);
  const std::vector<std::string> settings{"dialog 194"};
  target->ReadFile(direct.c_str(), kCvKindDxf);
  EXPECT_EQ(TakeBoxes(), settings) << "the import settings are asked";
  EXPECT_EQ(Objects(target), before + 1);
  for (unsigned id : {kCmdImportDxf, kCmdImportAny, kCmdImportObj}) {
    SCOPED_TRACE(id);
    const int count = Objects(target);
    target->GetFirstView()->ExecuteCommand(id, const_cast<char*>(viaRow.c_str()));
    EXPECT_EQ(TakeBoxes(), settings);
    EXPECT_EQ(Objects(target), count + 1);
    EXPECT_TRUE(target->IsModified());
  }
  auto* mesh = dynamic_cast<CvMMeshObj*>(target->GetDocObj()->mChildren[Objects(target) - 1]);
  ASSERT_NE(mesh, nullptr);
  int faces = 0;
  for (CvMFace* f = mesh->mFaces->First(); f != nullptr; f = f->Next()) ++faces;
  EXPECT_EQ(faces, 18) << "nine quads come back as eighteen triangles";
}

TEST_F(ImportExportTest, EachExchangeKindRoundTripsThroughTheSwitch) {
  CMorvexDoc* source = NewDocument(2);
  CMorvexDoc* target = NewDocument(0);
  // A native document comes in as a merge.
  const std::pair<int, const char*> kinds[] = {
      {kCvKindDxf, "dxf"}, {kCvKindObj, "obj"}, {kCvKindQvk, "qvk"}, {kCvKindNative, "qzt"}, {kCvKindLwob, "lwo"}};
  for (const auto& [kind, ext] : kinds) {
    SCOPED_TRACE(kind);
    const fs::path path = mFolder / ("model." + std::string(ext));
    source->ExportFile(path.c_str(), static_cast<unsigned>(kind));
    TakeBoxes();
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(CvDetectKindOfPath(path), kind);
    const int before = Objects(target);
    target->ReadFile(path.c_str(), 0);
    for (const std::string& box : TakeBoxes()) EXPECT_NE(box, Str(33764));
    EXPECT_EQ(Objects(target), before + 1);
  }
}

TEST_F(ImportExportTest, KindsWithoutAClassAreRefusedAndMakeNoFile) {
  CMorvexDoc* doc = NewDocument(2);
  for (int kind : {kCvKindAnimAdd}) {
    SCOPED_TRACE(kind);
    const fs::path path = mFolder / ("out" + std::to_string(kind));
    doc->ExportFile(path.c_str(), static_cast<unsigned>(kind));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(40150)});
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_EQ(FilesIn(mFolder), 0u);

  // A Wavefront file read through the DXF request is read as what it is.
  const fs::path obj = mFolder / "cube.obj";
  std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const int before = Objects(doc);
  doc->ReadFile(obj.c_str(), kCvKindDxf);
  TakeBoxes();
  EXPECT_EQ(Objects(doc), before + 1);

  // A file of no readable kind, and a model read into a locked document.
  const fs::path text = mFolder / "notes.txt";
  std::ofstream(text) << "nothing to read\n";
  doc->ReadFile(text.c_str(), 0);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(33791)});
  const fs::path dxf = mFolder / "model.dxf";
  doc->ExportFile(dxf.c_str(), kCvKindDxf);
  doc->mLocked = 1;
  doc->ReadFile(dxf.c_str(), 0);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(222)});
  EXPECT_EQ(Objects(doc), before + 1);
  doc->mLocked = 0;
}

TEST_F(ImportExportTest, AWriterThatExplainsItsRefusalGetsNoSecondBox) {
  // Coordinates past the width of the format's number fields.
  CMorvexDoc* doc = NewDocument(2);
  auto* mesh = static_cast<CvMMeshObj*>(doc->GetDocObj()->mChildren[doc->GetDocObj()->mChildren.mCount - 1]);
  (*mesh->mVertices->begin())->mPos.x = 1e9;
  const fs::path path = mFolder / "far.qvk";
  std::ofstream(path) << "earlier";
  doc->ExportFile(path.c_str(), kCvKindQvk);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(40200)});
  const std::vector<unsigned char> kept = testsupport::ReadBytes(path);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier");
}

TEST_F(ImportExportTest, NewerLightWaveFilesAreWrittenButNotRead) {
  CMorvexDoc* doc = NewDocument(2);
  const fs::path path = mFolder / "model.lwo";
  doc->ExportFile(path.c_str(), kCvKindLwo2);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(CvDetectKindOfPath(path), kCvKindLwo2);
  const int before = Objects(doc);
  doc->ReadFile(path.c_str(), 0);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(33791)});
  EXPECT_EQ(Objects(doc), before);
}

TEST_F(ImportExportTest, FilesWithoutAFaceAreNamedAndAddNothing) {
  CMorvexDoc* doc = NewDocument(1);
  const int before = Objects(doc);
  const std::pair<const char*, std::string> files[] = {
      {"empty.obj", ""},
      {"zeros.obj", std::string(512, '\0')},
      {"points.obj", "v 0 0 0\nv 1 0 0\n"},
      {"empty.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n"},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const fs::path path = mFolder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    doc->ReadFile(path.c_str(), 0);
    std::string expected = Str(40220);
    expected.replace(expected.find("%1"), 2, name);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{expected});
    EXPECT_EQ(Objects(doc), before);
  }
}

TEST_F(ImportExportTest, ModelFilesOfOtherProgramsOpenAsNewDocuments) {
  CMorvexDoc* source = NewDocument(2);
  const int fresh = Objects(NewDocument(0));  // what a new document holds
  const std::pair<int, const char*> kinds[] = {{kCvKindDxf, "dxf"}, {kCvKindQvk, "qvk"}, {kCvKindLwob, "lwo"}};
  for (const auto& [kind, ext] : kinds) {
    SCOPED_TRACE(ext);
    const fs::path path = mFolder / ("model." + std::string(ext));
    source->ExportFile(path.c_str(), static_cast<unsigned>(kind));
    TakeBoxes();
    const size_t docs = App().GetDocuments().size();
    CMorvexDoc* opened = App().OpenDocumentFile(path);
    ASSERT_NE(opened, nullptr);
    ASSERT_NE(opened, source);
    TakeBoxes();
    EXPECT_EQ(App().GetDocuments().size(), docs + 1);
    EXPECT_EQ(Objects(opened), fresh + 1);
    EXPECT_FALSE(opened->GetDocObj()->IsSymmetric());
    // Save asks for a name: the model file is never written over.
    EXPECT_TRUE(opened->GetPathName().empty());
    EXPECT_EQ(opened->GetTitle(), "model");
    // The file opened heads the recent files.
    EXPECT_EQ(CvAppProfile().GetString("Recent File List", "File1", ""), path.string());
  }
  // A model file without a face opens nothing.
  const fs::path empty = mFolder / "empty.dxf";
  std::ofstream(empty) << "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
  const size_t docs = App().GetDocuments().size();
  EXPECT_EQ(App().OpenDocumentFile(empty), nullptr);
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_EQ(App().GetDocuments().size(), docs);
}

TEST_F(ImportExportTest, VertexAndTriangleLimitsRefuseBeforeAnyFile) {
  CMorvexDoc* doc = NewDocument(0);
  CvMMeshObj* small = Quads(10);
  EXPECT_EQ(CvEstimate3dsTriangles(small, false, 2), 200);
  EXPECT_EQ(CvEstimate3dsTriangles(small, true, 2), 400);
  doc->GetDocObj()->AddChild(small);
  EXPECT_EQ(CvExportVertexTotal(doc->GetDocObj()), 121);
  const fs::path fits = mFolder / "small.lwo";
  doc->ExportFile(fits.c_str(), kCvKindLwob);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{}) << "passes the count and is written";
  EXPECT_TRUE(fs::exists(fits));
  // 255 x 255 quads hold 65536 vertices: one too many for LightWave.
  doc = NewDocument(0);
  doc->GetDocObj()->AddChild(Quads(255));
  EXPECT_EQ(CvExportVertexTotal(doc->GetDocObj()), 65536);
  const fs::path lwo = mFolder / "big.lwo";
  doc->ExportFile(lwo.c_str(), kCvKindLwob);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(37)});
  EXPECT_FALSE(fs::exists(lwo));
}

// a x b quads of two triangles over a hidden diagonal, in the plane z = 0.
CvMMeshObj* QuadGrid(int a, int b) {
  auto* mesh = new CvMMeshObj();
  CvMShader* material = mesh->NewShader();
  std::vector<CvMVertex*> v;
  for (int j = 0; j <= b; ++j) {
    for (int i = 0; i <= a; ++i) v.push_back(mesh->NewVertexAt({double(i), double(j), 0}));
  }
  const auto at = [&](int i, int j) { return v[static_cast<size_t>(j * (a + 1) + i)]; };
  for (int j = 0; j < b; ++j) {
    for (int i = 0; i < a; ++i) {
      mesh->NewFaceFromVertices(at(i, j), at(i + 1, j), at(i + 1, j + 1), material);
      mesh->NewFaceFromVertices(at(i, j), at(i + 1, j + 1), at(i, j + 1), material);
      if (CvMLine* diagonal = at(i, j)->LineTo(at(i + 1, j + 1))) diagonal->mFlags |= kCvLineDiagonal;
    }
  }
  mesh->EndEdit(false);
  return mesh;
}

// The LightWave limit counts the points the file will hold: a surface is
// written at the level it is shown with, a x b quads once divided as
// (2a + 1)(2b + 1) points. 127 x 128 quads (16,512 points) give 255 x 257 =
// 65,535, the most a file takes; 6 x 2,520 quads give 13 x 5,041 = 65,533,
// and a triangle beside them one point too many.
TEST_F(ImportExportTest, LightWaveLimitCountsThePointsWrittenAtTheShownLevel) {
  const int savedLevel = gGlobals.mPrefs->mSurfDivNum;
  struct Case {
    const char* name;
    int a, b, level;
    bool triangle;  // a plain triangle mesh beside the surface
    int points;     // written; 0 when refused
  };
  const Case cases[] = {
      {"65,535 points at level 1", 127, 128, 1, false, 65535},
      {"65,536 points at level 1", 6, 2520, 1, true, 0},
      {"the cage passes, level 2 does not", 127, 128, 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMorvexDoc* doc = NewDocument(0);
    CvMMeshObj* surface = QuadGrid(c.a, c.b);
    surface->SetSurfaceMode(1);
    doc->GetDocObj()->AddChild(surface);
    if (c.triangle) {
      auto* triangle = new CvMMeshObj();
      triangle->NewFaceFromVertices(triangle->NewVertexAt({-3, 0, 0}), triangle->NewVertexAt({-2, 0, 0}),
                                    triangle->NewVertexAt({-3, 1, 0}), triangle->NewShader());
      triangle->EndEdit(false);
      doc->GetDocObj()->AddChild(triangle);
    }
    doc->GetDocObj()->CommitUndoPoint(false);
    gGlobals.mPrefs->mSurfDivNum = c.level;
    const fs::path path = mFolder / "surface.lwo";
    fs::remove(path);
    doc->GetFirstView()->ExecuteCommand(kCmdExportLwo, const_cast<char*>(path.c_str()));
    if (c.points == 0) {
      EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(37)});
      EXPECT_FALSE(fs::exists(path));
    } else {
      EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
      const auto bytes = testsupport::ReadBytes(path);
      ASSERT_GE(bytes.size(), 20u);
      EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "PNTS");
      const uint32_t size = uint32_t{bytes[16]} << 24 | uint32_t{bytes[17]} << 16 | uint32_t{bytes[18]} << 8 | bytes[19];
      EXPECT_EQ(size / 12, static_cast<uint32_t>(c.points));
    }
    // The surface keeps its cage.
    EXPECT_EQ(surface->GetVertexList()->CountElements(), (c.a + 1) * (c.b + 1));
  }
  gGlobals.mPrefs->mSurfDivNum = savedLevel;
}

// The texture picture without alpha (the clipboard material's picture) is
// written by its File row as a 24-bit BMP of its size.
TEST_F(ImportExportTest, TexturePictureWithoutAlphaIsWrittenByItsRow) {
  CMorvexDoc* doc = NewDocument(1);
  CvImage image;
  image.mWidth = 8;
  image.mHeight = 4;
  image.mPixels = CvImageAllocPixels(8, 4);
  for (int i = 0; i < 8 * 4 * 4; ++i) image.mPixels[i] = static_cast<uint8_t>(i);
  CvMClipboard::Get().SetMaterial(&image, 0);
  CvMClipTexture texture;
  ASSERT_TRUE(CvMClipboard::Get().GetMaterialTexture(texture));
  const fs::path path = mFolder / "texture.bmp";
  doc->GetFirstView()->ExecuteCommand(kCmdExportTextureImage, const_cast<char*>(path.c_str()));
  CvMClipboard::Get().SetMaterial(nullptr, 0);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  const auto bytes = testsupport::ReadBytes(path);
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[28], 24);  // bits per pixel
  const size_t row = (static_cast<size_t>(texture.mWidth) * 3 + 3) / 4 * 4;
  EXPECT_EQ(bytes.size(), 54u + row * static_cast<size_t>(texture.mHeight));
}

// Damaged model files, imported or opened, show the message of a file that
// cannot be opened (never that of memory running out) and add nothing.
TEST_F(ImportExportTest, DamagedModelFilesAreReportedAsSuch) {
  const std::string nan = std::string("\x7f\xc0\x00\x00", 4);
  const std::string lwob = std::string("FORM\0\0\0\x30LWOBPNTS\0\0\0\x24", 20) + nan + std::string(32, '\0');
  const std::pair<const char*, std::string> files[] = {
      {"long.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3" + std::string(2 << 20, ' ') + "x\n"},
      {"nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
      {"nan.lwo", lwob},
  };
  CMorvexDoc* doc = NewDocument(2);
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const fs::path path = mFolder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    const int before = Objects(doc);
    doc->GetFirstView()->ExecuteCommand(kCmdImportDxf, const_cast<char*>(path.c_str()));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(3)});
    EXPECT_EQ(Objects(doc), before);
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
  // File > Open of the damaged LightWave file opens no document.
  const size_t docs = App().GetDocuments().size();
  EXPECT_EQ(App().OpenDocumentFile(mFolder / "nan.lwo"), nullptr);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(3)});
  EXPECT_EQ(App().GetDocuments().size(), docs);
}

TEST_F(ImportExportTest, FailedFilesAreReportedAndTheExitsRun) {
  CMorvexDoc* doc = NewDocument(2);
  CMorvexView* view = doc->GetFirstView();
  // An export into a folder that does not exist makes nothing.
  const fs::path nowhere = mFolder / "missing" / "out.dxf";
  view->ExecuteCommand(kCmdExportDxf, const_cast<char*>(nowhere.c_str()));
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
  EXPECT_NE(doc->mLastActivity, 0u) << "the executor's exits ran";
  EXPECT_EQ(doc->GetDocObj()->GetShownLayersOnly(), false);

  // An import of a path that cannot be opened is reported by the executor.
  const int before = Objects(doc);
  const fs::path missing = mFolder / "absent.dxf";
  view->ExecuteCommand(kCmdImportDxf, const_cast<char*>(missing.c_str()));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(3)});
  EXPECT_NE(doc->mLastActivity, 0u);
  EXPECT_EQ(Objects(doc), before);

  // A damaged DXF file adds nothing and replaces nothing.
  const fs::path damaged = mFolder / "damaged.dxf";
  std::ofstream(damaged, std::ios::binary) << "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\n3DFACE\r\n10\r\n";
  view->ExecuteCommand(kCmdImportDxf, const_cast<char*>(damaged.c_str()));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(3)});
  EXPECT_EQ(Objects(doc), before);

}

// With Shift the version -5 document writes its textures as JPEG files
// beside it, one file per class of equal materials, and opens with them.
TEST_F(ImportExportTest, ShiftExportWritesSharedTextureFilesBesideTheDocument) {
  CMorvexDoc* doc = NewDocument(0);
  for (double x : {0.0, 5.0}) {
    CvMMeshObj* mesh = Quads(1);
    CvMShader* material = mesh->GetShaderList()->First();
    material->mTexture.mWidth = material->mTexture.mHeight = 8;
    material->mTexture.mPixels = CvImageAllocPixels(8, 8);
    for (int i = 0; i < 64; ++i) {
      uint8_t* p = material->mTexture.mPixels + 4 * i;
      p[0] = 250, p[1] = 10, p[2] = 10, p[3] = 255;
    }
    for (CvMVertex* v : *mesh->mVertices) v->mPos.x += x;
    doc->GetDocObj()->AddChild(mesh);
  }
  doc->GetDocObj()->CommitUndoPoint(false);
  const auto keys = CvGetHost().systemKeyDown;
  CvGetHost().systemKeyDown = [](short key) { return key == VK_SHIFT; };
  const fs::path path = mFolder / "tex.qzt";
  doc->ExportFile(path.c_str(), kCvKindNativeV5);
  // The numbering belongs to the export: the next one starts again at 1.
  doc->ExportFile((mFolder / "again.qzt").c_str(), kCvKindNativeV5);
  CvGetHost().systemKeyDown = keys;
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(mFolder / "tex1.JPG"));
  EXPECT_FALSE(fs::exists(mFolder / "tex2.JPG")) << "equal materials share one file";
  EXPECT_TRUE(fs::exists(mFolder / "again1.JPG"));
  EXPECT_FALSE(fs::exists(mFolder / "again2.JPG"));
  // Without Shift the textures stay inside the document.
  doc->ExportFile((mFolder / "inline.qzt").c_str(), kCvKindNativeV5);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(mFolder / "inline1.JPG"));

  CMorvexDoc* back = NewDocument(0);
  back->ReadFile(path.c_str(), 0);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  CvArray<CvMObject*> meshes;
  back->GetDocObj()->CollectMeshes(back->GetDocObj(), meshes);
  ASSERT_EQ(meshes.mCount, 2);
  for (CvMObject* m : meshes) {
    const CvMShader* material = static_cast<CvMMeshObj*>(m)->GetShaderList()->First();
    ASSERT_NE(material->mTexture.mPixels, nullptr);
    EXPECT_NEAR(material->mTexture.mPixels[0], 250, 8);
    EXPECT_NEAR(material->mTexture.mPixels[1], 10, 8);
  }
}

TEST_F(ImportExportTest, RendererScenesAreWrittenThroughTheSwitch) {
  CMorvexDoc* doc = NewDocument(2);
  struct Case {
    int kind;
    const char* name;
    std::string start;
  };
  const Case cases[] = {{kCvKindPov, "scene.pov", "// Morvex Output Ver4.1 for POV-Ray3.5\r\n"},
                        {kCvKindQLume, "scene.qlw", "qlume\t\"Morvex Output Ver3\"\r\n"},
                        {kCvKindJLume, "scene.jlm", "jlume\t\"Morvex Output Ver3\"\r\n"},
                        {kCvKindQvx, "scene.qvx", std::string("QVX \1\0\0\0", 8)},
                        {kCvKindBac, "model.bac", std::string("\5\0\0\0\2\0\0\0", 8)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path path = mFolder / c.name;
    doc->ExportFile(path.c_str(), static_cast<unsigned>(c.kind));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
    const std::vector<unsigned char> bytes = testsupport::ReadBytes(path);
    ASSERT_GE(bytes.size(), c.start.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(c.start.size())), c.start);
  }
  // The mobile model brings its atlas and its motion.
  EXPECT_TRUE(fs::exists(mFolder / "model.bmp"));
  EXPECT_TRUE(fs::exists(mFolder / "model.tra"));
  EXPECT_EQ(FilesIn(mFolder), 7u);
}

TEST_F(ImportExportTest, HomeDesignSceneStartsAtItsOwnScaleAndIsWritten) {
  CMorvexDoc* doc = NewDocument(2);
  doc->SetTitle("house.qzt");
  CMorvexView* view = doc->GetFirstView();
  auto savedScaled = CmdScaledFileChooser();
  const fs::path answer = mFolder / "house.cws";
  std::vector<double> scales;
  std::vector<std::string> names;
  double answered = 0.01;
  CmdScaledFileChooser() = [&](const CvFileChoice& choice, double& scale, int*) {
    scales.push_back(scale);
    names.push_back(choice.mFileName);
    EXPECT_TRUE(choice.mSignedScale);
    scale = answered;
    return answer;
  };
  EXPECT_TRUE(view->OnCommand(kCmdExportHomeScene));
  EXPECT_EQ(scales, (std::vector<double>{0.01}));
  EXPECT_EQ(names, (std::vector<std::string>{"house.cws"}));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  const std::vector<unsigned char> bytes = testsupport::ReadBytes(answer);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
            (std::vector<unsigned char>{4, 0, 0, 0, 'S', 'H', 'A', 'P'}));
  EXPECT_FLOAT_EQ(gAppState.mExportScale, 0.01f);
  // The scene alone: nothing of the work behind it is left.
  EXPECT_EQ(FilesIn(mFolder), 1u);
  // A negative scale writes the text form, replacing the file.
  answered = -0.01;
  EXPECT_TRUE(view->OnCommand(kCmdExportHomeScene));
  CmdScaledFileChooser() = savedScaled;
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  const std::vector<unsigned char> text = testsupport::ReadBytes(answer);
  ASSERT_GT(text.size(), 11u);
  EXPECT_EQ(std::string(text.begin(), text.begin() + 11), "4\r\nSHAP\r\nUN");
  EXPECT_EQ(FilesIn(mFolder), 1u);
  gAppState.mExportScale = 1.0f;
}

// Answers the size-with-ratio dialog 349 as told and records what it got.
class SizeAnswers : public CvDialogSink {
 public:
  void MessageBox(const std::string& text, const std::string&, CvBoxIcon, bool) override { texts.push_back(text); }
  void ShowDialog(int id) override { texts.push_back("dialog " + std::to_string(id)); }
  int RunDialog(int id, CvDialogData& data) override {
    asked.push_back(id);
    offered = {data.Int("width"), data.Int("height")};
    if (answer != kCvAnswerOk) return answer;
    data.Set("width", 320);
    data.Set("height", 200);
    return kCvAnswerOk;
  }
  std::vector<std::string> texts;
  std::vector<int> asked;
  std::pair<int, int> offered;
  int answer = kCvAnswerCancel;
};

TEST_F(ImportExportTest, TheScrambledScriptAsksItsSizeWithRatioBeforeTheFile) {
  CMorvexDoc* doc = NewDocument(2);
  doc->SetTitle("robot.qzt");
  CMorvexView* view = doc->GetFirstView();
  view->GetQView()->SetProjectionKindRaw(kCvProjWide);
  std::vector<CvFileChoice> asked;
  auto saved = CmdFileChooser();
  CmdFileChooser() = [&](const CvFileChoice& choice) {
    asked.push_back(choice);
    return fs::path();
  };
  SizeAnswers sink;
  CvDialogSink* previous = CvSetDialogSink(&sink);
  gGlobals.mPrefs->mTraceScreenWidth = 11;
  gGlobals.mPrefs->mTraceScreenHeight = 12;
  // Cancel ends the command before the file dialog; the size stays.
  EXPECT_TRUE(view->OnCommand(kCmdExportQvxLume));
  EXPECT_EQ(sink.asked, std::vector<int>{349});
  EXPECT_EQ(sink.offered, std::make_pair(view->GetSize().x, view->GetSize().y));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(gGlobals.mPrefs->mTraceScreenWidth, 11);
  // OK keeps the answered size, then the file dialog follows.
  sink.answer = kCvAnswerOk;
  EXPECT_TRUE(view->OnCommand(kCmdExportQvxLume));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].mFileName, "robot.qvx");
  EXPECT_EQ(asked[0].mFilter, Str(61960));
  EXPECT_EQ(asked[0].mTitle, Str(33744));
  EXPECT_EQ(gGlobals.mPrefs->mTraceScreenWidth, 320);
  EXPECT_EQ(gGlobals.mPrefs->mTraceScreenHeight, 200);
  // The Q-Lume script asks its size with dialog 228 instead.
  sink.asked.clear();
  sink.answer = kCvAnswerCancel;
  EXPECT_TRUE(view->OnCommand(kCmdExportQLume));
  EXPECT_EQ(sink.asked, std::vector<int>{kCvDlgOutputSize});
  EXPECT_TRUE(sink.texts.empty());
  CvSetDialogSink(previous);
  CmdFileChooser() = saved;
}

TEST_F(ImportExportTest, ThreeDsCountsSubdividedSurfacesAtTheChosenLevel) {
  NewDocument(0);
  struct Case {
    int quads;
    bool surface;
    bool symmetric;
    int level;
    int triangles;
  };
  // 10 x 10 squares of two triangles each (no hidden diagonal): 200
  // triangles; written subdivided, a triangle becomes three quads at the
  // first level and every quad four at each further one, two triangles a
  // quad: 6, 24 or 96 triangles.
  const Case cases[] = {{10, false, false, 2, 200},  {10, true, false, 0, 200},   {10, true, false, 1, 1200},
                        {10, true, false, 2, 4800}, {10, true, false, 3, 19200}, {10, true, true, 2, 9600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + (c.surface ? " surface" : "") + (c.symmetric ? " symmetric" : ""));
    std::unique_ptr<CvMMeshObj> mesh(Quads(c.quads));
    mesh->SetSurfaceMode(c.surface ? 1 : 0);
    EXPECT_EQ(CvEstimate3dsTriangles(mesh.get(), c.symmetric, c.level), c.triangles);
  }
  // A lone triangle written at level 2: three quads, then twelve.
  std::unique_ptr<CvMMeshObj> triangle(new CvMMeshObj());
  CvMShader* material = triangle->NewShader();
  triangle->NewFaceFromVertices(triangle->NewVertexAt({0, 0, 0}), triangle->NewVertexAt({1, 0, 0}),
                                triangle->NewVertexAt({0, 1, 0}), material);
  triangle->EndEdit(false);
  triangle->SetSurfaceMode(1);
  EXPECT_EQ(CvEstimate3dsTriangles(triangle.get(), false, 2), 24);
  EXPECT_EQ(CvEstimate3dsTriangles(triangle.get(), true, 2), 48);
}

}  // namespace morvex_doc_import_test
