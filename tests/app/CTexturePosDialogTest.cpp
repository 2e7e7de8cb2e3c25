// The texture-position dialog on a real document and view: two textured
// triangles whose texture corners are picked, marked, moved, rotated,
// scaled, mirrored, welded and aligned through the pane's mouse input and
// the dialog's buttons, with undo and redo; zoom and pan of the image; the
// 3D view turned with the right button and put back at the close.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/slider.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "AppTestSupport.h"
#include "app/CCommandIds.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvMShader.h"
#include "platform/wx/CTableDialog.h"
#include "support/HeldKeys.h"
#include "ui/CTexturePosDialog.h"
#include "ui/CvDialogBridgeUi.h"

namespace texture_pos_dialog_test {

using apptest::AppWindowTest;

// The corners of the two triangles in texture space: A round (0.2, 0.2),
// B round (0.7, 0.7).
const double kA[6] = {0.1, 0.1, 0.3, 0.1, 0.1, 0.3};
const double kB[6] = {0.6, 0.6, 0.8, 0.6, 0.6, 0.8};

// Pane pixels of a texture point: the pane is 216 x 216 with zoom 1 and no
// scrolling, so the image rectangle is (8, 8) to (208, 208).
int Px(double u) { return static_cast<int>(8 + u * 200); }
int Py(double v) { return static_cast<int>(8 + (1 - v) * 200); }

class TexturePos : public AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    mSavedKeys = gGlobals.mKeyState;
    gGlobals.mKeyState = &mKeys;
    gTexturePosMode = 0;
    gTexturePosFaint = 0;
    gTexturePosZoomIndex = 1;
    gTexturePosZoom = 1;
    gTexturePosScroll[0] = gTexturePosScroll[1] = 0;
    gLastPaneImage = nullptr;
    mDoc = NewDocument(false, false);
    mView = mDoc->GetViews().front();
    mScene = mDoc->GetDocObj();
    mMesh = new CvMMeshObj();
    CvMShader* shader = mMesh->NewShader();
    shader->mTexture.mWidth = shader->mTexture.mHeight = 64;
    shader->mTexture.mPixels = CvImageAllocPixels(64, 64);
    std::memset(shader->mTexture.mPixels, 180, shader->mTexture.ByteCount());
    CvMVertex* v[6];
    for (int i = 0; i < 6; ++i) v[i] = mMesh->NewVertexAt({(i / 3) * 20.0 + (i % 3 == 1) * 10.0, (i % 3 == 2) * 10.0, 0});
    mA = mMesh->NewFaceFromVertices(v[0], v[1], v[2], shader);
    mB = mMesh->NewFaceFromVertices(v[3], v[4], v[5], shader);
    mA->SetCornerUVs(kA);
    mB->SetCornerUVs(kB);
    mMesh->EndEdit(false);
    ASSERT_TRUE(mScene->AddChild(mMesh));
    mScene->CommitUndoPoint(false);
    mScene->SetOperationOpen(false);
    mMesh->SetSelected(true);
    CvMClipboard::Get().PickMaterialFrom(mMesh, shader);
    ASSERT_TRUE(CvMClipboard::Get().HasMaterialTexture());
  }
  void TearDown() override {
    CvSetBridgeDialogObserver(nullptr);
    CvMClipboard::Get().SetMaterial(nullptr, 0);
    gGlobals.mKeyState = mSavedKeys;  // the application's own, which later tests read
    AppWindowTest::TearDown();
  }

  // Opens the dialog on the view, sizes the pane and runs `actions`; the
  // dialog is closed with OK afterwards. Answers what the bridge answered.
  bool Run(std::function<void(CTexturePosDialog*, CTexturePosPane*)> actions) {
    CvSetBridgeDialogObserver([actions](wxDialog* dialog) {
      // One dialog only: the observer (and this closure) goes, so the
      // actions are copied first.
      std::function<void(CTexturePosDialog*, CTexturePosPane*)> run = actions;
      CvSetBridgeDialogObserver(nullptr);
      wxTheApp->CallAfter([dialog, run] {
        const auto& actions = run;
        CvGuiTest::PumpUntil([dialog] { return dialog->IsShownOnScreen(); }, 2000);
        auto* d = dynamic_cast<CTexturePosDialog*>(dialog);
        if (d != nullptr && d->Pane() != nullptr) {
          d->Pane()->SetClientSize(216, 216);
          actions(d, d->Pane());
        }
        if (d != nullptr && dialog->IsModal()) d->EndDialog(kIdOk);
      });
    });
    return CvAskTexturePos(mView);
  }

  static void Mouse(wxWindow* pane, wxEventType type, int x, int y) {
    wxMouseEvent e(type);
    e.SetEventObject(pane);
    e.SetPosition(wxPoint(x, y));
    e.m_x = x;
    e.m_y = y;
    pane->GetEventHandler()->ProcessEvent(e);
  }
  static void Drag(wxWindow* pane, std::initializer_list<wxPoint> points, bool right = false) {
    auto it = points.begin();
    Mouse(pane, right ? wxEVT_RIGHT_DOWN : wxEVT_LEFT_DOWN, it->x, it->y);
    wxPoint last = *it;
    for (++it; it != points.end(); ++it) {
      Mouse(pane, wxEVT_MOTION, it->x, it->y);
      last = *it;
    }
    Mouse(pane, right ? wxEVT_RIGHT_UP : wxEVT_LEFT_UP, last.x, last.y);
  }
  static void Click(wxWindow* pane, double u, double v) { Drag(pane, {{Px(u), Py(v)}}); }
  // Only the corners of A marked: a click on empty space, then a
  // rectangle round A.
  static void MarkA(wxWindow* pane) {
    Click(pane, 0.5, 0.45);
    Drag(pane, {{Px(0.02), Py(0.38)}, {Px(0.2), Py(0.2)}, {Px(0.38), Py(0.02)}});
  }

  static bool AllMarked(CvMFace* f) {
    for (int i = 0; i < 3; ++i) {
      if (!f->HasUVCornerMark(i)) return false;
    }
    return true;
  }
  static bool NoneMarked(CvMFace* f) {
    for (int i = 0; i < 3; ++i) {
      if (f->HasUVCornerMark(i) || f->HasUVSideMark(i)) return false;
    }
    return true;
  }
  static void ExpectUV(CvMFace* f, const double want[6], const char* what) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(f->mCornerUV->mUV[i][0], want[2 * i], 1e-9) << what << " corner " << i;
      EXPECT_NEAR(f->mCornerUV->mUV[i][1], want[2 * i + 1], 1e-9) << what << " corner " << i;
    }
  }

  testsupport::KeySet mKeys;
  CvKeyState* mSavedKeys = nullptr;
  CMorvexDoc* mDoc = nullptr;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  CvMMeshObj* mMesh = nullptr;
  CvMFace* mA = nullptr;
  CvMFace* mB = nullptr;
};

TEST_F(TexturePos, OpeningMarksTheSelectedMeshAndClicksChooseWhatIsMarked) {
  bool attached = false, startMarked = false, clearedA = false, clearedB = false;
  bool clickCorner = false, clickOnlyIt = false, clickNotB = false, shiftMark = false, shiftUnmark = false;
  ASSERT_TRUE(Run([&](CTexturePosDialog*, CTexturePosPane* pane) {
    attached = pane->IsAttached() && pane->Meshes().mCount == 1;
    startMarked = AllMarked(mA) && AllMarked(mB);
    // A click on empty space clears every mark.
    Click(pane, 0.5, 0.45);
    clearedA = NoneMarked(mA);
    clearedB = NoneMarked(mB);
    // A click on a corner marks that corner only.
    Click(pane, 0.1, 0.1);
    clickCorner = mA->HasUVCornerMark(0);
    clickOnlyIt = !mA->HasUVCornerMark(1) && !mA->HasUVCornerMark(2);
    clickNotB = NoneMarked(mB);
    // Shift-click on an unmarked corner marks it; on a marked one unmarks.
    mKeys.held.insert(VK_SHIFT);
    Click(pane, 0.3, 0.1);
    shiftMark = mA->HasUVCornerMark(1) && mA->HasUVCornerMark(0);
    EXPECT_EQ(pane->DragKind(), 1);
    Click(pane, 0.1, 0.1);
    shiftUnmark = !mA->HasUVCornerMark(0) && mA->HasUVCornerMark(1);
    EXPECT_EQ(pane->DragKind(), 2);
    mKeys.held.clear();
  }));
  EXPECT_TRUE(attached);
  EXPECT_TRUE(startMarked);
  EXPECT_TRUE(clearedA && clearedB);
  EXPECT_TRUE(clickCorner);
  EXPECT_TRUE(clickOnlyIt);
  EXPECT_TRUE(clickNotB);
  EXPECT_TRUE(shiftMark);
  EXPECT_TRUE(shiftUnmark);
}

TEST_F(TexturePos, RectangleDragMarksWhatItEncloses) {
  ASSERT_TRUE(Run([&](CTexturePosDialog*, CTexturePosPane* pane) {
    Click(pane, 0.5, 0.45);  // clear
    Drag(pane, {{Px(0.55), Py(0.85)}, {Px(0.7), Py(0.7)}, {Px(0.85), Py(0.55)}});
    EXPECT_EQ(pane->DragKind(), 0);
  }));
  EXPECT_TRUE(AllMarked(mB));
  EXPECT_TRUE(NoneMarked(mA));
}

TEST_F(TexturePos, DragsMoveMarkedOrPickedCorners) {
  ASSERT_TRUE(Run([&](CTexturePosDialog*, CTexturePosPane* pane) {
    // Everything is marked: a drag from a marked corner (kind 3) moves
    // every marked corner by the mouse's way, 20 pixels = 0.1.
    Drag(pane, {{Px(0.1), Py(0.1)}, {Px(0.1) + 10, Py(0.1)}, {Px(0.1) + 20, Py(0.1) - 20}});
    EXPECT_EQ(pane->DragKind(), 3);
  }));
  const double a1[6] = {0.2, 0.2, 0.4, 0.2, 0.2, 0.4};
  const double b1[6] = {0.7, 0.7, 0.9, 0.7, 0.7, 0.9};
  ExpectUV(mA, a1, "kind 3, A");
  ExpectUV(mB, b1, "kind 3, B");
  ASSERT_TRUE(Run([&](CTexturePosDialog*, CTexturePosPane* pane) {
    Click(pane, 0.5, 0.5);  // clear
    // From an unmarked corner (kind 4): only that corner moves, and the
    // marks stay as they were.
    Drag(pane, {{Px(0.4), Py(0.2)}, {Px(0.4) - 40, Py(0.2)}});
    EXPECT_EQ(pane->DragKind(), 4);
  }));
  const double a2[6] = {0.2, 0.2, 0.2, 0.2, 0.2, 0.4};
  ExpectUV(mA, a2, "kind 4, A");
  ExpectUV(mB, b1, "kind 4, B");
  EXPECT_TRUE(NoneMarked(mA));
}

TEST_F(TexturePos, RotateAndScaleDragsTurnAndStretchAboutTheMarkedCentre) {
  ASSERT_TRUE(Run([&](CTexturePosDialog* d, CTexturePosPane* pane) {
    MarkA(pane);
    d->OnModeButton(1381);
    // 50 pixels to the left: a quarter of 2 pi, anticlockwise.
    Drag(pane, {{100, 100}, {75, 100}, {50, 100}});
  }));
  // About A's mean (1/6 + 0.1 ... ) = (0.1667, 0.1667).
  const double c = (0.1 + 0.3 + 0.1) / 3;
  auto turned = [c](double u, double v, double* out) {
    out[0] = c - (v - c);
    out[1] = c + (u - c);
  };
  double want[6];
  for (int i = 0; i < 3; ++i) turned(kA[2 * i], kA[2 * i + 1], want + 2 * i);
  ExpectUV(mA, want, "rotated");
  ExpectUV(mB, kB, "B untouched");

  ASSERT_TRUE(Run([&](CTexturePosDialog* d, CTexturePosPane* pane) {
    d->OnModeButton(1382);
    // 20 pixels left then 40: su = 1 - 3 x 40 / 200 = 0.4, the first step
    // taken back; no vertical way: sv = 1.
    Drag(pane, {{150, 100}, {130, 100}, {110, 100}});
  }));
  double scaled[6];
  for (int i = 0; i < 3; ++i) {
    scaled[2 * i] = c + (want[2 * i] - c) * 0.4;
    scaled[2 * i + 1] = want[2 * i + 1];
  }
  ExpectUV(mA, scaled, "scaled");
  ASSERT_TRUE(Run([&](CTexturePosDialog*, CTexturePosPane* pane) {
    // Shift along a diagonal: both by the mean factor (0.7 + 1.3) / 2 = 1.
    mKeys.held.insert(VK_SHIFT);
    Drag(pane, {{150, 100}, {130, 120}});
    mKeys.held.clear();
  }));
  ExpectUV(mA, scaled, "diagonal with Shift");
  EXPECT_EQ(gTexturePosMode, 2);  // the mode carries over
}

TEST_F(TexturePos, OperationsWithUndoAndRedoButtons) {
  bool undoBefore = true, undoAfter = false, redoAfterUndo = false;
  double mirrored = 0, undone = 0, redone = 0, welded = 0, aligned = 0;
  ASSERT_TRUE(Run([&](CTexturePosDialog* d, CTexturePosPane* pane) {
    MarkA(pane);
    d->UpdateUndoButtons();
    undoBefore = d->FindItem(1391)->IsEnabled();
    d->OnOperationButton(1387);  // mirror across the marked centre
    mirrored = mA->mCornerUV->mUV[1][0];
    undoAfter = d->FindItem(1391)->IsEnabled();
    d->OnOperationButton(1391);  // undo
    undone = mA->mCornerUV->mUV[1][0];
    redoAfterUndo = d->FindItem(1392)->IsEnabled();
    d->OnOperationButton(1392);  // redo
    redone = mA->mCornerUV->mUV[1][0];
    d->OnOperationButton(1393);  // align to the top
    aligned = mA->mCornerUV->mUV[0][1];
    d->OnOperationButton(1390);  // weld to the centre
    welded = mA->mCornerUV->mUV[2][0];
  }));
  const double c = (0.1 + 0.3 + 0.1) / 3;
  EXPECT_TRUE(undoBefore);  // the opening's own undo point
  EXPECT_NEAR(mirrored, 2 * c - 0.3, 1e-9);
  EXPECT_TRUE(undoAfter);
  EXPECT_NEAR(undone, 0.3, 1e-9);
  EXPECT_TRUE(redoAfterUndo);
  EXPECT_NEAR(redone, 2 * c - 0.3, 1e-9);
  EXPECT_NEAR(aligned, 0.3, 1e-9);
  EXPECT_NEAR(welded, mA->mCornerUV->mUV[0][0], 1e-9);
  EXPECT_NEAR(mA->mCornerUV->mUV[1][1], mA->mCornerUV->mUV[2][1], 1e-9);
  ExpectUV(mB, kB, "B untouched");
}

TEST_F(TexturePos, ZoomKeepsTheCentreAndPanIsClamped) {
  short scrollAt2[2] = {-1, -1}, panned[2] = {-1, -1}, clamped[2] = {-1, -1};
  int bitmap = 0;
  ASSERT_TRUE(Run([&](CTexturePosDialog* d, CTexturePosPane* pane) {
    bitmap = pane->BitmapWidth();
    auto* slider = dynamic_cast<wxSlider*>(d->FindItem(1003));
    slider->SetValue(2);  // zoom 2
    d->OnZoomSlider();
    std::memcpy(scrollAt2, gTexturePosScroll, sizeof scrollAt2);
    d->OnModeButton(1384);
    // 40 pixels to the left and up: 40 / 2 x 256 / 200 = 25.6 bitmap pixels.
    Drag(pane, {{100, 100}, {60, 60}});
    std::memcpy(panned, gTexturePosScroll, sizeof panned);
    Drag(pane, {{100, 100}, {900, 900}});
    std::memcpy(clamped, gTexturePosScroll, sizeof clamped);
    slider->SetValue(0);  // zoom 4
    d->OnZoomSlider();
    Drag(pane, {{100, 100}, {-2000, -2000}});
  }));
  ASSERT_EQ(bitmap, 256);
  // Zoom 2 keeps the centre: (128 + 0) - 64 = 64.
  EXPECT_EQ(scrollAt2[0], 64);
  EXPECT_EQ(scrollAt2[1], 64);
  EXPECT_EQ(panned[1], 64 + 25);
  EXPECT_EQ(panned[0], 64 + 25);
  EXPECT_EQ(clamped[0], 0);
  EXPECT_EQ(clamped[1], 0);
  // At zoom 4 a 256-pixel bitmap allows at most 192.
  EXPECT_EQ(gTexturePosScroll[0], 192);
  EXPECT_EQ(gTexturePosScroll[1], 192);
}

TEST_F(TexturePos, TheRightButtonTurnsTheViewUntilTheDialogCloses) {
  double before[3], during[3] = {0, 0, 0}, after[3];
  mView->GetAngles(&before[0], &before[1], &before[2]);
  ASSERT_TRUE(Run([&](CTexturePosDialog*, CTexturePosPane* pane) {
    Drag(pane, {{100, 100}, {150, 120}}, true);
    mView->GetAngles(&during[0], &during[1], &during[2]);
    EXPECT_EQ(gTexturePosMode, 0);
  }));
  mView->GetAngles(&after[0], &after[1], &after[2]);
  EXPECT_NEAR(during[0], before[0] + 4.0 * 50 / 201, 1e-9);
  EXPECT_NEAR(during[1], before[1] + 4.0 * 20 / 201, 1e-9);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(after[i], before[i]);
}

TEST_F(TexturePos, TheCommandCommitsAsksAndMarksTheDocument) {
  int asked = 0;
  CmdDialogs().askTexturePos = [&](CMorvexView* v) {
    EXPECT_EQ(v, mView);
    ++asked;
    return false;
  };
  mView->ExecuteCommand(kCmdTexturePos);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(mDoc->IsModified());
  // Without a texture: the message and nothing else.
  mDoc->SetModifiedFlag(false);
  CvMClipboard::Get().SetMaterial(nullptr, 0);
  mView->ExecuteCommand(kCmdTexturePos);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(mDoc->IsModified());
  EXPECT_FALSE(mBoxes.texts.empty());
  CmdDialogs() = CmdDefaultDialogs();
}

}  // namespace texture_pos_dialog_test
