/*
 * Plays a rendered animation in a window of its own, saves it, and implements the button that
 * starts the process. CAnimList::OnReplay renders the play range into a folder, hands that folder
 * over with SetFrames, and runs the window only if LoadFrames could store every frame compressed
 * in memory. A 1 ms timer then drives the player: OnTimer polls the controls and derives the frame
 * from the clock, ShowFrame unpacks and scales it, and OnPaint copies the result. The save methods
 * are given the folder, not the compressed frames, so it must exist until the destructor.
 * mCurrent, mSliderPos and mCounter describe one position and change together.
 */
#include "ui/CAnimShowDialog.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>

#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvPrefs.h"
#include "formats/CAviWriter.h"
#include "formats/CGifMovieJob.h"
#include "formats/CMovieFrames.h"
#include "formats/CSwfMovieJob.h"
#include "formats/CvMemCompress.h"
#include "formats/CvQPictureSave.h"
#include "platform/wx/CvWxChoosers.h"
#include "platform/wx/CvWxImage.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "ui/CAnimList.h"
#include "ui/CToolFrame.h"
#include "ui/CvArt.h"
#include "ui/CvToolLists.h"
#include "view/CvQView.h"

namespace {

enum : int {
  kMsgNotSaved = 175,
  kMsgNoAnimation = 176,
  kStrSaveFilter = 181,
  kMsgLargeFrames = 216,
  kMsgUnknownError = 33783,
  kMsgNoMemory = 33785,
  // The play range holds no frame.
  kMsgNoFrames = 40601,
};

// The control rectangles are placed in pixels by LayoutControls; the table
// only gives their order and texts.
const CDlgItem kItems[] = {
    {CAnimShowDialog::kSlider, kDlgSlider, nullptr, 0, 0, 100, 14, 0},
    {CAnimShowDialog::kCounter, kDlgStatic, "", 0, 0, 30, 8, 0},
    {CAnimShowDialog::kRateLabel, kDlgStatic, "每秒", 0, 0, 16, 8, 0},
    {CAnimShowDialog::kRate, kDlgEdit, nullptr, 0, 0, 16, 12, kDsNumber},
    {CAnimShowDialog::kFrameLabel, kDlgStatic, "幀", 0, 0, 16, 8, 0},
    {CAnimShowDialog::kPlay, kDlgButton, "重放", 0, 0, 16, 12, 0},
    {CAnimShowDialog::kStop, kDlgButton, "停止", 0, 0, 16, 12, 0},
    {CAnimShowDialog::kRewind, kDlgButton, "倒帶", 0, 0, 16, 12, 0},
    {CAnimShowDialog::kPrevious, kDlgButton, "＜", 0, 0, 8, 12, 0},
    {CAnimShowDialog::kNext, kDlgButton, "＞", 0, 0, 8, 12, 0},
    {CAnimShowDialog::kFit, kDlgButton, "比例", 0, 0, 16, 12, 0},
    {1, kDlgButton, "保存", 0, 0, 16, 12, 0},
    {2, kDlgButton, "退出", 0, 0, 16, 12, 0},
};
// The last number is the count of entries in kItems and has to change with it.
const CDlgTemplate kTable{CAnimShowDialog::kDialogId, "動畫播放(Morvex)", 320, 240, kItems, 13};

// The pictures of the playback buttons, drawn here: play, stop, rewind and
// the two steps.
wxBitmap ButtonPicture(int id) {
  const bool step = id == CAnimShowDialog::kPrevious || id == CAnimShowDialog::kNext;
  wxBitmap bitmap(step ? 8 : 14, 14, 24);
  {
    // The inner block destroys the DC before the bitmap is used again: wxWidgets requires a bitmap
    // to be deselected from its DC before its mask is changed.
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    dc.SetPen(wxPen(wxColour(20, 20, 20)));
    dc.SetBrush(wxBrush(wxColour(20, 20, 20)));
    if (id == CAnimShowDialog::kPlay) {
      const wxPoint p[3] = {wxPoint(3, 2), wxPoint(11, 7), wxPoint(3, 12)};
      dc.DrawPolygon(3, p);
    } else if (id == CAnimShowDialog::kStop) {
      dc.DrawRectangle(3, 3, 8, 8);
    } else if (id == CAnimShowDialog::kPrevious) {
      const wxPoint p[3] = {wxPoint(6, 3), wxPoint(1, 7), wxPoint(6, 11)};
      dc.DrawPolygon(3, p);
    } else if (id == CAnimShowDialog::kNext) {
      const wxPoint p[3] = {wxPoint(1, 3), wxPoint(6, 7), wxPoint(1, 11)};
      dc.DrawPolygon(3, p);
    } else {
      // What is left is kRewind: a bar with a triangle pointing at it.
      dc.DrawRectangle(2, 3, 2, 8);
      const wxPoint p[3] = {wxPoint(11, 2), wxPoint(4, 7), wxPoint(11, 12)};
      dc.DrawPolygon(3, p);
    }
  }
  bitmap.SetMask(nullptr);
  return bitmap;
}

// Null when there is no main frame or it is not a top-level window, so callers test the result.
wxTopLevelWindow* MainWindow() { return dynamic_cast<wxTopLevelWindow*>(CToolFrame::Main()); }

// The lower-case extension of a path, without the dot.
std::string ExtensionOf(const std::filesystem::path& path) {
  // The letters keep the case they have in the path, which is why SaveTo compares with both "avi"
  // and "AVI".
  std::string ext = path.extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ext;
}

// The save chooser: a name without extension takes that of the chosen
// filter, except for the numbered-BMP choice, which names a folder.
std::filesystem::path DefaultChooseSavePath(const CvFileChoice& choice, wxWindow* parent) {
  wxFileDialog dialog(parent, wxString::FromUTF8(choice.mTitle), wxString(choice.mFolder.string()),
                      wxString::FromUTF8(choice.mFileName),
                      wxString::FromUTF8(CvWxFilterToWildcard(choice.mFilter)), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  // An empty path means cancelled; OnOK then saves nothing.
  if (dialog.ShowModal() != wxID_OK) return {};
  std::filesystem::path path = dialog.GetPath().utf8_string();
  static const char* const kExtensions[] = {"avi", "swf", "gif"};
  const int index = dialog.GetFilterIndex();
  // kExtensions has to follow the order of the filters. With the name "movie" and filter index 2
  // the path becomes "movie.gif"; index 3 leaves "movie", which SaveTo treats as a BMP sequence.
  if (path.extension().empty() && index >= 0 && index < 3) path += std::string(".") + kExtensions[index];
  return path;
}

}  // namespace

CAnimShowDialog::CAnimShowDialog(wxWindow* parent) : CTableDialog(parent, kTable), mTimer(this, kTimerId) {
  // Without wxDIALOG_NO_PARENT wxWidgets may pick another top-level window as the parent of a
  // modal dialog, and the player could then be minimised along with the main window.
  SetWindowStyleFlag(GetWindowStyleFlag() | wxRESIZE_BORDER | wxMINIMIZE_BOX | (parent == nullptr ? wxDIALOG_NO_PARENT : 0));
  // wxAutoBufferedPaintDC in OnPaint requires this background style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); }, kTimerId);
  Bind(wxEVT_PAINT, &CAnimShowDialog::OnPaint, this);
  Bind(wxEVT_SIZE, &CAnimShowDialog::OnSize, this);
}

CAnimShowDialog::~CAnimShowDialog() {
  mTimer.Stop();
  mFrames.clear();
  // No folder was handed over, so there is nothing to delete.
  if (mFolder.empty()) return;
  // The error_code overloads report a failed delete here instead of throwing, which matters inside
  // a destructor.
  std::error_code error;
  // Numbers start at kFirstNumber: three frames are 1000, 1001 and 1002.
  for (int n = kFirstNumber; n < kFirstNumber + mCount; ++n) {
    for (const char* ext : {"bmp", "jpg", "png"}) std::filesystem::remove(CMovieFrames::FramePath(mFolder, n, ext), error);
  }
  // The folder is the player's own (made private for it): whatever is left
  // in it goes with it.
  std::filesystem::remove_all(mFolder, error);
}

// Call this before LoadFrames, which reads the count and folder set here. A negative count becomes
// 0, for which LoadFrames returns false. From this call on the destructor deletes the folder.
void CAnimShowDialog::SetFrames(int count, int fps, const std::filesystem::path& folder) {
  mCount = std::max(count, 0);
  mRate = fps;
  mFolder = folder;
}

// ---------------------------------------------------------------------------
// Loading

void CAnimShowDialog::LoadFramesJob() {
  // Loading covers 70 to 99 percent of the progress: after frame 5 of 10 the value is 5 * 29 / 10
  // + 70 = 84.5, stored as 84.
  mLoadFlags.percent.store(70);
  for (int i = 0; i < mCount; ++i) {
    // Drops the previous frame's pixels before the next PNG is decoded, so that two uncompressed
    // frames need not fit in memory together.
    mWork.FreePixels();
    CvImage image;
    bool alpha = false;
    if (!CvLoadPngFile(CMovieFrames::FramePath(mFolder, kFirstNumber + i, "png"), image, &alpha) ||
        !image.HasPixels()) {
      // The error is set along with the cancel flag: the flag makes LoadFrames fail, and a nonzero
      // mLoadError tells it that this was a failure and not the user cancelling.
      mLoadError = kMsgUnknownError;
      mLoadFlags.cancel.store(1);
      break;
    }
    mWork = std::move(image);
    // The first frame sets the size of the whole movie; ShowFrame sizes its work buffer and its
    // aspect ratio from it.
    if (i == 0) {
      mFrameWidth = mWork.mWidth;
      mFrameHeight = mWork.mHeight;
    }
    // Lack of memory must end as a message, not as an exception leaving the worker job. Hence the
    // nothrow new and the catch around push_back; stored turns true only after the frame is in the
    // vector.
    std::unique_ptr<CCompressedImage> frame(new (std::nothrow) CCompressedImage);
    bool stored = false;
    if (frame != nullptr && frame->Store(mWork) == 0) {
      try {
        mFrames.push_back(std::move(frame));
        stored = true;
      } catch (const std::bad_alloc&) {
      }
    }
    if (!stored) {
      mLoadError = kMsgNoMemory;
      mLoadFlags.cancel.store(1);
      break;
    }
    if (mLoadFlags.Cancelled()) break;
    mLoadFlags.percent.store(static_cast<int>((i + 1) * 29.0 / mCount + 70));
  }
}

bool CAnimShowDialog::LoadFrames() {
  mLoadError = 0;
  mFrames.clear();
  CvRunJobOnWorker(mLoadFlags, false, 1, [this] { LoadFramesJob(); });
  // Both failure and user cancellation arrive here; only a failure has a message to show.
  if (mLoadFlags.Cancelled()) {
    if (mLoadError != 0) CvDialog::StringBox(mLoadError, kCvIconError);
    return false;
  }
  // An empty movie counts as not loaded, so the player never opens without a frame.
  return static_cast<int>(mFrames.size()) == mCount && mCount > 0;
}

// ---------------------------------------------------------------------------
// Saving

void CAnimShowDialog::SaveAvi(const std::filesystem::path& path) {
  CAviWriter writer;
  writer.Run(path, mFolder, mRate, this);
}

void CAnimShowDialog::SaveSwf(const std::filesystem::path& path) {
  CSwfMovieJob job;
  job.Run(path, mRate, mFolder);
}

void CAnimShowDialog::SaveGif(const std::filesystem::path& path) {
  wxBusyCursor wait;
  CGifMovieJob job;
  // The last argument is the time per frame in whole hundredths of a second, the unit GIF uses:
  // 100 / 15 gives 6. The max avoids a division by zero, since ReadControls can set mRate to 0.
  job.Run(path, mFolder, mCount, "Created using Morvex5", true, 100 / std::max(mRate, 1));
}

void CAnimShowDialog::SaveBmpSequence(const std::filesystem::path& path) {
  wxBusyCursor wait;
  CBmpSequenceExport exporter;
  exporter.ExportFrames(path, mFolder, mCount, this);
}

void CAnimShowDialog::SaveTo(const std::filesystem::path& path) {
  const std::string ext = ExtensionOf(path);
  if (ext == "avi" || ext == "AVI") {
    SaveAvi(path);
  } else if (ext == "swf" || ext == "SWF") {
    SaveSwf(path);
  } else if (ext == "gif" || ext == "GIF") {
    SaveGif(path);
  } else {
    // Every other ending, and no ending at all, exports numbered BMP files.
    SaveBmpSequence(path);
  }
  // From here on OnCancel closes without asking about an unsaved movie.
  mSaved = 1;
  ShowFrame();
}

// Here OK means save: the dialog is not ended, so the player stays open and the movie can be saved
// again in another format. Playback stops before the chooser opens.
void CAnimShowDialog::OnOK() {
  mPlaying = 0;
  CvFileChoice choice;
  choice.mSave = true;
  choice.mOverwritePrompt = true;
  choice.mFilter = CvLoadString(kStrSaveFilter) != nullptr ? CvLoadString(kStrSaveFilter) : "";
  choice.mFileName = "movie";
  if (gGlobals.mPrefs != nullptr && !gGlobals.mPrefs->mTestFolder.empty()) choice.mFolder = gGlobals.mPrefs->mTestFolder;
  const std::filesystem::path path =
      sChooseSavePath ? sChooseSavePath(choice) : DefaultChooseSavePath(choice, this);
  if (path.empty()) return;
  SaveTo(path);
}

void CAnimShowDialog::OnCancel() {
  mPlaying = 0;
  // Unless the user confirms, the window stays open, with playback already stopped.
  if (mSaved == 0 && CvDialog::AskStringBox(kMsgNotSaved, kCvIconWarning, kCvBoxOkCancel) != kCvAnswerOk) return;
  // The next player opened in this session takes this position and size in OnInitDialog.
  sLastRect = GetRect();
  // The main window is restored if it is minimised now, whoever did it, or if this player
  // minimised it earlier.
  if (wxTopLevelWindow* main = MainWindow(); main != nullptr && (main->IsIconized() || mMinimisedMain)) {
    main->Iconize(false);
    mMinimisedMain = false;
  }
  mTimer.Stop();
  EndDialog(kIdCancel);
}

// ---------------------------------------------------------------------------
// Layout and drawing

void CAnimShowDialog::OnInitDialog() {
  SetFont(CvWindowFont());
  for (wxWindow* child : GetChildren()) child->SetFont(CvWindowFont());
  // The slider works in percent of the movie, not in frames; FrameFromSlider and SliderFromFrame
  // rely on this range.
  if (auto* slider = Item<wxSlider>(kSlider)) slider->SetRange(0, 100);
  for (int id : {kPlay, kStop, kRewind, kPrevious, kNext}) {
    if (auto* button = Item<wxButton>(id)) button->SetBitmap(ButtonPicture(id));
  }
  if (auto* edit = Item<wxTextCtrl>(kRate)) {
    // ChangeValue sends no text event, unlike SetValue, so filling in the rate does not trigger
    // OnRateChanged.
    edit->ChangeValue(wxString::Format("%d", mRate));
    edit->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
      event.Skip();
      OnRateChanged();
    });
  }
  for (int id : {kPlay, kStop, kRewind, kPrevious, kNext, kFit}) {
    if (wxWindow* button = FindItem(id)) button->Bind(wxEVT_BUTTON, &CAnimShowDialog::OnButton, this);
  }
  if (!sLastRect.IsEmpty()) {
    SetSize(sLastRect);
  } else {
    // Room for the frame at 1:1 plus the margins ShowFrame uses. mControlsHeight still has its
    // initial 60 here, so a 640 x 480 frame asks for 644 x 542.
    SetClientSize(std::max(mFrameWidth + 4, 380), std::max(mFrameHeight + 2 + mControlsHeight, 200));
  }
  mReady = true;
  // This first pass measures mControlsHeight, which MinimumClientSize needs. The second pass below
  // places the controls for the final size, because OnSize does nothing until the first frame has
  // been drawn.
  LayoutControls();
  // Every control of the bottom row fits, whatever the fonts.
  const wxSize least = MinimumClientSize();
  SetMinClientSize(least);
  const wxSize client = GetClientSize();
  if (client.x < least.x || client.y < least.y) SetClientSize(std::max(client.x, least.x), std::max(client.y, least.y));
  LayoutControls();
  mTimer.Start(1);
  // The timer is already running, so OnTimer sees the pending state and ends the modal dialog.
  if (CvPending()) return;
  // Holding Shift while the player opens leaves the main window as it is.
  if (!CvIsKeyDown(VK_SHIFT)) {
    if (wxTopLevelWindow* main = MainWindow()) {
      main->Iconize(true);
      mMinimisedMain = true;
    }
  }
  SetIcons(CvAppIcon());
}

namespace {

// The bottom row, left to right: each control's id, its narrowest width,
// and the gap before it.
struct RowPlace {
  int id;
  int width;
  int gap;
};
// RowWidth, LayoutControls and MinimumClientSize all work from this table, so its order is the
// order on screen. The narrowest row is 364 pixels: 336 for the controls and a 28 pixel gap that
// sets kFit and the two buttons after it apart.
constexpr RowPlace kRow[] = {
    {CAnimShowDialog::kCounter, 56, 0},  {CAnimShowDialog::kRateLabel, 28, 0}, {CAnimShowDialog::kRate, 28, 0},
    {CAnimShowDialog::kFrameLabel, 28, 0}, {CAnimShowDialog::kPlay, 28, 0},  {CAnimShowDialog::kStop, 28, 0},
    {CAnimShowDialog::kRewind, 28, 0},   {CAnimShowDialog::kPrevious, 14, 0}, {CAnimShowDialog::kNext, 14, 0},
    {CAnimShowDialog::kFit, 28, 28},     {kIdOk, 28, 0},                      {kIdCancel, 28, 0},
};

}  // namespace

int CAnimShowDialog::RowWidth(int id) const {
  for (const RowPlace& place : kRow) {
    if (place.id != id) continue;
    wxWindow* w = FindItem(id);
    if (w == nullptr) return place.width;
    // Labels and buttons as wide as their texts (and pictures) need.
    return std::max(place.width, id == kRate ? place.width : w->GetBestSize().x);
  }
  return 0;
}

// Stacks the controls upwards from the bottom edge and centres the row. It also updates
// mControlsHeight, so it has to run before ShowFrame whenever the size changes.
void CAnimShowDialog::LayoutControls() {
  const wxSize client = GetClientSize();
  const int bottom = client.y;
  auto place = [this](int id, int x, int y, int w, int h) {
    if (wxWindow* w0 = FindItem(id)) w0->SetSize(x, y, w, h);
  };
  // The row's height: the tallest button's, at least 22.
  int rowHeight = 22;
  for (int id : {static_cast<int>(kPlay), static_cast<int>(kFit), static_cast<int>(kIdOk)}) {
    if (wxWindow* w = FindItem(id)) rowHeight = std::max(rowHeight, w->GetBestSize().y);
  }
  int sliderHeight = 24;
  if (wxWindow* slider = FindItem(kSlider)) sliderHeight = std::max(sliderHeight, slider->GetBestSize().y);
  // With a client height of 400, a row of 22 and a slider of 24, the slider takes 348 to 372 and
  // the row starts at 376.
  place(kSlider, 10, bottom - rowHeight - 6 - sliderHeight, std::max(client.x - 20, 10), sliderHeight);
  int total = 0;
  for (const RowPlace& p : kRow) total += p.gap + RowWidth(p.id);
  // A row wider than the window starts at the left edge instead of at a negative position.
  int x = std::max((client.x - total) / 2, 0);
  for (const RowPlace& p : kRow) {
    x += p.gap;
    const int w = RowWidth(p.id);
    const bool text = p.id == kCounter || p.id == kRateLabel || p.id == kFrameLabel;
    wxWindow* item = FindItem(p.id);
    const int textHeight = item != nullptr ? item->GetBestSize().y : 14;
    if (text) {
      // Centres the label in the row: with a row of 22 and a text of 14 it starts 4 pixels below
      // the row's top.
      place(p.id, x, bottom - 2 - (rowHeight + textHeight) / 2, w, textHeight);
    } else {
      place(p.id, x, bottom - 2 - rowHeight, w, rowHeight);
    }
    x += w;
  }
  // The extra 10 are the gaps around the slider and below the row. With the minimum heights this
  // gives 22 + 24 + 10 = 56.
  mControlsHeight = rowHeight + sliderHeight + 10;
}

// Valid only after LayoutControls has set mControlsHeight. The additional 20 pixels leave a
// picture area 18 high, above the 10 below which ShowFrame draws nothing.
wxSize CAnimShowDialog::MinimumClientSize() const {
  int total = 0;
  for (const RowPlace& p : kRow) total += p.gap + RowWidth(p.id);
  return wxSize(total + 8, mControlsHeight + 20);
}

// Unpacks the current frame, scales it to the free area with its proportions kept, and leaves the
// result in mShown for OnPaint. It does nothing until frames are loaded.
void CAnimShowDialog::ShowFrame() {
  if (mCount <= 0 || mFrames.empty() || mFrameWidth <= 0 || mFrameHeight <= 0) return;
  const wxSize client = GetClientSize();
  const wxSize window = GetSize();
  // The outer window size that shows the frame at 1:1, borders included. It is computed before the
  // check for a tiny area, so FitWindowToFrame can enlarge even a window too small to draw in.
  mFitWidth = mFrameWidth + (window.x - client.x) + 4;
  mFitHeight = mFrameHeight + (window.y - client.y) + 2 + mControlsHeight;
  const int areaW = client.x - 4, areaH = client.y - 2 - mControlsHeight;
  if (areaW < 10 || areaH < 10) {
    mDrawRect = wxRect();
    mShown = wxBitmap();
    Refresh(false);
    return;
  }
  const double f = static_cast<double>(mFrameWidth) / mFrameHeight;
  int x, y, w, h;
  // If the area is relatively wider than the frame, the height decides, otherwise the width. A 640
  // x 480 frame in an area of 800 x 400 (client width 804) becomes 533 x 400 at x = 135.
  if (static_cast<double>(areaW) / areaH > f) {
    h = areaH;
    w = static_cast<int>(f * h);
    x = (client.x - w) / 2;
    y = 2;
  } else {
    w = areaW;
    h = static_cast<int>(w / f);
    x = 2;
    y = 2 + (areaH - h) / 2;
  }
  // Very long or flat frames can round to 0 on one side, and wxImage::Scale needs at least 1.
  mDrawRect = wxRect(x, y, std::max(w, 1), std::max(h, 1));
  const int index = std::clamp(mCurrent, 0, static_cast<int>(mFrames.size()) - 1);
  // Restore gets a buffer of the movie's size. It is normally reused from frame to frame and
  // allocated again only if its size or pixels do not match.
  if (mWork.mWidth != mFrameWidth || mWork.mHeight != mFrameHeight || !mWork.HasPixels()) {
    mWork.FreePixels();
    mWork.mWidth = mFrameWidth;
    mWork.mHeight = mFrameHeight;
    mWork.mPixels = CvImageAllocPixels(mFrameWidth, mFrameHeight);
  }
  // If the frame cannot be unpacked, mShown keeps the previous picture.
  if (mWork.HasPixels() && mFrames[static_cast<size_t>(index)]->Restore(mWork) == 0) {
    wxImage image = CvWxImageFromCvImage(mWork);
    if (image.IsOk()) mShown = wxBitmap(image.Scale(mDrawRect.width, mDrawRect.height, wxIMAGE_QUALITY_HIGH));
  }
  Refresh(false);
}

void CAnimShowDialog::OnPaint(wxPaintEvent&) {
  // The whole client area is repainted through a buffer, which avoids flicker and allows ShowFrame
  // to call Refresh without erasing.
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  if (mShown.IsOk() && !mDrawRect.IsEmpty()) dc.DrawBitmap(mShown, mDrawRect.x, mDrawRect.y);
}

void CAnimShowDialog::OnSize(wxSizeEvent& event) {
  event.Skip();
  // Size events also arrive while the dialog is being built; until the first frame has been drawn
  // they are ignored.
  if (!mReady || mInitialPaintPending != 0) return;
  LayoutControls();
  ShowFrame();
}

int CAnimShowDialog::FitWindowToFrame() {
  // Both sizes stay -1 until ShowFrame has computed them.
  if (mFitWidth < 0 || mFitHeight < 0) return -1;
  const wxSize size = GetSize();
  if (size.x == mFitWidth && size.y == mFitHeight) return 0;
  SetSize(mFitWidth, mFitHeight);
  LayoutControls();
  ShowFrame();
  return 1;
}

// ---------------------------------------------------------------------------
// Playback

int CAnimShowDialog::FrameFromSlider(int pos) const {
  if (mCount <= 0) return 0;
  // Position 100 is the last frame: with 31 frames, position 50 gives 50 * 30 / 100 = 15. Both
  // conversions round down, so they are not exact inverses: with 8 frames, frame 1 becomes
  // position 14, which converts back to frame 0. OnTimer therefore converts only after the slider
  // has moved.
  return std::min(pos * (mCount - 1) / 100, mCount - 1);
}

// A movie of one frame stays at 0, which also avoids dividing by zero.
int CAnimShowDialog::SliderFromFrame(int frame) const { return mCount > 1 ? frame * 100 / (mCount - 1) : 0; }

std::string CAnimShowDialog::FormatCounter() const {
  // Frames count from 0 inside and from 1 on screen: the first of 30 reads "1/30".
  return std::to_string(mCurrent + 1) + "/" + std::to_string(mCount);
}

void CAnimShowDialog::ReadControls() {
  if (auto* slider = Item<wxSlider>(kSlider)) mSliderPos = slider->GetValue();
  if (auto* edit = Item<wxTextCtrl>(kRate)) {
    long value = 0;
    // A rate that is no number counts as 0: playback waits for a good one.
    mRate = edit->GetValue().ToLong(&value) && value >= INT32_MIN && value <= INT32_MAX ? static_cast<int>(value) : 0;
  }
}

// Setting the slider sends no event, and OnTimer compares the slider with mSliderPos, so a move
// made here is not taken for one by the user.
void CAnimShowDialog::WriteControls() {
  if (auto* slider = Item<wxSlider>(kSlider)) slider->SetValue(mSliderPos);
  SetItemText(kCounter, mCounter);
}

void CAnimShowDialog::Rewind() {
  mPlaying = 0;
  mCurrent = 0;
  mSliderPos = 0;
  mCounter = FormatCounter();
  WriteControls();
  ShowFrame();
}

// The caller keeps the frame within the movie; PressButton clamps it before calling.
void CAnimShowDialog::StepTo(int frame) {
  mPlaying = 0;
  mCurrent = frame;
  mSliderPos = SliderFromFrame(frame);
  mCounter = FormatCounter();
  WriteControls();
  ShowFrame();
}

// Changing the rate stops and rewinds the movie, because mStartTick fits only the rate it was
// computed with. mBusy keeps OnTimer out meanwhile.
void CAnimShowDialog::OnRateChanged() {
  mBusy = 1;
  ReadControls();
  Rewind();
  mBusy = 0;
}

void CAnimShowDialog::PressButton(int id) {
  switch (id) {
    case kPlay:
      mPlaying = 1;
      // Sets the start back so that playback resumes at the current frame: frame 30 at rate 15
      // pretends to have started 2000 ms ago, and OnTimer computes 2000 * 15 / 1000 = 30.
      mStartTick = CvTickCount() - static_cast<uint32_t>(mCurrent * 1000 / std::max(mRate, 1));
      break;
    case kStop: mPlaying = 0; break;
    case kRewind: Rewind(); break;
    case kPrevious: StepTo(std::max(mCurrent - 1, 0)); break;
    // The inner max keeps the target at 0 when there are no frames.
    case kNext: StepTo(std::min(mCurrent + 1, std::max(mCount - 1, 0))); break;
    case kFit: FitWindowToFrame(); break;
    case kIdOk: OnOK(); break;
    case kIdCancel: OnCancel(); break;
    default: break;
  }
}

void CAnimShowDialog::OnButton(wxCommandEvent& event) { PressButton(event.GetId()); }

// One tick does one of three things: draw the first frame, poll the controls, or advance playback.
void CAnimShowDialog::OnTimer() {
  if (CvPending()) {
    mTimer.Stop();
    if (IsModal()) EndDialog(kIdCancel);
    return;
  }
  // A rate outside 1 to 100 suspends the slider as well as playback. A new rate still gets
  // through, since the text event calls OnRateChanged directly.
  if (mBusy != 0 || mRate < 1 || mRate > 100) return;
  // The window is fitted to the movie once. That has to wait for the first ShowFrame, as
  // FitWindowToFrame returns -1 until then.
  if (mFirstResizePending != 0 && FitWindowToFrame() >= 0) mFirstResizePending = 0;
  mBusy = 1;
  --mCountdown;
  if (mInitialPaintPending != 0) {
    if (IsShown()) {
      mInitialPaintPending = 0;
      ShowFrame();
    }
  } else if (mCountdown < 0) {
    // Counting down from 10 to below 0 makes every eleventh tick a poll of the controls.
    mCountdown = 10;
    const int before = mSliderPos;
    ReadControls();
    // The user moved the slider: playback stops and the frame follows it.
    if (mSliderPos != before) {
      mPlaying = 0;
      mCurrent = FrameFromSlider(mSliderPos);
      mCounter = FormatCounter();
      WriteControls();
      ShowFrame();
    }
  } else if (mPlaying != 0 && mCount > 0) {
    // The frame comes from the elapsed time, not from counting ticks, so late ticks skip frames
    // and the speed holds: 500 ms at rate 15 is frame 7. Unsigned subtraction stays correct when
    // the tick count wraps.
    const uint32_t frame = (CvTickCount() - mStartTick) * static_cast<uint32_t>(mRate) / 1000u;
    // Most ticks fall within the same frame and need no redraw.
    if (frame != static_cast<uint32_t>(mCurrent)) {
      if (frame < static_cast<uint32_t>(mCount)) {
        mCurrent = static_cast<int>(frame);
        mSliderPos = SliderFromFrame(mCurrent);
      } else {
        // Past the end the movie starts over, with a new start time for the next round.
        mCurrent = 0;
        mSliderPos = 0;
        mStartTick = CvTickCount();
      }
      mCounter = FormatCounter();
      WriteControls();
      ShowFrame();
    }
  }
  mBusy = 0;
}

// ---------------------------------------------------------------------------
// The animation window's render-and-play button

void CAnimList::OnReplay() {
  if (!IsUsable()) return;
  CvMDocObj* scene = Scene();
  CMorvexView* view = mDoc->GetAnimView(false);
  CvQView* qview = mDoc->GetAnimQView(false);
  if (scene->GetTrackCount() == 0 || view == nullptr || qview == nullptr) {
    CvDialog::StringBox(kMsgNoAnimation, kCvIconWarning);
    return;
  }
  CvRect viewport;
  qview->GetViewportRect(&viewport);
  // A scale of 0 counts as 1, which also keeps the divisions below valid. A viewport 1700 wide at
  // scale 2 counts as 850 and triggers the warning.
  const int scale = qview->GetRenderScale() == 0 ? 1 : qview->GetRenderScale();
  if ((viewport.Width() / scale > 800 || viewport.Height() / scale > 600) && mLargeWarning != 0) {
    // Cleared before asking, so the question is not repeated on the next press, even after a
    // refusal.
    mLargeWarning = 0;
    if (CvDialog::AskStringBox(kMsgLargeFrames, kCvIconWarning, kCvBoxOkCancel) != kCvAnswerOk) return;
  }
  // Rendering needs qview as the active view. There is no return between here and the restoring
  // call below, and new code must keep it so.
  CvQView* previous = scene->GetActiveView();
  scene->SetActiveView(qview);
  wxSize size = mOutputFixed != 0 ? mOutputRect.GetSize() : view->GetClientSize();
  // The top bar's 30 pixels are not part of the picture.
  if (qview->HasTopBar() && size.y > 30) size.y -= 30;
  const CvRect rect{0, 0, size.x, size.y};
  {
    CMovieFrames frames;
    CvJobFlags flags;
    frames.RenderFrames(qview, scene, flags, rect);
    if (!CvPending() && !flags.Cancelled()) {
      int count = 0, fps = 0;
      std::filesystem::path folder;
      frames.GetResult(&count, &fps, &folder);
      if (count <= 0) {
        // Nothing to play: the player has no frame to show.
        CvDialog::StringBox(kMsgNoFrames, kCvIconWarning);
      } else {
        // The player is a window of its own, not the main frame's: it stays
        // up while the main frame is minimised.
        CAnimShowDialog player(nullptr);
        // The player takes the folder over here and deletes it when this branch ends, even if
        // LoadFrames fails.
        player.SetFrames(count, fps, frames.ReleaseFolder());
        if (player.LoadFrames()) {
          // The hook replaces the modal loop when it is set.
          if (CAnimShowDialog::sRun) {
            CAnimShowDialog::sRun(player);
          } else {
            player.DoModal();
          }
        }
      }
    }
  }
  scene->SetActiveView(previous);
  if (mOutputFixed != 0) view->mProjectionDirty = 1;
  Rebuild(true);
  RebuildMorphs();
  // Comes last so that an error raised while rendering or playing is reported after the view and
  // the lists are restored; OnTimer only closes the player on such an error.
  CvDialog::ReportAndClear();
}
