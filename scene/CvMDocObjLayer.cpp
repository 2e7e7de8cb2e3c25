// Layers of the scene: 99 of them, each with a shown flag, an editable
// (not frozen) flag and a name; the count in use and the current layer.
//
// Only direct children of the document take part, and child 0 (the ground
// grid) is skipped wherever objects are counted, moved or selected. A
// layer counts as editable only while it is shown as well. Names, count
// and current layer are snapshot once per command for undo; the flags are
// not part of the snapshot, so undo gives back a renamed layer's name but
// not its shown flag. Object layers go through SetLayer, which saves the
// object for undo first.
#include <cstring>

#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"


namespace {

// The callback is optional: while none is registered, a change of the layer list goes unannounced.
void NotifyLayerList(CvMDocObj* doc) {
  if (CvMDocObj::sLayerListChanged != nullptr) CvMDocObj::sLayerListChanged(doc);
}

}  // namespace

// Keeps the current layer if it is editable, otherwise moves to the lowest editable one and tells
// the listener. If no layer in use is editable, the current one is shown and unlocked, so that one
// usable layer remains.
void CvMDocObj::EnsureCurrentLayerUsable() {
  int count = 0;
  // Called for its side effect as well as for the count: it raises mLayerCount to cover layers
  // that objects already sit on, so the search below sees them too.
  GetLayerInfo(&count, nullptr, nullptr, nullptr, nullptr);
  if (IsLayerEditable(mCurrentLayer)) return;
  for (int i = 0; i < count && i < kCvLayerMax; ++i) {
    if (IsLayerEditable(i)) {
      SetCurrentLayer(i);
      NotifyLayerList(this);
      return;
    }
  }
  SetLayerFlags(mCurrentLayer, true, true);
}

// A negative layer means the current one. Setting the flags of a layer past the count brings it
// into use: with 3 layers, a call for layer 6 makes the count 7.
void CvMDocObj::SetLayerFlags(int layer, bool shown, bool editable) {
  CV_ASSERT(layer <= 98);
  if (layer < 0) layer = mCurrentLayer;
  if (layer >= mLayerCount) SetLayerCount(layer + 1);
  mLayerShown[layer] = shown ? 1 : 0;
  mLayerEditable[layer] = editable ? 1 : 0;
}

void CvMDocObj::SetAllLayerFlags(bool shown, bool editable) {
  for (int i = 0; i < mLayerCount && i < kCvLayerMax; ++i) {
    mLayerShown[i] = shown ? 1 : 0;
    mLayerEditable[i] = editable ? 1 : 0;
  }
}

// More than a getter: the count grows to take in the highest layer an object sits on and is stored
// back. With a count of 2 and an object on layer 4 it becomes 5. Each out pointer may be null; the
// arrays need room for kCvLayerMax entries, as the count can rise that far during the call.
void CvMDocObj::GetLayerInfo(int* outCount, int* outCurrent, int* outObjects, uint8_t* outShown,
                             uint8_t* outEditable) {
  int count = mLayerCount;
  for (int i = 1; i < mChildren.mCount; ++i) {
    const int layer = mChildren[i]->GetLayer();
    if (layer + 1 > count) count = layer + 1;
  }
  if (count > kCvLayerMax) count = kCvLayerMax;
  if (count < 1) count = 1;
  SetLayerCount(count);
  if (outCount != nullptr) *outCount = count;
  if (outCurrent != nullptr) *outCurrent = mCurrentLayer;
  for (int i = 0; i < count; ++i) {
    if (outShown != nullptr) outShown[i] = mLayerShown[i];
    if (outEditable != nullptr) outEditable[i] = mLayerEditable[i];
    if (outObjects != nullptr) outObjects[i] = 0;
  }
  if (outObjects == nullptr) return;
  for (int i = 1; i < mChildren.mCount; ++i) {
    const int layer = mChildren[i]->GetLayer();
    if (layer >= 0 && layer < count) ++outObjects[layer];
  }
}

// Objects are moved one by one, so a failure midway leaves the earlier ones on the new layer.
void CvMDocObj::MoveSelectedToLayer(int layer) {
  CV_ASSERT(layer <= 98);
  if (layer < 0) layer = mCurrentLayer;
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    child->SetLayer(layer);
    if (CvFailed()) return;
  }
}

void CvMDocObj::OneLayerPerObject() {
  SnapshotLayers();
  if (CvPending()) return;
  int given = 0;
  for (int i = 1; i < mChildren.mCount; ++i) {
    // Objects past the last layer share it: with 120 objects the first 98 get layers 0 to 97 and
    // the other 22 all get layer 98.
    const int layer = given < kCvLayerMax - 1 ? given : kCvLayerMax - 1;
    mChildren[i]->SetLayer(layer);
    if (CvFailed()) return;
    if (given < kCvLayerMax) ++given;
  }
  SetLayerCount(given > 0 ? given : 1);
  SetCurrentLayer(0);
  std::memset(mLayerShown, 1, sizeof(mLayerShown));
  std::memset(mLayerEditable, 1, sizeof(mLayerEditable));
}

// Deletes the layer but none of its objects. Deleting layer 2 of 5 sends objects on 2 to 1, on 3
// to 2 and on 4 to 3. Layer 0 has nothing below it, so its objects stay on 0 and join those of the
// former layer 1.
void CvMDocObj::DeleteLayer(int layer) {
  CV_ASSERT(layer <= 98);
  SnapshotLayers();
  if (CvPending()) return;
  // The last remaining layer cannot be deleted.
  if (mLayerCount < 2) return;
  if (layer < 0) layer = mCurrentLayer;
  for (int i = layer + 1; i < kCvLayerMax; ++i) {
    mLayerShown[i - 1] = mLayerShown[i];
    mLayerEditable[i - 1] = mLayerEditable[i];
    std::memcpy(mLayerNames[i - 1], mLayerNames[i], kCvLayerNameSize - 1);
  }
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    const int l = child->GetLayer();
    if (l > layer || (l == layer && layer > 0)) {
      child->SetLayer(l - 1);
      if (CvFailed()) return;
    }
  }
  SetLayerCount(mLayerCount - 1);
  // The current layer keeps its number unless that number has just gone out of use.
  if (mCurrentLayer >= mLayerCount) SetCurrentLayer(mLayerCount - 1);
}

// The value of to is a gap between layers, not a final index: the layer goes in front of the one
// now at to, and kCvLayerMax means after the last. Moving 1 to gap 4 lands on 3, with 2 and 3
// stepping down; moving 4 to gap 1 lands on 1, with 1 to 3 stepping up. Gaps from and from + 1
// both leave it where it is.
void CvMDocObj::MoveLayer(int from, int to) {
  if (to == from || to == from + 1) return;
  CV_ASSERT(from >= 0 && from <= 98 && to >= 0 && to <= kCvLayerMax);
  CommitUndoPoint(false);
  SnapshotLayers();
  if (CvPending()) return;
  // Set aside first, because the shifts below overwrite the slot at from.
  const uint8_t shown = mLayerShown[from];
  const uint8_t editable = mLayerEditable[from];
  char name[kCvLayerNameSize];
  std::memcpy(name, mLayerNames[from], sizeof(name));
  int landing;
  if (from < to) {
    landing = to - 1;
    for (int i = from + 1; i <= landing; ++i) {
      mLayerShown[i - 1] = mLayerShown[i];
      mLayerEditable[i - 1] = mLayerEditable[i];
      std::strcpy(mLayerNames[i - 1], mLayerNames[i]);
    }
  } else {
    landing = to;
    for (int i = from - 1; i >= to; --i) {
      mLayerShown[i + 1] = mLayerShown[i];
      mLayerEditable[i + 1] = mLayerEditable[i];
      std::strcpy(mLayerNames[i + 1], mLayerNames[i]);
    }
  }
  mLayerShown[landing] = shown;
  mLayerEditable[landing] = editable;
  std::strcpy(mLayerNames[landing], name);
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    const int l = child->GetLayer();
    int moved = l;
    if (l == from) {
      moved = landing;
    } else if (from < to && l > from && l < to) {
      moved = l - 1;
    } else if (from > to && l >= to && l < from) {
      moved = l + 1;
    }
    // Objects that stay put are skipped, which spares them the undo copy SetLayer would take.
    if (moved == l) continue;
    child->SetLayer(moved);
    if (CvFailed()) return;
  }
  SetCurrentLayer(landing);
}

void CvMDocObj::SelectObjectsOnLayer(int layer, bool select, bool keepOthers) {
  CV_ASSERT(layer <= 98);
  if (layer < 0) layer = mCurrentLayer;
  ClearElementSelection(nullptr);
  if (CvPending()) return;
  bool anyUnselected = false;
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (mChildren[i]->GetLayer() == layer && !mChildren[i]->IsSelected()) anyUnselected = true;
  }
  const bool value = anyUnselected && !select;
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    // With keepOthers, objects on other layers keep their selection as it was.
    if (child->GetLayer() == layer) {
      child->SetSelected(value);
    } else if (!keepOthers) {
      child->SetSelected(false);
    }
  }
}

void CvMDocObj::SelectAllEditableObjects(bool select) {
  ClearElementSelection(nullptr);
  if (CvPending()) return;
  for (CvMObject* child : mChildren) {
    if (IsLayerEditable(child->GetLayer())) child->SetSelected(select);
  }
}

// Only the count and the names are copied; the other document keeps its own flags and current
// layer.
void CvMDocObj::CopyLayersTo(CvMDocObj* other) {
  other->SetLayerCount(mLayerCount);
  for (int i = 0; i < mLayerCount && i < kCvLayerMax; ++i) {
    std::memcpy(other->mLayerNames[i], mLayerNames[i], kCvLayerNameSize);
  }
}

// Adds to what the caller's array already holds. Unlike the object loops above, this one starts
// from the collected meshes and compares the layer of each mesh itself.
void CvMDocObj::CollectMeshesOnLayer(int layer, CvArray<CvMObject*>& out) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    if (m->GetLayer() != layer) continue;
    if (!out.Add(m)) {
      CvOutOfMemory();
      return;
    }
  }
}
