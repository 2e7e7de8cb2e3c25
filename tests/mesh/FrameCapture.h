// One whole frame of an off-screen view as the main view draws it: shaded
// fill, no XOR, thin lines, the background picture under the scene.
#pragma once

#include <gtest/gtest.h>

#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "platform/CvGLWrap.h"
#include "view/CvQView.h"

inline const CvImage* DrawAndCaptureFrame(CvQView& view, const CvRect& rect, CvViewScene& scene) {
  view.MakeCurrent(nullptr, true);
  GlSetRenderMode(3);
  GlSetXorMode(false);
  GlLineWidth(1.0f);
  view.SetupRenderTarget(nullptr, rect, false);
  GlClear();
  view.DrawBackgroundPicture(rect, &scene);
  view.UpdateViewport(rect, true);
  view.RenderTimed(&scene);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  return view.CaptureFrame();
}
