// Morphs through the clipboard: copying all morphs, those of the selected
// meshes or chosen ones, and pasting them under their own library names or
// renamed apart from the libraries already there.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvHost.h"
#include "core/CvMClipboard.h"
#include "core/CvMMorph.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

// A fresh morph clipboard in place of the old one; null when out of memory.
CvMMorphList* NewClipboardList() {
  CvMClipboard& clip = CvMClipboard::Get();
  // The old list goes before the new one is allocated, so on failure mMorphs is left null, which
  // PasteMorphs answers with -1.
  delete clip.mMorphs;
  clip.mMorphs = new (std::nothrow) CvMMorphList();
  if (clip.mMorphs == nullptr) CvOutOfMemory();
  return clip.mMorphs;
}

// Inserting at the front reverses the order: copying A, B, C leaves C, B, A in the clipboard, and
// pasting that reverses it again. A copy followed by a paste therefore keeps the relative order.
bool CloneToFront(CvMMorph* m, CvMMorphList* list) {
  CvMMorph* copy = m->Clone();
  if (copy == nullptr) return false;
  list->PushFront(copy);
  return true;
}

}  // namespace

void CvMDocObj::CopyAllMorphs() {
  CvMClipboard::Get().Clear();
  CvMMorphList* list = NewClipboardList();
  if (list == nullptr) return;
  for (CvMMorph* m : *mMorphs) {
    if (!CloneToFront(m, list)) return;
  }
}

void CvMDocObj::CopyMorphsOfSelection() {
  CvArray<CvMObject*> meshes(16);
  CollectModeMeshes(1, meshes);
  // Leaving here, before NewClipboardList, keeps the morphs of the previous copy.
  if (CvPending()) return;
  std::vector<CvMMorph*> chosen;
  for (CvMMorph* m : *mMorphs) {
    for (int i = 0; i < meshes.mCount; ++i) {
      if (static_cast<CvMMeshObj*>(meshes[i])->FindMorphBase(m->GetLibraryName()) != nullptr) {
        chosen.push_back(m);
        // One mesh with a base for the library is enough; without the break a morph would be
        // copied once for each such mesh.
        break;
      }
    }
  }
  CvMMorphList* list = NewClipboardList();
  if (list == nullptr) return;
  for (CvMMorph* m : chosen) {
    if (!CloneToFront(m, list)) return;
  }
}

void CvMDocObj::CopyMorphs(const std::vector<std::string>& libraries, const std::vector<std::string>& targets) {
  CvMClipboard::Get().Clear();
  CvMMorphList* list = NewClipboardList();
  if (list == nullptr) return;
  // Library i goes with target i; names beyond the shorter list are ignored.
  const size_t n = std::min(libraries.size(), targets.size());
  for (size_t i = 0; i < n; ++i) {
    CvMMorph* m = FindMorph(libraries[i].c_str(), targets[i].c_str());
    // A pair that matches no morph is skipped, while a failed clone ends the copy and leaves the
    // earlier clones in the clipboard.
    if (m != nullptr && !CloneToFront(m, list)) return;
  }
}

// Returns -1 when there is no clipboard list or the snapshot leaves an error pending, -2 when at
// least one morph was skipped because its name was taken, otherwise 0. A failed clone ends the
// paste with the answer reached so far, and what was already pasted stays.
int CvMDocObj::PasteMorphs(bool rename, CvMDocObj* source) {
  CvMMorphList* clip = CvMClipboard::Get().mMorphs;
  if (clip == nullptr) return -1;
  SnapshotMorphs();
  if (CvPending()) return -1;
  int answer = 0;
  if (!rename) {
    for (CvMMorph* m : *clip) {
      if (FindMorph(m->GetLibraryName(), m->GetTargetName()) != nullptr) {
        CvBeep();
        answer = -2;
        continue;
      }
      if (!CloneToFront(m, mMorphs)) return answer;
    }
    return answer;
  }
  DeleteOrphanMorphs();
  std::string previous;
  bool first = true;
  char use[kCvMorphNameSize] = {};
  for (CvMMorph* m : *clip) {
    const char* library = m->GetLibraryName();
    // The new name is worked out once for each run of neighbouring morphs with the same library,
    // so the run stays together. The flag `first` is needed for an empty library name, which would
    // otherwise equal the initial `previous` and skip the naming.
    if (first || previous != library) {
      first = false;
      previous = library;
      CvMorphCopyName(use, library);
      if (GetLibraryOrder(library) >= 0) {
        // "%s%d" from 1000 on, the base cut so that the whole fits its field.
        for (int k = 1000;; ++k) {
          char suffix[16];
          std::snprintf(suffix, sizeof suffix, "%d", k);
          // With k at 1000 the suffix takes 4 characters, so at most kCvMorphNameSize - 5 of the
          // base are kept, leaving one place for the terminator.
          const size_t room = kCvMorphNameSize - 1 - std::strlen(suffix);
          std::string candidate(library, strnlen(library, room));
          candidate += suffix;
          if (GetLibraryOrder(candidate.c_str()) == -2) {
            CvMorphCopyName(use, candidate.c_str());
            break;
          }
        }
        if (source != nullptr && source->GetLibraryOrder(use) == -2) source->RenameMorphLibrary(library, use);
      }
    }
    CvMMorph* copy = m->Clone();
    if (copy == nullptr) return answer;
    // Only the clone is renamed; the clipboard morph keeps its name, so a later paste starts from
    // the original again.
    copy->SetName(use);
    mMorphs->PushFront(copy);
  }
  return answer;
}
