/*
 * Builds the tool palette window and paints the shared material as a small swatch. The material
 * values live in the CvMClipboard singleton, not in the controls: the gloss and opacity actions
 * read the whole material, change one number, write it back and then update their controls. The
 * window creates its buttons once and afterwards hides, shows and moves them, so a switch to the
 * manga layout and back keeps the same objects. The frame and the view come from gAppState and may
 * be null, so calls on them are guarded.
 */
#include "ui/CToolDialog.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "ui/CClickSlider.h"
#include "ui/CToolButton.h"
#include "ui/CToolGroups.h"
#include "ui/CvArt.h"

namespace {

constexpr int kSwatchWidth = 55;
constexpr int kSwatchHeight = 35;
// The widths of the manga colour bands of the swatch.
constexpr int kDarkBand = 15;
// Together the bands leave columns 15 to 34 in the base colour: 55 - 15 - 20 = 20 columns.
constexpr int kLightBand = 20;

// Button places of the normal layout, in palette order.
constexpr int kPlaces[CToolDialog::kButtonCount][2] = {
    {2, 2},    {30, 2},   {2, 28},   {30, 28},  {2, 54},   {30, 54},  {2, 86},   {30, 86},  {2, 112},
    {30, 112}, {2, 138},  {30, 138}, {2, 170},  {30, 170}, {2, 196},  {30, 196}, {2, 170},  {30, 170},
};

// The tools whose buttons the manga layout hides.
bool HiddenInManga(int tool) {
  switch (tool) {
    case kCmdToolRect:
    case kCmdToolExtrude:
    case kCmdToolExtend:
    case kCmdToolMatchPos:
    case kCmdToolConnect:
    case kCmdToolCircle:
    case kCmdToolSymRect:
    case kCmdToolSymCircle:
    case kCmdToolEyedropper:
    case kCmdToolPaint: return true;
    // These tools are tested as one id range, so an id placed between kCmdToolCube and
    // kCmdToolSymCone counts as hidden too.
    default: return tool >= kCmdToolCube && tool <= kCmdToolSymCone;
  }
}

// A working copy of the shared material. The swatch takes b as the base colour; projection[0]
// above 0 turns the manga bands on, [1] to [3] colour the dark band and [4] to [6] the light one.
struct Material {
  double a[3], b[3], c, opacity, projection[7];
};

Material ReadMaterial() {
  Material m{};
  CvMClipboard::Get().GetMaterialParams(&m.a[0], &m.a[1], &m.a[2], &m.b[0], &m.b[1], &m.b[2], &m.c, &m.opacity,
                                        m.projection);
  return m;
}

// Stores all the fields at once, so a caller that changes one number must start from ReadMaterial,
// or the other fields are overwritten as well.
void WriteMaterial(const Material& m) {
  CvMClipboard::Get().SetMaterialParams(m.a[0], m.a[1], m.a[2], m.b[0], m.b[1], m.b[2], m.c, m.opacity,
                                        m.projection);
}

CMainFrame* Frame() { return gAppState.mMainFrame; }

CMorvexView* ActiveView() { return gAppState.mActiveView; }

wxString Number(int n) { return wxString::Format("%d", n); }

}  // namespace

// ---- The swatch -----------------------------------------------------------------

CMaterialSwatch::CMaterialSwatch(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, kId, pos, size, wxBORDER_NONE) {
  // wxAutoBufferedPaintDC in OnPaint requires this style; OnPaint then clears the background
  // itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CMaterialSwatch::OnPaint, this);
  Bind(wxEVT_LEFT_UP, &CMaterialSwatch::OnClick, this);
  Bind(wxEVT_MOTION, &CMaterialSwatch::OnMotion, this);
  Rebuild();
}

// Renders mPicture from the shared material, so it has to be called after each change that should
// show. A pixel takes its colour from the texture if there is one, else from a manga band, else
// from the base colour; the checkerboard is blended in next and the frame is drawn last.
void CMaterialSwatch::Rebuild() {
  const Material m = ReadMaterial();
  CvMClipTexture texture;
  const bool hasTexture = CvMClipboard::Get().GetMaterialTexture(texture) && texture.mPixels != nullptr &&
                          texture.mWidth > 0 && texture.mHeight > 0;
  wxImage image(kSwatchWidth, kSwatchHeight);
  // The overall opacity alone decides this: at 1.0 a texture's own alpha has no effect on the
  // picture.
  mCheckered = m.opacity < 1.0;
  // Rounds to the nearest step, so 0.5 becomes 127.5 + 0.5 = 128. The clamp keeps values outside 0
  // to 1 from overflowing the cast.
  auto channel = [](double v) { return static_cast<unsigned char>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
  // Manga colours show as a dark band on the left and a highlight band on
  // the right of a plain colour.
  const bool manga = !hasTexture && m.projection[0] > 0.0;
  for (int y = 0; y < kSwatchHeight; ++y) {
    for (int x = 0; x < kSwatchWidth; ++x) {
      double r = m.b[0], g = m.b[1], b = m.b[2], alpha = 1.0;  // the base colour
      if (hasTexture) {
        // Picks one texel per pixel without filtering. The result stays inside the texture: at a
        // width of 110, the last column gives 54 * 110 / 55 = 108. Rows are read as packed, four
        // bytes to a texel.
        const int tx = x * texture.mWidth / kSwatchWidth;
        const int ty = y * texture.mHeight / kSwatchHeight;
        const uint8_t* p = texture.mPixels + (static_cast<size_t>(ty) * texture.mWidth + tx) * 4;
        r = p[0] / 255.0;
        g = p[1] / 255.0;
        b = p[2] / 255.0;
        alpha = p[3] / 255.0;
      } else if (manga && (x < kDarkBand || x >= kSwatchWidth - kLightBand)) {
        const double* band = x < kDarkBand ? &m.projection[1] : &m.projection[4];
        r = band[0];
        g = band[1];
        b = band[2];
      }
      if (mCheckered) {
        // A texture: each texel weighted by the opacity and its own alpha
        // over 6 x 6 cells of black and white. A plain colour: over 8 x 8
        // cells, white where the cell's column and row add up odd.
        const double w = m.opacity * alpha;
        // The two boards start on opposite cells: pixel (0, 0) lies on white under a texture and
        // on black under a plain colour. At opacity 0.25 a red of 0 over white becomes 0 * 0.25 +
        // 1 * 0.75 = 0.75, stored as 191.
        const double back = hasTexture ? ((x / 6 + y / 6) % 2 == 0 ? 1.0 : 0.0) : ((x / 8 + y / 8) % 2 == 1 ? 1.0 : 0.0);
        r = r * w + back * (1.0 - w);
        g = g * w + back * (1.0 - w);
        b = b * w + back * (1.0 - w);
      }
      image.SetRGB(x, y, channel(r), channel(g), channel(b));
    }
  }
  // Framed in RGB(4, 0, 0), white one pixel inside.
  for (int inset = 0; inset < 2; ++inset) {
    // The frame replaces the picture's two outermost pixels on each side, so it is never blended
    // with the checkerboard.
    const unsigned char v[3] = {static_cast<unsigned char>(inset == 0 ? 4 : 255),
                                static_cast<unsigned char>(inset == 0 ? 0 : 255),
                                static_cast<unsigned char>(inset == 0 ? 0 : 255)};
    for (int x = inset; x < kSwatchWidth - inset; ++x) {
      image.SetRGB(x, inset, v[0], v[1], v[2]);
      image.SetRGB(x, kSwatchHeight - 1 - inset, v[0], v[1], v[2]);
    }
    for (int y = inset; y < kSwatchHeight - inset; ++y) {
      image.SetRGB(inset, y, v[0], v[1], v[2]);
      image.SetRGB(kSwatchWidth - 1 - inset, y, v[0], v[1], v[2]);
    }
  }
  mPicture = wxBitmap(image);
  Refresh();
}

void CMaterialSwatch::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (mPicture.IsOk()) dc.DrawBitmap(mPicture, 0, 0);
}

void CMaterialSwatch::OnMotion(wxMouseEvent& event) {
  // "The current colour; a click shows the colour menu."
  if (CMainFrame* frame = Frame()) frame->ShowCommandHelp(kHelpText);
  event.Skip();
}

// Queues the command rather than running it here, so the frame handles it after this mouse handler
// has returned. kId serves both as the control's id and as the menu command.
void CMaterialSwatch::OnClick(wxMouseEvent&) {
  if (CMainFrame* frame = Frame()) {
    wxCommandEvent command(wxEVT_MENU, kId);
    command.SetEventObject(this);
    frame->GetEventHandler()->AddPendingEvent(command);
  }
}

// ---- The palette ----------------------------------------------------------------

CToolDialog::CToolDialog(wxWindow* parent, CToolFrame* frame)
    : CPaletteWindow(parent, kCmdToolWindow, &gAppState.mShown.mPalette, CvWxLoadString(202950000),
                     wxSize(60, kNormalHeight)) {
  wxPanel* panel = GetPanel();
  int index = 0;
  for (const CToolGroup& group : CToolGroups()) {
    // The running index ties a group to its place in kPlaces and its slot in mButtons, and the
    // layout code addresses buttons by that number. Reordering the groups therefore means revising
    // the indices in SetMangaLayout.
    auto* button = new CToolButton(frame, std::vector<int>(group.icons.begin(), group.icons.end()),
                                   std::vector<int>(group.commands.begin(), group.commands.end()), group.menuId);
    button->Create(kPlaces[index][0], kPlaces[index][1], panel);
    mButtons[index] = button;
    ++index;
  }
  // In the normal layout buttons 16 and 17 have the same places as 12 and 13, (2, 170) and (30,
  // 170), so they must stay hidden there.
  mButtons[16]->Hide();
  mButtons[17]->Hide();

  // The material area.
  mGroup = new wxStaticBox(panel, 1001, wxEmptyString, wxPoint(0, 226), wxSize(60, 122));
  mPictureCtl = new wxStaticBitmap(panel, 1002, CvArtBitmap("bmp/177", wxSize(12, 14)), wxPoint(5, 226),
                                   wxSize(12, 14));
  mSwatch = new CMaterialSwatch(panel, wxPoint(2, 242), wxSize(kSwatchWidth, kSwatchHeight));
  mSliders[0] = new CPaletteSlider(panel, kGloss, wxPoint(2, 279), wxSize(56, 18));
  mLabels[0] = new wxStaticText(panel, 1078, wxString::FromUTF8("光澤"), wxPoint(2, 299), wxSize(30, 16));
  mValues[0] = new wxStaticText(panel, 1094, "0", wxPoint(36, 299), wxSize(22, 16));
  mSliders[1] = new CPaletteSlider(panel, kOpacity, wxPoint(2, 315), wxSize(56, 18));
  mLabels[1] = new wxStaticText(panel, 1079, wxString::FromUTF8("透明"), wxPoint(2, 333), wxSize(30, 12));
  mValues[1] = new wxStaticText(panel, 1095, "0", wxPoint(36, 333), wxSize(22, 12));
  // The manga controls, hidden until a manga document is shown.
  mSliders[2] = new CPaletteSlider(panel, kOutline, wxPoint(0, 204), wxSize(58, 20));
  mLabels[2] = new wxStaticText(panel, 1080, wxString::FromUTF8("寬"), wxPoint(2, 224), wxSize(30, 12));
  mValues[2] = new wxStaticText(panel, 1096, "0", wxPoint(32, 224), wxSize(22, 12));
  for (int i = 0; i < 3; ++i) {
    mSliders[i]->SetRange(0, 100);
    // One handler serves the three sliders and tells them apart by control id.
    mSliders[i]->Bind(wxEVT_SLIDER, &CToolDialog::OnSlider, this);
  }
  ShowOutlineControls(false);
  panel->Bind(wxEVT_MOTION, &CToolDialog::OnMotion, this);
  ApplyPaletteFont();
  // Needs the sliders, value texts and swatch made above, so it comes last.
  SyncSliders();
}

CToolDialog::~CToolDialog() {
  // Cleared only while it still points to this window, so that another palette's entry survives.
  if (gAppState.mToolPalette == this) gAppState.mToolPalette = nullptr;
}

// The slider ids are consecutive, so the distance from kGloss is the array index: 33702 gives 1.
// Other ids give nullptr, which callers have to expect.
CPaletteSlider* CToolDialog::GetSlider(int id) const {
  return id >= kGloss && id <= kOutline ? mSliders[id - kGloss] : nullptr;
}

wxStaticText* CToolDialog::GetValueText(int id) const {
  return id >= kGloss && id <= kOutline ? mValues[id - kGloss] : nullptr;
}

void CToolDialog::OnSlider(wxCommandEvent& event) {
  const int position = event.GetInt();
  switch (event.GetId()) {
    case kGloss: SetGloss(position); break;
    case kOpacity: SetOpacity(position); break;
    case kOutline: SetOutlineWidth(position); break;
    default: break;
  }
}

// Sets the slider as well, since the call need not come from it. Position 40 is stored as 0.4. The
// swatch is not rebuilt because its picture does not depend on c.
void CToolDialog::SetGloss(int position) {
  Material m = ReadMaterial();
  m.c = position * 0.01;
  WriteMaterial(m);
  mSliders[0]->SetValue(position);
  mValues[0]->SetLabel(Number(position));
  mValues[0]->Refresh();
}

// The material is written before the rebuild because the swatch reads it back from the clipboard.
// The frame is repainted too, as the shared opacity has changed.
void CToolDialog::SetOpacity(int position) {
  Material m = ReadMaterial();
  m.opacity = position * 0.01;
  WriteMaterial(m);
  mSliders[1]->SetValue(position);
  mSwatch->Rebuild();
  mValues[1]->SetLabel(Number(position));
  mValues[1]->Refresh();
  if (CMainFrame* frame = Frame()) frame->Refresh();
}

// The width is stored first: SetMangaLayout(true) reads it back for the slider, and switches the
// palette to the manga layout if it was not there yet. The active document, if there is one, then
// reloads its outline.
void CToolDialog::SetOutlineWidth(int position) {
  CvMClipboard::Get().mMangaOutlineWidth = position * 0.01;
  SetMangaLayout(true);
  CMorvexView* view = ActiveView();
  if (view != nullptr && view->GetDocument() != nullptr && view->GetDocument()->GetDocObj() != nullptr) {
    view->GetDocument()->GetDocObj()->LoadMangaOutline();
  }
  mValues[2]->SetLabel(Number(position));
  mValues[2]->Refresh();
}

// To be called when the material was changed by something other than these sliders. Stored values
// are scaled up, 0.5 showing as 50. The outline slider is not covered; SetMangaLayout fills that
// one.
void CToolDialog::SyncSliders() {
  const Material m = ReadMaterial();
  const int gloss = static_cast<int>(m.c * 100.0);
  const int opacity = static_cast<int>(m.opacity * 100.0);
  mSliders[0]->SetValue(gloss);
  mSliders[1]->SetValue(opacity);
  mValues[0]->SetLabel(Number(gloss));
  mValues[1]->SetLabel(Number(opacity));
  mSwatch->Rebuild();
}

void CToolDialog::ShowMaterialArea(bool show) {
  for (wxWindow* w : std::initializer_list<wxWindow*>{mGroup, mPictureCtl, mSwatch, mSliders[0], mLabels[0],
                                                       mValues[0], mSliders[1], mLabels[1], mValues[1]}) {
    w->Show(show);
  }
}

void CToolDialog::ShowOutlineControls(bool show) {
  mSliders[2]->Show(show);
  mLabels[2]->Show(show);
  mValues[2]->Show(show);
}

void CToolDialog::SetMangaLayout(bool manga) {
  CvMClipboard& clip = CvMClipboard::Get();
  if (manga) {
    // Done before the test for an unchanged layout, so a repeated call with true still brings the
    // slider, its text and the icon up to date.
    const int width = static_cast<int>(clip.mMangaOutlineWidth * 100.0);
    mSliders[2]->SetValue(width);
    mValues[2]->SetLabel(Number(width));
    mButtons[16]->SetIcon(0, clip.mMangaOutlineFlag != 0 ? 334 : 336);
  }
  if (manga == mManga) return;
  // Set before SelectTool is called below, so a nested call for the same layout would stop at the
  // test above.
  mManga = manga;
  CMainFrame* frame = Frame();
  const int current = frame != nullptr ? frame->GetCurrentTool() : gAppState.mCurrentTool;
  if (manga) {
    for (int i : {8, 9, 10, 11, 14, 15}) mButtons[i]->Hide();
    // Buttons 12 and 13 move up from y 170 into the room left by 8 to 11; 16 and 17 follow below
    // them.
    mButtons[12]->Move(2, 120);
    mButtons[13]->Move(30, 120);
    mButtons[16]->Move(2, 162);
    mButtons[17]->Move(30, 162);
    mButtons[16]->Show();
    mButtons[17]->Show();
    ShowMaterialArea(false);
    ShowOutlineControls(true);
    // 351 - 100 = 251 pixels, enough for the outline texts, which end at 224 + 12 = 236.
    SetClientPixels(wxSize(60, kNormalHeight - 100));
    // A tool whose button has just disappeared must not remain current, so the selection tool
    // takes over.
    if (frame != nullptr && HiddenInManga(current)) frame->SelectTool(kCmdToolSelect);
    return;
  }
  for (int i = 6; i < 12; ++i) mButtons[i]->Show();
  // Must repeat the entries 12 and 13 of kPlaces, which are read only at construction.
  mButtons[12]->Move(2, 170);
  mButtons[13]->Move(30, 170);
  mButtons[14]->Show();
  mButtons[15]->Show();
  mButtons[16]->Hide();
  mButtons[17]->Hide();
  ShowMaterialArea(true);
  ShowOutlineControls(false);
  SetClientPixels(wxSize(60, kNormalHeight));
  // The reverse case: the manga tool cannot stay current once its layout is gone.
  if (frame != nullptr && current == kCmdToolManga) frame->SelectTool(kCmdToolSelect);
}

void CToolDialog::OnMotion(wxMouseEvent& event) {
  if (CMainFrame* frame = Frame()) frame->ShowToolHelp();
  // Passes the event on, so showing help does not swallow the mouse movement.
  event.Skip();
}
