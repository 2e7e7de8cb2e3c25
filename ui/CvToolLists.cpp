/*
 * Passes calls on to the lists of the tool windows, which each list class hands out through its
 * static Get; without a list the call is dropped, or the count is 0. The two forget calls go
 * straight to the class.
 */
#include "ui/CvToolLists.h"

#include "ui/CAnimList.h"
#include "ui/CLayerList.h"
#include "ui/CMorphList.h"

void CvLayerListSetScene(CvMDocObj* scene) {
  if (CLayerList* list = CLayerList::Get()) list->SetScene(scene);
}

void CvLayerListRebind(CvMDocObj* scene) {
  if (CLayerList* list = CLayerList::Get()) {
    // Going through no scene first makes the second call a real change even for the same scene.
    list->SetScene(nullptr);
    list->SetScene(scene);
  }
}

void CvLayerListStoreNames() {
  if (CLayerList* list = CLayerList::Get()) list->StoreNames();
}

void CvLayerListRefresh() {
  if (CLayerList* list = CLayerList::Get()) {
    list->Invalidate();
    list->RefreshLayers();
  }
}

void CvMorphListSetDocument(CMorvexDoc* doc) {
  if (CMorphList* list = CMorphList::Get(); list != nullptr && list->GetDocument() != doc) list->SetDocument(doc);
}

void CvMorphListRebuild(CMorvexDoc* doc, bool keepScroll) {
  // The null test matters: a list that shows no document would otherwise match a null `doc` and
  // rebuild.
  if (CMorphList* list = CMorphList::Get(); list != nullptr && list->GetDocument() == doc && doc != nullptr) {
    list->Rebuild(keepScroll);
  }
}

void CvMorphListForget(CMorvexDoc* doc) { CMorphList::ForgetDocument(doc); }

int CvMorphListCountSelectedTargets() {
  CMorphList* list = CMorphList::Get();
  return list != nullptr ? list->CountSelectedTargets() : 0;
}

void CvMorphListCopySelectedTargets() {
  if (CMorphList* list = CMorphList::Get()) list->CopySelectedTargets();
}

void CvAnimListSetDocument(CMorvexDoc* doc, CMorvexView* view) {
  // Passed on even for the document already shown, unlike the morph list's call.
  if (CAnimList* list = CAnimList::Get()) list->SetDocument(doc, view);
}

void CvAnimListRebuild(CMorvexDoc* doc, bool keepScroll) {
  if (CAnimList* list = CAnimList::Get(); list != nullptr && list->GetDocument() == doc && doc != nullptr) {
    list->Rebuild(keepScroll);
  }
}

void CvAnimListForget(CMorvexDoc* doc) { CAnimList::ForgetDocument(doc); }
