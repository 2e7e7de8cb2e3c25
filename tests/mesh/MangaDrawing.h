// Manga drawings for the pairing tests: vertices in the picture plane
// joined by lines without faces, built through the mesh's own factories
// and committed as the command that drew them would leave them.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "support/MeshObjHelpers.h"

namespace manga {

using testsupport::AddWire;

// The points in order and the lines between them by index.
inline std::vector<CvMVertex*> Draw(CvMMeshObj& mesh, const std::vector<CvVec3>& points,
                                    const std::vector<std::pair<int, int>>& lines) {
  std::vector<CvMVertex*> v;
  for (const CvVec3& p : points) v.push_back(mesh.NewVertexAt(p));
  for (auto [a, b] : lines) EXPECT_NE(AddWire(mesh, v[a], v[b]), nullptr);
  mesh.EndEdit(false);
  return v;
}

// A face outline with two eyes, mirror-symmetric about x = 0:
//   0 top and 5 chin on the centre line, 1/2 and 3/4 the outline's sides,
//   6-7 the left eye and 8-9 the right eye (7 and 8 the inner corners).
inline std::vector<CvMVertex*> DrawFace(CvMMeshObj& mesh) {
  return Draw(mesh,
              {{0, 2, 0}, {-1, 1.5, 0}, {1, 1.5, 0}, {-1.2, 0, 0}, {1.2, 0, 0}, {0, -1, 0}, {-0.7, 0.8, 0},
               {-0.3, 0.8, 0}, {0.3, 0.8, 0}, {0.7, 0.8, 0}},
              {{0, 1}, {1, 3}, {3, 5}, {0, 2}, {2, 4}, {4, 5}, {6, 7}, {8, 9}});
}

// The partner pairs DrawFace is drawn with (self-pairs for the centre).
inline const std::vector<std::pair<int, int>>& FacePairs() {
  static const std::vector<std::pair<int, int>> pairs = {{0, 0}, {1, 2}, {3, 4}, {5, 5}, {6, 9}, {7, 8}};
  return pairs;
}

}  // namespace manga
