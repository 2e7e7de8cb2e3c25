// Writes the camera model that documents show for an animated camera: one
// mesh of a box body, a lens pointing along -z and two film reels on top,
// saved as a plain native document (version word, scene record, no views,
// settings). Run at build time: make_camera_model OUT.
#include <cstdio>
#include <filesystem>
#include <functional>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvQFile.h"
#include "mesh/CvMMeshObj.h"
#include "res/PlainDocument.h"
#include "scene/CvMDocObj.h"

namespace {


// Runs `make` on the mesh and moves every vertex it added through `place`.
void AddPart(CvMMeshObj& mesh, const std::function<void()>& make, const std::function<CvVec3(const CvVec3&)>& place) {
  const int before = mesh.GetVertexList()->CountElements();
  make();
  const int added = mesh.GetVertexList()->CountElements() - before;
  // New vertices stand at the front of the list.
  int k = 0;
  for (CvMVertex* v : *mesh.GetVertexList()) {
    if (k++ >= added) break;
    v->mPos = place(v->mPos);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_camera_model OUT\n");
    return 2;
  }
  CvMDocObj doc;
  auto* mesh = new CvMMeshObj();
  auto same = [](const CvVec3& p) { return p; };
  // The body.
  AddPart(*mesh, [&] { mesh->MakeBox({-0.5, -0.35, -0.4}, {0.5, 0.35, 0.6}, false); }, same);
  // The lens: a cylinder made along y, turned so that it points along -z.
  AddPart(*mesh, [&] { mesh->MakeCylinder({-0.22, 0.4, -0.22}, {0.22, 0.9, 0.22}, false, 16); },
          [](const CvVec3& p) { return CvVec3{p.x, p.z, -p.y}; });
  // Two reels standing on the body, their axes along x.
  for (double z : {0.3, -0.2}) {
    AddPart(*mesh, [&] { mesh->MakeCylinder({-0.25, -0.07, -0.25}, {0.25, 0.07, 0.25}, false, 16); },
            [z](const CvVec3& p) { return CvVec3{p.y, 0.6 - p.x, z + p.z}; });
  }
  if (CvMShader* material = mesh->CurrentMaterial(0)) material->mDiffuse = {0.25, 0.25, 0.28};
  for (CvMVertex* v : *mesh->GetVertexList()) v->UpdateNormal();
  mesh->InvalidateGeometry();
  mesh->EndEdit(false);
  if (CvFailed() || !doc.AddChild(mesh)) {
    std::fprintf(stderr, "make_camera_model: the model could not be built\n");
    return 1;
  }
  if (!res::WritePlainDocument(doc, std::filesystem::path(argv[1]), "make_camera_model")) return 1;
  return 0;
}
