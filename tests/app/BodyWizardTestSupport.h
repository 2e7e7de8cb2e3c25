// What the body-generation wizard tests share: the running program with a
// document in human-body mode, a dialog sink answering questions, held keys,
// mouse events on the preview, and the joints, skin and feature groups of the
// figure the wizard builds.
#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/print.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <unistd.h>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "app/CBody.h"
#include "app/CChildFrame.h"
#include "app/CCommandIds.h"
#include "app/CGLPreviewCtrl.h"
#include "app/CMainFrame.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexViewFile.h"
#include "mesh/CvMMeshObj.h"
#include "platform/wx/CvWxChoosers.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLine.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "core/CvStrings.h"
#include "platform/wx/CvWxKeys.h"
#include "scene/CvMDocObj.h"
#include "support/HeldKeys.h"
#include "tests/anim/HumanBodySupport.h"
#include "tools/CvQTrack.h"
#include "ui/CAngleDialog.h"
#include "ui/CBodySteps.h"
#include "ui/CDisplayDialogs.h"
#include "ui/CvDialogBridgeUi.h"
#include "CvSheetTest.h"
#include "ui/CvViewPict.h"
#include "tools/CvQTrackBody.h"
#include "tools/CvTrackTTVertex.h"
#include "view/CvQView.h"

namespace bodywizardtest {

using namespace apptest;

// Answers every OK/Cancel question with OK (or Cancel) and records the
// texts.
class AnswerSink : public CvDialogSink {
 public:
  explicit AnswerSink(bool ok) : mOk(ok) { mPrevious = CvSetDialogSink(this); }
  ~AnswerSink() override { CvSetDialogSink(mPrevious); }
  void MessageBox(const std::string& text, const std::string&, CvBoxIcon, bool) override { mBoxes.push_back(text); }
  void ShowDialog(int id) override { mBoxes.push_back("dialog " + std::to_string(id)); }
  int AskBox(const std::string& text, const std::string&, CvBoxIcon, CvBoxButtons buttons) override {
    mBoxes.push_back(text);
    if (buttons == kCvBoxOk) return kCvAnswerOk;
    return mOk ? kCvAnswerOk : kCvAnswerCancel;
  }
  void Note(const std::string& text) override { mNotes.push_back(text); }
  bool mOk;
  std::vector<std::string> mBoxes;
  std::vector<std::string> mNotes;
  CvDialogSink* mPrevious = nullptr;
};

using apptest::Str;

class BodyWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMorvexApp& app = App();
    app.CloseAllDocuments();
    CBody::sDataFolder = MORVEX_BODY_DATA;
    TakeBoxes();
    for (wxWindow* w : wxTopLevelWindows) {
      if (w->IsShown()) mShownWindows.emplace_back(w);
    }
  }
  void TearDown() override {
    App().CloseAllDocuments();
    // The tool windows the wizard hid come back only when another view
    // comes up: here, so that they do not come up over a later test's
    // window (which real input then misses) when its view does.
    for (const wxWeakRef<wxWindow>& w : mShownWindows) {
      if (w && !w->IsShown()) w->Show();
    }
    CvGuiTest::Pump();
    CBody::sDataFolder.clear();
  }

  // A new human-body document through the menu command; its wizard view.
  CBody* OpenWizard() {
    App().OnCommand(kCmdNewBody);
    wxYield();
    if (App().GetDocuments().empty()) return nullptr;
    CMorvexDoc* doc = App().GetDocuments().back().get();
    EXPECT_EQ(App().GetActiveDocument(), doc);
    if (doc->GetFrames().empty()) return nullptr;
    return doc->GetFrames().front()->GetBodyView();
  }

  static CvMBoneObj* Bone(CBody* body) { return body->GetDocument()->GetDocObj()->FindBoneObject(0); }

  // The number of body templates the wizard's first page lists; the
  // wizard that counted them is closed again.
  int TemplateCount() {
    CBody* first = OpenWizard();
    EXPECT_NE(first, nullptr);
    if (first == nullptr) return 0;
    first->OnNext();
    const int templates = static_cast<int>(first->GetBodyList().paths.size());
    App().CloseAllDocuments();
    return templates;
  }

  // The wizard on its feature-point page with the figure built from the
  // templates (template `index` of the list when it is given); null (and a
  // failure) when it does not get there.
  CBody* OpenOnPointsPage(int index = 0) {
    CBody* body = OpenWizard();
    if (body == nullptr) return nullptr;
    body->OnNext();
    if (index > 0) body->SetBodyIndex(index);
    body->OnNext();
    EXPECT_EQ(body->GetPage(), 2);
    EXPECT_NE(Bone(body), nullptr);
    return body->GetPage() == 2 && Bone(body) != nullptr ? body : nullptr;
  }

  // Enters every feature point at the place the template's list gives it
  // (the figure `scale` times the template's size), as the clicks on the
  // figure would.
  static void EnterAllPoints(CvMBoneObj* bone, double scale = 1.0) {
    int count = 0;
    int cursor = 0;
    uint8_t input = 0;
    int32_t* kinds = nullptr;
    uint32_t* pixels = nullptr;
    CvVec3* positions = nullptr;
    bone->GetFeatureTables(&count, &cursor, &input, &kinds, &pixels, &positions);
    for (int i = 0; i < count; ++i) {
      bone->SetCurrentFeature(i);
      const int px = CvFeaturePixelX(pixels[i]);
      const int py = CvFeaturePixelY(pixels[i]);
      bone->SetFeaturePoint(CvVec3{scale * (px - 300) / 300.0, scale * (570 - py) / 300.0, 0.0});
    }
    bone->mFeatureInput[0] = 0;
    bone->SetCurrentFeature(0);
  }

  // The program's windows that were up when the test began.
  std::vector<wxWeakRef<wxWindow>> mShownWindows;
};

// How far the outline group of a kind lies from the middle of its pair of
// points, in the picture plane.
inline double OutlineOffFromPoints(CvMBoneObj* bone, CvMDocObj* scene, int kind) {
  CvVec3 c;
  if (!humanbody::OutlineCentre(bone, scene, kind, &c)) return HUGE_VAL;
  const CvVec3& p = bone->mFeaturePos[0][bone->mFeatureOfKind[0][kind]];
  const CvVec3& q = bone->mFeaturePos[0][bone->mFeatureOfKind[0][kind + 1]];
  return std::hypot(c.x - 0.5 * (p.x + q.x), c.y - 0.5 * (p.y + q.y));
}

using testsupport::HeldKeys;

// A left-button event at (x, y) as the preview receives it.
inline void Mouse(CGLPreviewCtrl* preview, wxEventType type, int x, int y) {
  wxMouseEvent event(type);
  event.SetPosition(wxPoint(x, y));
  event.SetEventObject(preview);
  event.SetLeftDown(type != wxEVT_LEFT_UP);
  preview->GetEventHandler()->ProcessEvent(event);
}

// Every joint of the figure's skeleton, bone by bone.
inline std::vector<CvVec3> Joints(CvMBoneObj* bone) {
  std::vector<CvVec3> out;
  CvArray<CvMBoneRecord>* records = bone->GetBones();
  for (int i = 0; records != nullptr && i < records->mCount; ++i) {
    out.push_back((*records)[i].mLine->mV0->mPos);
    out.push_back((*records)[i].mLine->mV1->mPos);
  }
  return out;
}

inline double Distance(const std::vector<CvVec3>& a, const std::vector<CvVec3>& b) {
  if (a.size() != b.size()) return 1e9;
  double d = 0.0;
  for (size_t i = 0; i < a.size(); ++i) d += std::fabs(a[i].x - b[i].x) + std::fabs(a[i].y - b[i].y) + std::fabs(a[i].z - b[i].z);
  return d;
}

// The positions of every vertex of the figure's skin meshes.
inline std::vector<CvVec3> Skin(CvMDocObj* scene) {
  std::vector<CvVec3> out;
  CvArray<CvMObject*> meshes(16);
  scene->CollectMeshes(scene, meshes);
  for (CvMObject* object : meshes) {
    auto* mesh = dynamic_cast<CvMMeshObj*>(object);
    if (mesh == nullptr || mesh->IsBoneObj()) continue;
    for (CvMVertex* v : *mesh->mVertices) out.push_back(v->mPos);
  }
  return out;
}

// The vertices of the group the feature `kind` names, with the transform
// from its mesh into the bone frame.
inline std::vector<CvMVertex*> FeatureGroup(CvMBoneObj* bone, CvMDocObj* scene, int kind, CvMatrix* toBone) {
  CvMGroup* group = nullptr;
  CvMMeshObj* mesh = nullptr;
  CvMatrix t;
  bone->NumberSkinVertices();
  bone->FindFeatureGroup(kind, scene, &group, &mesh, &t);
  if (group == nullptr) return {};
  CvArray<CvMVertex*> vertices(16);
  mesh->CollectGroupTreeElements(group, nullptr, nullptr, &vertices);
  CvMatrixInverse(&t, toBone);
  return std::vector<CvMVertex*>(vertices.begin(), vertices.end());
}

}  // namespace bodywizardtest
