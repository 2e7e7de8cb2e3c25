// What the document, the views and the command executor tell the lists of
// the layer and morph windows. Each call does nothing while the window
// does not exist.
#pragma once

class CMorvexDoc;
class CMorvexView;
class CvMDocObj;

// The layer list shows `scene` (none: empty).
void CvLayerListSetScene(CvMDocObj* scene);
// The layer list reads `scene` anew even when it already shows it.
void CvLayerListRebind(CvMDocObj* scene);
// The names typed into the layer list go to its scene.
void CvLayerListStoreNames();
// The layer list reads its scene again and redraws.
void CvLayerListRefresh();

// The morph list shows `doc` (none: empty); a document it shows already is
// left as it is.
void CvMorphListSetDocument(CMorvexDoc* doc);
// The morph list reads `doc` again when it shows it.
void CvMorphListRebuild(CMorvexDoc* doc, bool keepScroll);
// A document that goes: the morph list lets it go.
void CvMorphListForget(CMorvexDoc* doc);
// The key-frame list shows `doc` as bound by `view` (none: empty).
void CvAnimListSetDocument(CMorvexDoc* doc, CMorvexView* view);
// The key-frame list reads `doc` again when it shows it.
void CvAnimListRebuild(CMorvexDoc* doc, bool keepScroll);
// A document that goes: the key-frame list lets it go.
void CvAnimListForget(CMorvexDoc* doc);
// Selected target rows of the morph list, and their copy into the morph
// clipboard.
int CvMorphListCountSelectedTargets();
void CvMorphListCopySelectedTargets();
