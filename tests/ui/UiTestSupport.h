// A tool palette of the real tool buttons for the frame tests.
#pragma once

#include <wx/frame.h>

#include <vector>

#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "ui/CToolButton.h"
#include "ui/CToolGroups.h"
#include "ui/CvToolWindow.h"

namespace uitest {

// A tool palette of the real buttons, laid out as the program's palette.
class TestPalette : public wxFrame, public CvToolWindow {
 public:
  explicit TestPalette(CMainFrame* frame)
      : wxFrame(frame, wxID_ANY, "palette", wxPoint(0, 0), wxSize(80, 300)), CvToolWindow(kCmdToolWindow) {
    int index = 0;
    for (const CToolGroup& group : CToolGroups()) {
      auto* button = new CToolButton(frame, std::vector<int>(group.icons.begin(), group.icons.end()),
                                     std::vector<int>(group.commands.begin(), group.commands.end()), group.menuId);
      button->Create(2 + (index % 2) * 28, 2 + (index / 2) * 26, this);
      mButtons.push_back(button);
      ++index;
    }
  }
  std::vector<CToolButton*> mButtons;
};

}  // namespace uitest
