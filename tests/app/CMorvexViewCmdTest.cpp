// The command executor on a real document in a real view: every command id
// through the bracket (undo point, modified flag, redraw, refusal), the
// dialog rows with their remembered values, failures rolled back, the
// routing exceptions, the command-state rules, the wheel zoom and the align
// window.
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
#include "core/CvMMeshObj.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "core/MeshObjTestUtil.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackDriver.h"
#include "ui/CAlignDialog.h"
#include "ui/CMatchAngleDialog.h"
#include "view/CvQView.h"

namespace {

using apptest::BoxRecorder;

// Keys held as the test says.
class HeldKeys : public CvKeyState {
 public:
  bool IsKeyDown(short key) override { return held.count(key) != 0; }
  std::set<short> held;
};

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
    gGlobals.mActiveView = nullptr;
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
  HeldKeys mKeys;
  CvKeyState* mSavedKeys = nullptr;
  wxFrame* mFrame = nullptr;
  std::unique_ptr<CMorvexDoc> mDoc;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  CvMMeshObj* mFirst = nullptr;
  CvMMeshObj* mSecond = nullptr;
};

// ---------------------------------------------------------------------------
// Every id

// Every command id of the File, Edit, Process, Object, View, Bone and
// internal tables.
const unsigned kAllIds[] = {
    // File: imports and exports.
    32771, 32772, 32774, 32773, 32775, 33256, 33104, 33105, 33234, 33311, 32776, 32778, 62065, 32779, 32780, 32781,
    32916, 32923, 32954, 418, 33109, 32955, 32777, 33249, 33106, 33263, 33265, 33258, 33107, 33232, 32919, 32920,
    33012, 32918, 32956, 33108,
    // Edit.
    57643, 57644, 57635, 57634, 57637, 32784, 32785, 33110, 33149, 33111, 33112, 33113, 32783, 422, 33114, 32786,
    32787, 32928, 32788, 32934, 32790, 32789, 32935, 32791, 32792, 32793, 32794, 32795, 33293, 33294, 33213, 33214,
    33247, 32968, 32984, 32796, 32797, 32798, 32799,
    // Process.
    32800, 32801, 32802, 32804, 32805, 32944, 32943, 32940, 32937, 32959, 32807, 32808, 32809, 32810, 32946, 32947,
    32948, 32811, 32812, 32813, 32815, 32816, 32817, 32818, 32819, 32981, 32820, 32821, 32982, 32814, 32964, 33289,
    427, 33142, 33143, 33297, 33300, 33161, 33174, 33163, 33168, 33169, 33170, 33171, 33361,
    // Object.
    423, 32824, 32825, 32826, 32827, 32828, 33325, 32830, 32985, 32930, 32931, 32833, 32834, 33323, 32949, 32950,
    32832, 32952, 32835,
    // View.
    32836, 32837, 32838, 32839, 33115, 33116, 33369, 32840, 32841, 32842, 32843, 32844, 32845, 32965, 33153, 32848,
    32932, 32846, 33207, 32849, 33358, 32953, 32850, 32851,
    // Bone.
    33146, 33147, 32970, 32971, 32972, 32973, 32974, 33088, 32975, 32976, 33119, 32977, 33215, 33216, 33217, 33221,
    33222, 33244, 33245, 33379, 33378,
    // Tool bar and internal ids.
    32829, 1615, 1711, 5001, 10716, 785};

TEST_F(CommandTest, TheExecutorKnowsEveryCommandOnce) {
  std::vector<unsigned> ids = CmdExecutorIds();
  std::vector<unsigned> expected(std::begin(kAllIds), std::end(kAllIds));
  std::sort(ids.begin(), ids.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id is listed twice";
  EXPECT_EQ(ids, expected);
}

// kSoft: the scene operation itself declined on this document (nothing to
// do, or its mesh work is not there yet) after the row marked and committed.
// kStop: a dialog was cancelled.
enum class Ends { kRefused, kAll, kView, kNone, kSoft, kStop };

struct RowCase {
  unsigned id;
  bool modified;
  bool committed;
  Ends ends;
};

// What each command does on two tetrahedra, the first selected as an
// object, with every dialog of the bridge cancelled. Rows missing here
// refuse.
const RowCase kRowCases[] = {
    {57643, true, false, Ends::kAll},   // undo
    {57644, true, false, Ends::kAll},   // redo
    {57635, true, true, Ends::kAll},    // cut
    {57634, false, true, Ends::kAll},   // copy
    {57637, false, true, Ends::kAll},   // paste (an empty clipboard pastes nothing)
    {32784, true, true, Ends::kAll},    // duplicate
    {32785, true, true, Ends::kAll},    // delete
    {33111, false, false, Ends::kNone}, // copy the view's picture
    {33112, false, false, Ends::kNone}, // copy the texture (none)
    {33110, false, false, Ends::kNone}, // copy the pose: no bone group, nothing copied
    {33149, false, false, Ends::kNone}, // copy the morph window's selected targets (none)
    {33113, false, true, Ends::kAll},   // paste in place
    {32783, true, true, Ends::kAll},    // symmetric paste (nothing to paste)
    {32786, false, false, Ends::kAll},  // select all
    {32787, false, true, Ends::kAll},   // deselect
    {32928, false, false, Ends::kAll},  // invert
    {32788, false, false, Ends::kAll},
    {32934, false, false, Ends::kAll},
    {32790, false, false, Ends::kAll},
    {32789, false, false, Ends::kAll},
    {32935, false, false, Ends::kAll},
    {32791, false, false, Ends::kAll},
    {32792, false, false, Ends::kAll},
    {32793, false, false, Ends::kAll},
    {32794, false, false, Ends::kAll},
    {32968, false, false, Ends::kAll},   // rings: no element selection, nothing to walk
    {32984, false, false, Ends::kAll},   // loops
    {32795, false, false, Ends::kStop},  // sharp edges of an angle: cancelled
    {32810, false, false, Ends::kStop},  // subdivide: cancelled
    {32819, false, false, Ends::kStop},  // optimise: cancelled
    {32821, true, true, Ends::kStop},    // extrude marks and commits before its dialog
    {32981, true, true, Ends::kStop},    // bevel marks and commits before its dialog
    {32832, false, false, Ends::kStop},  // lathe: cancelled
    {32829, false, false, Ends::kStop},  // precise transform: cancelled
    {32930, true, true, Ends::kAll},     // surface mode on
    {32931, true, true, Ends::kAll},     // surface mode off
    {32944, true, true, Ends::kAll},     // sharpness rates
    {32943, true, true, Ends::kAll},
    {32940, true, true, Ends::kAll},
    {32937, true, true, Ends::kAll},
    {32959, false, false, Ends::kStop},  // sharpness rate: cancelled
    {32946, true, true, Ends::kAll},     // surfaces baked into polygons
    {32947, true, true, Ends::kAll},
    {32948, true, true, Ends::kAll},
    {422, false, false, Ends::kStop},    // step copies: cancelled
    {33114, false, false, Ends::kStop},  // circular array: cancelled
    {32834, false, false, Ends::kStop},  // grid settings: cancelled
    {32830, true, true, Ends::kAll},     // pivot to the centre of one object
    {32985, true, true, Ends::kAll},     // rotation reset of the box
    {1615, false, true, Ends::kSoft},    // no unit code given
    {10716, true, true, Ends::kSoft},    // no button given
    {33293, false, false, Ends::kStop},  // select by width: cancelled
    {33294, false, false, Ends::kStop},  // select by width range: cancelled
    {33297, false, false, Ends::kStop},  // width scale: cancelled
    {32835, false, false, Ends::kNone},  // selection information: the counts, then the dialog
    {32796, true, true, Ends::kAll},    // group
    {32797, true, true, Ends::kAll},    // ungroup: one part, nothing to split
    {32798, true, true, Ends::kAll},    // standard to symmetric
    {32800, true, true, Ends::kAll},
    {32801, true, true, Ends::kAll},
    {32802, true, true, Ends::kAll},
    {32804, true, true, Ends::kAll},
    {32805, true, true, Ends::kAll},
    {32807, true, true, Ends::kAll},
    {32808, true, true, Ends::kAll},
    {32809, true, true, Ends::kAll},
    {32811, true, true, Ends::kAll},
    {32812, true, true, Ends::kAll},
    {32813, true, true, Ends::kAll},
    {32814, true, true, Ends::kAll},
    {32815, true, true, Ends::kAll},
    {32816, true, true, Ends::kAll},
    {32817, true, true, Ends::kAll},
    {32818, true, true, Ends::kAll},
    {423, true, true, Ends::kAll},
    {32849, false, true, Ends::kAll},
    {33358, false, true, Ends::kAll},
    {32953, false, true, Ends::kAll},
    {32851, true, true, Ends::kAll},
    {32820, true, true, Ends::kAll},    // extend: no element selection
    {33300, true, true, Ends::kAll},
    {427, true, true, Ends::kAll},     // separate textures: nothing selected
    {33161, false, true, Ends::kAll},  // manga outlines of the selection
    {33174, false, true, Ends::kAll},
    {33163, false, true, Ends::kAll},
    {33168, false, true, Ends::kAll},
    {33169, false, true, Ends::kAll},
    {33170, false, true, Ends::kAll},
    {33171, false, true, Ends::kAll},
    {33361, false, false, Ends::kAll},  // axis guide
    {32824, true, true, Ends::kAll},    // flip the faces of the selected object
    {33146, false, true, Ends::kRefused},  // skin merge of one object: error 25, reverted
    {33147, false, true, Ends::kAll},      // skin edit without a skin element: nothing
    {32970, false, false, Ends::kStop},    // place bones without a source: dialog 360
    {32971, false, true, Ends::kAll},      // bind: no bone group
    {32972, false, true, Ends::kAll},      // adjust: no bone group
    {32973, false, false, Ends::kStop},    // remove: dialog 361 cancelled
    {32974, false, false, Ends::kStop},    // restore: dialog 362 cancelled
    {33088, true, true, Ends::kAll},       // store the pose: no bone group
    {32975, false, true, Ends::kAll},      // root joint: no selected joint
    {32976, false, true, Ends::kAll},      // influence: no bone object
    {33119, false, true, Ends::kAll},
    {32977, false, true, Ends::kAll},
    {33213, false, false, Ends::kAll},     // select the fixed joints: no bone group
    {33214, false, false, Ends::kAll},
    {33215, false, true, Ends::kAll},      // fixes without a skeleton: message 178
    {33216, false, true, Ends::kAll},      // message 179
    {33217, false, true, Ends::kAll},      // message 177
    {33221, false, true, Ends::kAll},      // body shape: no bone group
    {33222, false, true, Ends::kAll},
    {33244, true, true, Ends::kAll},       // tool centre: no selected vertex
    {33245, true, true, Ends::kAll},
    {33247, false, false, Ends::kAll},     // select the tool-centre vertices
    {32825, true, true, Ends::kRefused},  // booleans with one object selected: dialog 213, reverted
    {32826, true, true, Ends::kRefused},
    {32827, true, true, Ends::kRefused},
    {32828, true, true, Ends::kRefused},
    {33325, false, true, Ends::kAll},   // join one object
    {32836, false, false, Ends::kNone}, // view history (empty)
    {32837, false, false, Ends::kNone},
    {32838, false, false, Ends::kNone}, // fit: its own redraw
    {32839, false, false, Ends::kAll},
    {33369, false, false, Ends::kView},
    {32840, false, false, Ends::kView},
    {32841, false, false, Ends::kView},
    {32842, false, false, Ends::kView},
    {32843, false, false, Ends::kView},
    {32844, false, false, Ends::kView},
    {32845, false, false, Ends::kView},
    {32965, false, false, Ends::kView},
    {32932, false, false, Ends::kView},
    {32846, false, false, Ends::kView},
    {33207, false, false, Ends::kView},
    {32850, false, true, Ends::kAll},   // hide the mirror
    {33379, true, true, Ends::kNone},   // size changes in animation
    {33378, true, true, Ends::kNone},   // size kept in animation
    {32982, true, true, Ends::kAll},    // weld: no selected vertices
    {32964, true, true, Ends::kAll},    // centre plane: a standard document keeps its vertices
    {33289, true, true, Ends::kAll},
    {32949, false, false, Ends::kStop}, // helix: cancelled
    {32950, false, false, Ends::kStop}, // sine curve: cancelled
    {32952, false, false, Ends::kStop}, // pipe: cancelled
    {785, true, true, Ends::kAll},      // connect: no two vertices, the bell only
    {33323, false, false, Ends::kAll},  // shadow settings: cancelled
    {33143, false, false, Ends::kStop}, // texture positions: no texture, the message
    {33142, false, false, Ends::kStop}, // bitmap clip: no texture, the message
    {5001, false, false, Ends::kStop},  // library drop: nothing was dropped
};

TEST_F(CommandTest, EveryRowEndsAsItsTableSays) {
  for (unsigned id : kAllIds) {
    if (id == 32833) continue;  // grid snap is the main frame's option: CommandTableTest
    TearDown();
    SetUp();
    // The view-angle rows show their hint when the view cannot turn.
    int hints = 0;
    CmdDialogs().showMatchAngle = [&] { ++hints; };
    const Snapshot before = Snapshot::Take(mScene);
    mView->ExecuteCommand(id);
    const CmdOutcome& out = CmdLastOutcome();
    const auto* row = std::find_if(std::begin(kRowCases), std::end(kRowCases),
                                   [&](const RowCase& r) { return r.id == id; });
    SCOPED_TRACE(::testing::Message() << "command " << id);
    EXPECT_FALSE(mScene->IsOperationOpen());
    EXPECT_NE(mDoc->mLastActivity, 0u);
    if (id == 33115 || id == 33116) {
      // Nothing to look along: the hint, no turn, no redraw.
      EXPECT_EQ(hints, 1);
      EXPECT_FALSE(out.allRedrawn);
      continue;
    }
    if (id == 32919 || id == 32920 || id == 33012) {
      // The default lens projection: these exports refuse like the others.
      EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
      continue;
    }
    if (row == std::end(kRowCases)) {
      // A refusal changes nothing: bell, soft error, no mark, no commit.
      EXPECT_EQ(mBeeps, 1);
      EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
      EXPECT_FALSE(mDoc->IsModified());
      EXPECT_TRUE(mScene->IsPristine());
      EXPECT_TRUE(Snapshot::Take(mScene) == before);
      EXPECT_FALSE(out.allRedrawn || out.viewRedrawn);
      continue;
    }
    EXPECT_EQ(gGlobals.mErrorState, row->ends == Ends::kSoft ? kCvErrSoft : kCvErrNone);
    EXPECT_EQ(mDoc->IsModified(), row->modified);
    EXPECT_EQ(!mScene->IsPristine(), row->committed);
    switch (row->ends) {
      case Ends::kAll:
        EXPECT_TRUE(out.allRedrawn);
        EXPECT_TRUE(out.redraw);
        break;
      case Ends::kView:
        EXPECT_TRUE(out.viewRedrawn);
        EXPECT_TRUE(out.refresh);
        EXPECT_FALSE(out.redraw);
        break;
      case Ends::kNone:
        EXPECT_FALSE(out.redraw || out.refresh);
        break;
      case Ends::kStop:
        EXPECT_FALSE(out.allRedrawn || out.viewRedrawn || out.redraw || out.refresh);
        break;
      case Ends::kSoft:
        // No report, no revert, no redraw.
        EXPECT_FALSE(out.allRedrawn || out.viewRedrawn || out.reverted);
        break;
      case Ends::kRefused:
        break;
    }
  }
}

TEST_F(CommandTest, RowsChangeTheDocumentAsTheySay) {
  const int objects = mScene->GetChildCount();
  mView->ExecuteCommand(32784);  // duplicate
  EXPECT_EQ(mScene->GetChildCount(), objects + 1);
  mView->ExecuteCommand(57643);  // undo
  EXPECT_EQ(mScene->GetChildCount(), objects);
  mView->ExecuteCommand(32786);  // select all
  EXPECT_TRUE(mFirst->IsSelected() && mSecond->IsSelected());
  mView->ExecuteCommand(32796);  // group
  ASSERT_EQ(mScene->GetChildCount(), objects - 1);
  EXPECT_EQ(mFirst->GetParent(), mSecond->GetParent());
  EXPECT_NE(mFirst->GetParent(), mScene);
  mView->ExecuteCommand(32785);  // delete the group
  EXPECT_EQ(mScene->GetChildCount(), 1);  // the grid stays
  mView->ExecuteCommand(57643);
  EXPECT_EQ(mScene->GetChildCount(), objects - 1);
  mView->ExecuteCommand(32798);  // standard to symmetric
  EXPECT_TRUE(mScene->IsSymmetric());
  mView->ExecuteCommand(32798);
  EXPECT_FALSE(mScene->IsSymmetric());
  // A refusal leaves its soft status; the next command still runs.
  mView->ExecuteCommand(1615);  // no unit given
  EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
  mScene->SetAllObjectsSelected(false);
  mView->ExecuteCommand(32786);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_TRUE(mScene->HasSelectedObject());
}

TEST_F(CommandTest, CurveAndPipeRowsTakeTheirDialogsAnswers) {
  CmdDialogs().askHelix = [](double lengthRadius[2], int counts[2]) {
    lengthRadius[0] = 10.0;
    lengthRadius[1] = 2.0;
    counts[0] = 1;
    counts[1] = 4;
    return true;
  };
  const int objects = mScene->GetChildCount();
  mView->ExecuteCommand(32949);
  ASSERT_EQ(mScene->GetChildCount(), objects + 1);
  EXPECT_TRUE(mDoc->IsModified());
  auto* helix = static_cast<CvMMeshObj*>(mScene->mChildren[objects]);
  EXPECT_EQ(helix->mVertices->CountElements(), 5);
  // One object selected is no pipe: the guide is shown and nothing stays.
  mFirst->SetSelected(true);
  int asked = 0;
  CmdDialogs().askPipe = [&] {
    ++asked;
    return 1;
  };
  mBoxes.texts.clear();
  mView->ExecuteCommand(32952);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(CmdLastOutcome().reverted);
  EXPECT_EQ(mScene->GetChildCount(), objects + 1);
  ASSERT_FALSE(mBoxes.texts.empty());
  EXPECT_EQ(mBoxes.texts.back(), "dialog " + std::to_string(kCvDlgPipeWizard));
}

TEST_F(CommandTest, CopyAndPasteInPlaceKeepThePlace) {
  mView->ExecuteCommand(57634);
  ASSERT_EQ(CvMClipboard::Get().GetObjectCount(), 1);
  const int objects = mScene->GetChildCount();
  mView->ExecuteCommand(33113);
  ASSERT_EQ(mScene->GetChildCount(), objects + 1);
  CvMatrix a, b;
  mFirst->GetTransform(a);
  mScene->mChildren[objects]->GetTransform(b);
  EXPECT_DOUBLE_EQ(a.m[12], b.m[12]);
  EXPECT_DOUBLE_EQ(a.m[13], b.m[13]);
  EXPECT_DOUBLE_EQ(a.m[14], b.m[14]);
}

// In body mode the copy goes to the clipboard as a standard scene takes it:
// the wizard's line marks are gone from the copy, not from the scene.
TEST_F(CommandTest, CopyInBodyModeClearsTheLineMarksOfTheCopy) {
  for (CvMLine* l : *mFirst->mLines) {
    l->mColor[0] = 255;
    l->mFlags = (l->mFlags & ~0xff0000u) | (3u << 16);
  }
  mScene->SetBodyMode(1);
  mView->ExecuteCommand(57634);
  mScene->SetBodyMode(0);
  EXPECT_FALSE(CmdLastOutcome().reverted);
  CvArray<CvMObject*> copied(2);
  CvMClipboard::Get().GetObjects(copied);
  ASSERT_EQ(copied.mCount, 1);
  for (CvMLine* l : *static_cast<CvMMeshObj*>(copied[0])->mLines) {
    EXPECT_EQ(l->mColor[0], 0);
    EXPECT_EQ(l->GetWidth(), 1);
  }
  EXPECT_EQ(mFirst->mLines->First()->mColor[0], 255);
}

TEST_F(CommandTest, SymmetricPastePastesAMirroredPairEndingHalfADivisionLeftOfTheCentrePlane) {
  mView->ExecuteCommand(57634);
  const int objects = mScene->GetChildCount();
  mView->ExecuteCommand(32783);
  // The pasted copy and its mirror image across x = 0, both selected.
  ASSERT_EQ(mScene->GetChildCount(), objects + 2);
  CvMObject* pasted = mScene->mChildren[objects];
  CvMObject* mirror = mScene->mChildren[objects + 1];
  EXPECT_TRUE(pasted->IsSelected());
  EXPECT_TRUE(mirror->IsSelected());
  EXPECT_FALSE(mFirst->IsSelected());
  CvBox a, b, source;
  pasted->GetWorldBounds(a);
  mirror->GetWorldBounds(b);
  mFirst->GetWorldBounds(source);
  int style = 0, divisions = 1, subdivisions = 0;
  double size = 0.0;
  mScene->GetGridSettings(&style, &size, &divisions, &subdivisions, nullptr, nullptr);
  EXPECT_NEAR(std::max(a.mMax.x, b.mMax.x), -size * 0.5 / divisions, 1e-9);
  EXPECT_NEAR(a.mMax.x - a.mMin.x, source.mMax.x - source.mMin.x, 1e-9);
  EXPECT_NEAR(b.mMax.x - b.mMin.x, source.mMax.x - source.mMin.x, 1e-9);
  // The pair stays mirror images of each other about their common middle.
  EXPECT_NEAR(a.mMax.x + a.mMin.x + b.mMax.x + b.mMin.x, 2 * (std::max(a.mMax.x, b.mMax.x) + std::min(a.mMin.x, b.mMin.x)), 1e-9);
  EXPECT_NEAR(a.mMin.y, source.mMin.y, 1e-9);
  EXPECT_NEAR(b.mMin.y, source.mMin.y, 1e-9);
  mView->ExecuteCommand(57643);
  EXPECT_EQ(mScene->GetChildCount(), objects);
}

TEST_F(CommandTest, CtrlShiftVPastesAsCtrlV) {
  mView->ExecuteCommand(57634);
  const int objects = mScene->GetChildCount();
  if (wxTheClipboard->Open()) {
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
  }
  EXPECT_TRUE(mView->OnCommand(33099));
  EXPECT_EQ(CmdLastOutcome().id, 57637u);
  EXPECT_EQ(mScene->GetChildCount(), objects + 1);
  EXPECT_FALSE(mScene->IsPristine());
}

TEST_F(CommandTest, PastingStandardModelsIntoMangaIsRefusedWithAMessage) {
  mView->ExecuteCommand(57634);
  mScene->SetMangaMode(true);
  const Snapshot before = Snapshot::Take(mScene);
  mView->ExecuteCommand(57637);
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_NE(mBoxes.texts[0].find("漫畫模式"), std::string::npos);
  EXPECT_TRUE(Snapshot::Take(mScene) == before);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  mScene->SetMangaMode(false);
}

TEST_F(CommandTest, UndoWithShiftUndoesTheViewInstead) {
  CvQView* q = mView->GetQView();
  mView->ExecuteCommand(32838);  // fit: one step of the view history
  q->PanByDrag(0.0, 0.0, 10.0, 10.0);
  ASSERT_TRUE(q->CanUndoView());
  mKeys.held.insert(VK_SHIFT);
  mView->ExecuteCommand(57643);
  mKeys.held.clear();
  EXPECT_TRUE(q->CanRedoView());
  EXPECT_FALSE(mDoc->IsModified());  // the view undo marks nothing
}

TEST_F(CommandTest, DialogRowsRememberTheirAnswers) {
  int asked = -1;
  CmdDialogs().askSubdivide = [&](int initial) {
    asked = initial;
    return -1;
  };
  CmdDialogs().askLineWidth = nullptr;  // a dialog that is not there
  mView->ExecuteCommand(33293);
  EXPECT_EQ(mBeeps, 1);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
  mView->ExecuteCommand(32810);
  EXPECT_EQ(asked, 5);
  // Cancelled: nothing marked, nothing committed, no redraw.
  EXPECT_FALSE(mDoc->IsModified());
  EXPECT_TRUE(mScene->IsPristine());
  EXPECT_FALSE(CmdLastOutcome().allRedrawn);

  CmdDialogs().askOptimize = [&](int initial) {
    asked = initial;
    return 90;  // a reduction of 10 percent
  };
  mView->ExecuteCommand(32819);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(mView->mLastOptimizeValue, 10);
  mView->ExecuteCommand(32819);
  EXPECT_EQ(asked, 10);

  CmdDialogs().askSharpEdgeAngle = [&](int initial) {
    asked = initial;
    return 40;
  };
  mView->ExecuteCommand(32795);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(mView->mLastSharpEdgeAngle, 40);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
}

TEST_F(CommandTest, PreciseTransformMovesTheSelectionByItsAnswer) {
  CvVec3 before;
  mScene->GetSelectedObjectsCentre(before);
  CvMNumericTransform now;
  int flag = -1;
  mScene->GetNumericTransform(now, &flag);
  double shown[9] = {};
  bool positionOnly = true;
  bool answer = false;
  CmdDialogs().askPreciseTransform = [&](const double current[9], bool flag, double out[9]) {
    std::copy(current, current + 9, shown);
    positionOnly = flag;
    const double change[9] = {10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 100.0, 100.0, 100.0};
    std::copy(change, change + 9, out);
    return answer;
  };
  // Cancelled: nothing marked or committed.
  mView->ExecuteCommand(32829);
  EXPECT_FALSE(positionOnly);  // an object, not elements
  EXPECT_EQ(shown[0], now.mPosition[0]);
  EXPECT_EQ(shown[8], now.mSize[2]);
  EXPECT_FALSE(mDoc->IsModified());
  EXPECT_TRUE(mScene->IsPristine());

  answer = true;
  mView->ExecuteCommand(32829);
  CvVec3 after;
  mScene->GetSelectedObjectsCentre(after);
  EXPECT_NEAR(after.x - before.x, 10.0, 1e-6);
  EXPECT_NEAR(after.y, before.y, 1e-6);
  EXPECT_TRUE(mDoc->IsModified());
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);

  mView->ExecuteCommand(57643);  // undo
  mScene->GetSelectedObjectsCentre(after);
  EXPECT_NEAR(after.x, before.x, 1e-6);
}

TEST_F(CommandTest, TheUnitBoxScalesTheSceneAndTheGridDialogRebuildsTheGrid) {
  const int from = mScene->GetLengthUnit();
  int code = from == 2 ? 1 : 2;
  const double factor = CvMDocObj::GetUnitFactor(code) / CvMDocObj::GetUnitFactor(from);
  CvBox before, after;
  mScene->GetObjectWorldBox(mSecond, before);
  mView->ExecuteCommand(1615, &code);
  EXPECT_EQ(mScene->GetLengthUnit(), code);
  mScene->GetObjectWorldBox(mSecond, after);
  EXPECT_NEAR(after.mMax.x - after.mMin.x, factor * (before.mMax.x - before.mMin.x), 1e-6);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  // The dialogs' unit label follows: "mm" for unit 2, nothing for unit 1.
  EXPECT_EQ(gGlobals.mUnitLabel, code == 2 ? "mm" : "");

  CmdDialogs().askGrid = [](int& type, double& size, double& interval, int& snap, double grid[3], double plane[3]) {
    type = 1;
    size = 300.0;
    interval = 12.0;
    snap = 4;
    grid[0] = 1.0;
    plane[2] = 0.5;
    return true;
  };
  mView->ExecuteCommand(32834);
  int type = 0, divisions = 0, snap = 0;
  double size = 0.0;
  CvVec3 grid, plane;
  mScene->GetGridSettings(&type, &size, &divisions, &snap, &grid, &plane);
  EXPECT_EQ(type, 1);
  EXPECT_DOUBLE_EQ(size, 300.0);
  EXPECT_EQ(divisions, 12);
  EXPECT_EQ(snap, 4);
  EXPECT_DOUBLE_EQ(grid.x, 1.0);
  EXPECT_DOUBLE_EQ(plane.z, 0.5);
  EXPECT_DOUBLE_EQ(mScene->GetGridStep(), 300.0 / 12 / 4);
}

TEST_F(CommandTest, SurfaceModeCommandsSwitchTheSelectedMeshAndUndoBack) {
  EXPECT_EQ(mScene->GetSelectedSurfaceState(), 1);
  EXPECT_TRUE(Rule(32930).IsEnabled());
  EXPECT_FALSE(Rule(32931).IsEnabled());
  mView->ExecuteCommand(32930);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_EQ(mScene->GetSelectedSurfaceState(), 2);
  EXPECT_TRUE(Rule(32931).IsEnabled());
  EXPECT_TRUE(Rule(32946).IsEnabled());
  mView->ExecuteCommand(57643);  // undo
  EXPECT_EQ(mScene->GetSelectedSurfaceState(), 1);
  mView->ExecuteCommand(32930);
  mView->ExecuteCommand(32931);
  EXPECT_EQ(mScene->GetSelectedSurfaceState(), 1);
}

TEST_F(CommandTest, ExtrudeCancelledKeepsItsMarkAndUndoPoint) {
  CmdDialogs().askExtrude = [](double size, double interval, double&, int&) {
    EXPECT_GT(size, 0.0);
    EXPECT_GT(interval, 0.0);
    return false;
  };
  mView->ExecuteCommand(32821);
  EXPECT_TRUE(mDoc->IsModified());
  EXPECT_FALSE(mScene->IsPristine());
  EXPECT_FALSE(CmdLastOutcome().allRedrawn);
}

TEST_F(CommandTest, AFailingCommandIsReportedAndUndoneAndTheNextRuns) {
  // A lathe of a mesh with faces fails.
  CmdDialogs().askLatheSegments = [](int) { return 12; };
  const Snapshot before = Snapshot::Take(mScene);
  mView->ExecuteCommand(32832);
  const CmdOutcome out = CmdLastOutcome();
  EXPECT_TRUE(out.reverted);
  EXPECT_TRUE(out.allRedrawn);
  EXPECT_FALSE(out.redraw);  // the numeric window is not refreshed
  EXPECT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_EQ(mView->mLastLatheSegments, 12);
  EXPECT_TRUE(Snapshot::Take(mScene) == before);
  mView->ExecuteCommand(32786);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_TRUE(mSecond->IsSelected());
}

TEST_F(CommandTest, ParallelProjectionRefusesTheRayTracerExports) {
  mView->GetQView()->SetProjectionKindRaw(kCvProjOrthographic);
  for (unsigned id : {32919u, 32920u, 33012u}) {
    mBoxes.texts.clear();
    mView->ExecuteCommand(id);
    ASSERT_EQ(mBoxes.texts.size(), 1u) << id;
    EXPECT_NE(mBoxes.texts[0].find("平行"), std::string::npos);
    EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
    EXPECT_EQ(mBeeps, 0);
  }
}

TEST_F(CommandTest, PreferencesRedrawOnlyWhenTheBlueHandleChanged) {
  CvPrefs prefs;
  gGlobals.mPrefs = &prefs;
  CmdDialogs().editPreferences = [] { return false; };
  mView->ExecuteCommand(32799);
  EXPECT_FALSE(CmdLastOutcome().allRedrawn);
  CmdDialogs().editPreferences = [&] {
    prefs.mBlueHandle = 1 - prefs.mBlueHandle;
    return false;
  };
  mView->ExecuteCommand(32799);
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
}

TEST_F(CommandTest, SymmetricModeAsksWhenThePreferenceSaysSo) {
  CvPrefs prefs;
  prefs.mDispSymmMess = 1;
  gGlobals.mPrefs = &prefs;
  CmdDialogs().askSymmetricMode = [] { return false; };
  mView->ExecuteCommand(32798);
  EXPECT_FALSE(mScene->IsSymmetric());
  EXPECT_FALSE(mDoc->IsModified());
  EXPECT_FALSE(CmdLastOutcome().allRedrawn);
  CmdDialogs().askSymmetricMode = [] { return true; };
  mView->ExecuteCommand(32798);
  EXPECT_TRUE(mScene->IsSymmetric());
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
  // Back to standard mode: the other question, with its own answer.
  int asked = 0;
  CmdDialogs().askSymmetricMode = nullptr;
  CmdDialogs().askStandardMode = [&] { return ++asked > 1; };
  mView->ExecuteCommand(32798);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(mScene->IsSymmetric());
  mView->ExecuteCommand(32798);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(mScene->IsSymmetric());
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
}

TEST_F(CommandTest, StandardModeAsksOnlyWhenTheSceneHoldsObjects) {
  CvPrefs prefs;
  prefs.mDispSymmMess = 1;
  gGlobals.mPrefs = &prefs;
  auto doc = std::make_unique<CMorvexDoc>();
  ASSERT_TRUE(doc->OnNewDocument());
  auto* view = new CMorvexView(mFrame, doc.get());
  doc->GetDocObj()->SetSymmetricMode(true);
  int asked = 0;
  CmdDialogs().askStandardMode = [&] { return ++asked > 0; };
  view->ExecuteCommand(32798);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(doc->GetDocObj()->IsSymmetric());
  delete view;
}

TEST_F(CommandTest, DisplayModesRedrawThisViewWhenNoOtherTakesTheSettings) {
  EXPECT_TRUE(mView->OnCommand(32845));
  EXPECT_EQ(mView->mDisplayModeIndex, 6);
  EXPECT_EQ(mView->GetQView()->GetDisplayMode(), 5);
  EXPECT_TRUE(CmdLastOutcome().viewRedrawn);
  EXPECT_TRUE(CmdLastOutcome().refresh);
  // A second window of the document keeps its own display (only the flat
  // panes of a four-view frame share theirs).
  auto* second = new CMorvexView(mFrame, mDoc.get());
  const int mode = second->GetQView()->GetDisplayMode();
  EXPECT_TRUE(mView->OnCommand(32840));
  EXPECT_EQ(mView->mDisplayModeIndex, 1);
  EXPECT_EQ(mView->GetQView()->GetDisplayMode(), 0);
  EXPECT_FALSE(CmdLastOutcome().redraw);
  EXPECT_EQ(second->GetQView()->GetDisplayMode(), mode);
  delete second;
}

TEST_F(CommandTest, TheCopiedTextureReachesTheSystemClipboard) {
  CvImage image;
  image.mWidth = 4;
  image.mHeight = 2;
  image.mPixels = CvImageAllocPixels(4, 2);
  std::fill(image.mPixels, image.mPixels + image.ByteCount(), 200);
  CvMClipboard::Get().SetMaterial(&image, 3);
  if (!CvMClipboard::Get().HasMaterialTexture()) GTEST_SKIP() << "textures are not drawn in this set-up";
  CmdClipboard::SetHasBitmap(false);
  EXPECT_FALSE(Rule(57637).IsEnabled());
  mView->ExecuteCommand(33112);
  EXPECT_TRUE(CmdClipboard::HasBitmap());
  EXPECT_TRUE(Rule(57637).IsEnabled());
  ASSERT_TRUE(wxTheClipboard->Open());
  EXPECT_TRUE(wxTheClipboard->IsSupported(wxDF_BITMAP));
  wxTheClipboard->Clear();
  wxTheClipboard->Close();
  CmdClipboard::SetHasBitmap(false);
}

// ---------------------------------------------------------------------------
// Routing and rules

TEST_F(CommandTest, PositionFixRowsTellTheirAnswersAndFollowTheSelectedSkeleton) {
  // Without a skeleton: each fix command tells why nothing was fixed.
  const std::pair<unsigned, int> refusals[] = {{33215, 178}, {33216, 179}, {33217, 177}};
  for (const auto& [id, message] : refusals) {
    mBoxes.texts.clear();
    mView->ExecuteCommand(id);
    ASSERT_EQ(mBoxes.texts.size(), 1u) << id;
    EXPECT_EQ(mBoxes.texts[0], CvLoadString(message)) << id;
    EXPECT_FALSE(Rule(static_cast<int>(id)).IsEnabled()) << id;
  }
  EXPECT_FALSE(Rule(33221).IsEnabled());
  EXPECT_FALSE(Rule(33222).IsEnabled());

  // A bound skeleton of three joints on the first tetrahedron.
  CvMBoneObjInstall();
  auto* lines = new CvMMeshObj();
  CvMVertex* a = lines->NewVertexAt(CvVec3{0, 0, 0});
  CvMVertex* b = lines->NewVertexAt(CvVec3{0, 1, 0});
  CvMVertex* c = lines->NewVertexAt(CvVec3{0, 2, 0});
  lines->ConnectVertices(a, b);
  lines->ConnectVertices(b, c);
  lines->EndEdit(false);
  ASSERT_TRUE(mScene->AddChild(lines));
  mScene->SetAllObjectsSelected(false);
  mFirst->SetSelected(true);
  lines->SetSelected(true);
  CvMGroupObj* group = mScene->PlaceBones(0);
  ASSERT_NE(group, nullptr);
  mScene->BindBones();
  CvMBoneObj* bones = FindBoneObject(group);
  ASSERT_TRUE(bones != nullptr && bones->IsBound());
  mScene->CommitUndoPoint(false);
  mScene->SetOperationOpen(false);
  mScene->SetAllObjectsSelected(false);
  EXPECT_TRUE(Rule(33221).IsEnabled());
  EXPECT_FALSE(Rule(33222).IsEnabled());
  EXPECT_FALSE(Rule(33215).IsEnabled());

  // One selected joint becomes the anchor, silently; cancelling it tells
  // the count.
  CvMVertex* joint = bones->VertexAt(1);
  CvArray<CvMVertex*> one(1);
  one.Add(joint);
  bones->SelectOnly(nullptr, nullptr, &one);
  EXPECT_TRUE(Rule(33215).IsEnabled());
  mBoxes.texts.clear();
  mView->ExecuteCommand(33215);
  EXPECT_TRUE(mBoxes.texts.empty());
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, 1);
  mView->ExecuteCommand(33217);
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_EQ(mBoxes.texts[0], "1 個的位置關係將被刪除。");
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, -1);
  // Undo brings the anchor back, redo takes it away again.
  mView->ExecuteCommand(57643);
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, 1);
  mView->ExecuteCommand(57644);
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, -1);

  // The body shape: fixed, then only cancelling is offered.
  mView->ExecuteCommand(33221);
  EXPECT_TRUE(bones->IsBodyShapeFixed());
  EXPECT_FALSE(Rule(33221).IsEnabled());
  EXPECT_TRUE(Rule(33222).IsEnabled());
  mView->ExecuteCommand(33222);
  EXPECT_FALSE(bones->IsBodyShapeFixed());
  mView->ExecuteCommand(57643);
  EXPECT_TRUE(bones->IsBodyShapeFixed());
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(CommandTest, RoutingExceptions) {
  // Reference planes: no bracket, no undo point.
  EXPECT_TRUE(mView->OnCommand(32899));
  EXPECT_EQ(mView->mReferencePlane, 2);
  EXPECT_EQ(mView->GetQView()->GetReferenceAxis(), 3);
  EXPECT_TRUE(mScene->IsPristine());
  EXPECT_TRUE(mView->OnCommand(32901));
  EXPECT_EQ(mView->mReferencePlane, 4);
  EXPECT_EQ(mView->GetQView()->GetReferenceMode(), kCvRefScreenPlane);
  // Symmetric-move toggle.
  const int sync = gSyncSymmetricMove;
  EXPECT_TRUE(mView->OnCommand(33229));
  EXPECT_EQ(gSyncSymmetricMove, 1 - sync);
  EXPECT_TRUE(Rule(33229).IsChecked() == (gSyncSymmetricMove == 1));
  mView->OnCommand(33229);
  // Bone modes.
  CvPrefs prefs;
  gGlobals.mPrefs = &prefs;
  EXPECT_TRUE(mView->OnCommand(32999));
  EXPECT_EQ(prefs.mBoneMod, 2);
  EXPECT_TRUE(Rule(32999).IsChecked());
  EXPECT_FALSE(Rule(32998).IsChecked());
  // The beta-only import.
  EXPECT_TRUE(mView->OnCommand(32914));
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_NE(mBoxes.texts[0].find("β"), std::string::npos);
  // Group marks the document before the executor runs.
  mFirst->SetSelected(false);
  EXPECT_TRUE(mView->OnCommand(32796));
  EXPECT_TRUE(mDoc->IsModified());
  // Ids of other windows are not menu commands of the view.
  EXPECT_FALSE(mView->OnCommand(57600));
}

struct RuleCase {
  const char* state;
  int id;
  bool enabled;
};

TEST_F(CommandTest, RulesFollowTheDocumentState) {
  auto setState = [&](const std::string& state) {
    mScene->SetSymmetricMode(state.find("symmetric") != std::string::npos);
    mScene->SetAllObjectsSelected(false);
    mFirst->SetSelected(state.find("objects") != std::string::npos);
    mScene->SetMangaMode(state.find("manga") != std::string::npos);
    mScene->SetBodyMode(state.find("body") != std::string::npos ? 1 : 0);
    mDoc->mLocked = state.find("locked") != std::string::npos ? 1 : 0;
    mDoc->mFourViews = state.find("four") != std::string::npos ? 1 : 0;
  };
  const RuleCase cases[] = {
      {"", 57635, false},          {"objects", 57635, true},        {"objects locked", 57635, false},
      {"objects body", 57635, false}, {"manga", 57634, true},       {"manga locked", 57634, false},
      {"objects", 32785, true},    {"objects locked", 32785, false}, {"", 32784, false},
      {"objects", 32826, true},    {"objects manga", 32826, false}, {"objects", 32800, true},
      {"manga", 32800, false},     {"", 32840, true},               {"manga", 32840, false},
      {"", 32839, true},           {"body", 32839, false},          {"", 33111, true},
      {"locked", 33111, false},    {"locked", 32771, true},         {"manga", 32771, false},
      {"locked", 32776, false},    {"", 32776, true},               {"locked", 33249, false},
      {"", 57648, true},           {"four", 57648, false},          {"objects", 33369, true},
      {"objects four", 33369, true}, {"", 33369, false},            {"", 32850, false},
      {"symmetric", 32850, true},  {"", 32964, false},              {"objects symmetric", 32964, true},
      {"objects", 32825, true},    {"objects", 32930, true}, {"", 32930, false},       {"objects", 32970, true},
      {"objects body", 32970, false}, {"objects", 33232, true},     {"objects locked", 33232, false},
      {"", 32956, false},          {"objects", 32956, true},        {"objects locked", 32956, false},
      {"", 32898, true},           {"manga", 32898, false},         {"", 57643, false},
      {"", 57637, false},
  };
  for (const RuleCase& c : cases) {
    setState(c.state);
    EXPECT_EQ(Rule(c.id).IsEnabled(), c.enabled) << c.id << " in \"" << c.state << "\"";
  }
  setState("");
  // The flat panes of the four-view layout.
  mDoc->mFourViews = 1;
  mView->SetViewType(kCvViewTypeTop);
  mFirst->SetSelected(true);
  EXPECT_FALSE(Rule(33369).IsEnabled());
  EXPECT_FALSE(Rule(32898).IsEnabled());
  EXPECT_FALSE(Rule(33115).IsEnabled());
  mView->SetViewType(kCvViewTypePerspective);
  EXPECT_TRUE(Rule(33369).IsEnabled());
  EXPECT_TRUE(Rule(32898).IsEnabled());
  mDoc->mFourViews = 0;
}

TEST_F(CommandTest, RulesAndDeletionFollowTheAnimation) {
  CvPrefs prefs;
  prefs.mAnimToolLevel = 1;
  gGlobals.mPrefs = &prefs;
  EXPECT_TRUE(Rule(32825).IsEnabled());  // a structural edit of the object
  EXPECT_TRUE(Rule(32959).IsEnabled());
  ASSERT_TRUE(mScene->AnimateSelected(nullptr));
  EXPECT_FALSE(Rule(32959).IsEnabled());  // rows exist now
  mFirst->SetSelected(true);
  EXPECT_FALSE(Rule(32825).IsEnabled());
  prefs.mAnimToolLevel = 3;
  EXPECT_TRUE(Rule(32825).IsEnabled());
  // Deleting an animated object is refused with a message.
  EXPECT_TRUE(mView->OnCommand(32785));
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_EQ(mScene->GetTopChildCount(), 3);
  // The size-in-animation items act on the selection and show its state.
  EXPECT_TRUE(Rule(33379).IsChecked());
  EXPECT_FALSE(Rule(33378).IsChecked());
  mView->ExecuteCommand(33378);
  EXPECT_EQ(mFirst->mObjectFlags & 1, 1);
  EXPECT_TRUE(Rule(33378).IsChecked());
  EXPECT_FALSE(Rule(33379).IsChecked());
  mView->ExecuteCommand(57643);  // undo
  EXPECT_EQ(mFirst->mObjectFlags & 1, 0);
}

TEST_F(CommandTest, RulesCheckMarkAndRelabel) {
  mView->GetQView()->SetDisplayMode(4);
  EXPECT_TRUE(Rule(32842).IsChecked());
  EXPECT_FALSE(Rule(32841).IsChecked());
  mView->GetQView()->SetGridVisible(false);
  EXPECT_FALSE(Rule(32846).IsChecked());
  mView->GetQView()->SetGridVisible(true);
  EXPECT_TRUE(Rule(32846).IsChecked());
  mView->ExecuteCommand(33207);  // every line one pixel wide
  EXPECT_EQ(mView->GetQView()->GetAllLinesThin(), 1);
  EXPECT_TRUE(Rule(33207).IsChecked());
  mView->ExecuteCommand(33207);
  EXPECT_EQ(mView->GetQView()->GetAllLinesThin(), 0);
  EXPECT_FALSE(Rule(33207).IsChecked());
  mView->mReferencePlane = 3;
  EXPECT_TRUE(Rule(32900).IsChecked());
  EXPECT_FALSE(Rule(32898).IsChecked());
  CCmdUI mode = Rule(32798);
  EXPECT_TRUE(mode.GetText().StartsWith(wxString::FromUTF8("對稱·標準模式切換")));
  EXPECT_TRUE(mode.GetText().EndsWith("\tAlt+/"));
  mScene->SetMangaMode(true);
  EXPECT_TRUE(Rule(32798).GetText().StartsWith(wxString::FromUTF8("以對稱·標準模式編輯")));
  EXPECT_TRUE(Rule(32798).GetText().EndsWith("\tAlt+/"));
  mScene->SetMangaMode(false);
  // Undo follows the scene's undo point.
  EXPECT_FALSE(Rule(57643).IsEnabled());
  mView->ExecuteCommand(32784);
  EXPECT_TRUE(Rule(57643).IsEnabled());
  // An id of nobody's is not decided by the view.
  CCmdUI other(57600);
  EXPECT_FALSE(mView->OnUpdateCommand(other));
}

TEST_F(CommandTest, TheRulesKeepTheirAnswersUntilSomethingHappens) {
  EXPECT_TRUE(Rule(32784).IsEnabled());
  mFirst->SetSelected(false);
  CCmdUI stale(32784);
  mView->OnUpdateCommand(stale);  // same pass: the answer is kept
  EXPECT_TRUE(stale.IsEnabled());
  EXPECT_FALSE(Rule(32784).IsEnabled());  // a new pass asks again
}

// ---------------------------------------------------------------------------
// Wheel zoom

struct ZoomCase {
  double from;
  short delta;
  double to;
};

TEST_F(CommandTest, WheelZoomSteps) {
  CvPrefs prefs;
  prefs.SetDistMin(20);
  gGlobals.mPrefs = &prefs;
  mView->Render();  // the first frame fits the view to the scene
  const ZoomCase cases[] = {
      {0.55, -120, 0.45},   // below 0.61 a turn towards the user drops by 0.1
      {0.55, 120, 0.65},    // away: + 0.005 x 20
      {0.8, -120, 0.7},     {0.8, 120, 0.9},  {0.4, -120, 0.35}, {0.4, 120, 0.45},
      {1.45, 120, 1.5},     {1.5, 120, 1.5},  // the largest scale is 0.5 + 0.05 x 20
      {0.03, -120, 0.001},  // never below 0.001
  };
  for (const ZoomCase& c : cases) {
    mView->GetQView()->SetScaleOnly(c.from);
    mView->OnMouseWheelZoom(c.delta);
    EXPECT_NEAR(mView->GetQView()->GetScale(), c.to, 1e-9) << c.from << " " << c.delta;
  }
  // While the left button drives the view the wheel does nothing.
  ASSERT_NE(mView->GetToolDriver(), nullptr);
  mView->GetQView()->SetScaleOnly(0.8);
  mView->GetToolDriver()->mLeftDown = 1;
  mView->OnMouseWheelZoom(-120);
  mView->GetToolDriver()->mLeftDown = 0;
  EXPECT_DOUBLE_EQ(mView->GetQView()->GetScale(), 0.8);
}

// ---------------------------------------------------------------------------
// Windows

TEST_F(CommandTest, TheAlignWindowArrangesAndStaysOpen) {
  gGlobals.mActiveView = mView;
  mSecond->SetSelected(true);
  ASSERT_TRUE(CvGuiTest::ShowAndWait(mFrame));
  std::vector<unsigned> sent;
  CAlignDialog dialog(nullptr);
  const int result = CvGuiTest::RunModal(
      &dialog, [&] { return dialog.ShowModal(); },
      [&] {
        for (int press = 0; press < 2; ++press) {
          wxWindow* button = dialog.FindWindow(1260);
          ASSERT_NE(button, nullptr);
          mDoc->SetModifiedFlag(false);
          CvGuiTest::Click(button, wxPoint(50, 50));
          EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return mDoc->IsModified(); }));
          // Keep the two presses apart: not a double click.
          CvGuiTest::MoveTo(&dialog, wxPoint(2, 2));
          wxMilliSleep(600);
          CvGuiTest::Pump();
          EXPECT_TRUE(dialog.IsShown());
          sent.push_back(CmdLastOutcome().id);
        }
        CvGuiTest::Click(dialog.FindWindow(wxID_CANCEL), wxPoint(10, 10));
      },
      15000);
  EXPECT_EQ(result, wxID_CANCEL);
  // Each press was one command of the executor; the first button lines
  // up the low ends along the view's direction.
  EXPECT_EQ(sent, (std::vector<unsigned>{10716, 10716}));
  EXPECT_EQ(mBeeps, 0);
  CvVec3 v;
  mView->GetQView()->GetViewDirection(&v);
  auto lowest = [&](CvMObject* o) {
    CvBox b;
    mScene->GetObjectWorldBox(o, b);
    CvVec3 corners[8];
    CvBoxCorners(&b, corners);
    double low = 1e300;
    for (const CvVec3& p : corners) low = std::min(low, p.x * v.x + p.y * v.y + p.z * v.z);
    return low;
  };
  EXPECT_NEAR(lowest(mFirst), lowest(mSecond), 1e-6);
}

TEST_F(CommandTest, OpeningTheExplanationEndsTheHint) {
  // The explanation is closed with its OK as soon as it is up.
  bool explained = false;
  wxTimer closer;
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* top : wxTopLevelWindows) {
      auto* help = dynamic_cast<CMatchAngleHelpDialog*>(top);
      if (help != nullptr && help->IsModal()) {
        explained = help->FindWindow(1362) != nullptr && help->FindWindow(1366) != nullptr;
        help->EndModal(wxID_OK);
      }
    }
  });
  closer.Start(50);
  CMatchAngleDialog hint(nullptr);
  const int result = CvGuiTest::RunModal(
      &hint, [&] { return hint.ShowModal(); },
      [&] {
        wxCommandEvent press(wxEVT_BUTTON, CMatchAngleDialog::kHelpButton);
        press.SetEventObject(hint.FindWindow(CMatchAngleDialog::kHelpButton));
        hint.FindWindow(CMatchAngleDialog::kHelpButton)->GetEventHandler()->ProcessEvent(press);
      });
  closer.Stop();
  EXPECT_TRUE(explained);
  EXPECT_EQ(result, 0);  // back at the view, not at the hint
}

TEST_F(CommandTest, MenuCommandsThroughRealInput) {
  // Menu item ids of the toolkit stay below 0x7fff: the items carry their
  // command ids through a table, as the main frame's menus do.
  const int kCommands[] = {32786, 32841};
  auto* menu = new wxMenu;
  menu->Append(wxID_HIGHEST + 1, "Select all\tCtrl+A");
  menu->Append(wxID_HIGHEST + 2, "Faces and wire\tAlt+2");
  auto* bar = new wxMenuBar;
  bar->Append(menu, "Edit");
  mFrame->SetMenuBar(bar);
  mFrame->Bind(wxEVT_MENU, [&](wxCommandEvent& e) {
    const int n = e.GetId() - wxID_HIGHEST - 1;
    if (n < 0 || n > 1 || !mView->OnCommand(kCommands[n])) e.Skip();
  });
  ASSERT_TRUE(CvGuiTest::ShowAndWait(mFrame));
  mView->SetFocus();
  CvGuiTest::Pump();
  CvGuiTest::Key('A', wxMOD_CONTROL);
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return mSecond->IsSelected(); }));
  CvGuiTest::Key('2', wxMOD_ALT);
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return mView->GetQView()->GetDisplayMode() == 1; }));
  EXPECT_EQ(mView->mDisplayModeIndex, 2);
}

}  // namespace

TEST_F(CommandTest, TheModeSwitchLeavesMangaModeAsTheUserChose) {
  mScene->SetMangaMode(true);
  const Snapshot before = Snapshot::Take(mScene);
  CmdDialogs().askMangaMode = [] { return -1; };
  mView->ExecuteCommand(32798);
  EXPECT_TRUE(mScene->IsMangaMode()) << "cancelled";
  EXPECT_TRUE(Snapshot::Take(mScene) == before);
  CmdDialogs().askMangaMode = [] { return 1; };
  mView->ExecuteCommand(32798);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_FALSE(mScene->IsMangaMode());
  EXPECT_TRUE(mScene->IsSymmetric());
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
  // The drawing came back through the clipboard as new objects.
  EXPECT_GT(mScene->GetChildCount(), 1);
  EXPECT_EQ(mScene->GetMangaMesh(), nullptr);
}

TEST_F(CommandTest, AMangaOrbitShowsTheMergedMeshAndPutsTheSceneBack) {
  mScene->SetMangaMode(true);
  std::vector<CvMObject*> children(mScene->mChildren.begin(), mScene->mChildren.end());
  CvQView* q = mView->GetQView();
  mView->Render();  // the first frame places the camera
  const CvVec3 target{3, 4, 5};
  q->SetTarget(target);
  mView->BeginGL();
  mView->BeginMangaOrbit();
  mView->EndGL();
  ASSERT_EQ(gGlobals.mErrorState, kCvErrNone);
  // Only the grid and the merged mesh of both tetrahedra are shown.
  ASSERT_EQ(mScene->GetChildCount(), 2);
  EXPECT_EQ(mScene->mChildren[0], children[0]);
  ASSERT_NE(mScene->GetMangaMesh(), nullptr);
  EXPECT_EQ(mScene->mChildren[1], mScene->GetMangaMesh());
  EXPECT_EQ(mScene->GetMangaMesh()->mVertices->CountElements(), 8);
  EXPECT_TRUE(q->IsMangaOrbit());
  // The two tetrahedra are mirror images: rebuilt about x = 0, the camera
  // turns about the middle of that shape.
  EXPECT_NEAR(q->GetTarget().x, 0.0, 1e-9);
  EXPECT_NE(q->GetTarget().y, target.y);
  mView->EndMangaOrbit();
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_FALSE(q->IsMangaOrbit());
  EXPECT_EQ(mScene->GetMangaMesh(), nullptr);
  EXPECT_EQ(std::vector<CvMObject*>(mScene->mChildren.begin(), mScene->mChildren.end()), children);
  EXPECT_EQ(q->GetTarget().x, target.x);
  EXPECT_EQ(q->GetTarget().y, target.y);
  EXPECT_EQ(q->GetTarget().z, target.z);
  mScene->SetMangaMode(false);
}
