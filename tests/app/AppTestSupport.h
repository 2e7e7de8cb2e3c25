// Documents shown in real windows for the view tests: a top-level window
// holding an MDI area, documents with a few meshes, and pixel helpers.
#pragma once

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "CvGuiTest.h"
#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvImage.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "mesh/CvMMeshObj.h"
#include "support/MeshFixtures.h"
#include "core/RecordBytes.h"
#include "formats/CvQPackage.h"
#include "platform/wx/CMdiArea.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMSceneServices.h"
#include "support/MeshObjHelpers.h"
#include "support/RecordingDialogs.h"
#include "view/CvQView.h"

namespace apptest {

// The current tool, in the main frame too when there is one.
inline void UseTool(int tool) {
  gAppState.mCurrentTool = tool;
  if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->SetCurrentTool(tool);
}

// The window system's first press after a window came up may go to its
// activation: presses (with the current tool, at the top left) until one
// reaches the view, then waits out the double-click time.
inline bool PressesReach(CMorvexView* view) {
  int downs = 0;
  auto count = [&](wxMouseEvent& e) {
    ++downs;
    e.Skip();
  };
  view->Bind(wxEVT_LEFT_DOWN, count);
  for (int i = 0; i < 5 && downs == 0; ++i) {
    wxMilliSleep(450);
    CvGuiTest::Click(view, wxPoint(10 + 8 * i, 40));
    CvGuiTest::Pump();
  }
  view->Unbind(wxEVT_LEFT_DOWN, count);
  wxMilliSleep(450);
  return downs > 0;
}

// A new document with its view in a small top-level window of its own (not
// shown); false when the document could not be made. The view and window
// go with CloseFramedDocument.
inline bool OpenFramedDocument(const char* title, wxFrame*& frame, std::unique_ptr<CMorvexDoc>& doc,
                               CMorvexView*& view) {
  frame = new wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(240, 200));
  doc = std::make_unique<CMorvexDoc>();
  if (!doc->OnNewDocument()) return false;
  view = new CMorvexView(frame, doc.get());
  return true;
}
inline void CloseFramedDocument(wxFrame*& frame, std::unique_ptr<CMorvexDoc>& doc, CMorvexView*& view) {
  delete view;
  delete frame;
  doc.reset();
  view = nullptr;
  frame = nullptr;
}

// A view of the document filling a top-level window (not yet shown).
inline CMorvexView* AddFillingView(wxFrame* frame, CMorvexDoc* doc) {
  auto* view = new CMorvexView(frame, doc);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view, 1, wxEXPAND);
  frame->SetSizer(sizer);
  return view;
}

// The front view in parallel projection, looking down -z at the target,
// with the reference plane facing the view.
inline void LookFront(CvQView* q, const CvVec3& target) {
  q->SetProjectionKind(kCvProjOrthographic, false);
  q->SetTarget(target);
  q->SetAngles(0.0, 0.0, 0.0);
  q->SetDistance(20.0);
  q->SetReferenceMode(kCvRefAxisPlane);
  q->SetReferenceAxis(3);
}

// A mesh of a fixture shape, scaled and placed, added to the scene.
inline CvMMeshObj* AddShape(CvMDocObj* scene, Fixture (*build)(MeshSink&), CvVec3 at, double scale) {
  auto* mesh = new CvMMeshObj();
  testsupport::MeshFactorySink sink(mesh, mesh->NewShader());
  build(sink);
  CvMatrix t;
  CvMatrixIdentity(&t);
  t.mFlag = 0;
  t.m[0] = t.m[5] = t.m[10] = scale;
  t.m[12] = at.x;
  t.m[13] = at.y;
  t.m[14] = at.z;
  mesh->SetTransform(t);
  mesh->EndEdit(false);
  EXPECT_TRUE(scene->AddChild(mesh));
  return mesh;
}

// The arm's joints from its base: root, elbow, wrist, hand.
inline constexpr CvVec3 kArmJoints[4] = {{0, 0, 0}, {1, 2, 0}, {0, 4, 0}, {0, 6, 0}};

// An arm of bones in the z = 0 plane standing on `base`: root (0, 0), elbow
// (1, 2), wrist (0, 4), hand (0, 6); its skin a box of two triangles well to
// the side (x 6 to 7, y 0 to 6). Placed as a bone group, and bound when
// asked. Answers the group, or null (with a failed expectation).
inline CvMGroupObj* AddArm(CvMDocObj* scene, const CvVec3& base, bool bind) {
  auto* skin = new CvMMeshObj();
  {
    CvMShader* shader = skin->NewShader();
    CvMVertex* a = skin->NewVertexAt(CvVec3{base.x + 6, base.y, base.z});
    CvMVertex* b = skin->NewVertexAt(CvVec3{base.x + 7, base.y, base.z});
    CvMVertex* c = skin->NewVertexAt(CvVec3{base.x + 7, base.y + 6, base.z});
    CvMVertex* d = skin->NewVertexAt(CvVec3{base.x + 6, base.y + 6, base.z});
    skin->NewFaceFromVertices(a, b, c, shader);
    skin->NewFaceFromVertices(a, c, d, shader);
    skin->EndEdit(false);
  }
  auto* lines = new CvMMeshObj();
  CvMVertex* joints[4];
  for (int i = 0; i < 4; ++i) {
    const CvVec3 at = kArmJoints[i];
    joints[i] = lines->NewVertexAt(CvVec3{base.x + at.x, base.y + at.y, base.z + at.z});
  }
  joints[0]->mFlags |= kCvJointRoot;
  for (int i = 0; i < 3; ++i) lines->ConnectVertices(joints[i], joints[i + 1]);
  lines->EndEdit(false);
  EXPECT_TRUE(scene->AddChild(skin));
  EXPECT_TRUE(scene->AddChild(lines));
  scene->SetAllObjectsSelected(false);
  skin->SetSelected(true);
  lines->SetSelected(true);
  CvMGroupObj* group = scene->PlaceBones(0);
  EXPECT_NE(group, nullptr);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  if (group != nullptr && bind) {
    scene->BindBones();
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
  return group;
}

// Preferences for a test: the ones in place, or while there are none (a
// test started without the program, or another test took them away) a set
// of the test's own, taken away again by Release or at the latest with
// this object.
class TestPrefs {
 public:
  void Take() {
    if (gGlobals.mPrefs != nullptr) return;
    mOwn = std::make_unique<CvPrefs>();
    gGlobals.mPrefs = mOwn.get();
  }
  void Release() {
    if (mOwn == nullptr) return;
    if (gGlobals.mPrefs == mOwn.get()) gGlobals.mPrefs = nullptr;
    mOwn.reset();
  }
  ~TestPrefs() { Release(); }

 private:
  std::unique_ptr<CvPrefs> mOwn;
};

using testsupport::BoxRecorder;

// Message boxes recorded; value dialogs answered by the script of their id
// (Cancel without one) and questions by answerOk.
class ScriptedSink : public BoxRecorder {
 public:
  int RunDialog(int dialogId, CvDialogData& data) override {
    dialogs.push_back(dialogId);
    seen = data;
    auto it = answers.find(dialogId);
    if (it == answers.end()) return kCvAnswerCancel;
    return it->second(data) ? kCvAnswerOk : kCvAnswerCancel;
  }
  int AskBox(const std::string& text, const std::string&, CvBoxIcon, CvBoxButtons) override {
    questions.push_back(text);
    return answerOk ? kCvAnswerOk : kCvAnswerCancel;
  }
  std::map<int, std::function<bool(CvDialogData&)>> answers;
  std::vector<int> dialogs;
  std::vector<std::string> questions;
  CvDialogData seen;  // the data of the last dialog as it was asked
  bool answerOk = true;
};

// The globals that name the program's palette windows and their lists. A
// palette window a test makes takes their place while it lives.
inline auto PaletteGlobals() {
  return std::tie(gAppState.mToolPalette, gAppState.mAngleWindow, gAppState.mNumericWindow, gAppState.mLightWindow,
                  gGlobals.mKeyboardWindow, gAppState.mLayerWindow, gAppState.mLayerList, gAppState.mLibraryWindow,
                  gAppState.mMorphWindow, gAppState.mMorphList, gAppState.mAnimWindow, gAppState.mAnimList);
}
template <class... T>
std::tuple<T...> ValuesOf(const std::tuple<T&...>& refs) {
  return refs;
}

// A top-level window with an MDI area, and documents shown in child frames
// inside it.
class AppWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mSavedPalettes = ValuesOf(PaletteGlobals());
    // What the program's start-up does for the core (manga drawing,
    // shadow hooks); documents do it too.
    CvCoreStartup();
    CvClearError();
    mSavedHardView = gAppState.mUseHardView;
    mPrevSink = CvSetDialogSink(&mBoxes);
    mTop = new wxFrame(nullptr, wxID_ANY, "views", wxPoint(0, 0), wxSize(1000, 760));
    mArea = new CMdiArea(mTop);
    mArea->SetSize(mTop->GetClientSize());
    ASSERT_TRUE(CvGuiTest::ShowAndWait(mTop));
  }
  void TearDown() override {
    for (auto& doc : mDocs) {
      for (CChildFrame* f : doc->GetFrames()) f->CloseChild(true);
    }
    CvGuiTest::Pump();
    mDocs.clear();
    if (mTop != nullptr) mTop->Destroy();
    CvGuiTest::Pump();
    gAppState.mUseHardView = mSavedHardView;
    gAppState.mActiveView = nullptr;
    // The test's own palette windows are gone: the program's come back.
    PaletteGlobals() = mSavedPalettes;
    CvSetDialogSink(mPrevSink);
    CvClearError();
  }

  // A new document (with a few shapes when asked) in a child frame whose
  // content is `content` pixels.
  CMorvexDoc* NewDocument(bool shapes, bool fourViews, wxSize content = wxSize(480, 360)) {
    auto doc = std::make_unique<CMorvexDoc>();
    EXPECT_TRUE(doc->OnNewDocument());
    if (shapes) {
      AddShape(doc->GetDocObj(), fixtures::Cube, {-1.5, 0.0, 0.0}, 1.0);
      AddShape(doc->GetDocObj(), fixtures::Tetrahedron, {1.0, 0.0, 0.5}, 1.5);
      AddShape(doc->GetDocObj(), fixtures::Grid3x3, {0.0, -1.0, -1.0}, 1.0);
    }
    doc->mFourViews = fourViews ? 1 : 0;
    CMorvexDoc* raw = doc.get();
    mDocs.push_back(std::move(doc));
    const wxRect rect(wxPoint(10, 10), wxSize(content.x + 2 * CMdiChild::BorderWidth(),
                                              content.y + 2 * CMdiChild::BorderWidth() + CMdiChild::CaptionHeight()));
    auto* frame = new CChildFrame(mArea, raw, "doc", rect);
    EXPECT_TRUE(frame->OnCreateClient());
    for (CMorvexView* v : raw->GetViews()) v->OnInitialUpdate();
    frame->Show();
    frame->Activate();
    CvGuiTest::Pump();
    return raw;
  }

  BoxRecorder mBoxes;
  CvDialogSink* mPrevSink = nullptr;
  wxFrame* mTop = nullptr;
  CMdiArea* mArea = nullptr;
  std::vector<std::unique_ptr<CMorvexDoc>> mDocs;
  uint8_t mSavedHardView = 0;
  decltype(ValuesOf(PaletteGlobals())) mSavedPalettes;
};

// The scene's native record as a saved document holds it (the views left
// out); empty when it cannot be written.
inline std::vector<uint8_t> SceneBytes(CvMDocObj* scene) {
  const recordbytes::VersionScope version(kCvDocumentVersionSaved);
  recordbytes::Bytes bytes;
  try {
    bytes = recordbytes::WriteBytes([&](CvQFile& f) {
      f.WriteInt(kCvDocumentVersionSaved);
      scene->Write(f);
      scene->WriteSettings(f);
    });
  } catch (const CvFileError&) {
    bytes.clear();
  }
  if (CvPending()) bytes.clear();
  return bytes;
}

// Pixels of a bitmap, top row first, RGB.
inline wxImage ImageOf(const wxBitmap& bitmap) { return bitmap.ConvertToImage(); }

// Number of pixels that differ from the colour of the top-left pixel.
inline int CountNonBackground(const wxImage& image) {
  const unsigned char* d = image.GetData();
  const int n = image.GetWidth() * image.GetHeight();
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (d[3 * i] != d[0] || d[3 * i + 1] != d[1] || d[3 * i + 2] != d[2]) ++count;
  }
  return count;
}

// Number of pixels whose channels differ by more than `tolerance`.
inline int CountDifferent(const wxImage& a, const wxImage& b, int tolerance) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return -1;
  const unsigned char* p = a.GetData();
  const unsigned char* q = b.GetData();
  const int n = a.GetWidth() * a.GetHeight() * 3;
  int count = 0;
  for (int i = 0; i < n; i += 3) {
    if (std::abs(p[i] - q[i]) > tolerance || std::abs(p[i + 1] - q[i + 1]) > tolerance ||
        std::abs(p[i + 2] - q[i + 2]) > tolerance)
      ++count;
  }
  return count;
}

// An RGBA block with row 0 at the bottom as a top-first RGB image.
inline wxImage ImageFromBottomUp(const std::vector<uint8_t>& rgba, int w, int h) {
  wxImage image(w, h);
  unsigned char* d = image.GetData();
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = rgba.data() + static_cast<size_t>(h - 1 - y) * w * 4;
    for (int x = 0; x < w; ++x) {
      d[(y * w + x) * 3 + 0] = src[x * 4 + 0];
      d[(y * w + x) * 3 + 1] = src[x * 4 + 1];
      d[(y * w + x) * 3 + 2] = src[x * 4 + 2];
    }
  }
  return image;
}

// A 64 x 48 picture, red in its upper half and blue in its lower half
// (row 0 is the bottom row).
inline CvImage* RedOverBluePicture() {
  auto* picture = new CvImage();
  picture->mWidth = 64;
  picture->mHeight = 48;
  picture->mPixels = CvImageAllocPixels(64, 48);
  for (int y = 0; picture->mPixels != nullptr && y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = picture->mPixels + (y * 64 + x) * 4;
      p[0] = y >= 24 ? 255 : 0;
      p[1] = 0;
      p[2] = y >= 24 ? 0 : 255;
      p[3] = 255;
    }
  }
  return picture;
}

// The screen's pure red and blue pixels against a 24-bit BMP file of the
// same size: how many of each, the first screen row of each, and how many
// differ from the file's pixel (a positive height: the file's first row is
// the screen's last). `sized` is false when the file is not of that size.
struct RowCheck {
  bool sized = false;
  int red = 0, blue = 0, differing = 0, topRed = -1, topBlue = -1;
};
inline RowCheck CompareWithBmp(const wxImage& screen, const std::vector<unsigned char>& bmp) {
  RowCheck c;
  if (bmp.size() < 54) return c;
  auto le32 = [&](size_t at) { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24; };
  const int w = le32(18);
  const int h = le32(22);
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
  if (w != screen.GetWidth() || h != screen.GetHeight() || bmp.size() < 54 + stride * h) return c;
  c.sized = true;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int r = screen.GetRed(x, y), g = screen.GetGreen(x, y), b = screen.GetBlue(x, y);
      const bool isRed = r == 255 && g == 0 && b == 0;
      const bool isBlue = r == 0 && g == 0 && b == 255;
      if (!isRed && !isBlue) continue;
      (isRed ? c.red : c.blue) += 1;
      int& top = isRed ? c.topRed : c.topBlue;
      if (top < 0) top = y;
      const unsigned char* p = bmp.data() + 54 + static_cast<size_t>(h - 1 - y) * stride + 3 * x;  // B, G, R
      if (p[2] != r || p[1] != g || p[0] != b) ++c.differing;
    }
  }
  return c;
}

}  // namespace apptest
