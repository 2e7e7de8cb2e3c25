// Packages and camera files with a real document: the animation and pose
// packages with their headers, packages built beside their file, the
// viewpoint file and the camera animation's model through save and open.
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

namespace morvex_doc_package_test {

namespace fs = std::filesystem;
using namespace importtest;

TEST_F(ImportExportTest, AnimationPackageHasItsHeaderAndReadsBack) {
  CMorvexDoc* doc = NewDocument(2);
  const fs::path path = mFolder / "motion.qze";
  // The file's additional information is offered at once (cancelled here).
  int offered = 0;
  CvPropertyDialogs().editThumb = [&offered](std::string&, std::string&, int&, CvImage&, bool compressDisabled,
                                             const std::string&, const std::function<bool(CvImage&)>&) {
    ++offered;
    EXPECT_TRUE(compressDisabled);
    return false;
  };
  doc->GetFirstView()->ExecuteCommand(kCmdExportAnimation, const_cast<char*>(path.c_str()));
  CvPropertyDialogs() = CvDefaultPropertyDialogs();
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  const auto bytes = testsupport::ReadBytes(path);
  ASSERT_GE(bytes.size(), 16u);
  const std::vector<unsigned char> header(bytes.begin(), bytes.begin() + 8);
  EXPECT_EQ(header, (std::vector<unsigned char>{0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(CvDetectKindOfPath(path), kCvKindAnim);
  // A scene without animation writes a package with an empty member;
  // reading it back is refused and changes nothing.
  for (unsigned id : {kCmdImportAnimReplace, kCmdImportAnimAdd}) {
    const int count = Objects(doc);
    doc->GetFirstView()->ExecuteCommand(id, const_cast<char*>(path.c_str()));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(3)});
    EXPECT_EQ(Objects(doc), count);
  }
  // A damaged package is reported; the scene stays as it was.
  const fs::path damaged = mFolder / "damaged.qze";
  std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 20);
  const int before = Objects(doc);
  doc->GetFirstView()->ExecuteCommand(kCmdImportAnimReplace, const_cast<char*>(damaged.c_str()));
  EXPECT_EQ(TakeBoxes().size(), 1u);
  EXPECT_EQ(Objects(doc), before);
}

TEST_F(ImportExportTest, ViewpointFileRestoresTheCamera) {
  CMorvexDoc* doc = NewDocument(1);
  CvQView* qview = doc->GetDocObj()->GetActiveView();
  ASSERT_NE(qview, nullptr);
  const fs::path path = mFolder / "eye.qzv";
  doc->ExportFile(path.c_str(), kCvKindViewpoint);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  const auto written = testsupport::ReadBytes(path);
  ASSERT_FALSE(written.empty());
  doc->ReadFile(path.c_str(), 0);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  const fs::path again = mFolder / "again.qzv";
  doc->ExportFile(again.c_str(), kCvKindViewpoint);
  EXPECT_EQ(testsupport::ReadBytes(again), written);
}

TEST_F(ImportExportTest, CameraViewQueriesWithoutACameraAnimation) {
  CMorvexDoc* doc = NewDocument(1);
  EXPECT_FALSE(doc->SyncAnimCamera(true));
  EXPECT_FALSE(doc->SyncAnimCamera(false));
  EXPECT_EQ(doc->GetAnimView(true), nullptr);
  EXPECT_EQ(doc->GetAnimQView(false), doc->GetDocObj()->GetActiveView());
  doc->BindCameraToPerspective();
  EXPECT_EQ(doc->GetDocObj()->GetCurrentAnimObj(), -1);
}

TEST_F(ImportExportTest, ACameraAnimationGetsTheCameraModelAndKeepsItThroughSaveAndOpen) {
  CMorvexDoc::sCameraModelPath = MORVEX_CAMERA_MODEL;
  CMorvexDoc* doc = NewDocument(1);
  CvMDocObj* scene = doc->GetDocObj();
  const int before = Objects(doc);
  // Without a camera animation nothing is added.
  doc->AddCameraObject();
  EXPECT_EQ(Objects(doc), before);
  scene->ToggleCamera(doc->GetFirstView()->GetQView(), 0, false);
  ASSERT_TRUE(scene->FindCameraAnimObj(nullptr));
  doc->AddCameraObject();
  ASSERT_EQ(Objects(doc), before + 1);
  EXPECT_FALSE(scene->FindCameraAnimObj(nullptr));  // bound now
  CvMObject* camera = scene->mChildren[before];
  ASSERT_EQ(camera->GetKind(), kCvObjMesh);
  EXPECT_GT(static_cast<CvMMeshObj*>(camera)->GetFaceList()->CountElements(), 40);
  EXPECT_TRUE(camera->mIsCurrent);
  EXPECT_TRUE(TakeBoxes().empty());

  // Saved and opened again, the camera keeps its one object.
  const fs::path path = mFolder / "camera.qzt";
  ASSERT_TRUE(doc->OnSaveDocument(path));
  App().CloseAllDocuments();
  CMorvexDoc* again = App().OpenDocumentFile(path);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Objects(again), before + 1);
  EXPECT_FALSE(again->GetDocObj()->FindCameraAnimObj(nullptr));

  // A missing model is reported once; the document goes on without it.
  CMorvexDoc::sCameraModelPath = mFolder / "no-such-model.qzt";
  CMorvexDoc::sCameraModelReported = false;
  CMorvexDoc* third = NewDocument(1);
  third->GetDocObj()->ToggleCamera(third->GetFirstView()->GetQView(), 0, false);
  third->AddCameraObject();
  third->AddCameraObject();
  EXPECT_EQ(Objects(third), before);
  EXPECT_EQ(TakeBoxes().size(), 1u);
  CMorvexDoc::sCameraModelPath = MORVEX_CAMERA_MODEL;
}

// A figure with a skeleton bound to its skin: the shipped library's.
CvMGroupObj* MergeFigure(CMorvexDoc* doc) {
  CvQFile in(fs::path(MORVEX_LIBRARY_FOLDER) / "Figures" / "figure.qzt", CvQFile::kModeRead);
  EXPECT_TRUE(doc->MergeFile(in, true));
  in.CloseFile();
  CvMDocObj* scene = doc->GetDocObj();
  scene->SetAllObjectsSelected(false);
  return dynamic_cast<CvMGroupObj*>(scene->GetTopChild(scene->GetTopChildCount() - 1));
}

// One angle of every bone record of the skeleton's present pose.
std::vector<double> AnglesOf(CvMBoneObj* bones) {
  CvMPose pose;
  bones->CapturePose(&pose);
  std::vector<double> out;
  for (const CvMPoseBone& b : pose.GetBoneList()) out.push_back(b.mAngles[0]);
  return out;
}

TEST_F(ImportExportTest, PosePackagesHaveTheirHeaderAndOlderPoseRecordsStillRead) {
  CMorvexDoc* doc = NewDocument(0);
  CvMGroupObj* figure = MergeFigure(doc);
  ASSERT_NE(figure, nullptr);
  CvMBoneObj* bones = FindBoneObject(figure);
  ASSERT_NE(bones, nullptr);
  const std::vector<double> rest = AnglesOf(bones);
  CvPropertyDialogs().editThumb = [](std::string&, std::string&, int&, CvImage&, bool, const std::string&,
                                     const std::function<bool(CvImage&)>&) { return false; };
  // Every pose kind writes a package with the pose header.
  const unsigned char poseHeader[8] = {0xff, 0xff, 0xff, 0x9c, 0, 0, 0, 0};
  for (unsigned id : {kCmdExportPose, kCmdExportPoseAndShape, kCmdExportUpperPose, kCmdExportLowerPose}) {
    SCOPED_TRACE(id);
    const fs::path path = mFolder / ("pose" + std::to_string(id) + ".qzw");
    doc->GetFirstView()->ExecuteCommand(id, const_cast<char*>(path.c_str()));
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
    const std::vector<unsigned char> bytes = testsupport::ReadBytes(path);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
              std::vector<unsigned char>(poseHeader, poseHeader + 8));
    EXPECT_EQ(CvDetectKindOfPath(path), kCvKindPose);
  }
  CvPropertyDialogs() = CvDefaultPropertyDialogs();

  // The figure bent, then the package read through the import row: back
  // at rest.
  auto bend = [&] {
    CvMPose bent;
    bones->CapturePose(&bent);
    for (CvMPoseBone& b : bent.GetBoneList()) b.mAngles[0] += 0.3;
    EXPECT_EQ(doc->GetDocObj()->ApplyPoseToBones(bent, nullptr, 0), 0);
    EXPECT_NE(AnglesOf(bones), rest);
  };
  auto expectRest = [&] {
    const std::vector<double> now = AnglesOf(bones);
    ASSERT_EQ(now.size(), rest.size());
    for (size_t i = 0; i < now.size(); ++i) EXPECT_NEAR(now[i], rest[i], 1e-9) << i;
  };
  const fs::path package = mFolder / "pose33106.qzw";
  bend();
  doc->GetFirstView()->ExecuteCommand(kCmdImportBonePose, const_cast<char*>(package.c_str()));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
  expectRest();

  // An older pose file is the bare record, without the package around it.
  const fs::path bare = mFolder / "old.qzw";
  {
    CvQFile out(bare, CvQFile::kModeCreate | CvQFile::kModeWrite);
    ASSERT_EQ(doc->GetDocObj()->ExportBonePose(out, false, -1), 0);
    out.CloseFile();
  }
  ASSERT_NE(testsupport::ReadBytes(bare)[3], 0x9c);
  bend();
  CvQFile in(bare, CvQFile::kModeRead);
  EXPECT_EQ(doc->ImportPose(in, nullptr, 0), 0);
  in.CloseFile();
  expectRest();

  // A pose that fits no skeleton says so: a skeleton of another shape.
  CMorvexDoc* other = NewDocument(3);
  other->ReadFile(package.c_str(), 0);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(62090)});
}

// A pose or animation package is built beside its file, on its disk, and
// not in the temporary folder (which may lack the room, or be gone); the
// export first removes what writes killed part-way left in that folder.
TEST_F(ImportExportTest, PackagesAreBuiltBesideTheirFileWhichFirstLosesWhatKilledWritesLeft) {
  CMorvexDoc* doc = NewDocument(0);
  ASSERT_NE(MergeFigure(doc), nullptr);
  struct Case {
    unsigned kind;
    const char* name;
  };
  for (const Case& c : {Case{kCvKindPose, "pose.qzw"}, Case{kCvKindAnim, "motion.qze"}}) {
    SCOPED_TRACE(c.name);
    const fs::path folder = mFolder / std::to_string(c.kind);
    fs::create_directory(folder);
    const fs::path path = folder / c.name;
    const fs::path stale = folder / ("." + std::string(c.name) + ".mvxtmp-Ab12Cd");
    std::ofstream(stale) << "left by a killed write";
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), hourAgo, 0), 0);
    {
      const testsupport::TmpdirOverride gone(mFolder / "gone");
      doc->ExportFile(path.c_str(), c.kind);
    }
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{});
    EXPECT_EQ(CvDetectKindOfPath(path), static_cast<int>(c.kind));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{c.name});
  }
}

}  // namespace morvex_doc_package_test
