// The line tools' test fixture: the front view in parallel projection over
// a real scene, drags and clicks, and a mesh's shape in world coordinates
// (vertex places and the lines between them).
#pragma once

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/CvQTrackLine.h"

namespace linetest {

// The line tools with their stroke open to the tests.
class ProbeLine : public CvQTrackLine {
 public:
  using CvQTrackLine::mPath;
  using CvQTrackLine::mScreenPoints;
  void Begin(CvQView* v, CvMDocObj* d) {
    mView = v;
    mDocObj = d;
  }
  bool Append(const CvVec3& record) { return AppendScreenPoint(record); }
};

// Positions of a mesh's vertices and its undirected lines between them,
// with ring members of one place counted once.
struct Shape {
  std::vector<CvVec3> points;
  std::set<std::pair<int, int>> lines;
};

inline int IndexOf(std::vector<CvVec3>& points, const CvVec3& p) {
  for (size_t i = 0; i < points.size(); ++i) {
    if (std::fabs(points[i].x - p.x) < 1e-6 && std::fabs(points[i].y - p.y) < 1e-6 &&
        std::fabs(points[i].z - p.z) < 1e-6) {
      return static_cast<int>(i);
    }
  }
  points.push_back(p);
  return static_cast<int>(points.size() - 1);
}

// In world coordinates.
inline Shape ShapeOf(CvMDocObj* doc, CvMMeshObj* mesh) {
  Shape s;
  CvMatrix world, inverse;
  doc->GetWorldTransform(mesh, &world, &inverse);
  for (CvMLine* l : *mesh->mLines) {
    CvVec3 p0, p1;
    CvMatrixTransformPoint(&world, &l->mV0->mPos, &p0);
    CvMatrixTransformPoint(&world, &l->mV1->mPos, &p1);
    const int a = IndexOf(s.points, p0);
    const int b = IndexOf(s.points, p1);
    if (a != b) s.lines.insert({std::min(a, b), std::max(a, b)});
  }
  return s;
}

class LineToolTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // The front view in parallel projection, looking down -z at the origin.
    view->SetProjectionKind(kCvProjOrthographic, false);
    view->SetTarget(CvVec3{0, 0, 0});
    view->SetAngles(0.0, 0.0, 0.0);
    view->SetDistance(20.0);
    view->SetReferenceMode(kCvRefAxisPlane);
    view->SetReferenceAxis(3);
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
  }
  std::vector<CvMMeshObj*> Meshes() {
    CvArray<CvMObject*> all(8);
    doc->CollectMeshes(doc.get(), all);
    std::vector<CvMMeshObj*> out;
    for (CvMObject* o : all) out.push_back(static_cast<CvMMeshObj*>(o));
    return out;
  }
  int32_t At(double x, double y, double z = 0) { return Screen(CvVec3{x, y, z}); }
  // One press-move-release drag of a one-drag tool.
  bool Drag(CvQTrack* tool, int32_t from, int32_t to) {
    tool->OnButtonDown(from, 1, view.get(), doc.get());
    tool->OnMouseMove(Offset(from, 1, 1), 2);
    tool->OnMouseMove(to, 3);
    const bool answer = tool->OnButtonUp(to, 4);
    doc->SetOperationOpen(false);
    return answer;
  }
  // A click of a kept multi-click tool; answers the release's answer.
  bool Click(CvQTrack* tool, int32_t point) {
    tool->OnButtonDown(point, 1, view.get(), doc.get());
    return tool->OnButtonUp(point, 2);
  }
  void Undo() {
    doc->UndoRedo(false);
    ASSERT_EQ(gGlobals.mErrorState, 0);
  }
  // An n x n grid of unit quads added to the scene and committed.
  CvMMeshObj* AddGrid(int n) {
    auto grid = BuildGridMesh(n, n);
    CvMMeshObj* mesh = grid.get();
    EXPECT_TRUE(doc->AddChild(grid.release()));
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
    return mesh;
  }
};

}  // namespace linetest
