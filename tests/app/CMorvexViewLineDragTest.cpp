// The line tools driven by real mouse input on a real main view: a
// rectangle drag builds its outline where the mouse went, a Ctrl circle
// cuts the mesh under it and a polyline of clicks ends with a double click.
// Undo takes each back.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "platform/wx/CvWxKeys.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackDriver.h"
#include "tools/CvQTrackLine.h"
#include "view/CvQView.h"

namespace morvex_view_line_drag_test {

using apptest::UseTool;

class ViewLineDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    savedKeys = CvGetHost().systemKeyDown;
    doc = std::make_unique<CMorvexDoc>();
    ASSERT_TRUE(doc->OnNewDocument());
    frame = new wxFrame(nullptr, wxID_ANY, "lines", wxDefaultPosition, wxSize(360, 300));
    view = apptest::AddFillingView(frame, doc.get());
    ASSERT_TRUE(CvGuiTest::ShowAndWait(frame));
    view->OnInitialUpdate();
    // The front view in parallel projection, looking down -z at the
    // origin, the reference plane facing the view.
    CvQView* q = view->GetQView();
    apptest::LookFront(q, CvVec3{0, 0, 0});
    view->Render();
    CvGuiTest::Pump();
  }
  void TearDown() override {
    CvGetHost().systemKeyDown = savedKeys;
    view->GetToolDriver()->EndKeptTools();
    frame->Destroy();
    CvGuiTest::Pump();
    doc.reset();
    UseTool(0);
    gAppState.mActiveView = nullptr;
    CvClearError();
  }

  // Keys the tools see as held (the mouse stays real).
  void HoldCtrl() {
    CvGetHost().systemKeyDown = [](short key) { return key == VK_CONTROL; };
  }

  std::vector<CvMMeshObj*> Meshes() {
    CvArray<CvMObject*> all(8);
    CvMDocObj* scene = doc->GetDocObj();
    scene->CollectMeshes(scene, all);
    std::vector<CvMMeshObj*> out;
    for (CvMObject* o : all) out.push_back(static_cast<CvMMeshObj*>(o));
    return out;
  }
  // The window points of a mesh's live vertices.
  std::vector<wxPoint> ScreenPoints(CvMMeshObj* mesh) {
    CvMatrix world, inverse;
    doc->GetDocObj()->GetWorldTransform(mesh, &world, &inverse);
    std::vector<wxPoint> out;
    for (CvMVertex* v : *mesh->mVertices) {
      if (v->IsDeleted()) continue;
      CvVec3 p;
      CvMatrixTransformPoint(&world, &v->mPos, &p);
      int32_t packed = 0;
      view->GetQView()->ProjectPoint2D(p, &packed);
      out.emplace_back(CvPackedX(packed), CvPackedY(packed));
    }
    return out;
  }
  static bool Near(const std::vector<wxPoint>& points, wxPoint p, int reach = 1) {
    for (const wxPoint& q : points) {
      if (std::abs(q.x - p.x) <= reach && std::abs(q.y - p.y) <= reach) return true;
    }
    return false;
  }
  static int LiveLines(CvMMeshObj* mesh) {
    int n = 0;
    for (CvMLine* l : *mesh->mLines) n += IsLiveElement(l) ? 1 : 0;
    return n;
  }
  void Undo() {
    doc->GetDocObj()->UndoRedo(false);
    ASSERT_EQ(gGlobals.mErrorState, 0);
  }

  std::function<bool(short)> savedKeys;
  std::unique_ptr<CMorvexDoc> doc;
  wxFrame* frame = nullptr;
  CMorvexView* view = nullptr;
};

TEST_F(ViewLineDrag, ARectangleDragBuildsItsOutlineUnderTheMouseAndUndoRemovesIt) {
  UseTool(kCmdToolRectProject);
  CvGuiTest::Drag(view, wxPoint(60, 50), wxPoint(160, 120), 5);
  ASSERT_TRUE(CvGuiTest::PumpUntil([this] { return !Meshes().empty(); }));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  const std::vector<wxPoint> corners = ScreenPoints(meshes[0]);
  ASSERT_EQ(corners.size(), 4u);
  for (wxPoint p : {wxPoint(60, 50), wxPoint(60, 120), wxPoint(160, 120), wxPoint(160, 50)}) {
    EXPECT_TRUE(Near(corners, p)) << p.x << "," << p.y;
  }
  EXPECT_EQ(LiveLines(meshes[0]), 4);
  EXPECT_EQ(view->GetToolDriver()->GetDragTool(), nullptr);
  EXPECT_TRUE(doc->IsModified());
  Undo();
  EXPECT_TRUE(Meshes().empty());
}

TEST_F(ViewLineDrag, ACtrlCircleDragCutsTheEllipseIntoTheMeshUnderIt) {
  // A square of two triangles around the view's centre.
  UseTool(kCmdToolRectProject);
  CvGuiTest::Drag(view, wxPoint(40, 30), wxPoint(280, 220), 4);
  ASSERT_TRUE(CvGuiTest::PumpUntil([this] { return !Meshes().empty(); }));
  CvMMeshObj* sheet = Meshes()[0];
  {
    CvMVertex* v[4];
    int n = 0;
    for (CvMVertex* x : *sheet->mVertices) {
      if (n < 4) v[n++] = x;
    }
    ASSERT_EQ(n, 4);
    CvMDocObj* scene = doc->GetDocObj();
    scene->CommitUndoPoint(false);
    sheet->BeginEdit();
    ASSERT_NE(sheet->NewFaceFromVertices(v[0], v[1], v[2], nullptr), nullptr);
    ASSERT_NE(sheet->NewFaceFromVertices(v[0], v[2], v[3], nullptr), nullptr);
    sheet->EndEdit(false);
    scene->SetOperationOpen(false);
    ASSERT_EQ(gGlobals.mErrorState, 0);
  }
  const size_t before = ScreenPoints(sheet).size();
  const int linesBefore = LiveLines(sheet);
  view->Render();

  UseTool(kCmdToolCircleProject);
  HoldCtrl();
  CvGuiTest::Drag(view, wxPoint(100, 80), wxPoint(200, 160), 5);
  ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return ScreenPoints(sheet).size() > before; }));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // Still one mesh: the ellipse went into the sheet, its top, right,
  // bottom and left points among the sheet's vertices.
  EXPECT_EQ(Meshes().size(), 1u);
  const std::vector<wxPoint> cut = ScreenPoints(sheet);
  for (wxPoint p : {wxPoint(150, 160), wxPoint(200, 120), wxPoint(150, 80), wxPoint(100, 120)}) {
    EXPECT_TRUE(Near(cut, p, 2)) << p.x << "," << p.y;
  }
  Undo();
  EXPECT_EQ(ScreenPoints(sheet).size(), before);
  EXPECT_EQ(LiveLines(sheet), linesBefore);
}

TEST_F(ViewLineDrag, APolylineOfClicksEndsWithADoubleClickOnItsLastPoint) {
  UseTool(kCmdToolPolyline);
  CvGuiTest::Click(view, wxPoint(60, 60));
  CvGuiTest::Click(view, wxPoint(150, 70));
  ASSERT_NE(view->GetToolDriver()->KeptTool(), nullptr);
  EXPECT_TRUE(Meshes().empty());
  // Well after the last click, so that the desktop does not pair them: the
  // first press of the double click adds the last point, the double click
  // finishes the polyline and nothing new starts.
  CvGuiTest::MoveTo(view, wxPoint(200, 150));
  ::wxMilliSleep(CvWxDoubleClickTime() + 150);
  CvGuiTest::Pump();
  wxUIActionSimulator sim;
  sim.MouseDblClick();
  ASSERT_TRUE(CvGuiTest::PumpUntil([this] { return !Meshes().empty(); }));
  CvGuiTest::Pump(10);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(view->GetToolDriver()->KeptTool(), nullptr);
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  const std::vector<wxPoint> points = ScreenPoints(meshes[0]);
  ASSERT_EQ(points.size(), 3u);
  for (wxPoint p : {wxPoint(60, 60), wxPoint(150, 70), wxPoint(200, 150)}) {
    EXPECT_TRUE(Near(points, p)) << p.x << "," << p.y;
  }
  EXPECT_EQ(LiveLines(meshes[0]), 2);
  Undo();
  EXPECT_TRUE(Meshes().empty());
}

}  // namespace morvex_view_line_drag_test
