// The body-generation wizard's view: seven step pages on the left, the
// preview of the figure on the right, Back and Next below. It builds a human
// figure from a body and a hair template, fits its skeleton to feature
// points clicked on a sample picture, traces the outline, scales it to a
// height in centimetres and hands it to a new standard document.
#pragma once

#include <wx/button.h>
#include <wx/cursor.h>
#include <wx/panel.h>
#include <wx/statline.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/CvMUtils.h"
#include "formats/CvBodyWizardData.h"

class CCmdUI;
class wxDC;
class wxPrintout;
struct CvFileChoice;
class CBodyDoneStep;
class CBodyHairStep;
class CBodyImageStep;
class CBodyPointStep;
class CBodyStepPage;
class CBodyTrace1Step;
class CBodyTrace2Step;
class CBodyTypeStep;
class CGLPreviewCtrl;
class CMorvexDoc;
class CvMBoneObj;
class CvMGroupObj;
class CvQFile;
class CvMDocObj;
class CvQTrack;
class CvQView;
class CvViewPict;

class CBody : public wxPanel {
 public:
  static constexpr int kIdBack = 1172;
  static constexpr int kIdNext = 1173;
  static constexpr int kIdSeparator = 1174;
  static constexpr int kIdPreview = 1175;

  CBody(wxWindow* parent, CMorvexDoc* doc, const wxSize& size);
  ~CBody() override;

  // The data folder ("Morvex_DATA" beside the executable); tests set it.
  static std::filesystem::path sDataFolder;
  static std::filesystem::path DataFolder();
  // The Body (kind 1) or Hair folder.
  static std::filesystem::path BuildDataPath(int kind);

  // ---- life
  void OnInitialUpdate();
  void OnActivateView(bool activate);
  void Layout(int w, int h);

  // ---- pages
  void OnNext();
  void OnBack();
  int GetPage() const { return mPage; }
  CBodyStepPage* GetPageWindow(int page) const { return mPages[page]; }
  CBodyImageStep* GetImageStep() const { return mImage; }
  CBodyTypeStep* GetTypeStep() const { return mType; }
  CBodyPointStep* GetPointStep() const { return mPoint; }
  CBodyHairStep* GetHairStep() const { return mHair; }
  CGLPreviewCtrl* GetPreview() const { return mPreview; }
  wxButton* GetBackButton() const { return mBack; }
  wxButton* GetNextButton() const { return mNext; }
  CMorvexDoc* GetDocument() const { return mDocument; }

  int GetWizardTool() const { return mWizardTool; }
  void SetWizardTool(int tool) { mWizardTool = tool; }
  int GetBodyIndex() const { return mBodyIndex; }
  int GetHairIndex() const { return mHairIndex; }
  void SetBodyIndex(int index) { mBodyIndex = index; }
  void SetHairIndex(int index) { mHairIndex = index; }
  double GetHeight() const { return mHeight; }
  const CvBodyTemplateList& GetBodyList() const { return mBodyList; }
  const CvBodyTemplateList& GetHairList() const { return mHairList; }

  // ---- template lists (the type page calls these)
  void LoadTemplateLists();
  void FillTemplateList(bool hair, const std::filesystem::path& folder, bool skipEmptyLines);
  void RefillBodyList(int characterType, bool flag);
  void ShowListSample(bool hair, int index);
  void ShowSamplePicture(CvViewPict* picture, bool hair, int index);

  // ---- the steps
  void ResetPreviewCamera();
  void EnterTypePage();
  void ReturnToImagePage();
  bool LoadFigure();
  bool FinishFeaturePoints();
  bool LeaveFeaturePoints();
  void ReturnToFeaturePoints();
  void ReturnToTrace1Page();
  void EnterTrace2Page();
  virtual void EnterHairPage();
  virtual void ReturnToTrace2Page();
  virtual void BuildFinalFigure();
  virtual void ReturnToHairPage();
  virtual void ScaleFigureToHeight(bool clipboard);
  // Next on the done page after the confirmation: the figure goes into a
  // new standard document and the wizard's document closes. False when it
  // stopped (the wizard stays).
  bool Transfer();
  void ComposeSamplePicture();
  void SetPreviewBackground();
  void UpdateFeatureTexts();
  // The feature whose screen point is within 5 pixels of (x, y), or -1.
  int PickFeatureAt(int x, int y);
  void EnableAngleWindow(bool enable);

  // ---- commands of the wizard's menu
  // True when the id is one of the wizard's own commands (then run).
  bool OnCommand(int id);
  void ExecuteCommand(int id);
  bool IsCommandEnabled(int id) const;
  // The menu state of the wizard's commands; false for an id it leaves to
  // the main frame and the application.
  bool OnUpdateCommand(CCmdUI& ui) const;
  void OnExportBmp();
  void OnExportJpeg();
  void OnViewSize();
  // Printing (kCmdFilePrint with the print dialog, kCmdFilePrintDirect straight to the printer,
  // kCmdFilePrintPreview the print preview): one page, the preview at printer resolution.
  void OnPrint(wxDC& dc, const wxSize& printerPpi, const wxSize& screenPpi);
  void OnFilePrint(bool ask);
  void OnFilePrintPreview();
  // A printout of the wizard for the printing framework (the caller owns it).
  wxPrintout* CreatePrintout();
  std::string MakeExportFileName(const std::string& ext) const;
  // The save chooser of an export with its default name.
  CvFileChoice ExportChoice(const char* ext, int filter) const;

  // ---- helpers of the preview
  // The wizard tool a press of the wizard's own tool builds for the pick
  // class under the mouse; null for none.
  // `onBlue`: the press lies on a blue region mark (class 10 on the second
  // tracing page is both that and no mark at all).
  static CvQTrack* MakeWizardTool(CvQView* view, CvMDocObj* scene, int pickClass, bool alt, bool onBlue = false);
  // The hover cursor over the outline on the tracing steps (0 none).
  static int OutlineCursorAt(CvQView* view, CvMDocObj* scene, int x, int y, bool alt);
  static wxCursor LoadCursorResource(int id);

 private:
  CvMDocObj* Scene() const;
  void Step(int bodyMode);
  void Redraw();
  void OnSizeEvent(wxSizeEvent& event);
  void OnButton(wxCommandEvent& event);
  void OnMouseMove(wxMouseEvent& event);
  bool RunGuard(CvBodyGuard guard);
  void RunStep(CvBodyStep step);
  void ApplyMove(const CvBodyMove& move);
  bool MergeTemplate(const std::filesystem::path& path);
  // The first view a plain template (first word `version`) was saved with,
  // read from `stream` standing after the merged scene, becomes the
  // preview's; nothing when it keeps none or its block is damaged.
  void LoadTemplateView(CvQFile& stream, int version);
  // Deletes the materials no face of the figure's skin meshes uses.
  void PurgeFigureMaterials(CvMBoneObj* bone);
  bool ReadFeatureList(CvMBoneObj* bone, const std::filesystem::path& path);
  // A hair template made with a head skeleton of its own: what the wizard
  // measured of that head, and its group; no group for a plain hair.
  struct HairHead {
    CvMGroupObj* group = nullptr;
    double length = 0.0;
    CvVec3 neck{0.0, 0.0, 0.0};
  };
  // Right after the hair's merge, while its group is the scene's only bone
  // group: the hair bound to its head alone, the head measured. False (with
  // the bone-fit message) when that skeleton has no head.
  bool BindHairToItsHead(HairHead* hair);
  // After the body's merge: the hair scaled and moved from its head onto
  // the body's, its own skeleton removed and its meshes made skin of the
  // body, bound with the rest.
  bool PutHairOnTheBody(const HairHead& hair);

  CMorvexDoc* mDocument = nullptr;
  wxStaticLine* mSeparator = nullptr;
  wxButton* mBack = nullptr;
  wxButton* mNext = nullptr;
  CGLPreviewCtrl* mPreview = nullptr;
  CBodyImageStep* mImage = nullptr;
  CBodyTypeStep* mType = nullptr;
  CBodyPointStep* mPoint = nullptr;
  CBodyTrace1Step* mTrace1 = nullptr;
  CBodyTrace2Step* mTrace2 = nullptr;
  CBodyHairStep* mHair = nullptr;
  CBodyDoneStep* mDone = nullptr;
  CBodyStepPage* mPages[kBodyPageCount] = {};
  int mPage = 0;
  bool mListsPending = true;
  bool mBackImage = false;
  int mBodyIndex = 1;
  int mHairIndex = 1;
  CvBodyTemplateList mBodyList;
  CvBodyTemplateList mHairList;
  int mWizardTool = 1;
  int mHairOption = 0;
  double mHeight = 165.0;
  int mNextWidth = 85;
  bool mInitialised = false;
};
