// The body wizard's figure: the hair put on the body's head, the figure
// loaded from its templates, the feature points finished, the trace pages,
// the final figure built, scaled to its height and handed to a new
// document.

#include "app/CBody.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <algorithm>

#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
#include "app/CBodyFeatureTables.h"
#include "app/CChildFrame.h"
#include "app/CGLPreviewCtrl.h"
#include "app/CMainFrame.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackBody.h"
#include "tools/CvTrackTTVertex.h"
#include "ui/CAngleDialog.h"
#include "ui/CBodySteps.h"
#include "ui/CDisplayDialogs.h"
#include "ui/CLayerList.h"
#include "ui/CvViewPict.h"
#include "view/CvQView.h"

namespace {

using cbody::FeatureTables;
using cbody::TablesOf;

// The scene's bone groups, whatever is selected.
void SceneBoneGroups(CvMDocObj* scene, CvArray<CvMGroupObj*>& groups) {
  scene->SetAllObjectsSelected(false);
  scene->CollectBoneGroups(3, &groups);
}

// MeasureHeadJoints with `group` the one selected object.
bool MeasureHeadOf(CvMDocObj* scene, CvMGroupObj* group, double* length, CvVec3* neck) {
  scene->SetAllObjectsSelected(false);
  group->SetSelected(true);
  const bool measured = scene->MeasureHeadJoints(length, neck) == 0 && *length > 1e-9;
  scene->SetAllObjectsSelected(false);
  return measured && !CvFailed();
}

}  // namespace

bool CBody::BindHairToItsHead(HairHead* hair) {
  CvMDocObj* scene = Scene();
  CvArray<CvMGroupObj*> groups(2);
  SceneBoneGroups(scene, groups);
  if (CvPending()) return false;
  if (groups.mCount != 1) return true;  // a hair of meshes alone
  CvMGroupObj* group = groups[0];
  scene->CommitUndoPoint(false);
  group->SetSelected(true);
  const bool bound = scene->BindWithHeadRegion() == 0;
  if (CvFailed()) return false;
  if (!bound || !MeasureHeadOf(scene, group, &hair->length, &hair->neck)) {
    if (!CvFailed()) CvDialog::ShowBoneFitError();
    return false;
  }
  hair->group = group;
  return true;
}

bool CBody::PutHairOnTheBody(const HairHead& hair) {
  if (hair.group == nullptr) return true;
  CvMDocObj* scene = Scene();
  CvArray<CvMGroupObj*> groups(2);
  SceneBoneGroups(scene, groups);
  if (CvPending()) return false;
  CvMGroupObj* body = nullptr;
  for (CvMGroupObj* g : groups) body = g != hair.group ? g : body;
  double length = 0.0;
  CvVec3 neck{0.0, 0.0, 0.0};
  if (body == nullptr || !MeasureHeadOf(scene, body, &length, &neck)) {
    if (!CvFailed()) CvDialog::ShowBoneFitError();
    return false;
  }
  scene->CommitUndoPoint(false);
  // The hair's neck onto the body's, its head as long as the body's.
  {
    CvMatrix m;
    hair.group->GetTransform(m);
    const CvVec3 from{-hair.neck.x, -hair.neck.y, -hair.neck.z};
    const double k = length / hair.length;
    CvMatrixTranslateAfter(&m, &from, &m);
    CvMatrixScaleAfter(&m, k, k, k, &m);
    CvMatrixTranslateAfter(&m, &neck, &m);
    hair.group->SaveForUndo();
    hair.group->SetTransform(m);
  }
  // Its own skeleton goes (the hair keeps the shape it has), and its meshes
  // move into the body's group where they stand.
  CvArray<CvMObject*> before(8);
  for (CvMObject* child : scene->mChildren) before.Add(child);
  hair.group->SetSelected(true);
  scene->RemoveBones();
  if (CvFailed()) return false;
  CvMatrix bodyWorld, bodyInverse;
  scene->GetWorldTransform(body, &bodyWorld, &bodyInverse);
  CvArray<CvMObject*> left(4);
  for (CvMObject* child : scene->mChildren) {
    bool old = false;
    for (CvMObject* b : before) old = old || b == child;
    if (!old && !left.Add(child)) {
      CvOutOfMemory();
      return false;
    }
  }
  scene->SetAllObjectsSelected(false);
  for (CvMObject* object : left) {
    auto* mesh = static_cast<CvMMeshObj*>(object);
    int vertices = 0, lines = 0, faces = 0, rest = 0;
    mesh->CountElements(&vertices, &lines, &faces, &rest);
    if (faces == 0) {
      // The former head skeleton, now plain lines.
      mesh->SetSelected(true);
      continue;
    }
    CvMatrix world, local;
    mesh->GetTransform(world);
    CvMatrixMultiply(&bodyInverse, &world, &local);
    mesh->SaveForUndo();
    mesh->SetTransform(local);
    if (!scene->ReparentObject(mesh, body)) {
      CvOutOfMemory();
      return false;
    }
    // Its place goes into its vertices: the skin's rest positions are then
    // its own positions, and a skin at rest stands exactly where it stood.
    mesh->FreezeTransform();
    if (CvFailed()) return false;
  }
  scene->DeleteSelectedObjects();
  if (CvFailed()) return false;
  // The body's skeleton takes the hair in: released and bound again.
  body->SetSelected(true);
  scene->AdjustBones();
  if (!CvFailed()) scene->BindBones();
  scene->SetAllObjectsSelected(false);
  scene->InvalidateGeometry();
  return !CvFailed();
}

bool CBody::LoadFigure() {
  CvMDocObj* scene = Scene();
  if (scene == nullptr || mDocument == nullptr) return false;
  // 1-2. The chosen templates, hair first.
  auto entry = [](const CvBodyTemplateList& list, int index) {
    return index >= 1 && index <= static_cast<int>(list.paths.size()) ? list.paths[index - 1]
                                                                     : std::filesystem::path();
  };
  const std::filesystem::path body = entry(mBodyList, mBodyIndex);
  const std::filesystem::path hair = entry(mHairList, mHairIndex);
  HairHead head;
  if (!MergeTemplate(hair) || !BindHairToItsHead(&head) || !MergeTemplate(body) || !PutHairOnTheBody(head)) {
    return false;
  }
  // 3. Bones for the merged figure: a template made with its skeleton
  // brings its bone object; one of skeleton lines and skins gets it here.
  scene->CommitUndoPoint(false);
  scene->SelectAllObjects(true);
  CvMBoneObj* bone = scene->FindBoneObject(0);
  if (bone == nullptr && !CvFailed()) {
    scene->PlaceBones(1);
    bone = scene->FindBoneObject(0);
  }
  if (bone == nullptr) {
    // No figure to fit: its own message unless a failure is pending.
    if (!CvFailed()) CvDialog::ShowBoneFitError();
    scene->SelectAllObjects(false);
    return false;
  }
  // 4. The template's colour marks become kinds, the regions are bound;
  // then the named joints of the skeleton.
  bone->ClassifyTemplateLines(scene);
  if (!CvFailed()) bone->Rebuild();
  if (CvFailed()) return false;
  scene->CommitUndoPoint(false);
  scene->SelectAllObjects(false);
  if (!bone->FindTopJoints(0)) return false;
  bone->ResetFeatures();
  // 5. The feature lists, body then hair.
  bone->SelectFeatureRow(0);
  if (!ReadFeatureList(bone, body) || !ReadFeatureList(bone, hair)) return false;
  // 6.
  bone->SelectFeatureRow(mBackImage ? 1 : 0);
  ComposeSamplePicture();
  SetPreviewBackground();
  const FeatureTables t = TablesOf(bone);
  mPoint->GetSample()->SetPoints(t.count, t.cursor, t.pixels);
  ResetPreviewCamera();
  scene->SetBodyMode(3);
  UpdateFeatureTexts();
  Step(3);
  return true;
}

bool CBody::FinishFeaturePoints() {
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) return false;
  if (bone->IsFeaturePointSet()) {
    CvDialog::WarnPointsMissing();
    mPreview->Render();
    return false;
  }
  bone->PrepareFeatureFit(scene);
  if (!CvFailed()) {
    scene->CommitUndoPoint(false);
    bone->PlaceJointsFromFeatures();
  }
  for (int i = 0; i < 2 && !CvFailed(); ++i) {
    bone->Deform(1);
    bone->RefreshSkin();
  }
  if (!CvFailed()) {
    // The ends and hems are re-bound with the red bones taken as extended.
    bone->SetRedInfluenceMode(1);
    bone->FitSecondaryFeatures(scene);
    bone->SetRedInfluenceMode(0);
  }
  if (!CvFailed()) bone->PrepareSkin(false);
  if (!CvFailed()) bone->FitSkinToFeatures(scene);
  if (!CvFailed()) bone->FitOutlineToFeatures(scene);
  if (!CvFailed()) bone->PrepareSkin(false);
  if (!CvFailed()) bone->RebuildOutlineKinds(false, true);
  scene->InvalidateGeometry();
  if (CvFailed()) {
    // A fit that failed is reported and taken back to the last undo point,
    // so that the page can be left again once the points are mended.
    const bool pending = CvPending();
    CvDialog::ReportAndClear();
    if (pending) scene->RevertToCommit();
    mPreview->Render();
    return false;
  }
  ResetPreviewCamera();
  Step(4);
  return true;
}

bool CBody::LeaveFeaturePoints() {
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) return false;
  const bool untouched = bone->IsFeaturePointSet() && bone->GetCurrentFeature() <= 0;
  if (!untouched && !CvDialog::ConfirmBack()) {
    mPreview->Render();
    return false;
  }
  scene->CommitUndoPoint(false);
  scene->SelectAllObjects(true);
  scene->DeleteSelectedObjects();
  scene->CommitUndoPoint(false);
  ResetPreviewCamera();
  Step(2);
  return true;
}

void CBody::ReturnToFeaturePoints() {
  ResetPreviewCamera();
  Step(3);
}

void CBody::ReturnToTrace1Page() {
  ResetPreviewCamera();
  Step(4);
}

void CBody::EnterTrace2Page() {
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) {
    CvOutOfMemory();
    return;
  }
  scene->CommitUndoPoint(false);
  scene->RefitBodyShapes(mPreview->GetQView());
  // On the reshaped body: the garment layers laid onto the body, the red
  // bone's region (the face) fitted to its points again, the face parts
  // back on their points in their own shapes, the yellow lines in front of
  // the face, and the hair re-bound where it now lies.
  if (!CvFailed()) scene->WrapAllBodyLayers();
  if (!CvFailed()) scene->FitAllRedRegions();
  if (!CvFailed()) bone->FitFaceParts(scene);
  if (!CvFailed()) bone->FitYellowLineToMagentaFaces(scene);
  if (!CvFailed()) bone->RebindHairGroup(scene);
  if (!CvFailed()) bone->PrepareSkin(false);
  if (CvFailed()) return;
  ResetPreviewCamera();
  Step(5);
}

void CBody::EnterHairPage() { Step(7); }

void CBody::ReturnToTrace2Page() {
  Step(5);
  EnableAngleWindow(false);
}

void CBody::ReturnToHairPage() {
  ResetPreviewCamera();
  if (Scene() != nullptr) Scene()->SetBodyMode(7);
  if (CvQView* view = mPreview->GetQView()) {
    const bool taken = mPreview->BeginGL();
    view->SetDisplayMode(0);
    if (taken) mPreview->EndGL();
  }
  Step(7);
  EnableAngleWindow(false);
  SetPreviewBackground();
  mPreview->Render();
}

void CBody::BuildFinalFigure() {
  // 1.
  mHeight = CvBodyHeightFromText(mHair->GetHeightEdit()->GetValue().utf8_string());
  mHairOption = mHair->GetHairOption();
  // 2.
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) {
    CvOutOfMemory();
    return;
  }
  // 3. The figure fitted to the traced outline.
  bone->FitHairOutline(scene);
  if (CvFailed()) return;
  bone->FitBodyOutline(scene);
  if (CvFailed()) return;
  bone->SmoothFittedSkin(scene);
  // The vertices the fits moved are bound again where they now lie.
  if (!CvFailed()) scene->RebindBoneObjectsMode2();
  if (CvFailed()) return;
  scene->StoreBonePose();
  CvQView* preview = mPreview->GetQView();
  // Narrowed about the bones from the figure as fitted, so that the
  // picture is taken from inside its outline.
  bone->ScaleBodyAboutBones(0.8);
  if (CvFailed()) return;
  // 4. The picture onto the narrowed figure, so that its texture is taken
  // from inside the outline.
  {
    wxBusyCursor wait;
    scene->SelectAllObjects(true);
    if (preview != nullptr) {
      const bool taken = mPreview->BeginGL();
      scene->ProjectBackgroundPicture(&preview->Camera(), preview->GetBackgroundPicture(), preview->GetReferenceAxis(),
                                      mBackImage ? 2 : 0);
      if (!mBackImage && mHairOption == 0 && !CvPending()) bone->BuildBackHair(scene, preview->GetViewMatrix());
      if (taken) mPreview->EndGL();
    }
    // The band below a garment's hem keeps its picture; above it the
    // coordinates are blended from the band.
    if (!CvPending()) bone->MapTextureAboveHem(scene);
    if (CvFailed() && !CvPending()) CvClearError();
    // Each projection gives the meshes a material of their own: the one a
    // projection made before (Back, then Next again) is left unused.
    if (!CvPending()) PurgeFigureMaterials(bone);
    scene->SelectAllObjects(false);
  }
  if (CvFailed()) return;
  // 5. Widened back: the narrowed figure (with any back hair built on it)
  // is the rest shape the widening starts from, so 0.8 then 1.25 gives the
  // fitted figure again.
  bone->PrepareSkin(false);
  if (!CvFailed()) bone->ScaleBodyAboutBones(1.25);
  if (CvFailed()) return;
  scene->StoreBonePose();
  scene->SetBodyMode(6);
  if (CvQView* view = mPreview->GetQView()) {
    const bool taken = mPreview->BeginGL();
    view->SetDisplayMode(3);
    view->SetBodyStage(6);
    view->DeleteBackgroundPicture();
    if (taken) mPreview->EndGL();
  }
  mPreview->Render();
  EnableAngleWindow(false);
}

void CBody::PurgeFigureMaterials(CvMBoneObj* bone) {
  CvMDocObj* scene = Scene();
  CvArray<CvMObject*> meshes(8);
  scene->CollectMeshes(bone->GetParent() != nullptr ? static_cast<CvMObject*>(bone->GetParent()) : bone, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    if (m->IsBoneObj()) continue;
    static_cast<CvMMeshObj*>(m)->PurgeMaterials(false);
    if (CvPending()) return;
  }
}

void CBody::ScaleFigureToHeight(bool clipboard) {
  CvMDocObj* scene = Scene();
  CvMBoneObj* bone = scene != nullptr ? scene->FindBoneObject(0) : nullptr;
  if (bone == nullptr) return;
  CvMObject* group = bone;
  if (bone->GetParent() != nullptr) group = bone->GetParent();
  CvMatrix world;
  CvMatrix inverse;
  scene->GetWorldTransform(group, &world, &inverse);
  // The figure as it stands now: a group keeps its box only while no
  // child reports a change, and a frame drawn since clears those reports.
  CvArray<CvMObject*> meshes(8);
  scene->CollectMeshes(group, meshes);
  for (CvMObject* m : meshes) {
    for (CvMObject* o = m; o != nullptr && o != group->GetParent(); o = o->GetParent()) o->InvalidateGeometry();
  }
  CvBox box;
  group->GetBoundingBox(box);
  // The box's corners in world space.
  double minY = 0;
  double maxY = 0;
  bool first = true;
  for (int i = 0; i < 8; ++i) {
    const CvVec3 corner{(i & 1) ? box.mMax.x : box.mMin.x, (i & 2) ? box.mMax.y : box.mMin.y,
                        (i & 4) ? box.mMax.z : box.mMin.z};
    CvVec3 w;
    CvMatrixTransformPoint(&world, &corner, &w);
    minY = first ? w.y : std::min(minY, w.y);
    maxY = first ? w.y : std::max(maxY, w.y);
    first = false;
  }
  if (!(maxY - minY > 1e-12)) return;
  const double factor = mHeight / (maxY - minY);
  if (clipboard) {
    scene->ScaleObjects(factor, true, false);
  } else {
    scene->SelectAllObjects(true);
    scene->ScaleObjects(factor, false, false);
    scene->SelectAllObjects(false);
  }
}

bool CBody::Transfer() {
  CvPrefs* prefs = gGlobals.mPrefs;
  const int scale = prefs != nullptr ? prefs->mScale : 0;
  struct Restore {
    CvPrefs* prefs;
    int scale;
    ~Restore() {
      if (prefs != nullptr) prefs->mScale = scale;
    }
  } restore{prefs, scale};
  if (prefs != nullptr) prefs->mScale = 0;
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return false;
  // 2-3.
  ScaleFigureToHeight(false);
  scene->CommitUndoPoint(false);
  scene->SelectAllObjects(true);
  scene->CopySelectedObjects();
  if (CvFailed()) {
    CvDialog::ReportAndClear();
    scene->SelectAllObjects(false);
    return false;
  }
  scene->SelectAllObjects(false);
  scene->NormaliseCopiedBodyMeshes();
  // 4. The wizard goes; nothing of this object is used after the close.
  CMorvexDoc* doc = mDocument;
  mDocument = nullptr;
  CMorvexApp& app = wxGetApp();
  app.CloseDocument(doc);
  // 5.
  CMorvexDoc* target = app.NewStandardDocument();
  if (target == nullptr) return false;
  CvMDocObj* into = target->GetDocObj();
  const CvVec3 origin{0, 0, 0};
  into->PasteObjects(&origin);
  target->SetModifiedFlag(true);
  CvMClipboard::Get().Clear();
  // 6.
  if (!target->GetViews().empty()) {
    CMorvexView* view = target->GetViews().front();
    view->BeginGL();
    if (view->GetQView() != nullptr) view->GetQView()->SetDisplayMode(3);
    view->EndGL();
    into->NormaliseCopiedBodyMeshes();
    int style = 0;
    double size = 0;
    int divisions = 0;
    int subdivisions = 0;
    CvVec3 colour{};
    CvVec3 colour2{};
    into->GetGridSettings(&style, &size, &divisions, &subdivisions, &colour, &colour2);
    into->SetGridSettings(style, 200.0, 20, subdivisions, colour, colour2);
    view->BeginGL();
    view->FitToScene();
    view->EndGL();
    // 7.
    if (CChildFrame* frame = view->GetParentFrame()) frame->Activate();
    gAppState.mActiveView = view;
    view->Render();
  }
  return true;
}
