#pragma once
// The main 3D view of a document: owns one view object with its renderer,
// draws the scene, turns mouse and keyboard input into tools and runs every
// command through the command executor.

#include <wx/bitmap.h>
#include <wx/window.h>

#include <memory>

class CCmdUI;
class CMorvexDoc;
class CvQView;

class CMorvexView : public wxWindow {
 public:
  CMorvexView(wxWindow* parent, CMorvexDoc* doc);
  ~CMorvexView() override;

  CMorvexDoc* GetDocument() const { return mDocument; }
  CvQView* GetQView() const { return mQView.get(); }

  // ---- Life cycle and frame drawing --------------------------------------
  // Every redraw of the view goes through Render. Answers false when the
  // frame could not be drawn (the failure is reported once).
  bool Render();
  void OnActivateView(bool activate);

  int mReferencePlane = 1;
  int mDisplayModeIndex = 4;
  int mProjectionDirty = 0;
  int mDrawingDisabled = 0;
  unsigned char mFirstActivation = 1;

  // ---- Mouse input and the tool factory ----------------------------------

  // ---- Keyboard ----------------------------------------------------------

  // ---- Command executor and command routing --------------------------------
  // Runs one menu, tool-bar or accelerator command inside the undo and error
  // bracket. Answers true when the command was handled by the view.
  bool ExecuteCommand(int id);
  // Routing from the main frame: true when the view (or its document)
  // handles `id`.
  bool OnCommand(int id);
  // Update rule of `ui`'s command: true when the view (or its document)
  // decided the item's state.
  bool OnUpdateCommand(CCmdUI& ui);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnSetFocus(wxFocusEvent& event);

  CMorvexDoc* mDocument;
  std::unique_ptr<CvQView> mQView;
  wxBitmap mShownFrame;
};
