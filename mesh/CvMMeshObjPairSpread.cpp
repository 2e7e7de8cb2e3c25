// Pairing spread by hand: after the user made two vertices mirror partners,
// their unpaired neighbours are paired step by step outward.
#include "core/CvErrorState.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"

namespace {

// The single far end without a partner among the vertex's lines; null when
// there is none or more than one.
CvMVertex* SingleUnpairedNeighbour(CvMVertex* v) {
  CvMVertex* found = nullptr;
  for (CvMLine* l : CvMLinesAround(v)) {
    CvMVertex* far = l->OtherEnd(v);
    if (far->mPartner != nullptr || far == found) continue;
    if (found != nullptr) return nullptr;
    found = far;
  }
  return found;
}

}  // namespace

int CvMMeshObj::PropagatePairing(CvMVertex* v, CvMMeshObj* /*partnerMesh*/, CvMVertex* w) {
  // Step by step rather than by recursion: a long strip of vertices pairs
  // without deepening the stack.
  while (v != nullptr && w != nullptr) {
    const int count = v->CountLines();
    if (count == 0 || count != w->CountLines()) break;
    CvMVertex* nv = SingleUnpairedNeighbour(v);
    CvMVertex* nw = nv != nullptr ? SingleUnpairedNeighbour(w) : nullptr;
    if (nv == nullptr || nw == nullptr || nv == nw) break;
    if (nv->CountLines() != nw->CountLines()) break;
    nv->SetPartner(nw);
    if (CvPending()) break;
    v = nv;
    w = nw;
  }
  return CvErrorNow();
}
