// The import and export switch of the document, the animation package
// transfer and the ties between the camera animation and the views.
//
// Every export writes through a stream opened with create and write, which
// puts the new content into a temporary file beside the target and renames
// it over the target only when everything was written: a failed or refused
// export leaves no file that looks valid and the previous file as it was.
#include <wx/stdpaths.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <unordered_set>

#include "app/CMorvexApp.h"
#include "app/CAppState.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CStringIds.h"
#include "core/CvArray.h"
#include "core/CvDialog.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvMFace.h"
#include "core/CvMVertex.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFile3DS.h"
#include "formats/CvQFileBac.h"
#include "formats/CvQFileDXF.h"
#include "formats/CvQFileHome.h"
#include "formats/CvQFileLWO.h"
#include "formats/CvQFileLWO2.h"
#include "formats/CvQFileOBJ.h"
#include "formats/CvQFilePOV.h"
#include "formats/CvQFileQLume.h"
#include "formats/CvQFileQVK.h"
#include "formats/CvQFileStub.h"
#include "formats/CvQFileTex.h"
#include "formats/CvQFileTexLayout.h"
#include "formats/CvQFileVRML.h"
#include "formats/CvQFileWeld.h"
#include "formats/CvQFileX.h"
#include "formats/CvQPackage.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "ui/CvToolLists.h"
#include "view/CvQView.h"

namespace {

constexpr int kStrCannotRead = 222;          // locked document, or a file not readable here
constexpr int kStrImportNotSupported = 33764;  // no reader for this file's format
constexpr int kStrNoFaces = 40220;             // a model file without a face: "%1" is its name
constexpr int kStrExportNotSupported = 40150;  // no writer for the chosen format
// Group 500 messages.
constexpr int kMsgTooManyVertices = 37;

// The code of a file in use or locked.
constexpr int kCodeFileBusy = -49;

const char kAnimMember[] = "anim.QZE";
const char kPoseMember[] = "pose.QZW";
// The message shown when a pose fitted no skeleton, or only some.
constexpr int kStrPoseNotApplied = 62090;
constexpr int kStrPoseSomeApplied = 62091;

// The work folder of a package being written to `target`: beside the
// target, on its disk, named and locked as the save's temporary files (so
// one that an export killed part-way left is removed by the next write
// there); in the temporary folder for a stream without a file name.
struct ExportFolder {
  CvStagingFolder staging;
  std::filesystem::path path;

  void Make(const CvQFile& target) {
    if (const int error = staging.Make(target.GetFilePath()); error != 0) {
      throw CvFileError{kCvFileCannotOpen, kCvFileCauseGeneric, error};
    }
    path = staging.Path();
  }
};

// The reader of an import kind; null when the kind has none in this build.
std::unique_ptr<CvQFile> MakeReader(int kind, const std::filesystem::path& path) {
  switch (kind) {
    case kCvKindDxf:
      return std::make_unique<CvQFileDXF>(path, CvQFile::kModeRead);
    case kCvKindLwob:
      return std::make_unique<CvQFileLWO>(path, CvQFile::kModeRead);
    case kCvKindObj: {
      auto obj = std::make_unique<CvQFileOBJ>(path, CvQFile::kModeRead);
      obj->mBuiltInPicture = gAppState.mActiveView != nullptr;
      return obj;
    }
    case kCvKindQvk:
      return std::make_unique<CvQFileQVK>(path, CvQFile::kModeRead);
    default:
      return nullptr;
  }
}

// The writer of an exchange-format export kind; null when the kind has none
// in this build.
std::unique_ptr<CvQFile> MakeWriter(int kind, const std::filesystem::path& path) {
  constexpr unsigned create = CvQFile::kModeCreate | CvQFile::kModeWrite;
  switch (kind) {
    case kCvKindDxf:
      return std::make_unique<CvQFileDXF>(path, create);
    case kCvKindLwob:
      return std::make_unique<CvQFileLWO>(path, create);
    case kCvKindLwo2:
      return std::make_unique<CvQFileLWO2>(path, create);
    case kCvKindObj: {
      // Shift held: four decimals and layers named by number.
      auto obj = std::make_unique<CvQFileOBJ>(path, create);
      obj->mLowPrecision = CvIsKeyDown(VK_SHIFT);
      return obj;
    }
    case kCvKindQvk:
      return std::make_unique<CvQFileQVK>(path, create);
    case kCvKindPov: {
      // POV-Ray 3.0 while Shift is held, 3.5 otherwise; Ctrl held numbers
      // the layer comments.
      std::unique_ptr<CvQFilePOV> pov;
      if (CvIsKeyDown(VK_SHIFT)) {
        pov = std::make_unique<CvQFilePOV>(path, create);
      } else {
        pov = std::make_unique<CvQFilePOV35>(path, create);
      }
      pov->mLayerNumbers = CvIsKeyDown(VK_CONTROL);
      return pov;
    }
    case kCvKind3ds:
      return std::make_unique<CvQFile3DS>(path, create);
    case kCvKindVrml1:
      return std::make_unique<CvQFileVRML1>(path, create);
    case kCvKindVrml2:
      return std::make_unique<CvQFileVRML2>(path, create);
    case kCvKindDirectX: {
      auto x = std::make_unique<CvQFileX>(path, create);
      x->mFlipTextureV = gAppState.mFlipTextureV != 0;
      return x;
    }
    case kCvKindStub:
      return std::make_unique<CvQFileStub>(path, create);
    case kCvKindTexLayout:
      return std::make_unique<CvQFileTexLayout>(path, create);
    case kCvKindQLume:
      return std::make_unique<CvQFileQLume>(path, create);
    case kCvKindJLume:
      return std::make_unique<CvQFileJLume>(path, create);
    case kCvKindQvx:
      return std::make_unique<CvQFileQVX>(path, create);
    case kCvKindBac:
      return std::make_unique<CvQFileBac>(path, create);
    case kCvKindCws:
      return std::make_unique<CvQFileCWS>(path, create);
    case kCvKindViewBmp: {
      auto picture = std::make_unique<CvQFileViewBMP>(path, create);
      picture->mFrameOnly = gAppState.mBodyWizardActive != 0;
      return picture;
    }
    default:
      return nullptr;
  }
}

// The export kinds written by the document itself through a plain stream.
bool IsDocumentKind(int kind) {
  switch (kind) {
    case kCvKindNative:
    case kCvKindNativeV5:
    case kCvKindLocked:
    case kCvKindAutosave:
    case kCvKindViewpoint:
    case kCvKindAnim:
      return true;
    default:
      return false;
  }
}

double UnitFactorOf(const CvMDocObj* scene) { return CvMDocObj::GetUnitFactor(scene->GetLengthUnit()); }

bool IsPoseKind(int kind) {
  return kind == kCvKindPose || kind == kCvKindPoseBody || kind == kCvKindPoseUpper || kind == kCvKindPoseLower;
}

// A pose file: the pose record of the one bound bone group as the member
// of a package. Body shape with kind 33, upper body 34, lower body 35.
void ExportPosePackage(CvMDocObj* scene, CvQFile& target, int kind) {
  ExportFolder folder;
  folder.Make(target);
  {
    CvQFile member(folder.path / kPoseMember, CvQFile::kModeCreate | CvQFile::kModeWrite);
    const int part = kind == kCvKindPoseUpper ? 0 : (kind == kCvKindPoseLower ? 1 : -1);
    const int written = scene->ExportBonePose(member, kind == kCvKindPoseBody, part);
    member.CloseFile();
    if (written != 0) throw CvFileError{kCvFileIOError, kCvFileCauseGeneric};
  }
  uint8_t bytes[8];
  CvPosePackageBytes(bytes);
  const int packed = PackFolder(folder.path, target, bytes, 0);
  if (packed != kCvPkgOk) {
    throw CvFileError{packed == kCvPkgDiskFull ? kCvFileDiskFull : kCvFileIOError,
                      packed == kCvPkgDiskFull ? kCvFileCauseDiskFull : kCvFileCauseHardIO};
  }
}

}  // namespace

bool CvImportHasReader(int kind) {
  switch (kind) {
    case kCvKindPose:
    case kCvKindDxf:
    case kCvKindLwob:
    case kCvKindObj:
    case kCvKindQvk:
    case kCvKindViewpoint:
    case kCvKindAnim:
    case kCvKindNative:
    case kCvKindLocked:
      return true;
    default:
      return false;
  }
}

bool CvExportHasWriter(int kind) {
  switch (kind) {
    case kCvKindDxf:
    case kCvKindLwob:
    case kCvKindLwo2:
    case kCvKindObj:
    case kCvKindQvk:
    case kCvKindPov:
    case kCvKind3ds:
    case kCvKindVrml1:
    case kCvKindVrml2:
    case kCvKindDirectX:
    case kCvKindStub:
    case kCvKindTexLayout:
    case kCvKindQLume:
    case kCvKindJLume:
    case kCvKindQvx:
    case kCvKindBac:
    case kCvKindCws:
    case kCvKindViewBmp:
    case kCvKindTexBmp:
      return true;
    default:
      return IsDocumentKind(kind) || IsPoseKind(kind);
  }
}

int CvEstimate3dsTriangles(CvMMeshObj* mesh, bool symmetric, int level) {
  if (mesh == nullptr || mesh->mFaces == nullptr) return 0;
  // A subdivision surface is written at `level`: every level makes four
  // quads of a quad, and the first makes three of a triangle; the writer
  // writes each quad as two triangles.
  const bool subdivided = mesh->IsSurfaceMode() && level > 0;
  int64_t factor = 1;
  for (int i = 0; subdivided && i < level && factor <= 65536; ++i) factor *= 4;
  std::unordered_set<CvMFace*> marked;
  int64_t sum = 0;
  for (CvMFace* face = mesh->mFaces->First(); face != nullptr; face = face->Next()) {
    if (marked.count(face) != 0) continue;
    CvMFace* partner = nullptr;
    CvMLine* lines[5] = {};
    CvMVertex* corners[4] = {};
    const int polygon = GetFacePolygon(face, &partner, lines, corners);
    if (partner != nullptr) marked.insert(partner);
    int64_t count = polygon == 3 ? 1 : polygon == 4 ? 2 : 0;
    if (symmetric) count *= 2;
    if (subdivided) {
      count *= factor;
      if (polygon == 3) count = count * 3 / 2;
    }
    sum += count;
    if (sum > 65535) return static_cast<int>(sum);
  }
  return static_cast<int>(sum);
}

int CvExportVertexTotal(CvMDocObj* scene) {
  const int64_t points = CvQFileLWO::CountPoints(scene);
  return points > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(points);
}

// ---------------------------------------------------------------------------
// Import

namespace {

// The message of a model file in which the reader found no face.
std::string NoFacesMessage(const std::filesystem::path& file) {
  std::string text = CvLoadAppString(kStrNoFaces);
  const size_t at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, file.filename().string());
  return text;
}

}  // namespace

void CMorvexDoc::ReadFile(const char* path, int hint) {
  if (path == nullptr || mDocObj == nullptr) return;
  const std::filesystem::path file(path);
  int kind = 0;
  {
    // A file that cannot be opened throws here, to the caller.
    CvQFile probe(file, CvQFile::kModeRead);
    probe.SetFilePath(path);
    kind = CvQFileDetectKind(probe);
    probe.CloseFile();
  }
  if (!CvImportAcceptsKind(kind, mLocked != 0)) {
    // A locked document takes only poses and viewpoints; anything else is a
    // format this program does not read.
    if (mLocked != 0) {
      CvDialog::StringBox(kStrCannotRead);
    } else {
      CvDialog::ErrorBox(kMsgCannotImport);
    }
    return;
  }
  if (!CvImportHasReader(kind)) {
    CvDialog::StringBox(kStrImportNotSupported, kCvIconError);
    return;
  }

  CvMDocObj* scene = mDocObj.get();
  try {
    switch (kind) {
      case kCvKindViewpoint: {
        CvQFile stream(file, CvQFile::kModeRead);
        if (CvQView* view = scene->GetActiveView(); view != nullptr) {
          if (view->ReadCameraRecord(stream, UnitFactorOf(scene)) < 0) CvThrowDamaged();
        }
        stream.CloseFile();
        break;
      }
      case kCvKindPose: {
        CvQFile stream(file, CvQFile::kModeRead);
        const int result = ImportPose(stream, nullptr, 0);
        stream.CloseFile();
        CvReportPoseAnswer(result);
        break;
      }
      case kCvKindAnim: {
        CvQFile stream(file, CvQFile::kModeRead);
        ImportAnimation(stream, hint == kCvKindAnimAdd, false);
        stream.CloseFile();
        break;
      }
      case kCvKindNative:
      case kCvKindLocked: {
        // A document file merges its objects into this scene.
        CvQFile stream(file, CvQFile::kModeRead);
        stream.SetFilePath(path);
        MergeFile(stream, true);
        stream.CloseFile();
        break;
      }
      default: {
        std::unique_ptr<CvQFile> reader = MakeReader(kind, file);
        reader->SetFilePath(path);
        scene->SetAllObjectsSelected(true);
        reader->Import(scene);
        reader->CloseFile();
        scene->SetAllObjectsSelected(false);
        break;
      }
    }
  } catch (const CvFileError& e) {
    CvClearError();
    const bool busy = e.code == kCodeFileBusy || e.cause == kCvFileCauseLockViolation ||
                      e.cause == kCvFileCauseSharingViolation;
    if (e.code == kCvFileNoFaces) {
      CvDialog::TextBox(NoFacesMessage(file), kCvIconError);
    } else if (e.code == kCvFileNotImportable) {
      CvDialog::ErrorBox(kMsgCannotImport);
    } else {
      CvDialog::ErrorBox(busy ? kMsgFileBusy : kMsgOpenFailed);
    }
    scene->RevertToCommit();
    scene->SetOperationOpen(false);
    if (gGlobals.mMemReserve != nullptr) gGlobals.mMemReserve->Allocate();
  }
  // Merged files and imports may bring morph targets.
  CvMorphListRebuild(this, false);
  CvAnimListRebuild(this, false);
}

// ---------------------------------------------------------------------------
// Export

void CMorvexDoc::ExportFile(const char* path, unsigned kindCode) {
  if (path == nullptr || mDocObj == nullptr) return;
  const int kind = static_cast<int>(kindCode);
  CvMDocObj* scene = mDocObj.get();
  // Checks made before any file is created.
  if (kind == kCvKindLwob) {
    // Counted as the writer will write them: subdivision surfaces at the
    // level they are exported at, a symmetric scene's mirror half.
    int points = 0;
    try {
      points = CvExportVertexTotal(scene);
    } catch (const CvFileError&) {
      CvClearError();
      CvDialog::ErrorBox(kMsgSaveFailed);
      return;
    }
    if (points > 65535) {
      CvDialog::ErrorBox(kMsgTooManyVertices);
      return;
    }
  }
  if (kind == kCvKind3ds) {
    CvArray<CvMObject*> meshes;
    scene->CollectMeshes(scene, meshes);
    // The level the writer converts subdivision surfaces at.
    const int divisions = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mExportSurfLevel : 0;
    for (int i = 0; i < meshes.mCount; ++i) {
      if (CvEstimate3dsTriangles(static_cast<CvMMeshObj*>(meshes[i]), scene->IsSymmetric(), divisions) > 65535) {
        CvDialog::ErrorBox(kMsgTooManyVertices);
        return;
      }
    }
  }
  if (kind == kCvKindDirectX) {
    // Several meshes go into one frame of the file: the user agrees first.
    CvArray<CvMObject*> meshes;
    scene->CollectMeshes(scene, meshes);
    CvClearError();
    if (meshes.mCount > 1 && !CvDialog::ConfirmFramedExport()) return;
  }
  // The texture layout asks for its picture first; a cancel makes no file.
  CvUnfoldSettings unfold;
  if (kind == kCvKindTexLayout && !CvDialog::AskUnwrapExport(&unfold)) return;
  if (!CvExportHasWriter(kind)) {
    // Refused before any file is made.
    CvDialog::StringBox(kStrExportNotSupported, kCvIconError);
    return;
  }
  const std::filesystem::path file(path);
  // What writes killed part-way left beside the target goes first.
  {
    int linkError = 0;
    const std::filesystem::path content = CvResolveWriteTarget(file, linkError);
    CvRemoveStaleTemporaries(content.parent_path().empty() ? std::filesystem::path(".") : content.parent_path());
  }
  // The version -5 document with Shift held writes its textures as files
  // beside it, numbered from 1 per class of equal materials; the numbering
  // belongs to this export's stream.
  CvArray<int> textureNumbers(5);
  const bool textureFiles = kind == kCvKindNativeV5 && CvIsKeyDown(VK_SHIFT);
  if (textureFiles) {
    scene->CollectMaterials(textureNumbers);
    if (CvFailed()) {
      // Nothing is written without the numbering.
      CvClearError();
      CvDialog::ErrorBox(kMsgSaveFailed);
      return;
    }
  }
  try {
    if (IsPoseKind(kind)) {
      CvQFile stream(file, CvQFile::kModeCreate | CvQFile::kModeWrite);
      stream.SetFilePath(path);
      stream.mPath = path;
      ExportPosePackage(scene, stream, kind);
      stream.FlushBuffer();
      stream.CloseFile();
      return;
    }
    if (IsDocumentKind(kind)) {
      CvQFile stream(file, CvQFile::kModeCreate | CvQFile::kModeWrite);
      stream.SetFilePath(path);
      stream.mPath = path;
      if (textureFiles) {
        stream.mTextureFileMode = 1;
        stream.mExportTextureNumbers = &textureNumbers;
      }
      switch (kind) {
        case kCvKindNative:
          WritePackage(-2, stream, true);
          break;
        case kCvKindNativeV5:
          WritePackage(-5, stream, true);
          break;
        case kCvKindLocked:
          WritePackage(kCvDocumentVersionLocked, stream);
          break;
        case kCvKindAutosave:
          // A backup copy: the document stays modified.
          WritePackage(kCvDocumentVersionSaved, stream, true);
          break;
        case kCvKindViewpoint:
          if (CvQView* view = scene->GetActiveView(); view != nullptr) {
            view->WriteCameraRecord(stream, UnitFactorOf(scene));
          }
          stream.FlushBuffer();
          stream.CloseFile();
          break;
        case kCvKindAnim:
          ExportAnimation(&stream);
          stream.FlushBuffer();
          stream.CloseFile();
          break;
        default:
          break;
      }
      return;
    }
    if (kind == kCvKindTexBmp) {
      // The texture picture is not a stream: its writer reports its own
      // failure.
      CvQFileTexBMP(file).Write(scene);
      return;
    }
    std::unique_ptr<CvQFile> writer = MakeWriter(kind, file);
    writer->SetFilePath(path);
    writer->mPath = path;
    writer->mFileScale = gAppState.mExportScale;
    if (kind == kCvKindTexLayout) static_cast<CvQFileTexLayout*>(writer.get())->ClampSize(unfold);
    writer->Export(scene);
    writer->FlushBuffer();
    writer->CloseFile();
  } catch (const CvFileError& e) {
    CvClearError();
    if (kind == kCvKindAutosave) {
      // Written from a timer: a beep and a diagnostic line, never a box;
      // the previous backup stays as it was.
      CvBeep();
      CvDialog::Note("autosave: " + std::string(path) + " not written (code " + std::to_string(e.code) + ", cause " +
                     std::to_string(e.cause) + ")");
    } else if (e.cause == kCvFileCauseReported) {
      // The writer has shown its own message.
    } else if (e.cause == kCvFileCauseGeneric) {
      CvDialog::ErrorBox(kMsgSaveFailed);
    } else if (e.cause == kCvFileCauseDiskFull || e.cause == kCvFileCauseDirectoryFull ||
               e.code == kCvFileDiskFull) {
      CvDialog::ErrorBox(kMsgDiskFull);
    } else {
      CvDialog::ErrorBox(kMsgSaveFailed);
    }
  }
}

// ---------------------------------------------------------------------------
// Pose and animation packages

int CMorvexDoc::ImportPose(CvQFile& stream, CvMObject* target, int mode) {
  // A package begins with its version word; anything else is an older pose
  // record read as it stands.
  int first = 0;
  CvRewindStream(stream);
  stream.ReadInt(first);
  CvRewindStream(stream);
  CvMDocObj* scene = mDocObj.get();
  if (!CvPoseVersionIsPackage(first)) return scene->ImportBonePose(stream, target, mode);
  CvStagingFolder folder;
  folder.MakeTemporary();
  if (UnpackFolder(stream, folder.Path()) != kCvPkgOk) throw CvFileError{kCvFileDamaged, kCvFileCauseInvalidFile};
  CvQFile member(folder.Path() / kPoseMember, CvQFile::kModeRead | CvQFile::kShareDenyWrite);
  return scene->ImportBonePose(member, target, mode);
}

void CvReportPoseAnswer(int answer) {
  if (answer == -5004) CvDialog::StringBox(kStrPoseNotApplied, kCvIconError);
  if (answer == -5005) CvDialog::StringBox(kStrPoseSomeApplied, kCvIconError);
}

void CMorvexDoc::ExportAnimation(CvQFile* target) {
  ExportFolder folder;
  folder.Make(*target);
  {
    CvQFile member(folder.path / kAnimMember, CvQFile::kModeCreate | CvQFile::kModeWrite);
    mDocObj->ExportAnimation(member);
    member.CloseFile();
  }
  const int packed = PackFolder(folder.path, *target, kCvAnimationPackageBytes, 0);
  if (packed != kCvPkgOk) {
    throw CvFileError{packed == kCvPkgDiskFull ? kCvFileDiskFull : kCvFileIOError,
                      packed == kCvPkgDiskFull ? kCvFileCauseDiskFull : kCvFileCauseHardIO};
  }
}

int CMorvexDoc::ImportAnimation(CvQFile& stream, bool adding, bool dropIfObjectsGone) {
  CvStagingFolder folder;
  folder.MakeTemporary();
  const int unpacked = UnpackFolder(stream, folder.Path());
  if (unpacked != kCvPkgOk) throw CvFileError{kCvFileDamaged, kCvFileCauseInvalidFile};
  CvMDocObj* scene = mDocObj.get();
  scene->BackupAnimData();
  CvArray<CvMObject*> selected;
  scene->GetSelectedObjects(selected);
  int result = -1;
  {
    CvQFile member(folder.Path() / kAnimMember, CvQFile::kModeRead | CvQFile::kShareDenyWrite);
    result = scene->ImportAnimation(member, adding);
  }
  scene->SetCurrentFrame(0);
  scene->ApplyAnimFrame(0, QViewAt(scene->GetCurrentAnimObj()));
  if (dropIfObjectsGone) scene->ClearAnimIfObjectsGone(selected);
  scene->RestoreAnimBackup();
  CvMorphListRebuild(this, false);
  CvAnimListRebuild(this, false);
  return result;
}

// ---------------------------------------------------------------------------
// The camera animation and the views

void CMorvexDoc::MarkNonAnimViews() {
  CvMDocObj* scene = mDocObj.get();
  if (scene == nullptr || scene->IsBodyMode()) return;
  const int index = scene->GetCurrentAnimObj();
  CMorvexView* camera = index >= 0 ? ViewAt(index) : nullptr;
  for (CMorvexView* view : mViews) view->MarkNonAnimView(camera != nullptr && view != camera ? 1 : 0);
}

std::filesystem::path CMorvexDoc::CameraModelPath() {
  if (!sCameraModelPath.empty()) return sCameraModelPath;
  const std::filesystem::path exe =
      std::filesystem::path(wxStandardPaths::Get().GetExecutablePath().utf8_string()).parent_path();
  const std::filesystem::path beside = exe / "cameraobj.QZT";
  const std::filesystem::path installed = exe.parent_path() / "share" / "morvex5" / "cameraobj.QZT";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(beside, ec) && std::filesystem::is_regular_file(installed, ec)) {
    return installed;
  }
  return beside;
}

void CMorvexDoc::AddCameraObject() {
  CvMDocObj* scene = mDocObj.get();
  if (scene == nullptr || !scene->FindCameraAnimObj(nullptr)) return;
  scene->SetAllObjectsSelected(false);
  const std::filesystem::path path = CameraModelPath();
  bool merged = false;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    // The merge reports a damaged model itself.
    try {
      CvQFile stream(path, CvQFile::kModeRead);
      merged = MergeFile(stream, false);
    } catch (const CvFileError&) {
      merged = false;
    }
    if (!merged) sCameraModelReported = true;
  }
  if (!merged) {
    CvClearError();
    if (!sCameraModelReported) {
      sCameraModelReported = true;
      ReportReadError(kCvFileCannotOpen, kCvFileCauseNotFound);
    }
    return;
  }
  // The merged objects are the selected ones: the camera takes them.
  scene->AttachCameraObject();
  if (scene->IsBodyMode()) return;
  const int index = scene->GetCurrentAnimObj();
  if (CvQView* qview = index >= 0 ? QViewAt(index) : nullptr) scene->CurrentObjectFromCamera(qview->Camera());
}

bool CMorvexDoc::SyncAnimCamera(bool toObject) {
  CvMDocObj* scene = mDocObj.get();
  if (scene == nullptr || scene->IsBodyMode()) return false;
  const int index = scene->GetCurrentAnimObj();
  if (index < 0) return false;
  CvQView* qview = QViewAt(index);
  if (qview == nullptr) return false;
  if (toObject) {
    scene->CurrentObjectFromCamera(qview->Camera());
  } else if (CvCamera camera = qview->Camera(); scene->CameraFromCurrentObject(&camera)) {
    qview->SetCamera(camera);
  }
  return true;
}

CMorvexView* CMorvexDoc::GetAnimView(bool noFallback) const {
  CvMDocObj* scene = mDocObj.get();
  if (scene == nullptr) return nullptr;
  const int index = scene->GetCurrentAnimObj();
  if (index >= 0) return ViewAt(index);
  if (noFallback) return nullptr;
  return ViewAt(IndexOfQView(scene->GetActiveView()));
}

CvQView* CMorvexDoc::GetAnimQView(bool noFallback) const {
  CMorvexView* view = GetAnimView(noFallback);
  return view != nullptr ? view->GetQView() : nullptr;
}

void CMorvexDoc::BindCameraToPerspective() {
  CvMDocObj* scene = mDocObj.get();
  CMorvexView* first = GetFirstView();
  if (scene == nullptr || first == nullptr) return;
  CMorvexView* perspective = FindPerspectiveView(first);
  if (perspective == nullptr || scene->GetCurrentAnimObj() < 0) return;
  scene->ToggleCamera(nullptr, IndexOfQView(perspective->GetQView()), false);
  MarkNonAnimViews();
}
