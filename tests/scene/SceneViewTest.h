// The scene tests that draw: a document, prefs and an off-screen view of
// 160 x 120 pixels with its own context, not fitted to the scene.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "SceneTestUtil.h"
#include "platform/CvGLContext.h"
#include "view/CvQView.h"

class SceneViewTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    gGlobals.mPrefs = &prefs;
    view = std::make_unique<CvQView>(nullptr, rect, 0);
    ASSERT_TRUE(view->HasContext()) << CvGlContextError();
    view->SetFitPending(false);
  }
  void TearDown() override {
    view.reset();
    SceneTest::TearDown();
  }

  CvPrefs prefs;
  CvRect rect{0, 0, 160, 120};
  std::unique_ptr<CvQView> view;
  CvMDocObj doc;
};
