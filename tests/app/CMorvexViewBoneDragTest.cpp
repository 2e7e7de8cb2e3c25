// The bone tools driven by real mouse drags on a real main view looking
// down -z: the chain tool's joint goes where the mouse goes with the arm
// above it keeping its lengths, the joint tool slides a joint on its circle
// or sphere towards the mouse, and the radius handle scales the envelope
// by the horizontal travel. Undo takes a drag back.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLine.h"
#include "core/CvImage.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "support/VecExpect.h"
#include "tools/CvQTrackDriver.h"
#include "view/CvQView.h"

namespace morvex_view_bone_drag_test {

using apptest::UseTool;

using testsupport::Distance;

class ViewBoneDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvMBoneObjInstall();
    mSavedPrefs = gGlobals.mPrefs;
    gGlobals.mPrefs = &mPrefs;
    mPrefs.mBoneMod = 1;  // bone lengths kept
    doc = std::make_unique<CMorvexDoc>();
    ASSERT_TRUE(doc->OnNewDocument());
    frame = new wxFrame(nullptr, wxID_ANY, "bones", wxDefaultPosition, wxSize(360, 300));
    view = apptest::AddFillingView(frame, doc.get());
    ASSERT_TRUE(CvGuiTest::ShowAndWait(frame));
    view->OnInitialUpdate();
    CvQView* q = view->GetQView();
    apptest::LookFront(q, CvVec3{0, 3, 0});
  }
  void TearDown() override {
    frame->Destroy();
    CvGuiTest::Pump();
    doc.reset();
    UseTool(0);
    gAppState.mActiveView = nullptr;
    gGlobals.mPrefs = mSavedPrefs;
    CvClearError();
  }

  // An arm in the z = 0 plane: root (0, 0), elbow (1, 2), wrist (0, 4),
  // hand (0, 6); its skin a small box well to the side. Bound unless told.
  void MakeArm(bool bind) {
    CvMDocObj* scene = doc->GetDocObj();
    CvMGroupObj* group = apptest::AddArm(scene, CvVec3{0, 0, 0}, false);
    ASSERT_NE(group, nullptr);
    const CvVec3* at = apptest::kArmJoints;
    bones = FindBoneObject(group);
    ASSERT_NE(bones, nullptr);
    for (CvMVertex* v : *bones->mVertices) {
      for (int i = 0; i < 4; ++i) {
        if (Distance(v->mPos, at[i]) < 1e-9) joint[i] = v;
      }
    }
    for (CvMVertex* v : joint) ASSERT_NE(v, nullptr);
    joint[0]->mFlags |= kCvJointRoot;
    if (bind) {
      scene->BindBones();
      ASSERT_EQ(gGlobals.mErrorState, 0);
      ASSERT_TRUE(bones->IsBound());
    }
    scene->CommitUndoPoint(false);
    scene->SetOperationOpen(false);
    scene->SetAllObjectsSelected(false);
    ASSERT_EQ(CvMBoneObj::ParentJoint(joint[2]), joint[1]);
    ASSERT_EQ(CvMBoneObj::ParentJoint(joint[1]), joint[0]);
    view->Render();
    CvGuiTest::Pump();
  }

  CvVec3 World(CvMVertex* v) {
    CvMatrix world, inverse;
    doc->GetDocObj()->GetWorldTransform(bones, &world, &inverse);
    CvVec3 p;
    CvMatrixTransformPoint(&world, &v->mPos, &p);
    return p;
  }
  wxPoint Screen(const CvVec3& world) {
    int32_t packed = 0;
    view->GetQView()->ProjectPoint2D(world, &packed);
    return wxPoint(CvPackedX(packed), CvPackedY(packed));
  }
  wxPoint Screen(CvMVertex* v) { return Screen(World(v)); }
  // A point a quarter of the way along the bone from `a` to `b`.
  wxPoint OnBone(CvMVertex* a, CvMVertex* b) {
    const CvVec3 p = World(a), q = World(b);
    return Screen(CvVec3{p.x + (q.x - p.x) * 0.25, p.y + (q.y - p.y) * 0.25, p.z + (q.z - p.z) * 0.25});
  }
  void DragAndWait(wxPoint from, wxPoint to, const std::function<bool()>& done) {
    CvGuiTest::Drag(view, from, to, 6);
    ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return view->GetToolDriver()->GetDragTool() == nullptr && done(); }));
    ASSERT_EQ(gGlobals.mErrorState, 0);
  }

  CvPrefs mPrefs{};
  CvPrefs* mSavedPrefs = nullptr;
  std::unique_ptr<CMorvexDoc> doc;
  wxFrame* frame = nullptr;
  CMorvexView* view = nullptr;
  CvMBoneObj* bones = nullptr;
  CvMVertex* joint[4] = {nullptr, nullptr, nullptr, nullptr};
};

TEST_F(ViewBoneDrag, TheChainToolsJointFollowsTheMouseAndTheArmKeepsItsLengths) {
  MakeArm(true);
  UseTool(kCmdToolRegionSmall);
  const CvVec3 wrist = World(joint[2]);
  const CvVec3 hand = World(joint[3]);
  const double upper = Distance(World(joint[0]), World(joint[1]));
  const double lower = Distance(World(joint[1]), wrist);
  const wxPoint before = Screen(joint[2]);
  // Right and down on the screen: the wrist goes right (+x) and down (-y).
  const wxPoint move(30, 25);
  const wxPoint press = OnBone(joint[2], joint[3]);
  DragAndWait(press, press + move, [&] { return Distance(World(joint[2]), wrist) > 1e-6; });
  // Where the mouse went, on the screen and in the world: a mouse step
  // along the screen's x and y moves the wrist along the world directions
  // that the view shows there.
  const wxPoint after = Screen(joint[2]);
  EXPECT_NEAR(after.x - before.x, move.x, 2);
  EXPECT_NEAR(after.y - before.y, move.y, 2);
  const CvVec3 now = World(joint[2]);
  EXPECT_NEAR(now.z, wrist.z, 1e-9);
  EXPECT_EQ(Screen(CvVec3{now.x, wrist.y, wrist.z}).x > before.x, true);
  EXPECT_EQ(Screen(CvVec3{wrist.x, now.y, wrist.z}).y > before.y, true);
  // Both bones above keep their lengths; the elbow stays on its side.
  EXPECT_NEAR(Distance(World(joint[0]), World(joint[1])), upper, 1e-9);
  EXPECT_NEAR(Distance(World(joint[1]), World(joint[2])), lower, 1e-9);
  EXPECT_GT(World(joint[1]).x, 0.0);
  // The hand below moves along by the same amount.
  const CvVec3 moved{World(joint[2]).x - wrist.x, World(joint[2]).y - wrist.y, World(joint[2]).z - wrist.z};
  EXPECT_NEAR(World(joint[3]).x, hand.x + moved.x, 1e-9);
  EXPECT_NEAR(World(joint[3]).y, hand.y + moved.y, 1e-9);
  EXPECT_NEAR(World(joint[0]).x, 0.0, 1e-12);
  EXPECT_NEAR(World(joint[0]).y, 0.0, 1e-12);

  doc->GetDocObj()->UndoRedo(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_LT(Distance(World(joint[2]), wrist), 1e-9);
  EXPECT_LT(Distance(World(joint[3]), hand), 1e-9);
}

TEST_F(ViewBoneDrag, AClickWithTheChainToolSelectsTheBone) {
  MakeArm(true);
  UseTool(kCmdToolRegionSmall);
  CvGuiTest::Click(view, OnBone(joint[1], joint[2]));
  CvMLine* bone = bones->LineEndingAt(joint[2]);
  ASSERT_NE(bone, nullptr);
  ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return (bone->mFlags & kCvLineSelected) != 0; }));
  EXPECT_EQ(bone->mV0, joint[1]);
}

TEST_F(ViewBoneDrag, TheJointToolSlidesTheElbowOnItsCircleTowardsTheMouse) {
  MakeArm(true);
  UseTool(kCmdToolRegionSmall);
  const CvVec3 wrist = World(joint[2]);
  // Across the root-wrist axis on the screen, as far again beyond it: the
  // elbow swings over to (-1, 2) on its circle about the axis, both
  // lengths kept.
  const wxPoint press = Screen(joint[1]);
  const wxPoint axis = Screen(CvVec3{0, 2, 0});
  DragAndWait(press, axis + (axis - press) * 2, [&] { return World(joint[1]).x < 0.0; });
  const CvVec3 elbow = World(joint[1]);
  EXPECT_NEAR(elbow.x, -1.0, 1e-6);
  EXPECT_NEAR(elbow.y, 2.0, 1e-6);
  EXPECT_NEAR(elbow.z, 0.0, 1e-6);
  EXPECT_LT(Distance(World(joint[2]), wrist), 1e-12);
  doc->GetDocObj()->UndoRedo(false);
  EXPECT_NEAR(World(joint[1]).x, 1.0, 1e-9);
}

TEST_F(ViewBoneDrag, TheJointToolMovesAnEndJointOnTheSphereAboutItsParent) {
  MakeArm(true);
  UseTool(kCmdToolRegionSmall);
  const CvVec3 wrist = World(joint[2]);
  // To the right on the screen: the hand swings that way about the wrist.
  const wxPoint press = Screen(joint[3]);
  DragAndWait(press, press + wxPoint(40, 0), [&] { return std::fabs(World(joint[3]).x) > 1e-6; });
  EXPECT_NEAR(Distance(World(joint[3]), wrist), 2.0, 1e-9);
  EXPECT_GT(Screen(joint[3]).x, press.x + 20);
  EXPECT_LT(World(joint[3]).y, 6.0);
  EXPECT_NEAR(World(joint[3]).z, 0.0, 1e-9);
}

TEST_F(ViewBoneDrag, TheRadiusHandleScalesTheEnvelopeByTheHorizontalTravel) {
  MakeArm(false);
  UseTool(kCmdToolRegionSmall);
  CvMBoneRecord* record = bones->FindBoneRecord(bones->LineEndingAt(joint[2]));
  ASSERT_NE(record, nullptr);
  const double start = record->mRadius;
  ASSERT_GT(start, 0.0);
  CvRect rect;
  view->GetQView()->GetViewportRect(&rect);
  const int width = rect.Width();
  // The middle handle of the elbow-wrist bone, dragged right by an eighth
  // of the view: factor 1.5.
  const wxPoint middle = Screen(CvVec3{0.5, 3.0, 0.0});
  DragAndWait(middle, middle + wxPoint(width / 8, 0), [&] { return record->mRadius != start; });
  EXPECT_NEAR(record->mRadius, start * (1.0 + 4.0 * (width / 8) / width), 1e-9);
  // Left by a quarter: the factor's floor, 0.05, or 0.02 of the length.
  const double now = record->mRadius;
  DragAndWait(middle, middle - wxPoint(width / 4, 0), [&] { return record->mRadius != now; });
  EXPECT_NEAR(record->mRadius, std::max(0.05 * now, 0.02 * std::sqrt(5.0)), 1e-9);
}

}  // namespace morvex_view_bone_drag_test
