// The file dialogs of import and export with a real document: default names
// and dialog records, menu items that open their dialog and change nothing
// when cancelled, and the texture layout that asks first.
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

namespace morvex_doc_file_dialog_test {

namespace fs = std::filesystem;
using namespace importtest;

// The extension is passed without its dot. "ROBOT.QZS" shows that the ending is matched whatever
// its case, and "robot.qzh" that an ending outside the native ones stays and the new one is added
// behind it. An empty title gives an empty name, not ".dxf".
TEST(FileDialogs, DefaultNamesCutOnlyTheNativeEndings) {
  struct Case {
    const char* title;
    const char* ext;
    const char* name;
  };
  const Case cases[] = {{"robot.qzt", "dxf", "robot.dxf"},
                        {"robot.qzh", "dxf", "robot.qzh.dxf"},
                        {"ROBOT.QZS", "obj", "ROBOT.obj"},
                        {"a.QZT", "X", "a.X"},
                        {"", "dxf", ""}};
  for (const Case& c : cases) EXPECT_EQ(CmdDefaultExportName(c.title, c.ext), c.name) << c.title;
}

TEST(FileDialogs, RecordsGiveFilterTitleExtensionAndFolder) {
  App();
  gGlobals.mPrefs->mTestFolder = "/tmp/poses";
  // Filter and title are string ids, compared through Str. testFolder marks the rows whose dialog
  // starts in mTestFolder; the others must leave the folder empty.
  struct Case {
    unsigned id;
    bool save;
    int filter;
    const char* ext;
    int title;
    bool testFolder;
  };
  const Case cases[] = {
      {kCmdImportAny, false, 33945, "", 33729, false},        {kCmdImportDxf, false, 33946, "dxf", 33730, false},
      {kCmdImportBonePose, false, 62064, "qzw", 62065, true}, {kCmdExportDxf, true, 33949, "dxf", 33733, false},
      {kCmdExportObj, true, 61956, "obj", 33740, false},      {kCmdExportAnimation, true, 209, "qze", 184, true},
      {kCmdExportUpperPose, true, 62064, "qzw", 62070, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const CmdFileDialog* record = CmdFindFileDialog(c.id);
    // Stops the test here, since the record is dereferenced on the next line.
    ASSERT_NE(record, nullptr);
    // A name is passed for imports too, so the empty mFileName expected of them shows that an open
    // dialog drops it.
    const CvFileChoice choice = CmdFileChoiceOf(*record, "robot." + std::string(record->ext));
    EXPECT_EQ(choice.mSave, c.save);
    EXPECT_TRUE(choice.mOverwritePrompt);
    EXPECT_EQ(choice.mFilter, Str(c.filter));
    EXPECT_EQ(choice.mTitle, Str(c.title));
    EXPECT_EQ(choice.mDefaultExt, c.ext);
    EXPECT_EQ(choice.mFolder, c.testFolder ? fs::path("/tmp/poses") : fs::path());
    EXPECT_EQ(choice.mFileName, c.save ? "robot." + std::string(c.ext) : "");
  }
  EXPECT_EQ(CmdFindFileDialog(kCmdUnavailable), nullptr) << "the 3D Studio item opens no dialog";
  // The preferences are global, so the folder would otherwise stay set for later tests.
  gGlobals.mPrefs->mTestFolder.clear();
}

TEST_F(ImportExportTest, MenuItemsOpenTheirDialogAndCancelChangesNothing) {
  CMorvexDoc* doc = NewDocument(2);
  doc->SetTitle("robot.qzt");
  CMorvexView* view = doc->GetFirstView();
  std::vector<CvFileChoice> asked;
  // An empty path stands for a cancelled dialog. Both choosers read this variable when called, so
  // assigning a path later turns the same lambdas into an OK.
  fs::path answer;
  auto saved = CmdFileChooser();
  auto savedScaled = CmdScaledFileChooser();
  CmdFileChooser() = [&](const CvFileChoice& choice) {
    asked.push_back(choice);
    return answer;
  };
  // The exports with a scale field show the export scale and keep the
  // answered one.
  std::vector<double> scales;
  // Ends in the plain chooser, so asked also records the dialogs with a scale. The scale is
  // changed even when the path comes back empty, which lets the cancelled run prove that 2.5 is
  // not kept.
  CmdScaledFileChooser() = [&](const CvFileChoice& choice, double& scale, int* flip) {
    scales.push_back(scale);
    EXPECT_EQ(flip, nullptr);
    scale = 2.5;
    return CmdFileChooser()(choice);
  };
  // Cancel: no file, no undo point, no activity stamp.
  doc->mLastActivity = 0;
  // A cancelled command still counts as handled, hence true.
  EXPECT_TRUE(view->OnCommand(kCmdExportDxf));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].mFileName, "robot.dxf");
  EXPECT_EQ(doc->mLastActivity, 0u);
  EXPECT_EQ(FilesIn(mFolder), 0u);
  EXPECT_FLOAT_EQ(gAppState.mExportScale, 1.0f);
  // OK: the executor writes the file.
  answer = mFolder / "robot.dxf";
  EXPECT_TRUE(view->OnCommand(kCmdExportDxf));
  EXPECT_TRUE(fs::exists(answer));
  EXPECT_NE(doc->mLastActivity, 0u);
  // The second dialog is offered 1.0 again because the cancelled 2.5 was dropped; only the
  // confirmed run stores it.
  EXPECT_EQ(scales, (std::vector<double>{1.0, 1.0}));
  EXPECT_FLOAT_EQ(gAppState.mExportScale, 2.5f);
  gAppState.mExportScale = 1.0f;
  // And the DXF import reads it back.
  const int before = Objects(doc);
  // The answer still names the file just exported, so the import reads robot.dxf.
  EXPECT_TRUE(view->OnCommand(kCmdImportDxf));
  EXPECT_EQ(Objects(doc), before + 1);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"dialog 194"});
  // The ray-tracer exports refuse in parallel projection before any dialog.
  asked.clear();
  view->GetQView()->SetProjectionKindRaw(kCvProjOrthographic);
  EXPECT_TRUE(view->OnCommand(kCmdExportQLume));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(35)});
  // The DirectX dialog's flip box reaches the writer.
  CmdScaledFileChooser() = [&](const CvFileChoice& choice, double&, int* flip) {
    // The expectation reports a null pointer and goes on, so the check below it keeps the lambda
    // from writing through one.
    EXPECT_NE(flip, nullptr);
    if (flip != nullptr) {
      EXPECT_EQ(*flip, 0);
      *flip = 1;
    }
    return mFolder / choice.mFileName;
  };
  view->GetQView()->SetProjectionKindRaw(kCvProjWide);
  EXPECT_TRUE(view->OnCommand(kCmdExportDirectX));
  TakeBoxes();  // two meshes: the framed-export question
  EXPECT_EQ(gAppState.mFlipTextureV, 1);
  gAppState.mFlipTextureV = 0;
  // The lambdas hold references to locals of this test, so the earlier choosers must be back
  // before it returns.
  CmdFileChooser() = saved;
  CmdScaledFileChooser() = savedScaled;
}

// Answers the texture-layout dialog with fixed settings (or cancels it).
class UnwrapAnswer : public CvDialogSink {
 public:
  // Messages and plain dialogs share one list, so an empty list proves that neither appeared.
  void MessageBox(const std::string& text, const std::string&, CvBoxIcon, bool) override { boxes.push_back(text); }
  void ShowDialog(int id) override { boxes.push_back("dialog " + std::to_string(id)); }
  // The id is recorded before the answer is chosen, so a cancelled dialog counts as asked. Cancel
  // leaves data untouched; OK answers a width and a height outside the accepted range on purpose.
  int RunDialog(int dialogId, CvDialogData& data) override {
    asked.push_back(dialogId);
    if (!ok) return kCvAnswerCancel;
    data.Set("display", 1);
    data.Set("projection", 0);
    data.Set("width", 5000);
    data.Set("height", 0);
    return kCvAnswerOk;
  }
  bool ok = false;
  std::vector<int> asked;
  std::vector<std::string> boxes;
};

TEST_F(ImportExportTest, TextureLayoutAsksFirstAndLeavesTheDocumentAsItWas) {
  CMorvexDoc* doc = NewDocument(2);
  CvMDocObj* scene = doc->GetDocObj();
  CvArray<CvMObject*> meshes;
  scene->CollectMeshes(scene, meshes);
  ASSERT_EQ(meshes.mCount, 1);
  CvMMeshObj* mesh = static_cast<CvMMeshObj*>(meshes[0]);
  mesh->SetSelected(true);
  UnwrapAnswer answer;
  // The sink lives on the stack. It is replaced again before the ASSERT on the file size, which
  // could leave the test early with a dangling pointer installed.
  CvDialogSink* previous = CvSetDialogSink(&answer);
  const fs::path path = mFolder / "layout.bmp";
  // Cancel: no file.
  doc->ExportFile(path.c_str(), kCvKindTexLayout);
  EXPECT_EQ(answer.asked, std::vector<int>{328});
  EXPECT_FALSE(fs::exists(path));
  // OK: the sizes are limited to 4000 x 1 and the projection is undone.
  answer.ok = true;
  doc->ExportFile(path.c_str(), kCvKindTexLayout);
  CvSetDialogSink(previous);
  EXPECT_EQ(answer.boxes, std::vector<std::string>{});
  const std::vector<unsigned char> bytes = testsupport::ReadBytes(path);
  // A 54-byte BMP header and one row of 4000 pixels at 3 bytes: 12,000 is a multiple of four, so
  // the row needs no padding and the file has 12,054 bytes.
  ASSERT_EQ(bytes.size(), 54u + 4000u * 3u);
  // The width is stored low byte first: 160 + 15 * 256 = 4000.
  EXPECT_EQ(bytes[18] | bytes[19] << 8, 4000);
  EXPECT_EQ(bytes[22], 1);
  // Corner coordinates left on a face would mean that the projection made for the picture stayed
  // in the document.
  for (CvMFace* face : *mesh->mFaces) EXPECT_EQ(face->mCornerUV, nullptr);
  // The preference keeps the width as answered, 5000; the limit of 4000 applies to the picture
  // alone.
  EXPECT_EQ(gGlobals.mPrefs->mTenkaiVal_2, 5000);
  gGlobals.mPrefs->mTenkaiVal_2 = gGlobals.mPrefs->mTenkaiVal_3 = 200;
}

}  // namespace morvex_doc_file_dialog_test
