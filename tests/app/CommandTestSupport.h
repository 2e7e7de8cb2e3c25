// What the command executor tests share: a real document in a real view
// with two tetrahedra, held keys, and a snapshot of what a command may change.
#pragma once

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
#include "app/CCmdUI.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "core/MeshObjTestUtil.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "support/HeldKeys.h"
#include "tools/CvQTrackDriver.h"
#include "ui/CAlignDialog.h"
#include "ui/CMatchAngleDialog.h"
#include "view/CvQView.h"

namespace commandtest {

using apptest::BoxRecorder;

// What a command may change: the objects, their selection and shapes, and
// the modes.
struct Snapshot {
  std::vector<std::tuple<const void*, const void*, int, bool, int>> objects;
  bool symmetric = false;
  bool mirror = false;

  static void Walk(CvMObject* o, Snapshot& s) {
    int faces = 0;
    if (o->GetKind() == kCvObjMesh) {
      int v = 0, l = 0, r = 0;
      static_cast<CvMMeshObj*>(o)->CountElements(&v, &l, &faces, &r);
    }
    s.objects.emplace_back(o, o->GetParent(), o->GetLayer(), o->IsSelected(), faces);
    if (o->GetKind() == kCvObjGroup || o->GetKind() == kCvObjScene) {
      for (CvMObject* c : static_cast<CvMGroupObj*>(o)->mChildren) Walk(c, s);
    }
  }
  static Snapshot Take(CvMDocObj* scene) {
    Snapshot s;
    Walk(scene, s);
    s.symmetric = scene->IsSymmetric();
    s.mirror = scene->IsMirrorShown();
    return s;
  }
  bool operator==(const Snapshot&) const = default;
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvResetHost();
    mBeeps = 0;
    CvGetHost().beep = [this] { ++mBeeps; };
    mOldSink = CvSetDialogSink(&mBoxes);
    mSavedKeys = gGlobals.mKeyState;
    gGlobals.mKeyState = &mKeys;
    mSavedPrefs = gGlobals.mPrefs;
    gGlobals.mPrefs = nullptr;
    CvMClipboard::Get().Clear();
    // No current texture: the texture rows answer with their message
    // instead of opening their editors.
    CvMClipboard::Get().SetMaterial(nullptr, 0);
    CmdDialogs() = CmdDefaultDialogs();
    ASSERT_TRUE(apptest::OpenFramedDocument("commands", mFrame, mDoc, mView));
    mScene = mDoc->GetDocObj();
    mFirst = AddTetrahedron(mScene, 0);
    mSecond = AddTetrahedron(mScene, 40);
    mFirst->SetSelected(true);
    // Nor a picture on the desktop's clipboard that an earlier test put
    // there (one enables paste); set after the document's events, which
    // may bring the answer of an earlier question about it.
    CmdClipboard::SetHasBitmap(false);
    CmdInvalidateState();
  }
  void TearDown() override {
    apptest::CloseFramedDocument(mFrame, mDoc, mView);
    CmdDialogs() = CmdDefaultDialogs();
    CvMClipboard::Get().Clear();
    CvMClipboard::Get().SetMaterial(nullptr, 0);
    gGlobals.mKeyState = mSavedKeys;  // the application's own, which later tests read
    gGlobals.mPrefs = mSavedPrefs;
    gAppState.mActiveView = nullptr;
    CvSetDialogSink(mOldSink);
    CvClearError();
    CvResetHost();
  }

  // The state of an item as the rules give it.
  CCmdUI Rule(int id) {
    CmdInvalidateState();
    CCmdUI ui(id);
    EXPECT_TRUE(mView->OnUpdateCommand(ui)) << id;
    return ui;
  }

  int mBeeps = 0;
  BoxRecorder mBoxes;
  CvDialogSink* mOldSink = nullptr;
  CvPrefs* mSavedPrefs = nullptr;
  testsupport::KeySet mKeys;
  CvKeyState* mSavedKeys = nullptr;
  wxFrame* mFrame = nullptr;
  std::unique_ptr<CMorvexDoc> mDoc;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  CvMMeshObj* mFirst = nullptr;
  CvMMeshObj* mSecond = nullptr;
};

}  // namespace commandtest
