// The texture crop dialog on the clipboard material's texture: the corner
// handles dragged with the mouse, the rectangle handed back, the display
// bitmap's size and the window geometry kept between openings.
#include <gtest/gtest.h>
#include <wx/dialog.h>

#include <cstring>

#include "DialogTestSupport.h"
#include "core/CvMClipboard.h"
#include "core/CvMShader.h"
#include "core/CvOSUtils.h"
#include "ui/CTextureCropDialog.h"

namespace texture_crop_dialog_test {

using dlgtest::OnDialog;
using dlgtest::PressOk;

// The clipboard material's texture replaced by a plain w x h picture.
void SetTexture(int w, int h, uint8_t grey) {
  CvMShader* m = CvMClipboard::Get().mMaterial;
  ASSERT_NE(m, nullptr);
  // The new block is taken before the old one goes, so a new texture
  // never has the old one's address.
  uint8_t* pixels = CvImageAllocPixels(w, h);
  ASSERT_NE(pixels, nullptr);
  m->mTexture.FreePixels();
  m->mTexture.mWidth = w;
  m->mTexture.mHeight = h;
  m->mTexture.mPixels = pixels;
  std::memset(m->mTexture.mPixels, grey, static_cast<size_t>(w) * h * 4);
}

CTextureClipPane* PaneOf(CTableDialog* d) { return dynamic_cast<CTextureClipPane*>(d->FindItem(1370)); }

void Mouse(wxWindow* pane, wxEventType type, int x, int y) {
  wxMouseEvent e(type);
  e.SetEventObject(pane);
  e.SetPosition(wxPoint(x, y));
  e.m_x = x;
  e.m_y = y;
  e.m_leftDown = type != wxEVT_LEFT_UP;
  pane->GetEventHandler()->ProcessEvent(e);
}

// A press, moves through the given points, and the release at the last.
void Drag(wxWindow* pane, std::initializer_list<wxPoint> points) {
  auto it = points.begin();
  Mouse(pane, wxEVT_LEFT_DOWN, it->x, it->y);
  wxPoint last = *it;
  for (++it; it != points.end(); ++it) {
    Mouse(pane, wxEVT_MOTION, it->x, it->y);
    last = *it;
  }
  Mouse(pane, wxEVT_LEFT_UP, last.x, last.y);
}

class TextureCrop : public dlgtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    const double whole[6] = {0, 0, 0, 1, 1, 0};
    std::memcpy(gTextureCrop, whole, sizeof whole);
    gTextureFrame = CvPaneRect{};
    gTextureDialogPos[0] = gTextureDialogPos[1] = 0;
    gLastPaneImage = nullptr;
    SetTexture(64, 32, 200);
  }
  void TearDown() override {
    CvMClipboard::Get().mMaterial->FreeTexture();
    DialogTest::TearDown();
  }
  // Opens the dialog, gives its pane a 216 x 116 client (the image
  // rectangle 200 x 100 at (8, 8)) and runs `actions` on it.
  bool Ask(std::function<void(CTableDialog*, CTextureClipPane*)> actions, double first[3], double second[3]) {
    OnDialog([actions](CTableDialog* d) {
      CTextureClipPane* pane = PaneOf(d);
      ASSERT_NE(pane, nullptr);
      pane->SetClientSize(216, 116);
      actions(d, pane);
    });
    return CvDialog::AskBitmapClip(first, second);
  }
};

TEST_F(TextureCrop, ACropNeverChosenIsTheWholeImage) {
  double a[3] = {9, 9, 9}, b[3] = {9, 9, 9};
  ASSERT_TRUE(Ask([](CTableDialog* d, CTextureClipPane*) { PressOk(d); }, a, b));
  EXPECT_DOUBLE_EQ(a[0], 0.0);
  EXPECT_DOUBLE_EQ(a[1], 0.0);
  EXPECT_DOUBLE_EQ(a[2], 0.0);
  EXPECT_DOUBLE_EQ(b[0], 1.0);
  EXPECT_DOUBLE_EQ(b[1], 1.0);
  EXPECT_DOUBLE_EQ(b[2], 0.0);
}

TEST_F(TextureCrop, HandleDragsGiveTheRectangleUnderTheMouse) {
  struct Case {
    double start[4];  // u min, v min, u max, v max
    std::initializer_list<wxPoint> drag;
    double want[4];
  };
  // The image rectangle is (8, 8)-(208, 108): u = (x - 8) / 200, v = 1 - (y - 8) / 100.
  const Case cases[] = {
      // The top-left handle of the whole image to (58, 33).
      {{0, 0, 1, 1}, {{8, 8}, {30, 20}, {58, 33}}, {0.25, 0, 1, 0.75}},
      // The bottom-right handle inwards; the top-left corner stays.
      {{0, 0, 1, 1}, {{208, 108}, {158, 83}}, {0, 0.25, 0.75, 1}},
      // The top-right handle of a smaller rectangle, within 6 pixels.
      {{0.25, 0.25, 0.75, 0.75}, {{160, 35}, {188, 18}}, {0.25, 0.25, 0.9, 0.9}},
      // The top-left handle past the opposite corner: still ordered.
      {{0.25, 0.25, 0.75, 0.75}, {{58, 33}, {190, 95}}, {0.75, 0.13, 0.91, 0.25}},
      // Past the image's edges: clamped to the image.
      {{0.25, 0.25, 0.75, 0.75}, {{58, 83}, {-40, 300}}, {0, 0, 0.75, 0.75}},
  };
  for (const Case& c : cases) {
    const double start[6] = {c.start[0], c.start[1], 0, c.start[2], c.start[3], 0};
    std::memcpy(gTextureCrop, start, sizeof start);
    double a[3], b[3];
    const auto drag = c.drag;
    ASSERT_TRUE(Ask(
        [drag](CTableDialog* d, CTextureClipPane* pane) {
          Drag(pane, drag);
          PressOk(d);
        },
        a, b));
    EXPECT_NEAR(a[0], c.want[0], 1e-12) << drag.begin()->x;
    EXPECT_NEAR(a[1], c.want[1], 1e-12) << drag.begin()->x;
    EXPECT_NEAR(b[0], c.want[2], 1e-12) << drag.begin()->x;
    EXPECT_NEAR(b[1], c.want[3], 1e-12) << drag.begin()->x;
  }
}

TEST_F(TextureCrop, ClicksThatDragNoHandleLeaveTheRectangle) {
  const double start[6] = {0.25, 0.25, 0, 0.75, 0.75, 0};
  for (auto drag : {std::initializer_list<wxPoint>{{58, 33}},                 // a handle, no move
                    std::initializer_list<wxPoint>{{100, 60}, {150, 90}}}) {  // no handle
    std::memcpy(gTextureCrop, start, sizeof start);
    double a[3], b[3];
    ASSERT_TRUE(Ask(
        [drag](CTableDialog* d, CTextureClipPane* pane) {
          Drag(pane, drag);
          PressOk(d);
        },
        a, b));
    EXPECT_DOUBLE_EQ(a[0], 0.25);
    EXPECT_DOUBLE_EQ(a[1], 0.25);
    EXPECT_DOUBLE_EQ(b[0], 0.75);
    EXPECT_DOUBLE_EQ(b[1], 0.75);
  }
}

TEST_F(TextureCrop, CancelStillHandsBackTheDraggedRectangle) {
  double a[3], b[3];
  EXPECT_FALSE(Ask([](CTableDialog*, CTextureClipPane* pane) { Drag(pane, {{8, 8}, {58, 33}}); }, a, b));
  EXPECT_DOUBLE_EQ(a[0], 0.25);
  EXPECT_DOUBLE_EQ(b[1], 0.75);
  EXPECT_DOUBLE_EQ(gTextureCrop[0], 0.25);
}

TEST_F(TextureCrop, TheRectangleIsDrawnInvertedWithHandles) {
  const double start[6] = {0.25, 0.25, 0, 0.75, 0.75, 0};
  std::memcpy(gTextureCrop, start, sizeof start);
  uint8_t inside = 0, outline = 0, handle[3] = {0, 0, 0};
  double a[3], b[3];
  Ask(
      [&](CTableDialog*, CTextureClipPane* pane) {
        pane->Refresh();
        pane->Update();
        CvGuiTest::Pump();
        const CvImage& c = pane->Canvas();
        ASSERT_EQ(c.mWidth, 216);
        auto at = [&c](int x, int y) { return c.mPixels + (static_cast<size_t>(c.mHeight - 1 - y) * c.mWidth + x) * 4; };
        inside = at(100, 60)[0];
        outline = at(100, 33)[0];  // the top side
        std::memcpy(handle, at(55, 30), 3);  // the top-left handle's corner
      },
      a, b);
  EXPECT_EQ(inside, 200);
  EXPECT_EQ(outline, 55);
  const CvColorRef selection = CvGetDisplayColor(1);
  EXPECT_EQ(handle[0], CvRedOf(selection));
  EXPECT_EQ(handle[1], CvGreenOf(selection));
  EXPECT_EQ(handle[2], CvBlueOf(selection));
}

TEST_F(TextureCrop, SmallTexturesAreDoubledTogetherUntilASideReaches256) {
  struct Case {
    int w, h, bw, bh;
  };
  for (const Case& c : {Case{100, 60, 400, 240}, Case{300, 40, 300, 40}, Case{64, 32, 256, 128}}) {
    SetTexture(c.w, c.h, 10);
    gLastPaneImage = nullptr;
    int bw = 0, bh = 0;
    double a[3], b[3];
    Ask(
        [&](CTableDialog*, CTextureClipPane* pane) {
          bw = pane->BitmapWidth();
          bh = pane->BitmapHeight();
        },
        a, b);
    EXPECT_EQ(bw, c.bw) << c.w << "x" << c.h;
    EXPECT_EQ(bh, c.bh) << c.w << "x" << c.h;
  }
}

TEST_F(TextureCrop, TheSameTextureReopensAtTheSizeItWasLeftAt) {
  wxSize measured, resized, reopened, other;
  double a[3], b[3];
  OnDialog([&](CTableDialog* d) {
    measured = PaneOf(d)->GetSize();
    d->SetClientSize(d->GetClientSize() + wxSize(40, 30));
    CvGuiTest::Pump();
    resized = PaneOf(d)->GetSize();
  });
  CvDialog::AskBitmapClip(a, b);
  OnDialog([&](CTableDialog* d) { reopened = PaneOf(d)->GetSize(); });
  CvDialog::AskBitmapClip(a, b);
  // Another texture: the size comes from the image again.
  SetTexture(64, 32, 90);
  OnDialog([&](CTableDialog* d) { other = PaneOf(d)->GetSize(); });
  CvDialog::AskBitmapClip(a, b);
  // Measured from a 64 x 32 texture: 256 x 128 plus 2.
  EXPECT_EQ(measured, wxSize(258, 130));
  EXPECT_EQ(resized, measured + wxSize(40, 30));
  EXPECT_EQ(reopened, resized);
  EXPECT_EQ(other, measured);
}

TEST_F(TextureCrop, WithoutATextureNothingOpens) {
  CvMClipboard::Get().mMaterial->FreeTexture();
  bool opened = false;
  OnDialog([&](CTableDialog*) { opened = true; });
  double a[3] = {5, 5, 5}, b[3] = {5, 5, 5};
  EXPECT_FALSE(CvDialog::AskBitmapClip(a, b));
  CvGuiTest::Pump();
  EXPECT_FALSE(opened);
  EXPECT_DOUBLE_EQ(a[0], 5.0);
  CvSetBridgeDialogObserver(nullptr);
}

}  // namespace texture_crop_dialog_test
