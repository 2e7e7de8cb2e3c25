// The scene document object: construction, destruction, modes, accessors,
// layer names and their snapshot, the tree queries, the view's side of the
// scene, the mesh selection helpers, and the operations of later work that
// refuse until they are built.
#include "scene/CvMDocObj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGridObj.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "anim/CvMAnim.h"
#include "core/CvMMorph.h"
#include "core/CvMClipboard.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObjInternal.h"
#include "scene/CvMSceneServices.h"

using CvMDocMesh::AsMesh;
using CvMDocMesh::Refuse;

namespace {

// Length of the longest prefix of `text` of at most `limit` bytes that
// ends on a character boundary.
size_t Utf8Prefix(const char* text, size_t limit) {
  size_t n = std::strlen(text);
  if (n <= limit) return n;
  // The loop below looks at text[n], the first byte that is not kept. If that byte continues a
  // character, the cut falls inside it, so n moves back to the character's lead byte, which is
  // then left out. With the bytes 61 C3 A9 and limit 2, text[2] is A9, n drops to 1, text[1] is
  // C3, and 1 is returned: only the first letter stays.
  n = limit;
  // Step back over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

CvMDocObj::CvMDocObj() {
  CvCoreStartup();
  mKind = kCvObjScene;
  mUndoState = kCvObjClean;
  // These three arrays have no initialiser in CvMDocData, so they must be filled before anything
  // reads them. Every layer starts shown and editable.
  std::memset(mLayerShown, 1, sizeof(mLayerShown));
  std::memset(mLayerEditable, 1, sizeof(mLayerEditable));
  std::memset(mLayerNames, 0, sizeof(mLayerNames));

  // The grid must be the first child added: GetGridObject expects it at index 0, and loops over
  // the model's own objects start at index 1 to pass it by.
  CvMGridObj* grid = new (std::nothrow) CvMGridObj();
  if (grid == nullptr) {
    // Returning here leaves the morph and animation pointers null from their initialisers, so the
    // destructor can still run on the half-made scene.
    CvOutOfMemory();
    return;
  }
  if (!AddChild(grid)) {
    // The grid did not become a child, so the group part will not delete it and it has to go here.
    delete grid;
    return;
  }
  grid->SetUndoState(kCvObjClean);
  // The grid lies on this document's layer 0, whatever layer another
  // document made current.
  grid->mLayer = 0;

  SetDisplayCacheFlags(false, false, false);
  mLayerCount = 1;
  // Set directly and not through SetCurrentLayer, which would also overwrite gCvCurrentLayer.
  // Making a new document therefore leaves the program's current layer alone.
  mCurrentLayer = 0;
  const char* name = CvLoadString(kCvStrLayerName);
  // All layers start with the same loaded name. A null from CvLoadString is replaced because
  // SetLayerName takes the string's length without testing the pointer.
  for (int i = 0; i < kCvLayerMax; ++i) SetLayerName(i, name != nullptr ? name : "");

  const int newMode = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mNewMode : 0;
  switch (newMode) {
    case 1:
      // The mode fields are written directly, since SetSymmetricMode would also move objects and
      // change the selection. The present and previous values agree, so a new symmetric document
      // does not look as if it had just been switched.
      mSymmetricMode = 1;
      mPrevSymmetric = 1;
      grid->SetSymmetric(true);
      mMangaMode = 0;
      break;
    case 2:
      mMangaMode = 1;
      break;
    case 3:
      mBodyMode = 1;
      mMangaMode = 0;
      break;
    default:
      break;
  }

  mMorphs = new (std::nothrow) CvMMorphList();
  mAnim = new (std::nothrow) CvMAnimData();
  mAnimUndo = new (std::nothrow) CvMAnimData();
  // One test covers the three allocations. Those that succeeded stay in their fields, and the
  // destructor frees them.
  if (mMorphs == nullptr || mAnim == nullptr || mAnimUndo == nullptr) CvOutOfMemory();
}

CvMDocObj::~CvMDocObj() {
  // The real children come back from a swapped-in manga mesh so that the
  // group part deletes them (and the merged mesh goes).
  if (mMangaSwapped != 0 || mMangaMesh != nullptr) DropMangaMesh();
  // Detached and dropped objects are no longer children, so the group part would not reach them.
  // The document owns them until a commit deletes them, and here it does so itself.
  for (CvMObject* object : mDetached) delete object;
  mDetached.mCount = 0;
  mDetachedIndex.mCount = 0;
  for (CvMObject* object : mDropped) delete object;
  mDropped.mCount = 0;
  // Called while the children and the remaining document data still exist, before the rest is torn
  // down.
  if (sForgetScene != nullptr) sForgetScene(this);
  delete[] mLayerSnapshot;
  mLayerSnapshot = nullptr;
  for (CvMTexMapping* mapping : mMappingSnapshot) delete mapping;
  mMappingSnapshot.mCount = 0;
  DropMorphSnapshot();
  delete mMorphs;
  mMorphs = nullptr;
  delete mAnim;
  delete mAnimUndo;
  delete mAnimBackup;
  mAnim = mAnimUndo = mAnimBackup = nullptr;
  mThumbnail.FreePixels();
  // The group part deletes every child, the grid included, and compacts
  // the element pools.
}

// ---------------------------------------------------------------------------
// Accessors

void CvMDocWork::SetCurrentLayer(int layer) {
  // The layer number is not checked here. It is kept in the document and then copied to the
  // program-wide value, so the two agree after each call.
  mCurrentLayer = layer;
  MakeLayerCurrent();
}

// gCvCurrentLayer is a single value shared by all documents, while mCurrentLayer belongs to this
// one. Calling this again restores the document's layer after another document has put its own
// there.
void CvMDocWork::MakeLayerCurrent() { gCvCurrentLayer = mCurrentLayer; }

void CvMDocWork::SetDisplayCacheFlags(bool polygon, bool surface, bool subdivision) {
  mDisplayCacheValid[0] = polygon ? 1 : 0;
  mDisplayCacheValid[1] = surface ? 1 : 0;
  mDisplayCacheValid[2] = subdivision ? 1 : 0;
}

void CvMDocWork::GetDisplayCacheFlags(bool* polygon, bool* surface, bool* subdivision) const {
  *polygon = mDisplayCacheValid[0] != 0;
  *surface = mDisplayCacheValid[1] != 0;
  *subdivision = mDisplayCacheValid[2] != 0;
}

void CvMDocWork::LoadMangaOutline() {
  const CvMClipboard& clip = CvMClipboard::Get();
  mMangaOutlineFlag = clip.mMangaOutlineFlag;
  // Files hold widths up to 1.08 (mode words 118 and 228).
  mMangaOutlineWidth = std::clamp(clip.mMangaOutlineWidth, 0.0, 1.08);
}

void CvMDocWork::StoreMangaOutline() {
  CvMClipboard& clip = CvMClipboard::Get();
  clip.mMangaOutlineFlag = mMangaOutlineFlag;
  clip.mMangaOutlineWidth = mMangaOutlineWidth;
}

// Any non-zero argument is stored, and answered, as 1.
int CvMDocWork::SetExportAnimFlag(int on) {
  mExportAnimFlag = on != 0 ? 1 : 0;
  return mExportAnimFlag;
}

// Only bit 0 is changed and the other bits survive. The answer is the whole field, unlike
// GetExportBodyShape, which gives bit 0 alone: from 6, switching on stores and returns 7, and
// switching off again gives 6.
int CvMDocWork::SetExportBodyShape(bool on) {
  if (on) {
    mExportBodyShape |= 1;
  } else {
    mExportBodyShape &= ~1;
  }
  return mExportBodyShape;
}

// ---------------------------------------------------------------------------
// Queries

bool CvMDocObj::HasSelectedObject() {
  for (CvMObject* child : mChildren) {
    if (child->IsSelected()) return true;
  }
  return false;
}

// Objects are added behind whatever `out` already holds, so the answer can be smaller than the
// array's count. When the array cannot grow, the objects added so far stay in it and are the ones
// counted.
int CvMDocObj::GetSelectedObjects(CvArray<CvMObject*>& out) {
  int n = 0;
  for (CvMObject* child : mChildren) {
    if (!child->IsSelected()) continue;
    if (!out.Add(child)) {
      CvOutOfMemory();
      return n;
    }
    ++n;
  }
  return n;
}

// The climb stops below the document or at an object without a parent. For an object outside this
// tree, such as a detached one, the answer is therefore the top of its own branch and not null.
CvMObject* CvMDocObj::GetTopLevelObject(CvMObject* object) {
  if (object == this) return this;
  CvMObject* at = object;
  while (at->GetParent() != nullptr && at->GetParent() != this) at = at->GetParent();
  return at;
}

void CvMDocObj::GetWorldTransform(CvMObject* object, CvMatrix* outWorld, CvMatrix* outInverse) {
  CvMatrix world;
  CvMatrix inverse;
  object->GetTransform(world);
  object->GetInverseTransform(inverse);
  // The walk ends before the document, so the results are relative to the document's frame and
  // leave its own transform out. For an object moved by 1 along x in a group moved by 10, the
  // world matrix moves by 11, and the inverse takes off the group's 10 before the object's 1.
  for (CvMGroupObj* p = object->GetParent(); p != nullptr && p != this; p = p->GetParent()) {
    CvMatrix m;
    CvMatrix mi;
    p->GetTransform(m);
    p->GetInverseTransform(mi);
    CvMatrixMultiply(&m, &world, &world);       // the object's first, then the parent's
    CvMatrixMultiply(&inverse, &mi, &inverse);  // the parent's inverse first
  }
  // The document is its own frame, so the transform read from it above is replaced by the
  // identity.
  if (object == this) {
    CvMatrixIdentity(&world);
    CvMatrixIdentity(&inverse);
  }
  if (outWorld != nullptr) *outWorld = world;
  if (outInverse != nullptr) *outInverse = inverse;
}

// Since the values are units per centimetre, a length changes from unit a to unit b by factor(b) /
// factor(a). From index 2 to index 4 that is 0.01 / 10, so 50 becomes 0.05. Indexes 1 and 3 take
// the default of 1.
double CvMDocObj::GetUnitFactor(int index) {
  switch (index) {
    case 2:
      return 10.0;
    case 4:
      return 0.01;
    case 5:
      return 0.3937007874;
    case 6:
      return 0.03280839895;
    case 7:
      return 0.33;
    case 8:
      return 0.033;
    default:
      return 1.0;
  }
}

// The cast is valid only because child 0 is the grid. Code that reorders or replaces the children
// has to keep it there.
CvMGridObj* CvMDocObj::GetGridObject() {
  CV_ASSERT(mChildren.mCount > 0 && mChildren[0]->GetKind() == kCvObjGrid);
  return static_cast<CvMGridObj*>(mChildren[0]);
}

void CvMDocObj::GetGridSettings(int* outStyle, double* outSize, int* outDivisions, int* outSubdivisions,
                                CvVec3* outColour, CvVec3* outPlaneColour) {
  int style = 0;
  double size = 0.0;
  int divisions = 1;
  int subdivisions = 1;
  CvVec3 colour{};
  CvVec3 plane{};
  // The grid fills a complete set of locals first, which is what lets callers pass null for any
  // value they do not need.
  GetGridObject()->GetSettings(&style, &size, &divisions, &subdivisions, &colour, &plane);
  if (outStyle != nullptr) *outStyle = style;
  if (outSize != nullptr) *outSize = size;
  if (outDivisions != nullptr) *outDivisions = divisions;
  if (outSubdivisions != nullptr) *outSubdivisions = subdivisions;
  if (outColour != nullptr) *outColour = colour;
  if (outPlaneColour != nullptr) *outPlaneColour = plane;
}

// ---------------------------------------------------------------------------
// Modes

void CvMDocObj::SetSymmetricMode(bool on) {
  const uint8_t mode = on ? 1 : 0;
  // Setting the mode it already has does nothing at all: the previous mode is not overwritten and
  // the selection is not cleared.
  if (mode == mSymmetricMode) return;
  mPrevSymmetric = mSymmetricMode;
  mSymmetricMode = mode;
  GetGridObject()->SetSymmetric(on);
  if (on) {
    if (HasObjects()) MoveObjectsBesideMirror(true);
  } else {
    // MaterializeMirror works on the selected objects, so everything is selected first to turn
    // every mirrored half into real geometry.
    SetAllObjectsSelected(true);
    MaterializeMirror(false);
    // A mirror half that could not be made real keeps the document
    // symmetric: switching off would drop the half the user sees.
    if (CvFailed()) {
      // mPrevSymmetric already holds 1 from the start of this call, so putting the mode back to 1
      // makes the two equal again and no mode change remains.
      mSymmetricMode = 1;
      GetGridObject()->SetSymmetric(true);
      SelectAllObjects(false);
      return;
    }
  }
  // Both directions select all objects along the way when there is something to work on, so a
  // completed switch ends with none selected.
  SetAllObjectsSelected(false);
}

void CvMDocObj::MoveObjectsBesideMirror(bool all) {
  CvBox box;
  // Marked empty so that the first union takes over the first child's box and does not stretch it
  // to include the origin.
  box.mEmpty = 1;
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!all && !child->IsSelected()) continue;
    CvBox childBox;
    child->GetWorldBounds(childBox);
    // Leaves before the selection or any transform has been touched.
    if (CvPending()) return;
    CvBoxUnion(&box, &childBox, &box);
  }
  // MoveSelectedObjects moves only what is selected, so moving everything means selecting
  // everything, with the transforms saved first for undo. The selection is left that way, and
  // SetSymmetricMode clears it afterwards.
  if (all) {
    SetAllObjectsSelected(true);
    SaveChildTransforms();
  }
  if (box.mEmpty != 0) return;
  double size = 0.0;
  int divisions = 1;
  GetGridSettings(nullptr, &size, &divisions, nullptr, nullptr, nullptr);
  if (divisions < 1) divisions = 1;
  // The move takes the right edge past x = 0, with a gap of a tenth of its former x plus half a
  // grid division. With a right edge at 2, size 100 and 10 divisions, x is -2.2 - 5 = -7.2 and the
  // edge ends at -5.2. A model already far enough on the negative side gives a positive x and
  // stays: an edge at -10 gives 11 - 5 = 6.
  const double x = -1.1 * box.mMax.x - 0.5 * size / divisions;
  if (x < 0.0 && !CvFailed()) MoveSelectedObjects({x, 0.0, 0.0});
}

void CvMDocObj::CompactPools() { CompactElementPools(); }

// ---------------------------------------------------------------------------
// Layer names and their snapshot

void CvMDocWork::SetLayerName(int layer, const char* name) {
  if (layer < 0 || layer >= kCvLayerMax) return;
  // One byte of the row is held back for the terminator, and a longer name is cut between
  // characters, never inside one.
  const size_t n = Utf8Prefix(name, kCvLayerNameSize - 1);
  std::memcpy(mLayerNames[layer], name, n);
  mLayerNames[layer][n] = '\0';
}

// The answer points into the document's own row, so its text changes with the next SetLayerName or
// SwapLayerSnapshot for that layer. It is never null.
const char* CvMDocWork::GetLayerName(int layer) const {
  if (layer < 0 || layer >= kCvLayerMax) return "";
  return mLayerNames[layer];
}

bool CvMDocWork::IsLayerShown(int layer) const { return layer >= 0 && layer < kCvLayerMax && mLayerShown[layer] != 0; }

// A hidden layer counts as not editable even when its editable flag is set.
bool CvMDocWork::IsLayerEditable(int layer) const {
  return layer >= 0 && layer < kCvLayerMax && mLayerShown[layer] != 0 && mLayerEditable[layer] != 0;
}

void CvMDocWork::SnapshotLayers() {
  // Only the first call since the last DropLayerSnapshot copies anything. Later calls in the same
  // command must not replace the state from before the command with a half-changed one.
  if (mLayerSnapshotTaken != 0) return;
  if (mLayerSnapshot == nullptr) {
    mLayerSnapshot = new (std::nothrow) char[kCvLayerMax][kCvLayerNameSize];
    if (mLayerSnapshot == nullptr) {
      CvOutOfMemory();
      return;
    }
  }
  // The snapshot covers names, layer count and current layer; the shown and editable flags are not
  // part of it.
  std::memcpy(mLayerSnapshot, mLayerNames, sizeof(mLayerNames));
  mSavedLayerCount = mLayerCount;
  mSavedCurrentLayer = mCurrentLayer;
  mLayerSnapshotTaken = 1;
}

// The buffer is kept for the next snapshot and freed only by the destructor.
void CvMDocWork::DropLayerSnapshot() { mLayerSnapshotTaken = 0; }

// The two sides are exchanged and the snapshot stays marked as taken. One call therefore undoes
// the change and the next call redoes it.
void CvMDocWork::SwapLayerSnapshot() {
  if (mLayerSnapshotTaken == 0 || mLayerSnapshot == nullptr) return;
  char row[kCvLayerNameSize];
  for (int i = 0; i < kCvLayerMax; ++i) {
    std::memcpy(row, mLayerNames[i], sizeof(row));
    std::memcpy(mLayerNames[i], mLayerSnapshot[i], sizeof(row));
    std::memcpy(mLayerSnapshot[i], row, sizeof(row));
  }
  std::swap(mLayerCount, mSavedLayerCount);
  const int current = mCurrentLayer;
  // Not a plain swap like the count above, because SetCurrentLayer also has to bring
  // gCvCurrentLayer along.
  SetCurrentLayer(mSavedCurrentLayer);
  mSavedCurrentLayer = current;
}

// ---------------------------------------------------------------------------
// Partner links, parts, information counts, line widths and selections

void CvMDocObj::ClearPartnersRec(CvMObject* object, bool both) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshesInto(object, meshes);
  if (CvPending()) return;
  // With both, partners anywhere in the scene lose their links too (the
  // object may already have left the tree), so every mesh begins its edit
  // and each change is backed up for undo.
  if (both) {
    BeginEditRec(this);
    if (!CvPending()) BeginEditRec(object);
    if (CvPending()) return;
  }
  for (CvMObject* m : meshes) {
    CvMMeshObj* mesh = AsMesh(m);
    if (mesh == nullptr) continue;
    for (CvMVertex* v : *mesh->mVertices) {
      CvMVertex* partner = v->mPartner;
      if (partner == nullptr) continue;
      // A vertex can be its own partner; its link is then saved and cleared once, by the steps
      // below. When a true partner is also in the list, its link is already null by the time the
      // loop reaches it and it is skipped.
      if (both && partner != v) {
        // The copy has to be taken before the link is cleared, or undo would bring back the null.
        // If it fails the walk stops, and the links cleared so far have their copies.
        partner->SaveUndoCopy();
        if (CvPending()) return;
        partner->mPartner = nullptr;
      }
      if (both) {
        v->SaveUndoCopy();
        if (CvPending()) return;
      }
      v->mPartner = nullptr;
    }
  }
}

void CvMDocWork::SplitIntoParts(CvMMeshObj* mesh, CvArray<CvMObject*>& outParts) {
  CvArray<CvMMeshObj*> parts(4);
  mesh->SplitIntoParts(&parts);
  if (CvPending()) return;
  for (CvMMeshObj* part : parts) {
    if (!outParts.Add(part)) {
      // The parts already handed over are the caller's; the rest go.
      for (CvMMeshObj* p : parts) {
        bool handed = false;
        // `parts` holds plain pointers, so each part that did not reach outParts has to be deleted
        // by hand, while one that did must not be.
        for (CvMObject* o : outParts) handed = handed || o == p;
        if (!handed) delete p;
      }
      CvOutOfMemory();
      return;
    }
  }
}

void CvMDocWork::CountMeshForInfo(CvMMeshObj* mesh, CvMSelectionInfo& record, bool selectedOnly) {
  int counts[6];
  mesh->CountForInfo(counts, selectedOnly);
  record.mSymmetry = counts[0];
  record.mVertices = counts[1];
  record.mLines = counts[2];
  record.mTriangles = counts[4];
  // counts[3] counts a quad as two triangles and also includes the single triangles in counts[4].
  // With 14 and 4 there are (14 - 4) / 2 = 5 quads and, with the 4 triangles, 9 polygons.
  record.mQuads = (counts[3] - counts[4]) / 2;
  record.mPolygons = record.mTriangles + record.mQuads;
  record.mGroups = counts[5];
}

void CvMDocWork::SetMeshLineWidth(CvMMeshObj* mesh, int width, bool wholeMesh) {
  // The edit must begin before any line changes so that undo can restore the mesh; if it cannot
  // begin, the widths stay as they are. The two methods that follow keep the same order.
  mesh->BeginEdit();
  if (CvFailed()) return;
  if (wholeMesh) {
    mesh->SetAllLinesWidth(width);
  } else {
    mesh->SetSelectedLinesWidth(width);
  }
}

void CvMDocWork::ScaleMeshLineWidths(CvMMeshObj* mesh, double factor, bool wholeMesh) {
  mesh->BeginEdit();
  if (CvFailed()) return;
  mesh->ScaleLineWidths(factor, wholeMesh);
}

void CvMDocWork::ZeroMeshHiddenLineWidths(CvMMeshObj* mesh) {
  mesh->BeginEdit();
  if (CvFailed()) return;
  mesh->ZeroHiddenLineWidths();
}

// `a` is the angle for type 3, and `a` and `b` are the ends of the width range for type 6. The
// other types ignore both.
void CvMDocWork::SelectMeshLines(CvMMeshObj* mesh, int type, double a, double b) {
  switch (type) {
    case 0:
      mesh->SelectDuplicateLines();
      break;
    case 1:
      mesh->SelectLooseLines();
      break;
    case 2:
      mesh->SelectSharpElements();
      break;
    case 3:
      mesh->SelectSharpByAngle(a);
      break;
    case 4:
      mesh->SelectBoundaryLines();
      break;
    case 5:
      mesh->SelectPartialSharpness();
      break;
    case 6:
      mesh->SelectLinesByWidthRange(a, b);
      break;
    default:
      Refuse();
      break;
  }
}

int CvMDocWork::CountTexturedMaterials(CvMMeshObj* mesh) {
  int count = 0;
  mesh->CountTexturedMaterials(&count);
  return count;
}

void CvMDocWork::MoveMirrorVertex(CvMMeshObj* mesh, CvMVertex* vertex, const CvVec3& position) {
  mesh->MoveMirrorVertex(vertex, position);
}

// ---------------------------------------------------------------------------
// The view's side of the scene

void CvMDocObjView::Render(CvObjectView* view, const CvDrawContext& context) { mDoc->Render(view, context); }

void CvMDocObjView::GetBoundingBox(CvBox& out) { mDoc->GetBoundingBox(out); }

CvObjectView* CvMDocObjView::GetProjectionView() { return mDoc->GetProjectionView(); }

void CvMDocObjView::SetProjectionView(CvObjectView* view) { mDoc->SetProjectionView(view); }

int CvMDocObjView::IsBodyMode() { return mDoc->IsBodyMode(); }

void CvMDocObjView::RefreshDisplayCaches(bool smooth, bool smoothWithoutSurface, bool surface) {
  mDoc->RefreshDisplayCaches(smooth, smoothWithoutSurface, surface);
}

void CvMDocObjView::GetGridSettings(CvViewGridSettings& out) {
  mDoc->GetGridSettings(&out.mType, &out.mSize, &out.mDivisions, &out.mSubdivisions, &out.mGridColour,
                        &out.mPlaneColour);
}

bool CvMDocObjView::GetGridBox(CvBox& out) {
  // A document whose grid could not be made has no children, and GetGridObject would fail on it.
  // `out` is then left unwritten.
  if (mDoc->mChildren.mCount == 0) return false;
  mDoc->GetGridObject()->GetWorldBounds(out);
  return true;
}

void CvMDocObjView::EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view) {
  mDoc->EmitSegments(list, matrix, view);
}

bool CvMDocObjView::HasMangaMergedMesh() { return mDoc->mMangaMesh != nullptr; }

bool CvMDocObjView::HasSelectedObject() { return mDoc->HasSelectedObject(); }

void CvMDocObjView::GetSelectedObjectsCentre(CvVec3& out) { mDoc->GetSelectedObjectsCentre(out); }

void CvMDocObjView::GetSelectedVerticesCentre(CvVec3& out) { mDoc->GetSelectedVerticesCentre(out); }

void CvMDocObjView::GetSelectionFrame(int& outKind, CvVec3& outNormal) { mDoc->GetSelectionFrame(outKind, outNormal); }

void CvMDocObjView::GetGridHalfSize(CvVec3& out) { mDoc->GetGridHalfSize(out); }

int CvMDocObjView::ProjectToScreen(const CvMatrix& worldToScreen, bool force) {
  mDoc->ProjectToScreen(worldToScreen, force);
  // The document's method reports failure only through the error state, which is turned here into
  // 1 for success and 0 for failure.
  return CvPending() ? 0 : 1;
}

void CvMDocObjView::SetPickCurrent(bool on) { mDoc->mPickCurrent = on; }
void CvMDocObjView::SetPickMagnification(double magnification) { mDoc->mPickSettings.mMagnification = magnification; }

int CvMDocObjView::HitTestPoint(const CvVec3& windowPoint, const CvVec3& first, const CvVec3& second, double* t,
                                bool wireframe) {
  // Window coordinates lose their fraction and their z before they are packed into one integer, so
  // 12.7 becomes 12.
  const int32_t packed = CvMakeWindowPoint(static_cast<int>(windowPoint.x), static_cast<int>(windowPoint.y));
  return mDoc->HitTestPoint(packed, first, second, t, wireframe) != nullptr ? 1 : 0;
}

int CvMDocObjView::HitTestRect(const CvVec3& minCorner, const CvVec3& maxCorner, const CvVec3& first,
                               const CvVec3& second, double* t, int flags) {
  return mDoc->HitTestRect(minCorner, maxCorner, first, second, t, flags) != nullptr ? 1 : 0;
}

void CvMDocObjView::GetObjectWorldBounds(CvMObject* object, CvBox& out) { mDoc->GetObjectWorldBox(object, out); }

void CvMDocObjView::GetWorldTransform(CvMObject* object, CvMatrix& world, CvMatrix& inverse) {
  mDoc->GetWorldTransform(object, &world, &inverse);
}

int CvMDocObjView::GetChildCount() { return mDoc->GetChildCount(); }

CvMObject* CvMDocObjView::GetChild(int index) {
  return index >= 0 && index < mDoc->mChildren.mCount ? mDoc->mChildren[index] : nullptr;
}

bool CvMDocObjView::IsLayerEditable(CvMObject* object) { return mDoc->IsLayerEditable(object->GetLayer()); }

namespace {

int32_t PackedPoint(const CvVec3& windowPoint) {
  return CvMakeWindowPoint(static_cast<int>(windowPoint.x), static_cast<int>(windowPoint.y));
}

}  // namespace

CvMObject* CvMDocObjView::HitTestBoundsHandles(const CvVec3& windowPoint, const CvVec3& first, const CvVec3& second,
                                               double* t, void* handle) {
  // `handle` must point to at least seven ints, the `sides` array of the document's method.
  return mDoc->HitTestBoundsHandles(PackedPoint(windowPoint), first, second, t, static_cast<int*>(handle));
}

CvMObject* CvMDocObjView::PickInObject(const CvVec3& windowPoint, const CvVec3& first, const CvVec3& second,
                                       double* t, CvMVertex** vertex, CvMLine** line, CvMFace** face) {
  return mDoc->PickInObject(PackedPoint(windowPoint), first, second, t, vertex, line, face);
}

int CvMDocObjView::CollectInRegion(const CvRegion& region, void* resultList, int* count) {
  // `resultList` has to be exactly this array type, as the cast cannot check it. With a list the
  // new records belong to the caller; with null they go into `own`, serve only for counting and
  // are deleted below.
  auto* list = static_cast<CvArray<CvMRegionHits*>*>(resultList);
  CvArray<CvMRegionHits*> own(4);
  CvArray<CvMRegionHits*>& into = list != nullptr ? *list : own;
  // The caller's list may already hold records, so only the growth counts as found.
  const int before = into.mCount;
  mDoc->CollectInRegion(&region, nullptr, &into);
  const int found = into.mCount - before;
  if (list == nullptr) {
    for (CvMRegionHits* record : own) delete record;
    own.mCount = 0;
  }
  if (count != nullptr) *count = found;
  return found > 0 ? 1 : 0;
}

bool CvMDocObjView::IsPickedElementSelected(CvMObject* object, CvMVertex* vertex, CvMLine* line, CvMFace* face) {
  CvMMeshObj* mesh = AsMesh(object);
  return mesh != nullptr && mesh->IsPickedElementSelected(vertex, line, face);
}

CvMObject* CvMDocObjView::FindMeshOfElement(CvMFace* face, CvMLine* line, CvMVertex* vertex) {
  return mDoc->FindMeshOfElement(face, line, vertex);
}

int CvMDocObjView::IndexOfMesh(CvMObject* mesh) { return mDoc->IndexOfMesh(mesh); }

bool CvMDocObjView::GetMangaMaterial(CvMObject* object, CvMFace* face, int* colour) {
  CvMMeshObj* mesh = AsMesh(object);
  return mesh != nullptr && face != nullptr && mDoc->GetMangaMaterial(mesh, face, colour);
}

// The index is the face's place in the mesh's list, found by walking it, so it holds only until
// faces are added or removed. -1 stands for a missing face, a null one or an object that is not a
// mesh.
int CvMDocObjView::FaceIndex(CvMObject* object, CvMFace* face) {
  CvMMeshObj* mesh = AsMesh(object);
  if (mesh == nullptr || face == nullptr) return -1;
  int i = 0;
  for (CvMFace* f : *mesh->mFaces) {
    if (f == face) return i;
    ++i;
  }
  return -1;
}

int CvMDocObjView::ObjectHitTestRect(CvMObject* object, const CvVec3& cornerA, const CvVec3& cornerB,
                                     const CvVec3& first, const CvVec3& second, double* t, int flags) {
  // The corners may come from a drag in any direction: (30, 10) and (10, 40) become (10, 10) and
  // (30, 40).
  const CvVec3 lo{std::min(cornerA.x, cornerB.x), std::min(cornerA.y, cornerB.y), 0.0};
  const CvVec3 hi{std::max(cornerA.x, cornerB.x), std::max(cornerA.y, cornerB.y), 0.0};
  // The ray into the document's frame, where its children live.
  CvMatrix inverse;
  mDoc->GetInverseTransform(inverse);
  CvVec3 q0;
  CvVec3 q1;
  CvMatrixTransformPoint(&inverse, &first, &q0);
  CvMatrixTransformPoint(&inverse, &second, &q1);
  // Only the document's inverse has been applied to the ray, so `object` should be a direct child;
  // the transforms of groups in between are not taken into account.
  return object->HitTestRect(lo, hi, q0, q1, t, flags) != nullptr ? 1 : 0;
}

bool CvMDocObjView::IsBoneObject(CvMObject* object) { return object != nullptr && object->IsBoneObj(); }

// ---------------------------------------------------------------------------
// Mesh lookups

CvMMeshObj* CvMDocObj::FindMeshOfElement(CvMFace* face, CvMLine* line, CvMVertex* vertex) {
  // Any mix of the three may be given, and the first mesh holding any one of them is the answer.
  // Elements are compared by address and never read through.
  if (face == nullptr && line == nullptr && vertex == nullptr) return nullptr;
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return nullptr;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    if (face != nullptr) {
      for (CvMFace* f : *mesh->mFaces) {
        if (f == face) return mesh;
      }
    }
    if (line != nullptr) {
      for (CvMLine* l : *mesh->mLines) {
        if (l == line) return mesh;
      }
    }
    if (vertex != nullptr) {
      for (CvMVertex* v : *mesh->mVertices) {
        if (v == vertex) return mesh;
      }
    }
  }
  return nullptr;
}

// The index counts meshes at every depth in collection order, so it is not a child index. -1 also
// covers a failed collection.
int CvMDocObj::IndexOfMesh(CvMObject* mesh) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return -1;
  for (int i = 0; i < meshes.mCount; ++i) {
    if (meshes[i] == mesh) return i;
  }
  return -1;
}
