// The wizard's preview: its tools on the tracing pages, the display
// settings, printing, the BMP export, the pages' pictures and icons, and
// stored view blocks.
#include <gtest/gtest.h>

#include "BodyWizardTestSupport.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "support/TempFolder.h"

namespace body_wizard_preview_test {

using namespace bodywizardtest;

// ---------------------------------------------------------------------------
// The preview's tools, display settings, printing and the BMP export

class BodyPreviewToolTest : public BodyWizardTest {
 protected:
  // The wizard on the first tracing page with every feature point in.
  CBody* OpenOnTracingPage() {
    CBody* body = OpenWizard();
    if (body == nullptr) return nullptr;
    body->OnNext();
    body->OnNext();
    if (CvMBoneObj* bone = Bone(body)) EnterAllPoints(bone);
    body->OnNext();
    EXPECT_EQ(body->GetPage(), 3);
    return body;
  }
  // The first preview point, scanning rows, whose hover cursor is `cursor`.
  static bool FindPoint(CBody* body, int cursor, int* x, int* y) {
    CGLPreviewCtrl* preview = body->GetPreview();
    const wxSize size = preview->GetClientSize();
    for (int j = 4; j < size.y; j += 3) {
      for (int i = 4; i < size.x; i += 3) {
        if (CBody::OutlineCursorAt(preview->GetQView(), body->GetDocument()->GetDocObj(), i, j, false) == cursor) {
          *x = i;
          *y = j;
          return true;
        }
      }
    }
    return false;
  }
};

TEST_F(BodyPreviewToolTest, APressBuildsTheToolOfTheStepAndOfWhatLiesUnderTheMouse) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  CvQView* view = body->GetPreview()->GetQView();
  CvMDocObj* scene = body->GetDocument()->GetDocObj();
  struct Case {
    int step, pickClass;
    bool alt;
    const char* tool;  // the class built, "" none
    int overlay;       // the overlay mode it leaves (-1: unchanged)
  };
  const Case cases[] = {
      {3, 1, false, "feature", -1}, {3, 5, true, "feature", -1},  {4, 1, false, "region", 1},
      {5, 1, true, "region", 1},    {4, 0, false, "stroke", 1},   {4, 0, true, "bone", 3},
      {5, 3, false, "stroke", 1},   {5, 3, true, "bone", 3},      {4, 2, false, "", -1},
      {4, 5, true, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.pickClass) + (c.alt ? " alt" : ""));
    view->SetBodyStage(c.step);
    view->SetOverlayModeAndClear(7);
    std::unique_ptr<CvQTrack> tool(CBody::MakeWizardTool(view, scene, c.pickClass, c.alt));
    const std::string kind = dynamic_cast<CvQTrackFeaturePoint*>(tool.get()) != nullptr ? "feature"
                             : dynamic_cast<CvTrackTTBodyRegion*>(tool.get()) != nullptr ? "region"
                             : dynamic_cast<CvQTrackBodyStroke*>(tool.get()) != nullptr  ? "stroke"
                             : dynamic_cast<CvQTrackWizardBone*>(tool.get()) != nullptr  ? "bone"
                                                                                         : "";
    EXPECT_EQ(kind, c.tool);
    EXPECT_EQ(view->GetOverlayMode(), c.overlay < 0 ? 7 : c.overlay);
  }
  // Where that dispatch builds nothing: Alt on a cyan or yellow mark (class
  // 10 on the first tracing page) or on no mark (class 10 on the second)
  // drags a skin vertex along its radius; a blue mark, a press without Alt
  // and the feature-point page do not.
  struct Radial {
    int step, pickClass;
    bool alt, blue, made;
  };
  const Radial radial[] = {{4, 10, true, false, true},  {5, 10, true, false, true}, {5, 10, true, true, false},
                           {5, 10, false, false, false}, {7, 10, true, false, false}, {4, 2, true, false, false}};
  for (const Radial& c : radial) {
    SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.pickClass) + (c.alt ? " alt" : "") +
                 (c.blue ? " blue" : ""));
    view->SetBodyStage(c.step);
    std::unique_ptr<CvQTrack> tool(CBody::MakeWizardTool(view, scene, c.pickClass, c.alt, c.blue));
    EXPECT_EQ(dynamic_cast<CvQTrackSkinRadial*>(tool.get()) != nullptr, c.made);
    if (!c.made) {
      EXPECT_EQ(tool, nullptr);
    }
  }
  view->SetOverlayModeAndClear(0);
}

TEST_F(BodyPreviewToolTest, AnAltDragOnTheSkinMovesOneVertexAlongItsRadiusAndUndoGivesItBack) {
  CBody* body = OpenOnTracingPage();
  ASSERT_NE(body, nullptr);
  body->OnNext();
  ASSERT_EQ(body->GetPage(), 4);
  AnswerSink sink(true);
  CGLPreviewCtrl* preview = body->GetPreview();
  CvMDocObj* scene = body->GetDocument()->GetDocObj();
  HeldKeys keys;
  keys.held = {VK_MENU};
  // The first place on the skin, away from every mark, where a press with
  // Alt takes a skin vertex.
  const wxSize size = preview->GetClientSize();
  CvQTrackSkinRadial* tool = nullptr;
  int x = 0, y = 0;
  std::vector<uint8_t> record;
  for (int j = 8; j < size.y && tool == nullptr; j += 4) {
    for (int i = 8; i < size.x && tool == nullptr; i += 4) {
      if (CBody::OutlineCursorAt(preview->GetQView(), scene, i, j, true) != 247) continue;
      record = apptest::SceneBytes(scene);
      Mouse(preview, wxEVT_LEFT_DOWN, i, j);
      tool = dynamic_cast<CvQTrackSkinRadial*>(preview->GetTool());
      if (tool != nullptr && tool->GetSkinVertex() != nullptr) {
        x = i;
        y = j;
        break;
      }
      tool = nullptr;
      Mouse(preview, wxEVT_LEFT_UP, i, j);
    }
  }
  ASSERT_NE(tool, nullptr) << "no skin vertex away from the marks";
  CvMVertex* dragged = tool->GetSkinVertex();
  CvMMeshObj* draggedMesh = tool->GetSkinMesh();
  CvMBoneObj* bone = Bone(body);
  bone->NumberSkinVertices();
  const CvVec3 rest = bone->GetSkinRestPosition(dragged);
  CvVec3 foot;
  bone->SkinFootPoint(bone->GetSkinBinding(dragged), nullptr, &foot);
  const std::vector<CvVec3> before = Skin(scene);
  Mouse(preview, wxEVT_MOTION, x + 12, y - 6);
  Mouse(preview, wxEVT_MOTION, x + 24, y - 12);
  Mouse(preview, wxEVT_LEFT_UP, x + 24, y - 12);
  EXPECT_FALSE(preview->HasTool());
  EXPECT_TRUE(sink.mBoxes.empty());
  // One vertex (and the copies that share its place) moved, along the line
  // from its foot point through its rest position.
  const std::vector<CvVec3> after = Skin(scene);
  ASSERT_EQ(after.size(), before.size());
  std::vector<size_t> moved;
  for (size_t i = 0; i < before.size(); ++i) {
    if (Distance({before[i]}, {after[i]}) > 1e-9) moved.push_back(i);
  }
  ASSERT_FALSE(moved.empty());
  for (size_t i : moved) EXPECT_LT(Distance({before[i]}, {before[moved.front()]}), 1e-9);
  CvArray<CvMSkinEntry> skins(8);
  ASSERT_TRUE(bone->CollectSkins(skins));
  CvVec3 now{};
  for (const CvMSkinEntry& s : skins) {
    if (s.mMesh != draggedMesh) continue;
    CvMatrix toBone;
    bone->SkinToRest(s, &toBone);
    CvMatrixTransformPoint(&toBone, &dragged->mPos, &now);
  }
  const CvVec3 radius{rest.x - foot.x, rest.y - foot.y, rest.z - foot.z};
  const CvVec3 offset{now.x - foot.x, now.y - foot.y, now.z - foot.z};
  const CvVec3 cross{radius.y * offset.z - radius.z * offset.y, radius.z * offset.x - radius.x * offset.z,
                     radius.x * offset.y - radius.y * offset.x};
  EXPECT_LT(std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z),
            1e-6 * (1.0 + std::sqrt(radius.x * radius.x + radius.y * radius.y + radius.z * radius.z)));
  keys.held.clear();
  body->ExecuteCommand(kCmdUndo);
  EXPECT_LT(Distance(before, Skin(scene)), 1e-9);
  // One Undo gives the whole record back as it was before the press.
  ASSERT_FALSE(record.empty());
  EXPECT_TRUE(apptest::SceneBytes(scene) == record);
}

TEST_F(BodyPreviewToolTest, AnAltDragOnTheOutlineMovesTheNearestBoneEndAndUndoGivesItBack) {
  CBody* body = OpenOnTracingPage();
  ASSERT_NE(body, nullptr);
  AnswerSink sink(true);
  CGLPreviewCtrl* preview = body->GetPreview();
  int x = 0, y = 0;
  ASSERT_TRUE(FindPoint(body, 248, &x, &y)) << "no outline line in the preview";
  const std::vector<CvVec3> before = Joints(Bone(body));
  const std::vector<CvVec3> skinBefore = Skin(body->GetDocument()->GetDocObj());
  HeldKeys keys;
  keys.held = {VK_MENU};
  Mouse(preview, wxEVT_LEFT_DOWN, x, y);
  auto* tool = dynamic_cast<CvQTrackWizardBone*>(preview->GetTool());
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(preview->GetQView()->GetOverlayMode(), 3);
  ASSERT_NE(tool->GetJoint(), nullptr);
  Mouse(preview, wxEVT_MOTION, x + 15, y - 10);
  Mouse(preview, wxEVT_MOTION, x + 30, y - 20);
  Mouse(preview, wxEVT_LEFT_UP, x + 30, y - 20);
  EXPECT_FALSE(preview->HasTool());
  EXPECT_EQ(preview->GetQView()->GetOverlayMode(), 0);
  EXPECT_TRUE(sink.mBoxes.empty());
  // One joint moved (a joint shared by two bones shows twice); the skin
  // followed.
  const std::vector<CvVec3> after = Joints(Bone(body));
  ASSERT_EQ(after.size(), before.size());
  int moved = 0;
  for (size_t i = 0; i < before.size(); ++i) moved += Distance({before[i]}, {after[i]}) > 1e-6 ? 1 : 0;
  EXPECT_GE(moved, 1);
  EXPECT_LE(moved, 4);
  EXPECT_GT(Distance(skinBefore, Skin(body->GetDocument()->GetDocObj())), 1e-6);
  // Undo takes the drag back.
  keys.held.clear();
  body->ExecuteCommand(kCmdUndo);
  EXPECT_LT(Distance(before, Joints(Bone(body))), 1e-9);
  EXPECT_LT(Distance(skinBefore, Skin(body->GetDocument()->GetDocObj())), 1e-6);
}

TEST_F(BodyPreviewToolTest, ADragOnARegionMarkScalesTheRegionAndUndoGivesItBack) {
  CBody* body = OpenOnTracingPage();
  ASSERT_NE(body, nullptr);
  AnswerSink sink(true);
  CGLPreviewCtrl* preview = body->GetPreview();
  CvMDocObj* scene = body->GetDocument()->GetDocObj();
  // The lines of the right sleeve's end become a blue region mark.
  CvMGroup* group = nullptr;
  CvMMeshObj* mesh = nullptr;
  CvMatrix t;
  Bone(body)->NumberSkinVertices();
  Bone(body)->FindFeatureGroup(50, scene, &group, &mesh, &t);
  ASSERT_NE(group, nullptr);
  for (CvMLine* l : *mesh->mLines) {
    if (l->Group() != group) continue;
    l->mColor[0] = 0;
    l->mColor[1] = 0;
    l->mColor[2] = 255;
  }
  int x = 0, y = 0;
  ASSERT_TRUE(FindPoint(body, 287, &x, &y)) << "no region mark in the preview";
  const std::vector<CvVec3> before = Skin(scene);
  HeldKeys keys;
  Mouse(preview, wxEVT_LEFT_DOWN, x, y);
  ASSERT_NE(dynamic_cast<CvTrackTTBodyRegion*>(preview->GetTool()), nullptr);
  EXPECT_EQ(preview->GetQView()->GetOverlayMode(), 1);
  Mouse(preview, wxEVT_MOTION, x + 20, y);
  Mouse(preview, wxEVT_MOTION, x + 40, y + 5);
  Mouse(preview, wxEVT_LEFT_UP, x + 40, y + 5);
  EXPECT_FALSE(preview->HasTool());
  EXPECT_TRUE(sink.mBoxes.empty());
  EXPECT_GT(Distance(before, Skin(scene)), 1e-6);
  body->ExecuteCommand(kCmdUndo);
  EXPECT_LT(Distance(before, Skin(body->GetDocument()->GetDocObj())), 1e-9);
}

TEST_F(BodyWizardTest, DisplaySettingsOpenOnTheRememberedPageAndApplyToThePreview) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  body->OnNext();  // the type page: the front picture is the preview's background
  CGLPreviewCtrl* preview = body->GetPreview();
  CvQView* view = preview->GetQView();
  ASSERT_NE(view->GetBackgroundPicture(), nullptr);
  ASSERT_EQ(view->GetDisplayMode(), 0);
  const int saved = gGlobals.mPrefs->GetViewTag();

  // The environment page remembered: the sheet opens there; OK with the
  // smooth-surface radio gives the preview display mode 3.
  gGlobals.mPrefs->SetViewTag(2);
  int opened = -1;
  CvGuiTest::OnNextSheet<CViewDialog>([&](CViewDialog* s) {
    opened = s->GetActiveIndex();
    s->SetActivePage(0);
    auto* radio = dynamic_cast<wxRadioButton*>(s->GetPage(0)->FindItem(1011));
    ASSERT_NE(radio, nullptr);
    radio->SetValue(true);
    s->PressOK();
  });
  const int frames = preview->FramesDrawn();
  body->ExecuteCommand(kCmdDisplaySettings);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(view->GetDisplayMode(), 3);
  EXPECT_GT(preview->FramesDrawn(), frames);
  EXPECT_EQ(gGlobals.mPrefs->GetViewTag(), 1);
  EXPECT_NE(view->GetBackgroundPicture(), nullptr);

  // The other page; Default on the display page removes the picture at
  // once, Cancel gives it back and leaves the mode.
  gGlobals.mPrefs->SetViewTag(3);
  bool removed = false;
  CvGuiTest::OnNextSheet<CViewDialog>([&](CViewDialog* s) {
    opened = s->GetActiveIndex();
    s->SetActivePage(0);
    s->Display()->OnDefault();
    removed = view->GetBackgroundPicture() == nullptr;
    s->PressCancel();
  });
  body->ExecuteCommand(kCmdDisplaySettings);
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(removed);
  EXPECT_NE(view->GetBackgroundPicture(), nullptr);
  EXPECT_EQ(view->GetDisplayMode(), 3);
  gGlobals.mPrefs->SetViewTag(saved);
}

TEST_F(BodyWizardTest, PrintingPutsThePreviewOnThePageAtPrinterResolution) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  AnswerSink sink(true);
  body->OnNext();
  body->OnNext();  // the figure
  CGLPreviewCtrl* preview = body->GetPreview();
  preview->SetSize(200, 240);
  ASSERT_TRUE(preview->Render());
  const wxImage shown = preview->GetShownBitmap().ConvertToImage();
  std::unique_ptr<wxPrintout> printout(body->CreatePrintout());
  const wxImage printed = CvGuiTest::PrintFirstPage(*printout, 500, 560);
  ASSERT_TRUE(printed.IsOk());
  auto at = [&](int px, int py) { return printed.GetData() + (py * printed.GetWidth() + px) * 3; };
  // The preview's background fills 400 x 480 pixels from the corner;
  // beyond that the page is untouched.
  const unsigned char* corner = shown.GetData();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(at(2, 2)[k], corner[k]);
    EXPECT_EQ(at(396, 476)[k], corner[k]);
    EXPECT_EQ(at(410, 2)[k], 0);
    EXPECT_EQ(at(2, 490)[k], 0);
  }
  // The figure is there: the printed middle row has the shown row's
  // figure pixels at twice their place.
  int figure = 0, same = 0;
  for (int px = 0; px < 200; ++px) {
    const unsigned char* s = shown.GetData() + (120 * 200 + px) * 3;
    if (s[0] == corner[0] && s[1] == corner[1] && s[2] == corner[2]) continue;
    ++figure;
    const unsigned char* p = at(2 * px, 240);
    same += std::abs(p[0] - s[0]) + std::abs(p[1] - s[1]) + std::abs(p[2] - s[2]) < 60 ? 1 : 0;
  }
  EXPECT_GT(figure, 5);
  EXPECT_GT(same, figure / 2);
  // The preview draws on screen again afterwards.
  EXPECT_TRUE(preview->Render());
  EXPECT_EQ(preview->GetShownBitmap().GetWidth(), 200);
}

// The output-size dialog answers with the size it is given.
class SizeAnswer : public AnswerSink {
 public:
  SizeAnswer(int w, int h) : AnswerSink(true), mW(w), mH(h) {}
  int RunDialog(int dialogId, CvDialogData& data) override {
    if (dialogId != kCvDlgOutputSize) return AnswerSink::RunDialog(dialogId, data);
    mAsked = {data.Int("width"), data.Int("height")};
    data.Set("width", mW);
    data.Set("height", mH);
    return kCvAnswerOk;
  }
  int mW, mH;
  std::pair<int, int> mAsked{0, 0};
};

TEST_F(BodyWizardTest, AfterAHeldViewKeyTheNextMoveShowsThePreviewsCamera) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  body->OnNext();
  CGLPreviewCtrl* preview = body->GetPreview();
  auto* angle = dynamic_cast<CAngleDialog*>(gAppState.mAngleWindow);
  CMainFrame* frame = gAppState.mMainFrame;
  ASSERT_NE(angle, nullptr);
  ASSERT_NE(frame, nullptr);
  frame->ClearTempTool();
  preview->GetQView()->SetScale(0.234);
  const double shown = angle->mZoom;
  ASSERT_GT(std::fabs(shown - 0.234), 1e-6);
  Mouse(preview, wxEVT_MOTION, 30, 30);
  EXPECT_DOUBLE_EQ(angle->mZoom, shown) << "no held key: the window stays";

  CvKeyInput space;
  space.mKind = CvKeyInput::kKeyDown;
  space.mKey = VK_SPACE;
  frame->HandleShortcutKey(space);
  ASSERT_TRUE(frame->IsTempToolPending());
  Mouse(preview, wxEVT_MOTION, 40, 35);
  EXPECT_FALSE(frame->IsTempToolPending());
  EXPECT_NEAR(angle->mZoom, 0.234, 1e-12);
}

TEST_F(BodyWizardTest, TheBmpOfThePreviewHasTheRowsTheScreenShows) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  body->OnNext();  // the type page: a picture behind the figure
  CGLPreviewCtrl* preview = body->GetPreview();
  CvImage* picture = apptest::RedOverBluePicture();
  ASSERT_NE(picture->mPixels, nullptr);
  preview->GetQView()->SetBackgroundPicture(picture);
  ASSERT_TRUE(preview->Render());
  const wxImage screen = preview->GetShownBitmap().ConvertToImage();
  ASSERT_TRUE(screen.IsOk());

  const std::filesystem::path file = NewFolder("body-rows") / "shown.bmp";
  auto savedChooser = CmdFileChooser();
  CmdFileChooser() = [&](const CvFileChoice&) { return file; };
  SizeAnswer sink(screen.GetWidth(), screen.GetHeight());
  body->OnExportBmp();
  CmdFileChooser() = savedChooser;
  const std::vector<unsigned char> bytes = testsupport::ReadBytes(file);
  const apptest::RowCheck c = apptest::CompareWithBmp(screen, bytes);
  ASSERT_TRUE(c.sized);
  EXPECT_GT(c.red, 500);
  EXPECT_GT(c.blue, 500);
  EXPECT_LT(c.topRed, c.topBlue) << "the screen shows the picture's upper half on top";
  EXPECT_EQ(c.differing, 0) << "the file has the screen's rows";
}

TEST_F(BodyWizardTest, TheBmpExportWritesThePreviewsSceneAtTheAskedSize) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  body->OnNext();
  CGLPreviewCtrl* preview = body->GetPreview();
  const wxSize size = preview->GetSize();
  const std::filesystem::path folder = NewFolder("body-bmp");
  const std::filesystem::path file = folder / "figure.bmp";
  std::vector<CvFileChoice> choices;
  auto savedChooser = CmdFileChooser();
  CmdFileChooser() = [&](const CvFileChoice& choice) {
    choices.push_back(choice);
    return file;
  };
  SizeAnswer sink(160, 120);
  body->OnExportBmp();
  CmdFileChooser() = savedChooser;
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].mDefaultExt, "bmp");
  EXPECT_TRUE(choices[0].mSave);
  EXPECT_EQ(choices[0].mFilter, Str(61962));
  EXPECT_EQ(sink.mAsked, std::make_pair(size.x, size.y));
  for (const std::string& box : sink.mBoxes) ADD_FAILURE() << box;
  // A 24-bit BMP of the asked size.
  std::vector<unsigned char> bytes = testsupport::ReadBytes(file);
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  auto le32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24; };
  EXPECT_EQ(le32(18), 160);
  EXPECT_EQ(le32(22), 120);
  EXPECT_EQ(bytes[28], 24);
  EXPECT_EQ(bytes.size(), 54u + 160u * 3u * 120u);
  // The file holds the frame the view object drew at that size, row for
  // row (row 0 the bottom row, as the frame keeps it).
  preview->SetSize(160, 120);
  ASSERT_TRUE(preview->Render());
  ASSERT_TRUE(preview->BeginGL());
  const CvImage* frame = preview->GetQView()->CaptureFrame();
  preview->EndGL();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->mWidth, 160);
  int same = 0;
  std::set<int> colours;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      const unsigned char* b = bytes.data() + 54 + y * 480 + x * 3;
      const uint8_t* f = frame->mPixels + (y * 160 + x) * 4;
      colours.insert(b[0] | b[1] << 8 | b[2] << 16);
      same += b[2] == f[0] && b[1] == f[1] && b[0] == f[2] ? 1 : 0;
    }
  }
  preview->SetSize(size);
  EXPECT_GT(colours.size(), 3u);
  EXPECT_EQ(same, 160 * 120);
  // The preview is back at its size.
  EXPECT_EQ(preview->GetSize(), size);
  std::filesystem::remove_all(folder);
}

TEST_F(BodyWizardTest, ThePagesShowTheirPicturesAndTheToolButtonsTheirIcons) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  // A picture of the page: a bitmap of its size with more than one colour.
  auto expectPicture = [](wxWindow* page, int id, const wxSize& size) {
    SCOPED_TRACE(id);
    auto* picture = dynamic_cast<wxStaticBitmap*>(page->FindWindow(id));
    ASSERT_NE(picture, nullptr);
    const wxBitmap bitmap = picture->GetBitmap();
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetSize(), size);
    const wxImage image = bitmap.ConvertToImage();
    std::set<int> colours;
    for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i) {
      const unsigned char* c = image.GetData() + 3 * i;
      colours.insert(c[0] << 16 | c[1] << 8 | c[2]);
    }
    EXPECT_GT(colours.size(), 3u);
  };
  expectPicture(body->GetPageWindow(3), 383, wxSize(96, 80));
  expectPicture(body->GetPageWindow(3), 402, wxSize(96, 48));
  expectPicture(body->GetPageWindow(4), 384, wxSize(96, 80));
  expectPicture(body->GetPageWindow(5), 460, wxSize(48, 48));
  expectPicture(body->GetPageWindow(5), 461, wxSize(48, 48));
  // The turn buttons of the image page carry their arrows.
  for (int id : {1324, 1325}) {
    auto* button = dynamic_cast<wxButton*>(body->GetImageStep()->FindWindow(id));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->GetBitmap().IsOk()) << id;
  }
  // The icon panels: the wizard's own tool, hand and magnifier; the
  // tracing pages draw an outline, the done page has no wizard tool.
  struct Panel {
    int page;
    int icons[3];
  };
  for (const Panel& panel : {Panel{2, {388, 389, 390}}, Panel{3, {391, 389, 390}}, Panel{4, {391, 389, 390}},
                             Panel{6, {0, 389, 390}}}) {
    auto* page = dynamic_cast<CBodyIconPage*>(body->GetPageWindow(panel.page));
    ASSERT_NE(page, nullptr);
    for (int k = 0; k < 3; ++k) {
      CHoverHelpButton* button = page->GetIcons()->GetButton(1201 + k);
      EXPECT_EQ(button->mIconId, panel.icons[k]) << panel.page << " " << k;
      EXPECT_EQ(button->GetBitmap().IsOk(), panel.icons[k] != 0) << panel.page << " " << k;
      EXPECT_TRUE(button->GetLabel().empty());
    }
  }
}

// A view block read into the preview gives it the camera it was written
// with; a block cut short throws and leaves a usable camera.
TEST_F(BodyWizardTest, ThePreviewTakesAStoredViewBlockAndSurvivesADamagedOne) {
  CBody* body = OpenWizard();
  ASSERT_NE(body, nullptr);
  CGLPreviewCtrl* preview = body->GetPreview();
  CvQView* view = preview->GetQView();
  ASSERT_NE(view, nullptr);
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::filesystem::path whole = folder / ("morvex_view_" + std::to_string(::getpid()) + ".blk");
  const std::filesystem::path cut = folder / ("morvex_view_cut_" + std::to_string(::getpid()) + ".blk");
  view->SetAngles(0.3, -0.2, 0.1);
  view->SetScaleOnly(2.5);
  {
    CvQFile out(whole, CvQFile::kModeCreate | CvQFile::kModeWrite);
    view->WriteViewBlock(out);
    out.CloseFile();
  }
  const auto size = std::filesystem::file_size(whole);
  std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(cut, size / 2);
  view->SetAngles(0, 0, 0);
  view->SetScaleOnly(1.0);
  {
    CvQFile in(whole, CvQFile::kModeRead);
    preview->LoadStream(in);
  }
  double a = 0, b = 0, c = 0;
  view->GetAngles(&a, &b, &c);
  EXPECT_NEAR(a, 0.3, 1e-9);
  EXPECT_NEAR(b, -0.2, 1e-9);
  EXPECT_DOUBLE_EQ(view->GetScale(), 2.5);
  bool threw = false;
  try {
    CvQFile in(cut, CvQFile::kModeRead);
    preview->LoadStream(in);
  } catch (...) {
    threw = true;
  }
  EXPECT_TRUE(threw);
  EXPECT_TRUE(std::isfinite(view->GetScale()));
  EXPECT_TRUE(preview->Render());
  std::filesystem::remove(whole);
  std::filesystem::remove(cut);
}

}  // namespace body_wizard_preview_test
