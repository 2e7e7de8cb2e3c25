/*
 * Takes a dying frame off the shared list and cuts the link its attached buttons hold to it.
 */
#include "ui/CToolFrame.h"

#include <algorithm>

#include "ui/CToolButton.h"

CToolFrame::~CToolFrame() {
  sMains.erase(std::remove(sMains.begin(), sMains.end(), this), sMains.end());
  for (CToolButton* button : mButtons) button->FrameGone();
}

void CToolFrame::DetachButton(CToolButton* button) {
  mButtons.erase(std::remove(mButtons.begin(), mButtons.end(), button), mButtons.end());
}
