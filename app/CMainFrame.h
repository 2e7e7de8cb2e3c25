#pragma once
// The main window: menus, tool bars, status bar, the MDI area with the
// document windows, and the current tool.

#include <wx/frame.h>

class CMdiArea;
class CChildFrame;
class CMorvexView;

class CMainFrame : public wxFrame {
 public:
  CMainFrame();
  ~CMainFrame() override;

  CMdiArea* GetMdiArea() const { return mMdiArea; }
  CChildFrame* GetActiveChild() const;
  CMorvexView* GetActiveView() const;

  // The current tool id (the tool palette, the letters and the tool bars
  // set it; the view's tool factory reads it at every press).
  int GetCurrentTool() const { return mCurrentTool; }
  void SetCurrentTool(int tool) { mCurrentTool = tool; }

  // Shows the help text of string-table id `id` in the status bar.
  void ShowCommandHelp(int id);

 private:
  void BuildMenus();
  void OnMenu(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);
  void OnClose(wxCloseEvent& event);

  CMdiArea* mMdiArea = nullptr;
  int mCurrentTool = 0;
};
