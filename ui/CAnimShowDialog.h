// The animation player: the rendered frames of the play range, loaded from
// their private folder into memory (each frame kept deflated), played back
// at a chosen rate on a 1 ms timer that takes the frame from the clock,
// stepped with a slider and buttons, and saved as an AVI or SWF movie, an
// animated GIF or a folder of numbered BMP files. The frame folder and its
// files are deleted when the player goes.
#pragma once

#include <wx/bitmap.h>
#include <wx/timer.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CvImage.h"
#include "core/CvJob.h"
#include "platform/wx/CTableDialog.h"

class CCompressedImage;
struct CvFileChoice;

class CAnimShowDialog : public CTableDialog {
 public:
  enum : int {
    kDialogId = 529,
    kFit = 1423,
    kRate = 1424,
    kPlay = 1425,
    kStop = 1426,
    kRewind = 1427,
    kPrevious = 1428,
    kNext = 1429,
    kSlider = 1430,
    kRateLabel = 1431,
    kFrameLabel = 1432,
    kCounter = 1433,
  };
  static constexpr int kTimerId = 1002;
  static constexpr int kFirstNumber = 1000;

  explicit CAnimShowDialog(wxWindow* parent);
  // Deletes the frames and the frame folder with its files.
  ~CAnimShowDialog() override;

  // The rendered movie: frame count, rate and the folder the player now
  // owns.
  void SetFrames(int count, int fps, const std::filesystem::path& folder);
  // Loads every frame behind the progress dialog; false (the player must
  // not open) when cancelled or a frame failed (its message shown).
  bool LoadFrames();
  // The loader's work (on a worker thread).
  void LoadFramesJob();

  // ---- Saving (each writer shows its own progress and failures)
  void SaveAvi(const std::filesystem::path& path);
  void SaveSwf(const std::filesystem::path& path);
  void SaveGif(const std::filesystem::path& path);
  void SaveBmpSequence(const std::filesystem::path& path);
  // The save for a chosen path, by its extension.
  void SaveTo(const std::filesystem::path& path);

  // ---- Layout and drawing
  void LayoutControls();
  // The client size that shows every control of the bottom row.
  wxSize MinimumClientSize() const;
  // Whether the player minimised the main window (it restores it on exit).
  bool MinimisedMain() const { return mMinimisedMain; }
  void ShowFrame();
  // -1 while the 1:1 size is unknown, 0 when the window has it, 1 after
  // resizing the window to it.
  int FitWindowToFrame();

  // ---- Playback
  void OnTimer();
  void PressButton(int id);
  int FrameFromSlider(int pos) const;
  int SliderFromFrame(int frame) const;
  std::string FormatCounter() const;
  void OnRateChanged();

  // ---- Hooks (tests replace them)
  // Chooses the save path: empty when cancelled.
  static inline std::function<std::filesystem::path(const CvFileChoice&)> sChooseSavePath;
  // Runs the player (the default is DoModal).
  static inline std::function<int(CAnimShowDialog&)> sRun;
  // The window rectangle of the last player closed (empty until then).
  static inline wxRect sLastRect;

  // ---- State (readable by tests)
  const std::filesystem::path& GetFolder() const { return mFolder; }
  int GetCount() const { return mCount; }
  bool IsPlaying() const { return mPlaying != 0; }
  int GetCurrent() const { return mCurrent; }
  int GetRate() const { return mRate; }
  int GetSliderPos() const { return mSliderPos; }
  bool IsSaved() const { return mSaved != 0; }
  int GetFrameWidth() const { return mFrameWidth; }
  int GetFrameHeight() const { return mFrameHeight; }
  int StoredFrames() const { return static_cast<int>(mFrames.size()); }
  const wxRect& GetDrawRect() const { return mDrawRect; }
  const wxBitmap& GetShownBitmap() const { return mShown; }
  const std::string& GetCounter() const { return mCounter; }
  int GetLoadError() const { return mLoadError; }

 protected:
  void OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  int RowWidth(int id) const;
  void ReadControls();
  void WriteControls();
  void Rewind();
  void StepTo(int frame);
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnButton(wxCommandEvent& event);

  std::filesystem::path mFolder;
  int mCount = 0;
  int mPlaying = 0;
  int mCurrent = 0;
  unsigned char mInitialPaintPending = 1;
  unsigned char mBusy = 0;
  int mSliderPos = 0;
  int mRate = 15;
  int mCountdown = 10;
  uint32_t mStartTick = 0;
  int mFrameWidth = 0;
  int mFrameHeight = 0;
  int mFitWidth = -1;
  int mFitHeight = -1;
  std::string mCounter;
  unsigned char mSaved = 0;
  unsigned char mFirstResizePending = 1;
  std::vector<std::unique_ptr<CCompressedImage>> mFrames;
  CvImage mWork;
  CvJobFlags mLoadFlags;
  int mLoadError = 0;
  wxTimer mTimer;
  wxRect mDrawRect;
  wxBitmap mShown;
  bool mReady = false;
  bool mMinimisedMain = false;
  // Height of the slider and the bottom row below the picture.
  int mControlsHeight = 60;
};
