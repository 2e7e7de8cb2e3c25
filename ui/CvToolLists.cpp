#include "ui/CvToolLists.h"

#include "ui/CLayerList.h"

void CvLayerListSetScene(CvMDocObj* scene) {
  if (CLayerList* list = CLayerList::Get()) list->SetScene(scene);
}

void CvLayerListRebind(CvMDocObj* scene) {
  if (CLayerList* list = CLayerList::Get()) {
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
