#pragma once
// The command side of the main view: the rows the command executor runs,
// the modal dialogs the rows open, the remembered values shared by every
// view, and the state the command-state rules read.
//
// Every command runs through CMorvexView::ExecuteCommand inside one bracket
// (tool ended, layer made usable, wait cursor, the row, then the exits that
// refresh, redraw, report and undo a failure and stamp the activity time).
// A row is found by its id in the command table (app/CCommandTable.h).

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class CMorvexDoc;
class CMorvexView;
class CvMDocObj;
class CvQView;
class CvMTexMapping;
struct CvMSelectionInfo;

// ---- Program-wide remembered values --------------------------------------
extern int gSelectLineWidth;
extern int gSelectLineWidthFrom;
extern int gSelectLineWidthTo;
extern double gLineWidthScale;
// The left-right follow mode, one for the program: 1 while a moved vertex
// takes the vertex at its mirror place along. Command 33229 toggles it and
// its menu item shows it; every document reads it (CMorvexDoc hands it to
// its scene).
extern int gSyncSymmetricMove;

// ---- The modal dialogs of the commands -----------------------------------
// Each entry answers as the dialog does. By default the entries open the
// dialogs of the dialog bridge; an entry a test leaves empty makes its
// command refuse cleanly (bell, soft error, nothing changed). Tests install
// scripted answers.
struct CCmdDialogs {
  // Count dialogs: the answer, or -1 when cancelled.
  std::function<int(int initialDegrees)> askSharpEdgeAngle;  // 225
  std::function<int(int initialCount)> askSubdivide;         // 222
  // Answers 100 minus the reduction percent, or -1.
  std::function<int(int initialPercent)> askOptimize;        // 223
  std::function<int(int initialSegments)> askLatheSegments;  // 224
  // Value dialogs: true on OK, the value updated.
  std::function<bool(int& width)> askLineWidth;                // 535
  std::function<bool(int& from, int& to)> askLineWidthRange;   // 536
  std::function<bool(double& factor)> askLineWidthScale;       // 537
  std::function<bool(int& percent)> askSharpRate;              // 340
  std::function<bool(double gridSize, double interval, double& amount, int& method)> askExtrude;  // 212
  std::function<bool()> confirmBevel;                                                      // 61973
  std::function<bool(double gridSize, double interval, double& amount)> askBevel;           // 370
  // Preferences sheet: true after OK (the caller saves).
  std::function<bool()> editPreferences;
  // The display-settings sheet (kCmdDisplaySettings) and the manga display dialog
  // (kCmdCelSettings) on a view: true after OK.
  std::function<bool(CMorvexView*)> editDisplaySettings;
  std::function<bool(CMorvexView*)> editCelSettings;
  // Mode switch: 0 standard, 1 symmetric, -1 cancel.
  std::function<int()> askMangaMode;    // 323
  std::function<bool()> askStandardMode;  // 220
  std::function<bool()> askSymmetricMode; // 221
  std::function<void(const CvMSelectionInfo&)> showInfo;  // 227
  std::function<void()> showSharpRateInfo;                // 319
  std::function<void()> showMatchAngle;                   // 450
  // The selection's nine values and the position-only flag in; true with
  // the relative change when OK followed a change.
  std::function<bool(const double current[9], bool positionOnly, double out[9])> askPreciseTransform;  // 298
  std::function<bool()> askQuery;  // 218
  std::function<bool(int& type, double& size, double& interval, int& snap, double grid[3], double plane[3])>
      askGrid;  // 195
  // Copies: the count, and the step values or the angle mode; true on OK.
  std::function<bool(int& count, int& proportional, double values[9])> askRepeatCopy;  // 446
  std::function<bool(int& count, int& angleMode)> askCircularArray;                   // 447
  // Curves: length and radius, then turns (waves) and segments; true on OK.
  std::function<bool(double lengthRadius[2], int counts[2])> askHelix;      // 314
  std::function<bool(double lengthRadius[2], int counts[2])> askSineCurve;  // 315
  // Pipe: 0 keeps the section's direction, 1 turns it; -1 cancelled.
  std::function<int()> askPipe;  // 317
  // An object's shadow settings: true on OK with the record updated (542).
  std::function<bool(CvMTexMapping&)> editShadow;
  // The texture-position editor on a view: true on OK (501).
  std::function<bool(CMorvexView*)> askTexturePos;
  // Bone menu: the skeleton kind 0..2 or -1 (359); the placing
  // requirements (360); remove (361), restore (362) and a stored pose over
  // morph libraries (523): true on OK; the line-loop message (33805).
  std::function<int()> askPlaceSkeleton;
  std::function<void()> showBoneFitError;
  std::function<bool()> askRemoveBones;
  std::function<bool()> askRestoreBones;
  std::function<bool()> confirmMorphBonePose;
  std::function<void()> showBoneLineLoop;
};
CCmdDialogs& CmdDialogs();
// The entries as the program starts with them.
CCmdDialogs CmdDefaultDialogs();

// ---- The system clipboard as the paste rules see it ----------------------
// The paste rules never open the clipboard: they read this cache, which the
// clipboard-change answers keep (CMorvexViewRoute.cpp).
namespace CmdClipboard {
bool HasBitmap();
void SetHasBitmap(bool has);
// Asks the clipboard again (asynchronously); the answer updates the cache.
void Refresh();
}  // namespace CmdClipboard

// The command-state rules keep what they asked of the scene until an event
// that may change it; code that changes the scene outside any event (tests,
// for one) tells them here.
void CmdInvalidateState();

// ---- Rows of the executor ------------------------------------------------
// How a row ends when nothing failed.
enum class CmdAfter : uint8_t {
  kAll,   // redraw every view of the document, refresh the numeric window
  kNone,  // no redraw
  kView,  // this view's display changed: it (or all, when the others took
          // the settings) is redrawn
  kCond,  // the row decides
};

enum : uint16_t {
  kCmdM = 1,     // marks the document modified before acting
  kCmdU = 2,     // commits an undo point before acting
  kCmdLate = 4,  // the row marks and commits itself (after its dialog)
};

// One call of the executor: what it works on and how it ends.
struct CmdCall {
  CMorvexView* view = nullptr;
  CMorvexDoc* doc = nullptr;
  CvMDocObj* scene = nullptr;
  CvQView* qview = nullptr;
  unsigned id = 0;
  void* arg = nullptr;
  int currentTool = 0;
  bool redraw = false;
  bool refresh = false;
  // Set by a row that leaves early or takes its own exit.
  enum Ending : uint8_t { kByRow, kStop, kExitPlain, kExitClose, kExitRedraw, kExitDisplay } ending = kByRow;
  // A kCond row names its ending here (kAll, kNone or kView).
  CmdAfter after = CmdAfter::kAll;

  void Stop() { ending = kStop; }
  // Bell and soft error: the command refuses before anything changed.
  void Refuse();
  // The document's modified flag.
  void Modify();
  // An undo point (false when it failed).
  bool Commit();
  bool Shift() const;
  bool Ctrl() const;
};

using CmdBody = void (*)(CmdCall&);

struct CmdRow {
  unsigned id;
  // kCmdM, kCmdU, kCmdLate and the table's own flags (CCommandTable.h).
  uint16_t flags;
  CmdAfter after;
  CmdBody body;
};

// An import or export command (it asks for a file before the executor).
bool CmdIsImportOrExport(int id);
// A command of the main view (its rows and its own handlers): a window
// without a main view disables it.
bool CmdIsViewCommand(int id);
// The executor row of `id`, or null when the table runs none for it
// (CCommandTable.cpp).
const CmdRow* CmdFindRow(unsigned id);
// Every id the executor handles, in table order.
std::vector<unsigned> CmdExecutorIds();

// How the last command ended: its flags and which redraws the exits made.
struct CmdOutcome {
  unsigned id = 0;
  bool redraw = false;       // every view redrawn, numeric window refreshed
  bool refresh = false;      // numeric window refreshed, this view redrawn
  bool allRedrawn = false;   // the views of the document were redrawn
  bool viewRedrawn = false;  // only this view was redrawn
  bool reverted = false;     // a failure was reported and undone
};
const CmdOutcome& CmdLastOutcome();

// Rows of the Bone menu (CMorvexViewCmdBone.cpp).
void CmdPlaceBonesRow(CmdCall& c);
void CmdBindBonesRow(CmdCall& c);
void CmdAdjustBonesRow(CmdCall& c);
void CmdRemoveBonesRow(CmdCall& c);
void CmdRestorePoseRow(CmdCall& c);
void CmdStorePoseRow(CmdCall& c);
void CmdBoneRootRow(CmdCall& c);
void CmdInfluenceRow(CmdCall& c);
void CmdMergeSkinRow(CmdCall& c);
void CmdSkinMeshEditRow(CmdCall& c);
void CmdToolCentreRow(CmdCall& c);
void CmdSelectToolCentreRow(CmdCall& c);
void CmdSelectFixedRow(CmdCall& c);
void CmdPositionFixRow(CmdCall& c);
void CmdBodyShapeFixRow(CmdCall& c);

// Command kCmdNumericApply: the numeric input window's record applied to the selection.
void CmdNumericApplyRow(CmdCall& c);
// Command kCmdTexturePos: the texture positions of the current material edited.
void CmdTexturePosRow(CmdCall& c);
// Command kCmdLibraryDrop: the library window's drop on the view.
void CmdLibraryDropRow(CmdCall& c);
// Command kCmdBitmapClip: the part of the current texture chosen in the crop dialog
// projected onto the selection.
void CmdBitmapClipRow(CmdCall& c);
// Command kCmdShadowSettings: the shadow settings of the earliest-selected object
// edited and given to every selected object.
void CmdShadowSettingsRow(CmdCall& c);

// Every view of the call's document redrawn (the outcome notes it).
void CmdRedrawAllViews(CmdCall& c);
