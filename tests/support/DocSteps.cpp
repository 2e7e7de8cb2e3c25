/*
 * Thin steps over the document's own calls.
 */
#include "support/DocSteps.h"

#include "core/CvArray.h"
#include "mesh/CvMMeshObj.h"

namespace testsupport {

void Settle(CvMDocObj& doc) {
  doc.CommitUndoPoint(false);
  doc.SetOperationOpen(false);
}

std::vector<CvMMeshObj*> Meshes(CvMDocObj& doc) {
  CvArray<CvMObject*> all(8);
  doc.CollectMeshes(&doc, all);
  std::vector<CvMMeshObj*> out;
  // The array holds base pointers; the unchecked cast relies on CollectMeshes adding nothing but
  // meshes.
  for (CvMObject* o : all) out.push_back(static_cast<CvMMeshObj*>(o));
  return out;
}

}  // namespace testsupport
