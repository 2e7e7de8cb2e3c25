// The document's morph operations: libraries made from the selection over
// one or more meshes, targets stored from the region's shape, rates that
// reshape every mesh of a library (bound bones saved and bound again around
// it), renaming, deleting and selecting; the library order kept in every
// base, the listings, target reordering, the morph clipboard and the morph
// section of the scene record.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "anim/CvMMorphSteps.h"
#include "anim/CvMPose.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMClipboard.h"
#include "core/CvMMorph.h"
#include "core/CvMRecords.h"
#include "core/CvQFile.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

// The undo copy of the morph data: the targets and, per mesh, its list of
// bases. Swapping exchanges the lists whole.
struct CvMMorphSnapshot {
  CvMMorphList* mTargets = nullptr;
  // mBases[i] is the copy for mMeshes[i], so both arrays must keep the same length and order. The
  // lists and the targets are owned by the snapshot; the meshes are only pointed to.
  CvArray<CvMMeshObj*> mMeshes{8};
  CvArray<CvMMorphBaseList*> mBases{8};
  ~CvMMorphSnapshot();
};

// A bone object's state kept across a reshaping.
struct CvMorphBoneState {
  // Only pointed to, not owned; the pose beside it is the state's own.
  CvMBoneObj* mBones = nullptr;
  CvMPose mPose;
};

namespace {

using CvMDocMesh::AsMesh;

constexpr const char* kSceneMorphSource = "CvMDocObjMorph";
// A rate no larger than this in size counts as zero when the steps are built.
constexpr double kRateEpsilon = 1e-8;
// The code of "a library or target of that name exists" and "no mesh holds
// the library" shares its number with running out of memory.
constexpr int kCodeExists = 1;

// Compares at most kCvMorphNameSize characters, so names that differ only beyond that length count
// as equal.
bool Same(const char* a, const char* b) { return std::strncmp(a, b, kCvMorphNameSize) == 0; }

// The cast is unchecked: pass only arrays filled by the mesh collectors.
CvMMeshObj* MeshAt(CvArray<CvMObject*>& meshes, int i) { return static_cast<CvMMeshObj*>(meshes[i]); }

// Library names once each, in the order met.
void Unique(const std::vector<std::string>& in, std::vector<std::string>& out) {
  for (const std::string& n : in) {
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Undo copy

namespace {

// The entry storage of the last dropped snapshot's bases, kept for the
// next snapshot: a slider move takes one each time, and a library of 100K
// vertices would otherwise take and clear 7 MB of fresh pages per move.
// The document's own thread only; a few blocks at most.
class SpareEntryStorage {
 public:
  using Entries = CvArray<CvMMorphEntry>;

  // Keeps `from`'s storage (leaving it empty) while there is room.
  void Keep(Entries& from) {
    if (from.mItems == nullptr || mKept.size() >= kMostKept) return;
    const size_t bytes = sizeof(CvMMorphEntry) * static_cast<size_t>(from.mCapacity);
    if (mBytes + bytes > kMostBytes) return;
    auto kept = std::make_unique<Entries>();
    SwapStorage(*kept, from);
    mBytes += bytes;
    mKept.push_back(std::move(kept));
  }

  // Gives `to` (empty, never grown) the smallest kept storage that holds n.
  void Give(Entries& to, int n) {
    // Storage is handed only to an array that has none yet; swapping into one in use would put its
    // entries among the spares.
    if (to.mItems != nullptr || n <= 0) return;
    size_t best = mKept.size();
    for (size_t i = 0; i < mKept.size(); ++i) {
      // Best fit: with kept capacities of 100, 500 and 300 and n = 200, the 300 is taken and the
      // 500 stays for a larger base. An index equal to the size of mKept means none found, and the
      // array then grows in its usual way.
      if (mKept[i]->mCapacity >= n && (best == mKept.size() || mKept[i]->mCapacity < mKept[best]->mCapacity)) {
        best = i;
      }
    }
    if (best == mKept.size()) return;
    SwapStorage(to, *mKept[best]);
    // The swap brings over the old count too; without this reset the previous owner's entries
    // would seem to be present.
    to.mCount = 0;
    mBytes -= sizeof(CvMMorphEntry) * static_cast<size_t>(mKept[best]->mCapacity);
    mKept.erase(mKept.begin() + static_cast<std::ptrdiff_t>(best));
  }

 private:
  static constexpr size_t kMostKept = 16;
  static constexpr size_t kMostBytes = size_t{256} << 20;

  static void SwapStorage(Entries& a, Entries& b) {
    std::swap(a.mItems, b.mItems);
    std::swap(a.mCapacity, b.mCapacity);
    std::swap(a.mCount, b.mCount);
  }

  std::vector<std::unique_ptr<Entries>> mKept;
  size_t mBytes = 0;
};

SpareEntryStorage& SpareEntries() {
  // Left to the end of the process on purpose: no order of destruction at exit.
  static auto* spare = new SpareEntryStorage();
  return *spare;
}

// A copy of a mesh's base list in the same order, with the same kept count.
CvMMorphBaseList* CopyBaseList(const CvMMorphBaseList& from) {
  std::unique_ptr<CvMMorphBaseList> list(new (std::nothrow) CvMMorphBaseList());
  if (list == nullptr) return nullptr;
  std::vector<CvMMorphBase*> bases;
  for (CvMMorphBase* b : from) bases.push_back(b);
  // PushFront reverses what it is given, so the walk runs backwards: for A, B, C it pushes C, B, A
  // and the copy again reads A, B, C.
  for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
    auto* copy = new (std::nothrow) CvMMorphBase();
    if (copy == nullptr) return nullptr;
    SpareEntries().Give(copy->mEntries, (*it)->mEntries.mCount);
    (*it)->CopyTo(copy);
    copy->SetOrder((*it)->GetOrder());
    list->PushFront(copy);
  }
  list->mCount = from.mCount;
  list->mSpare = from.mSpare;
  return list.release();
}

}  // namespace

CvMMorphSnapshot::~CvMMorphSnapshot() {
  delete mTargets;
  for (CvMMorphBaseList* list : mBases) {
    if (list == nullptr) continue;
    // The entry storage is taken out before the list goes, or it would be freed along with its
    // bases.
    for (CvMMorphBase* b : *list) SpareEntries().Keep(b->mEntries);
    delete list;
  }
}

// Takes the copy once: while a snapshot exists further calls do nothing, so operations can call
// each other and the state before the first of them is kept. The live targets and bases stay where
// they are and only copies go into the snapshot, so pointers found before the call stay valid. A
// failure leaves mMorphSnapshot null, with no half-filled copy behind.
void CvMDocObj::SnapshotMorphs() {
  if (mMorphSnapshot != nullptr || mMorphs == nullptr) return;
  std::unique_ptr<CvMMorphSnapshot> snap(new (std::nothrow) CvMMorphSnapshot());
  if (snap != nullptr) snap->mTargets = new (std::nothrow) CvMMorphList();
  if (snap == nullptr || snap->mTargets == nullptr) {
    CvOutOfMemory();
    return;
  }
  for (CvMMorph* m : *mMorphs) {
    auto* copy = new (std::nothrow) CvMMorph();
    if (copy == nullptr) {
      CvOutOfMemory();
      return;
    }
    snap->mTargets->Append(copy);
    m->CopyTo(copy);
    if (CvPending()) return;
  }
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    if (mesh->mMorphBases == nullptr) continue;
    CvMMorphBaseList* copy = CopyBaseList(*mesh->mMorphBases);
    if (copy == nullptr || !snap->mMeshes.Add(mesh)) {
      delete copy;
      CvOutOfMemory();
      return;
    }
    if (!snap->mBases.Add(copy)) {
      delete copy;
      // Takes the mesh out again, so that the two arrays stay paired even on this failure path.
      --snap->mMeshes.mCount;
      CvOutOfMemory();
      return;
    }
  }
  mMorphSnapshot = snap.release();
}

void CvMDocObj::DropMorphSnapshot() {
  delete mMorphSnapshot;
  mMorphSnapshot = nullptr;
}

// Exchanges the live data with the copy, so a second call brings back what the first one replaced.
// Pointers to targets or bases held across a swap then point into the snapshot, not the document.
void CvMDocObj::SwapMorphSnapshot() {
  if (mMorphSnapshot == nullptr) return;
  std::swap(mMorphs, mMorphSnapshot->mTargets);
  for (int i = 0; i < mMorphSnapshot->mMeshes.mCount; ++i) {
    std::swap(mMorphSnapshot->mMeshes[i]->mMorphBases, mMorphSnapshot->mBases[i]);
  }
}

// ---------------------------------------------------------------------------
// Targets

void CvMDocObj::AppendMorph(CvMMorph* target) {
  SnapshotMorphs();
  if (CvPending()) return;
  mMorphs->Append(target);
}

CvMMorph* CvMDocObj::FindMorph(const char* library, const char* target) const {
  if (mMorphs == nullptr) return nullptr;
  for (CvMMorph* m : *mMorphs) {
    if (Same(m->GetLibraryName(), library) && Same(m->GetTargetName(), target)) return m;
  }
  return nullptr;
}

// The target found before the snapshot is still the live one afterwards, since the snapshot holds
// copies; that is why it can be unlinked and deleted here. An unknown name does nothing and takes
// no snapshot.
void CvMDocObj::DeleteMorph(const char* library, const char* target) {
  CvMMorph* m = FindMorph(library, target);
  if (m == nullptr) return;
  SnapshotMorphs();
  if (CvPending()) return;
  mMorphs->Unlink(m);
  delete m;
}

// A new name already used in the library is refused, which includes renaming a target to its own
// name. The same target name in another library does not matter.
void CvMDocObj::RenameMorph(const char* library, const char* oldName, const char* newName) {
  if (FindMorph(library, newName) != nullptr) {
    CvSetError(kCvErrNameExists);
    return;
  }
  SnapshotMorphs();
  if (CvPending()) return;
  if (CvMMorph* m = FindMorph(library, oldName)) m->SetTargetName(newName);
}

// ---------------------------------------------------------------------------
// Meshes of a library

void CvMDocObj::CollectModeMeshes(int mode, CvArray<CvMObject*>& out) {
  if (mode == 1) {
    CollectSelectedMeshes(out);
    if (out.mCount == 0 && !CvPending()) CollectMeshesWithSelection(0, out);
    return;
  }
  CvArray<CvMObject*> all(32);
  CollectMeshes(this, all);
  if (CvPending()) return;
  for (CvMObject* m : all) {
    if (mode == 0 && !IsLayerShown(GetTopLevelObject(m)->GetLayer())) continue;
    if (!CvMDocMesh::AddOrFail(out, m)) return;
  }
}

// The entry total sums the bases of the collected meshes only: two meshes with 10 and 15 entries
// give 25. A mode that leaves out some of the library's meshes therefore gives a smaller total
// than the whole library has.
void CvMDocObj::CollectLibraryMeshes(const char* library, int mode, CvArray<CvMObject*>& out, int* outEntryTotal) {
  if (outEntryTotal != nullptr) *outEntryTotal = 0;
  CvArray<CvMObject*> meshes(32);
  CollectModeMeshes(mode, meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    CvMMorphBase* base = static_cast<CvMMeshObj*>(object)->FindMorphBase(library);
    if (base == nullptr) continue;
    if (!CvMDocMesh::AddOrFail(out, object)) return;
    if (outEntryTotal != nullptr) *outEntryTotal += base->GetEntryCount();
  }
}

// Finds bones by way of the top-level group of each library mesh; meshes outside a group, or in a
// group without bones, add nothing.
void CvMDocObj::CollectLibraryBoneObjects(const char* library, int mode, CvArray<CvMBoneObj*>& out) {
  CvArray<CvMObject*> meshes(16);
  CollectLibraryMeshes(library, mode, meshes, nullptr);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    CvMObject* top = GetTopLevelObject(m);
    if (top == nullptr || top->GetKind() != kCvObjGroup) continue;
    auto* group = static_cast<CvMGroupObj*>(top);
    if (!group->ContainsBones(true)) continue;
    CvMBoneObj* bones = ::FindBoneObject(group);
    if (bones == nullptr) {
      CvAnimReportInternal(kSceneMorphSource, 324);
      return;
    }
    // Several meshes of one group lead to the same bone object. It must be listed once, or its
    // state would be saved and bound again twice.
    bool known = false;
    for (CvMBoneObj* b : out) known = known || b == bones;
    if (!known && !out.Add(bones)) {
      CvOutOfMemory();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Bone objects around a reshaping

void CvMDocObj::SaveBoneStates(std::vector<std::unique_ptr<CvMorphBoneState>>& out, CvArray<CvMBoneObj*>& bones) {
  out.clear();
  out.reserve(static_cast<size_t>(bones.mCount));
  for (CvMBoneObj* b : bones) {
    out.push_back(std::make_unique<CvMorphBoneState>());
    CvMorphBoneState& state = *out.back();
    state.mBones = b;
    b->BackupBodyShapeFix();
    b->CapturePose(&state.mPose);
    if (CvPending()) return;
    state.mPose.GetFixes().SetFlag(true);
    b->RestoreStoredPose();
    if (CvPending()) return;
  }
}

// Second half of the pair: prepares the skin from the reshaped meshes, then applies the captured
// pose and brings the body shape fix back. States and bones are matched by index, so both must
// come from the same SaveBoneStates call with the bone array unchanged in between.
void CvMDocObj::RebindBoneObjects(std::vector<std::unique_ptr<CvMorphBoneState>>& states, CvArray<CvMBoneObj*>& bones) {
  if (static_cast<int>(states.size()) != bones.mCount) {
    CvAnimReportInternal("CvMDocObjBone", 1581);
    return;
  }
  for (int i = 0; i < bones.mCount; ++i) {
    CvMBoneObj* b = bones[i];
    b->PrepareSkin(false);
    if (CvPending()) return;
    b->CancelBodyShapeFix();
    b->ApplyPose(states[static_cast<size_t>(i)]->mPose);
    if (CvPending()) return;
    b->RestoreBodyShapeBackup();
  }
}

void CvMDocObj::PrepareBoneObjects(CvArray<CvMBoneObj*>& bones) {
  for (CvMBoneObj* b : bones) {
    b->PrepareSkin(false);
    if (CvPending()) return;
  }
}

bool CvMDocObj::AllBonesRest(CvArray<CvMBoneObj*>& bones) {
  for (CvMBoneObj* b : bones) {
    if (!b->AllBonesRest()) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Libraries

int CvMDocObj::CreateMorphLibrary(const char* library, bool keepMaterial) {
  CvArray<CvMObject*> all(32);
  CollectMeshes(this, all);
  if (CvPending()) return 0;
  // The name is looked for in all meshes, not only the selected ones, because a library is known
  // by its name across the document.
  for (CvMObject* m : all) {
    if (static_cast<CvMMeshObj*>(m)->FindMorphBase(library) != nullptr) {
      CvSetError(kCodeExists);
      return 0;
    }
  }
  CvArray<CvMObject*> meshes(16);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return 0;
  if (meshes.mCount == 0) {
    CvSetError(kCvErrMorphLibraryNotMade);
    return 0;
  }
  for (CvMObject* m : meshes) {
    if (m->IsBoneObj()) {
      CvSetError(kCvErrMorphLibraryNotMade2);
      return 0;
    }
  }
  SnapshotMorphs();
  if (CvPending()) return 0;
  // One counter runs through all the meshes, and its final value is set as the entry total of each
  // base, so the parts agree on the size of the whole library.
  int counter = 0;
  int answer = 0;
  CvMShader* first = nullptr;
  bool haveFirst = false;
  for (int i = 0; i < meshes.mCount && !CvPending(); ++i) {
    int request = keepMaterial ? 1 : 0;
    CvMShader* material = nullptr;
    MeshAt(meshes, i)->BuildMorphBase(library, &counter, &request, &material);
    if (CvPending()) break;
    if (request < -1) answer = 1;
    if (keepMaterial) {
      // The first mesh sets the material the others are compared with. The flag is needed because
      // having no material is a valid first answer; Equals is reached only when both pointers are
      // set.
      if (!haveFirst) {
        first = material;
        haveFirst = true;
      } else if ((first == nullptr) != (material == nullptr) ||
                 (first != nullptr && !first->Equals(*material, false))) {
        answer = 1;
      }
    }
  }
  if (!CvPending()) {
    for (int i = 0; i < meshes.mCount; ++i) {
      CvMMorphBase* base = MeshAt(meshes, i)->FindMorphBase(library);
      if (base == nullptr) {
        CvAnimReportInternal(kSceneMorphSource, 96);
        break;
      }
      base->SetEntryTotal(counter);
    }
  }
  // All or nothing: if one mesh fails, the bases already made in the others are deleted again.
  if (CvPending()) {
    for (int i = 0; i < meshes.mCount; ++i) MeshAt(meshes, i)->DeleteMorphBase(library);
    return 0;
  }
  // The new library goes to the end of the order.
  SetLibraryOrder(library, GetMaxLibraryOrder() + 1);
  SetAllObjectsSelected(false);
  return answer;
}

// Answers 0 for a complete library, 1 when no mesh holds it, 2 when an entry number occurs twice,
// 3 when a number is missing or out of range, and 4 when bones are not at rest. The 0 returned on
// an error means nothing without the error state.
int CvMDocObj::CheckMorphLibrary(const char* library, int mode) {
  if (mode == 0) mode = 2;
  CvArray<CvMObject*> meshes(16);
  int total = 0;
  CollectLibraryMeshes(library, mode, meshes, &total);
  if (CvPending()) return 0;
  if (meshes.mCount == 0) return 1;
  CvArray<CvMBoneObj*> bones(4);
  CollectLibraryBoneObjects(library, 0, bones);
  if (CvPending()) return 0;
  if (!AllBonesRest(bones)) return 4;
  // One tally per entry number. With a total of 4 and the numbers 0, 1, 1, 3 the tallies are 1, 2,
  // 0, 1: both a double and a gap, and the double is reported.
  std::vector<int> seen(static_cast<size_t>(total), 0);
  bool twice = false;
  bool outside = false;
  for (CvMObject* m : meshes) {
    const CvMMorphBase* base = static_cast<CvMMeshObj*>(m)->FindMorphBase(library);
    for (const CvMMorphEntry& e : base->mEntries) {
      // Entries of deleted vertices count towards the total but not in the tally, so their numbers
      // show up as missing and lead to answer 3.
      if (e.mVertex == nullptr || e.mVertex->IsDeleted()) continue;
      if (e.mVertexIndex < 0 || e.mVertexIndex >= total) {
        outside = true;
        continue;
      }
      if (++seen[static_cast<size_t>(e.mVertexIndex)] > 1) twice = true;
    }
  }
  if (twice) return 2;
  if (outside) return 3;
  for (int n : seen) {
    if (n == 0) return 3;
  }
  return 0;
}

// Stores the present shape of all the library's meshes as one new target. Mode 2 is used so that
// meshes on hidden layers are included; without them the target would hold too few displacements
// for the library.
int CvMDocObj::CreateMorphFromShape(const char* library, const char* target, int hasTextureShift, double du,
                                    double dv) {
  CvArray<CvMObject*> meshes(16);
  int total = 0;
  CollectLibraryMeshes(library, 2, meshes, &total);
  if (CvPending()) return 0;
  if (meshes.mCount == 0 || FindMorph(library, target) != nullptr) {
    CvSetError(kCodeExists);
    return 0;
  }
  CvArray<CvMBoneObj*> bones(4);
  CollectLibraryBoneObjects(library, 2, bones);
  if (CvPending()) return 0;
  // The bone objects get their skin prepared before any mesh shape is read.
  PrepareBoneObjects(bones);
  if (CvPending()) return 0;
  auto* m = new (std::nothrow) CvMMorph();
  if (m == nullptr) {
    CvOutOfMemory();
    return 0;
  }
  m->SetName(library);
  m->SetTargetName(target);
  // One displacement for each entry of all the meshes together. Until AppendMorph takes the target
  // it belongs to this method, hence the delete.
  if (!m->ResizeDisplacements(total)) {
    delete m;
    return 0;
  }
  m->SetHasTextureShift(hasTextureShift);
  m->SetTextureShift(du, dv);
  AppendMorph(m);
  int answer = 0;
  for (int i = 0; i < meshes.mCount; ++i) {
    answer = MeshAt(meshes, i)->StoreShapeAsMorph(m, i);
    if (CvPending()) return 0;
  }
  return answer;
}

namespace {

// The steps, in order, on every mesh of the library.
void ApplyMorphSteps(CvMDocObj* doc, const char* library, const CvMMorphStep* steps, int count, int mode) {
  if (count <= 0) return;
  CvArray<CvMObject*> meshes(16);
  doc->CollectLibraryMeshes(library, mode, meshes, nullptr);
  for (int i = 0; i < meshes.mCount && !CvPending(); ++i) {
    CvApplyMorphSteps(MeshAt(meshes, i), steps, count);
  }
}

}  // namespace

// Reshapes the meshes only; the rate kept in the target is not changed.
void CvMDocObj::ApplyMorphToMeshes(CvMMorph* target, double rate, int accumulate, int mode) {
  const CvMMorphStep step{target, rate, accumulate};
  ApplyMorphSteps(this, target->GetLibraryName(), &step, 1, mode);
}

namespace {

// The rates step of SetMorphRates: the first applied target starts from
// the base shape, the later ones add to the shape. Every mesh takes all
// the targets in one go.
void ApplyRates(CvMDocObj* doc, const char* library, int count, const char* const* names, const double* rates,
                int mode) {
  std::vector<CvMMorphStep> steps;
  std::vector<std::pair<CvMMorph*, double>> named;
  for (int i = 0; i < count; ++i) {
    CvMMorph* target = doc->FindMorph(library, names[i]);
    if (target == nullptr) continue;
    const double x = rates[i];
    // The first target found goes in even at rate zero, since it is the one that starts from the
    // base shape. Rates 0, 0.5, 0, 0.3 give three steps: 0 from the base, then 0.5 and 0.3 added;
    // the second 0 is skipped. When all rates are zero, the single step still takes the meshes
    // back to the base.
    if (std::fabs(x) > kRateEpsilon || steps.empty()) steps.push_back({target, x, steps.empty() ? 0 : 1});
    named.emplace_back(target, x);
  }
  if (!CvPending()) ApplyMorphSteps(doc, library, steps.data(), static_cast<int>(steps.size()), mode);
  // Targets skipped as zero have their rate stored too, or they would go on showing their old
  // value.
  for (const auto& [target, x] : named) target->SetRate(x);
}

}  // namespace

// The undo point and the snapshot come before the bones and meshes are touched. Bone states are
// saved ahead of the reshaping and bound again after it, and each stage runs only if the one
// before left no error pending.
void CvMDocObj::SetMorphRates(const char* library, const std::vector<std::string>& names,
                              const std::vector<double>& rates, int mode) {
  CommitUndoPoint(false);
  SnapshotMorphs();
  if (CvPending()) return;
  std::vector<const char*> n;
  // These pointers refer to the strings in names, which must stay unchanged until the rates are
  // applied.
  for (const std::string& s : names) n.push_back(s.c_str());
  // If the two lists differ in length, the surplus names or rates are ignored.
  const int count = static_cast<int>(std::min(names.size(), rates.size()));
  CvArray<CvMBoneObj*> bones(4);
  CollectLibraryBoneObjects(library, mode, bones);
  if (CvPending()) return;
  std::vector<std::unique_ptr<CvMorphBoneState>> states;
  SaveBoneStates(states, bones);
  if (!CvPending()) ApplyRates(this, library, count, n.data(), rates.data(), mode);
  if (!CvPending()) RebindBoneObjects(states, bones);
}

// Morph keys of the animation: the library's meshes among the selected
// objects, without an undo point of their own.
void CvMDocObj::SetMorphRates(const char* library, int count, const char* const* names, const double* rates) {
  CvArray<CvMBoneObj*> bones(4);
  CollectLibraryBoneObjects(library, 1, bones);
  if (CvPending()) return;
  std::vector<std::unique_ptr<CvMorphBoneState>> states;
  SaveBoneStates(states, bones);
  if (!CvPending()) ApplyRates(this, library, count, names, rates, 1);
  if (!CvPending()) RebindBoneObjects(states, bones);
}

// Returns the meshes to their base shape and sets the rates of the library's targets to zero, so
// that the stored rates match the shape. The bones are saved and bound again as for a change of
// rates.
void CvMDocObj::ResetMorphLibrary(const char* library, int mode) {
  CommitUndoPoint(false);
  SnapshotMorphs();
  if (CvPending()) return;
  CvArray<CvMBoneObj*> bones(4);
  CollectLibraryBoneObjects(library, mode, bones);
  if (CvPending()) return;
  std::vector<std::unique_ptr<CvMorphBoneState>> states;
  SaveBoneStates(states, bones);
  if (CvPending()) return;
  CvArray<CvMObject*> meshes(16);
  CollectLibraryMeshes(library, mode, meshes, nullptr);
  if (CvPending() || meshes.mCount == 0) return;
  for (int i = 0; i < meshes.mCount && !CvPending(); ++i) MeshAt(meshes, i)->ResetToMorphBase(library);
  if (CvPending()) return;
  for (CvMMorph* m : *mMorphs) {
    if (Same(m->GetLibraryName(), library)) m->SetRate(0.0);
  }
  RebindBoneObjects(states, bones);
}

// Only reshapes the library's selected meshes: no undo point, no bone handling, and the stored
// rates stay as they are.
void CvMDocObj::ResetMorphLibrary(const char* library) {
  CvArray<CvMObject*> meshes(16);
  CollectLibraryMeshes(library, 1, meshes, nullptr);
  for (int i = 0; i < meshes.mCount && !CvPending(); ++i) MeshAt(meshes, i)->ResetToMorphBase(library);
}

// Removes the bases only. The library's targets stay in mMorphs until DeleteOrphanMorphs finds
// that no mesh holds their library.
void CvMDocObj::DeleteMorphLibrary(const char* library) {
  SnapshotMorphs();
  if (CvPending()) return;
  // Has to come first: the library's order is read from its bases, and once those are gone the
  // place of the gap is unknown.
  CloseLibraryOrderGap(library);
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (int i = 0; i < meshes.mCount; ++i) MeshAt(meshes, i)->DeleteMorphBase(library);
}

// The name is held both in the bases and in the targets, and both have to change together, as
// targets find their library by name alone. The new name must be free in every mesh before
// anything is changed.
void CvMDocObj::RenameMorphLibrary(const char* oldName, const char* newName) {
  if (Same(oldName, newName)) return;
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (int i = 0; i < meshes.mCount; ++i) {
    if (MeshAt(meshes, i)->FindMorphBase(newName) != nullptr) {
      CvSetError(kCvErrNameExists);
      return;
    }
  }
  SnapshotMorphs();
  if (CvPending()) return;
  // The name is cut to its field first, so that bases and targets agree.
  char name[kCvMorphNameSize];
  CvMorphCopyName(name, newName);
  for (int i = 0; i < meshes.mCount; ++i) MeshAt(meshes, i)->RenameMorphBase(oldName, name);
  for (CvMMorph* m : *mMorphs) {
    if (Same(m->GetLibraryName(), oldName)) m->SetName(name);
  }
}

// Mode 0 marks the library's vertices; other modes select the top-level objects. With keep, the
// old selection still goes if it is of the other kind: objects when marking vertices, elements
// when mode 1 selects objects. So the two kinds are not mixed.
void CvMDocObj::SelectLibraryMeshes(const char* library, int mode, bool keep) {
  bool deselect = !keep;
  if (keep && mode == 0) deselect = HasSelectedObject();
  if (keep && mode == 1) {
    CvArray<CvMObject*> withSelection(8);
    CollectMeshesWithSelection(0, withSelection);
    deselect = withSelection.mCount > 0;
  }
  if (deselect) {
    SetAllObjectsSelected(false);
    ClearElementSelection();
  }
  CvArray<CvMObject*> meshes(16);
  CollectLibraryMeshes(library, 0, meshes, nullptr);
  if (CvPending()) return;
  for (int i = 0; i < meshes.mCount; ++i) {
    if (mode != 0) {
      GetTopLevelObject(meshes[i])->SetSelected(true);
    } else {
      MeshAt(meshes, i)->MarkMorphBaseVertices(library);
    }
  }
}

void CvMDocObj::SelectMorphsByPattern(const char* pattern, bool fromSelection) {
  CvArray<CvMObject*> meshes(16);
  if (fromSelection) {
    // The meshes are collected before the objects are deselected, since afterwards the selection
    // would no longer name them.
    CollectSelectedMeshes(meshes);
    SetAllObjectsSelected(false);
  } else {
    CollectLibraryMeshes(pattern, 0, meshes, nullptr);
  }
  if (CvPending()) return;
  for (int i = 0; i < meshes.mCount; ++i) {
    CvMMeshObj* mesh = MeshAt(meshes, i);
    CvArray<const char*> names(8);
    mesh->CollectMorphBaseNames(&names);
    // Copied so that the marking below does not depend on the pointers handed out by the mesh.
    std::vector<std::string> copies(names.begin(), names.end());
    for (const std::string& n : copies) {
      // A plain substring test that minds upper and lower case: the pattern "eye" matches
      // "lefteye" but not "Eye".
      if (std::strstr(n.c_str(), pattern) != nullptr) mesh->MarkMorphBaseVertices(n.c_str());
    }
  }
}

// ---------------------------------------------------------------------------
// Library order

int CvMDocObj::GetLibraryOrder(const char* library) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  for (int i = 0; i < meshes.mCount; ++i) {
    const int order = MeshAt(meshes, i)->GetMorphBaseOrder(library);
    if (order != -2) return order;
  }
  return -2;
}

void CvMDocObj::SetLibraryOrder(const char* library, int order) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  for (int i = 0; i < meshes.mCount; ++i) MeshAt(meshes, i)->SetMorphBaseOrder(library, order);
}

// Answers -1 when no base has a place in the order, so that adding one gives 0 for the first
// library.
int CvMDocObj::GetMaxLibraryOrder() {
  int most = -1;
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  for (int i = 0; i < meshes.mCount; ++i) {
    CvMMeshObj* mesh = MeshAt(meshes, i);
    if (mesh->mMorphBases == nullptr) continue;
    for (CvMMorphBase* b : *mesh->mMorphBases) most = std::max(most, b->GetOrder());
  }
  return most;
}

// Makes the orders unique and gapless. Libraries A, B, C with orders 5, 2, -1 end as B 0, A 1, C
// 2.
void CvMDocObj::RenumberLibraryOrders() {
  std::vector<std::string> gathered;
  ListMorphLibraries(gathered, false, nullptr, nullptr, nullptr);
  std::vector<std::string> names;
  Unique(gathered, names);
  // Orders as the first mesh of each library has them; a library whose
  // meshes disagree takes that one everywhere.
  std::vector<int> orders;
  bool duplicate = false;
  for (const std::string& n : names) {
    const int b = GetLibraryOrder(n.c_str());
    if (b >= 0) {
      for (size_t j = 0; j < orders.size(); ++j) {
        if (orders[j] == b) duplicate = true;
      }
      // Spreads the first mesh's order to the library's other meshes, which may hold another
      // value.
      SetLibraryOrder(n.c_str(), b);
    }
    orders.push_back(b);
  }
  // Two libraries with the same order make the whole order unreliable, so all are treated as
  // unordered and numbered in the order met.
  if (duplicate) {
    for (int& o : orders) o = -1;
  }
  // What a file or a paste left is compacted to 0 .. k-1 keeping its order;
  // the unordered libraries follow in the order met.
  std::vector<size_t> ordered;
  for (size_t i = 0; i < names.size(); ++i) {
    if (orders[i] >= 0) ordered.push_back(i);
  }
  std::stable_sort(ordered.begin(), ordered.end(), [&](size_t a, size_t b) { return orders[a] < orders[b]; });
  int next = 0;
  for (size_t i : ordered) SetLibraryOrder(names[i].c_str(), next++);
  for (size_t i = 0; i < names.size(); ++i) {
    if (orders[i] < 0) SetLibraryOrder(names[i].c_str(), next++);
  }
}

namespace {

// Every library of the document with its order, once each.
void LibraryOrders(CvMDocObj* doc, std::vector<std::string>& names, std::vector<int>& orders) {
  std::vector<std::string> gathered;
  doc->ListMorphLibraries(gathered, false, nullptr, nullptr, nullptr);
  Unique(gathered, names);
  for (const std::string& n : names) orders.push_back(doc->GetLibraryOrder(n.c_str()));
}

}  // namespace

// Moves every library behind this one down by a place: with orders 0, 1, 2, 3 and the gap at 1,
// those at 2 and 3 become 1 and 2. The library keeps its own order, so the caller has to delete it
// or give it a new one. Nothing happens for an unordered or unknown library.
void CvMDocObj::CloseLibraryOrderGap(const char* library) {
  const int a = GetLibraryOrder(library);
  if (a < 0) return;
  std::vector<std::string> names;
  std::vector<int> orders;
  LibraryOrders(this, names, orders);
  for (size_t i = 0; i < names.size(); ++i) {
    if (orders[i] > a) SetLibraryOrder(names[i].c_str(), orders[i] - 1);
  }
}

// Puts the library right behind follow, or first when follow is null or empty. An unordered
// library on either side leaves the order as it is.
void CvMDocObj::MoveMorphLibrary(const char* library, const char* follow) {
  const int a = GetLibraryOrder(library);
  if (a < 0) return;
  SnapshotMorphs();
  if (CvPending()) return;
  std::vector<std::string> names;
  std::vector<int> orders;
  LibraryOrders(this, names, orders);
  int target = 0;
  if (follow != nullptr && follow[0] != '\0') {
    const int b = GetLibraryOrder(follow);
    if (b < 0) return;
    // Moving forward: from place 3 to behind place 1, the library at 2 goes to 3 and the moved one
    // takes 2. Moving back is the mirror case below: from 1 to behind 3, those at 2 and 3 go to 1
    // and 2 and the moved one takes 3. Orders are compared as they were gathered, so changes made
    // in the loop do not disturb it.
    if (b < a) {
      for (size_t i = 0; i < names.size(); ++i) {
        if (orders[i] > b && orders[i] < a) SetLibraryOrder(names[i].c_str(), orders[i] + 1);
      }
      target = b + 1;
    } else {
      for (size_t i = 0; i < names.size(); ++i) {
        if (orders[i] > a && orders[i] <= b) SetLibraryOrder(names[i].c_str(), orders[i] - 1);
      }
      target = b;
    }
  } else {
    for (size_t i = 0; i < names.size(); ++i) {
      // The test for 0 or more leaves unordered libraries alone; adding one to their -1 would give
      // them place 0.
      if (orders[i] >= 0 && orders[i] < a) SetLibraryOrder(names[i].c_str(), orders[i] + 1);
    }
  }
  SetLibraryOrder(library, target);
}

// Works on the given objects and all meshes under them, which need not belong to the document.
// Their libraries then count as unordered until they are numbered again.
void CvMDocObj::ClearLibraryOrders(CvArray<CvMObject*>& objects) {
  for (CvMObject* object : objects) {
    CvArray<CvMObject*> meshes(16);
    CollectMeshes(object, meshes);
    if (CvPending()) return;
    for (int i = 0; i < meshes.mCount; ++i) {
      CvMMeshObj* mesh = MeshAt(meshes, i);
      if (mesh->mMorphBases == nullptr) continue;
      for (CvMMorphBase* b : *mesh->mMorphBases) b->SetOrder(-1);
    }
  }
}

// ---------------------------------------------------------------------------
// Listing

void CvMDocObj::ListMorphLibraries(std::vector<std::string>& names, bool ordered, std::vector<std::string>* libraries,
                                   std::vector<std::string>* targets, std::vector<double>* rates) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  std::vector<std::pair<std::string, int>> gathered;
  for (int i = 0; i < meshes.mCount; ++i) {
    CvMMeshObj* mesh = MeshAt(meshes, i);
    if (mesh->mMorphBases == nullptr) continue;
    for (CvMMorphBase* b : *mesh->mMorphBases) gathered.emplace_back(b->mName, b->GetOrder());
  }
  if (!ordered) {
    for (const auto& g : gathered) names.push_back(g.first);
  } else {
    // The first gathered name of each order value, by order; a sort
    // instead of a scan over every value up to the largest.
    std::vector<std::pair<int, size_t>> byOrder;
    for (size_t i = 0; i < gathered.size(); ++i) {
      if (gathered[i].second >= 0) byOrder.emplace_back(gathered[i].second, i);
    }
    std::stable_sort(byOrder.begin(), byOrder.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    int last = -1;
    for (const auto& [order, i] : byOrder) {
      // Starting from -1 works because only orders of 0 and more were gathered. If two libraries
      // share an order, only the first one met is listed.
      if (order == last) continue;
      last = order;
      const std::string& n = gathered[i].first;
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
  }
  if (libraries == nullptr || targets == nullptr || rates == nullptr) return;
  for (CvMMorph* m : *mMorphs) {
    libraries->push_back(m->GetLibraryName());
    targets->push_back(m->GetTargetName());
    rates->push_back(m->GetRate());
  }
}

void CvMDocObj::ListLibraryMorphs(const char* library, std::vector<std::string>& names) {
  for (CvMMorph* m : *mMorphs) {
    if (Same(m->GetLibraryName(), library)) names.push_back(m->GetTargetName());
  }
}

bool CvMDocObj::ListLibraryMorphs(const char* library, CvArray<CvMorphName>& outNames) {
  for (CvMMorph* m : *mMorphs) {
    if (!Same(m->GetLibraryName(), library)) continue;
    CvMorphName n;
    std::memcpy(n.mName, m->GetTargetName(), sizeof(n.mName));
    if (!outNames.Add(n)) {
      CvOutOfMemory();
      return false;
    }
  }
  return true;
}

// When the target is not found, outRate is left untouched.
bool CvMDocObj::FindMorphRate(const char* library, const char* name, double* outRate) {
  const CvMMorph* m = FindMorph(library, name);
  if (m == nullptr) return false;
  *outRate = m->GetRate();
  return true;
}

// Moves a target behind follow within its library, or in front of the library's other targets when
// follow is null or empty. The list holds the targets of all libraries, so the first place of a
// library is usually not the head of the list.
void CvMDocObj::MoveMorph(const char* library, const char* target, const char* follow) {
  CvMMorph* m = FindMorph(library, target);
  if (m == nullptr) return;
  CvMMorph* after = nullptr;  // null: the head
  if (follow != nullptr && follow[0] != '\0') {
    after = FindMorph(library, follow);
    if (after == nullptr || after == m) return;
  } else {
    CvMMorph* first = nullptr;
    for (CvMMorph* t : *mMorphs) {
      if (Same(t->GetLibraryName(), library)) {
        first = t;
        break;
      }
    }
    if (first == m) return;
    // InsertAfter needs the node in front. If the library's first target heads the list, its mPrev
    // is the list's own head node, which is not a target, so null is passed instead.
    after = first->mPrev == &mMorphs->mHead ? nullptr : static_cast<CvMMorph*>(first->mPrev);
  }
  SnapshotMorphs();
  if (CvPending()) return;
  mMorphs->Unlink(m);
  mMorphs->InsertAfter(after, m);
}

// Removes targets whose library no longer has a base in any mesh.
void CvMDocObj::DeleteOrphanMorphs() {
  // Gathered first, because unlinking and deleting a target while walking the list would cut the
  // walk off. The snapshot is taken only if there is something to delete.
  std::vector<CvMMorph*> orphans;
  for (CvMMorph* m : *mMorphs) {
    if (GetLibraryOrder(m->GetLibraryName()) == -2) orphans.push_back(m);
  }
  if (!orphans.empty()) SnapshotMorphs();
  if (CvPending()) return;
  for (CvMMorph* m : orphans) {
    mMorphs->Unlink(m);
    delete m;
  }
}

// ---------------------------------------------------------------------------
// Morph section of the scene record

void CvMDocObj::WriteMorphs(CvQFile* file, int* sizeOut, int size) {
  if (sizeOut != nullptr) {
    // The size and count fields, 4 bytes each, are part of the total: targets of 100 and 140 bytes
    // give 248.
    int total = 8;
    for (CvMMorph* m : *mMorphs) {
      int n = 0;
      m->Write(file, &n);
      total += n;
    }
    *sizeOut = total;
    return;
  }
  file->WriteInt(size);
  file->WriteInt(mMorphs->Count());
  for (CvMMorph* m : *mMorphs) m->Write(file, nullptr);
}

// Reads one section into the list and returns its size in bytes. The room is what the enclosing
// record has left; sizes and counts that do not fit are reported as damage before any target is
// read.
int CvMDocObj::ReadMorphSection(CvQFile& file, int room, CvMMorphList& list) {
  if (room < 8) CvThrowDamaged();
  const int64_t before = file.BytesLeft();
  int size = 0, count = 0;
  file.ReadInt(size);
  file.ReadInt(count);
  // The count is held against the least space its targets need, so a damaged value cannot drive
  // the loop. If the fixed part took 100 bytes, a size of 308 would allow at most 3 targets.
  if (size < 8 || size > room || count < 0 || count > (size - 8) / kCvMorphTargetFixedSize) CvThrowDamaged();
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<CvMMorph> m(new (std::nothrow) CvMMorph());
    if (m == nullptr) CvMThrowOutOfMemory();
    m->Read(file);
    // Checked after each target, since names or displacements of varying length could carry the
    // reading past the section's end.
    if (before - file.BytesLeft() > size) CvThrowDamaged();
    bool known = false;
    for (CvMMorph* t : list) {
      known = known || (Same(t->GetLibraryName(), m->GetLibraryName()) && Same(t->GetTargetName(), m->GetTargetName()));
    }
    // The first target of a library and name wins; a later double is read to keep the position
    // right and then freed.
    if (!known) list.Append(m.release());
  }
  // Skips what the section holds beyond the known targets, so that the file stands at its end
  // whatever was added there.
  CvMSkipBytes(file, size - (before - file.BytesLeft()));
  return size;
}

// Appends to the document's own targets, so one already present is kept over one of the same
// library and name in the file.
int CvMDocObj::ReadMorphs(CvQFile& file, int room) { return ReadMorphSection(file, room, *mMorphs); }

// ---------------------------------------------------------------------------
// Skin mesh delete

void CvMDocObj::DeleteSkinMesh(CvMBoneObj* bones) {
  if (bones == nullptr) return;
  bones->BeginEdit();
  if (!CvPending()) bones->RebuildSkinLists();
}
