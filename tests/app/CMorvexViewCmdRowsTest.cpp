// Every command id through the executor's bracket on a real document in a
// real view: each known once, each row ending as its table says (undo point,
// modified flag, redraw, refusal), the document changed as it says.
#include <gtest/gtest.h>

#include "AppShellSupport.h"
#include "CommandTestSupport.h"
#include "platform/wx/CvWxCursors.h"

namespace {

using namespace commandtest;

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

// ---------------------------------------------------------------------------
// The wait cursor

// The running program's commands, with the toolkit's cursors it installs.
class WaitCursorTest : public CommandTest {
 protected:
  void SetUp() override {
    apptest::App();
    CommandTest::SetUp();
  }
};

TEST_F(WaitCursorTest, ShowsWhileACommandRunsAndTheArrowAfter) {
  auto* cursors = dynamic_cast<CvWxCursorPair*>(gGlobals.mCursors);
  ASSERT_NE(cursors, nullptr) << "the program shows no cursor of its own";
  // A helix, once made and once cancelled in its dialog: the dialog is
  // asked while the command runs.
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "made" : "cancelled");
    int asked = 0;
    bool waitingInside = false;
    CmdDialogs().askHelix = [&](double lengthRadius[2], int counts[2]) {
      ++asked;
      waitingInside = cursors->IsWaiting();
      lengthRadius[0] = 10.0;
      lengthRadius[1] = 2.0;
      counts[0] = 1;
      counts[1] = 4;
      return answer;
    };
    mView->ExecuteCommand(32949);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(waitingInside);
    EXPECT_FALSE(cursors->IsWaiting());
  }
}

}  // namespace
