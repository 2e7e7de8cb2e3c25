// The file dialogs of the import and export commands: the chosen path goes
// to the command executor, whose File rows hand it to the document's import
// and export switch. Cancel changes nothing.
#include "app/CMorvexViewFile.h"

#include <iterator>

#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxChoosers.h"
#include "ui/CFileDialogs.h"
#include "view/CvQView.h"

namespace {

// Short names keep the table rows narrow. The extras are bits, so a row can join them: S | GL is 1
// | 4 = 5, and OnFileCommand tests each bit by itself.
constexpr unsigned char S = kFileExtraScale;
constexpr unsigned char GL = kFileExtraGL;

// CmdFindFileDialog stops at the first row with a matching id, so a second row for the same id
// would never be reached. Rows may share their texts, as the two animation imports do; the id
// passed on to ExecuteCommand tells them apart.
const CmdFileDialog kFileDialogs[] = {
    // Imports.
    {kCmdImportAny, false, 33945, "*.*", 33729, false, 0},
    {kCmdImportDxf, false, 33946, "dxf", 33730, false, 0},
    {kCmdImportLightWave, false, 33947, "lwo", 33731, false, 0},
    {kCmdImportQvk, false, 33948, "qvk", 33732, false, 0},
    {kCmdImportMorvex, false, 61971, "qzt", 33732, false, 0},
    {kCmdImportObj, false, 133, "obj", 134, false, GL},
    {kCmdImportViewAngle, false, 62066, "qzv", 62067, false, GL},
    {kCmdImportBonePose, false, 62064, "qzw", 62065, true, 0},
    {kCmdImportAnimReplace, false, 209, "qze", 184, true, 0},
    {kCmdImportAnimAdd, false, 209, "qze", 184, true, 0},
    // Exports.
    {kCmdExportDxf, true, 33949, "dxf", 33733, false, S},
    {kCmdExportLwo, true, 61950, "lwo", 33734, false, S},
    {kCmdExportLwo2, true, 61950, "lwo", 33734, false, S},
    {kCmdExportVrml1, true, 61951, "wrl", 33735, false, S},
    {kCmdExportVrml2, true, 61952, "wrl", 33736, false, S},
    {kCmdExportQvk, true, 61953, "qvk", 33737, false, S},
    {kCmdExport3ds, true, 61954, "3ds", 33738, false, S},
    {kCmdExportObj, true, 61956, "obj", 33740, false, S},
    {kCmdExportHomeScene, true, 130, "cws", 132, false, S},
    {kCmdExportBac, true, 62068, "bac", 62069, false, S | GL},
    {kCmdExportDirectX, true, 61955, "X", 33739, false, kFileExtraDirectX},
    {kCmdExportLock, true, 61957, "qzt", 33741, false, 0},
    {kCmdExportMorvex2, true, 61970, "qzs", 61972, false, 0},
    {kCmdExportMorvex34, true, 187, "qzt", 186, false, 0},
    {kCmdExportViewAngle, true, 62066, "qzv", 62071, false, 0},
    {kCmdExportPovRay, true, 61959, "pov", 33743, false, 0},
    {kCmdExportUvLayout, true, 61958, "bmp", 33742, false, 0},
    {kCmdExportTextureImage, true, 61958, "bmp", 62072, false, 0},
    {kCmdExportQvxLume, true, 61960, "qvx", 33744, false, kFileExtraProjection | kFileExtraSizeRatio},
    {kCmdExportQLume, true, 61961, "qlw", 33745, false, kFileExtraProjection | kFileExtraSize},
    {kCmdExportJLume, true, 61975, "jlm", 61976, false, kFileExtraProjection | kFileExtraSize},
    {kCmdExportAnimation, true, 209, "qze", 184, true, 0},
    {kCmdExportPose, true, 62064, "qzw", 62070, true, 0},
    {kCmdExportPoseAndShape, true, 62064, "qzw", 62070, true, 0},
    {kCmdExportUpperPose, true, 62064, "qzw", 62070, true, 0},
    {kCmdExportLowerPose, true, 62064, "qzw", 62070, true, 0},
};

// The length test comes first because the sizes are unsigned: for a title shorter than the ending,
// the difference would wrap to a huge position and compare would throw. The match is
// case-sensitive.
bool EndsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

// The result points into the static table, so it stays valid for the whole run and the caller must
// not free it.
const CmdFileDialog* CmdFindFileDialog(unsigned id) {
  for (const CmdFileDialog& record : kFileDialogs) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

std::string CmdDefaultExportName(const std::string& title, const char* ext) {
  if (title.empty()) return {};
  std::string name = title;
  // At most one ending is cut, because the loop stops at the first match. With ext "obj",
  // "Chair.qzt" becomes "Chair.obj", "a.qzt.qzs" becomes "a.qzt.obj", and the mixed-case
  // "Chair.Qzt" keeps its ending and becomes "Chair.Qzt.obj".
  for (const char* ending : {".qzt", ".QZT", ".QZS", ".qzs"}) {
    if (EndsWith(name, ending)) {
      name.resize(name.size() - 4);
      break;
    }
  }
  return name + "." + ext;
}

CvFileChoice CmdFileChoiceOf(const CmdFileDialog& record, const std::string& defaultName) {
  CvFileChoice choice;
  choice.mSave = record.save;
  choice.mOverwritePrompt = true;
  choice.mMustExist = !record.save;
  choice.mTitle = CvLoadAppString(record.title);
  choice.mFilter = CvLoadAppString(record.filter);
  // "*.*" asks for no extension of its own.
  if (std::string(record.ext) != "*.*") choice.mDefaultExt = record.ext;
  if (record.save) choice.mFileName = defaultName;
  if (record.testFolder && gGlobals.mPrefs != nullptr && !gGlobals.mPrefs->mTestFolder.empty()) {
    choice.mFolder = gGlobals.mPrefs->mTestFolder;
  }
  return choice;
}

// Hands out a reference to one static function object, so assigning to the result replaces the
// chooser for every later call. An empty list from the toolkit's dialog becomes an empty path,
// which OnFileCommand takes as cancelled.
std::function<std::filesystem::path(const CvFileChoice&)>& CmdFileChooser() {
  static std::function<std::filesystem::path(const CvFileChoice&)> chooser = [](const CvFileChoice& choice) {
    const std::vector<std::filesystem::path> chosen = CvWxChooseFiles(choice);
    return chosen.empty() ? std::filesystem::path() : chosen.front();
  };
  return chooser;
}

// Replaceable in the same way as CmdFileChooser. The scale goes in as the start value of the field
// and comes back changed; flip is null for exports without the check box, so a replacement must
// test it before writing.
std::function<std::filesystem::path(const CvFileChoice&, double&, int*)>& CmdScaledFileChooser() {
  static std::function<std::filesystem::path(const CvFileChoice&, double&, int*)> chooser =
      [](const CvFileChoice& choice, double& scale, int* flip) { return CvChooseScaledFile(choice, scale, flip); };
  return chooser;
}

// Returns false only when the id has no row or the view has no document. A refusal or a cancelled
// dialog still returns true, because the command has been dealt with. The projection check, the
// picture size and the file chooser come in that order, and each can end the command before the
// executor is called.
bool CMorvexView::OnFileCommand(int id) {
  const CmdFileDialog* record = CmdFindFileDialog(static_cast<unsigned>(id));
  if (record == nullptr || mDocument == nullptr) return false;
  // Tested before any dialog opens, so nobody is asked for a size or a file name for an export
  // that is then refused.
  if ((record->extra & kFileExtraProjection) != 0 && mQView->GetProjectionKind() == kCvProjOrthographic) {
    CvDialog::ErrorBox(35);
    return true;
  }
  if ((record->extra & kFileExtraSizeRatio) != 0 && gGlobals.mPrefs != nullptr) {
    // The picture size of the scrambled script, starting from the view
    // window's and keeping its ratio while asked.
    const wxSize window = GetSize();
    CvDialogData data;
    data.Set("width", window.GetWidth());
    data.Set("height", window.GetHeight());
    if (CvDialog::RunValueDialog(kCvDlgOutputSizeRatio, data) != kCvAnswerOk) return true;
    // ExecuteCommand receives only the id and the path, so the size travels through the
    // preferences.
    gGlobals.mPrefs->mTraceScreenWidth = data.Int("width");
    gGlobals.mPrefs->mTraceScreenHeight = data.Int("height");
  }
  if ((record->extra & kFileExtraSize) != 0 && gGlobals.mPrefs != nullptr) {
    // The picture size of the script, starting from the window's.
    const wxSize client = GetClientSize();
    int width = client.GetWidth(), height = client.GetHeight();
    if (!CvDialog::AskOutputSize(&width, &height)) return true;
    gGlobals.mPrefs->mTraceScreenWidth = width;
    gGlobals.mPrefs->mTraceScreenHeight = height;
  }
  const std::string name = record->save ? CmdDefaultExportName(mDocument->GetTitle(), record->ext) : std::string();
  std::filesystem::path path;
  // The DirectX row carries only its own bit, not the scale bit, so both are tested to open the
  // chooser with the scale field.
  if ((record->extra & (kFileExtraScale | kFileExtraDirectX)) != 0) {
    // The scale field starts at the export scale and goes back to it on OK.
    double scale = gAppState.mExportScale;
    CvFileChoice choice = CmdFileChoiceOf(*record, name);
    if (id == kCmdExportHomeScene) {
      // The home-design scene is measured in metres: its field starts at
      // 0.01; zero or a negative value asks for the text form of the file.
      scale = 0.01;
      choice.mSignedScale = true;
    }
    int flip = 0;
    path = CmdScaledFileChooser()(choice, scale, (record->extra & kFileExtraDirectX) != 0 ? &flip : nullptr);
    if (path.empty()) return true;
    // Reached only with a chosen path. The next scaled export starts from this value, apart from
    // the home-design one, which sets its own start.
    gAppState.mExportScale = static_cast<float>(scale);
    // The DirectX box "flip textures" starts clear each time.
    if ((record->extra & kFileExtraDirectX) != 0) gAppState.mFlipTextureV = flip != 0 ? 1 : 0;
  } else {
    path = CmdFileChooser()(CmdFileChoiceOf(*record, name));
  }
  if (path.empty()) return true;
  // This string must live until ExecuteCommand returns, because the call gets a bare pointer into
  // it.
  const std::string text = path.string();
  // Rows without kFileExtraGL never call BeginGL, and EndGL runs only after a BeginGL that
  // returned true.
  const bool gl = (record->extra & kFileExtraGL) != 0 && BeginGL();
  ExecuteCommand(static_cast<unsigned>(id), const_cast<char*>(text.c_str()));
  if (gl) EndGL();
  return true;
}
