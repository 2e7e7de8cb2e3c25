/*
 * Checks the helpers for file names, folder scans, display colours, drawing, regions and cursors
 * against fixed inputs, many of them tables of rows that are printed when a check fails. The name
 * tests work on strings alone, while the scan test builds a real tree in a temporary folder that
 * its fixture makes and removes. Drawing is checked in two ways: by reading pixels back from a
 * small bitmap, and by comparing the text log of a recording renderer. The colour test lends a
 * local object to gGlobals.mPrefs and has to put the saved pointer back before it returns.
 */
#include "core/CvOSUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "support/CvRecordingImp.h"

namespace os_utils_test {

// Both functions must agree on where the extension starts: at the last dot of the last path
// component, with either slash as separator. A dot that opens the name, as in .profile, starts no
// extension, so the whole name survives stripping.
TEST(OSUtilsNames, Extensions) {
  struct Row {
    const char* path;
    const char* lower;
    const char* stripped;
  };
  const Row rows[] = {
      {"Scene.QZT", "qzt", "Scene"},
      {"Readme", "", "Readme"},
      {"C:\\a.b\\name", "", "C:\\a.b\\name"},  // a dot in a folder is no extension
      {"/home/u/.config/x", "", "/home/u/.config/x"},
      {"frames/0001.PnG", "png", "frames/0001"},
      {"a.tar.GZ", "gz", "a.tar"},
      {".profile", "", ".profile"},
      {"dir\\pic.JPG", "jpg", "dir\\pic"},
      {"", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CvGetExtensionLower(row.path), row.lower) << row.path;
    EXPECT_EQ(CvStripExtension(row.path), row.stripped) << row.path;
  }
}

// The new extension is passed without its dot. A trailing dot counts as an empty extension, so
// "name." gains no second dot, while ".qzs" is all name and gets the new extension appended.
TEST(OSUtilsNames, ReplaceExtension) {
  struct Row {
    const char* path;
    const char* extension;
    const char* result;
  };
  const Row rows[] = {
      {"body.qzs", "qzp", "body.qzp"},
      {"C:\\t\\hair.long.qzs", "qzf", "C:\\t\\hair.long.qzf"},
      {"name.", "bmp", "name.bmp"},
      {"noext", "qzf", "noext.qzf"},
      {"dir.v2/noext", "qzf", "dir.v2/noext.qzf"},
      {".qzs", "qzp", ".qzs.qzp"},
  };
  for (const Row& row : rows) {
    // CvReplaceExtension edits its argument in place, so each row works on its own copy.
    std::string path = row.path;
    CvReplaceExtension(path, row.extension);
    EXPECT_EQ(path, row.result) << row.path;
  }
}

// Only slashes end a directory here: the colon of "C:x.bmp" does not, so that name stays whole,
// and a path that ends in a slash leaves an empty name.
TEST(OSUtilsNames, Directories) {
  struct Row {
    const char* path;
    const char* stripped;
  };
  const Row rows[] = {
      {"C:\\dir\\x.bmp", "x.bmp"}, {"C:x.bmp", "C:x.bmp"}, {"x.bmp", "x.bmp"},
      {"/tmp/a/b.png", "b.png"},   {"a\\b/c", "c"},         {"folder/", ""},
  };
  for (const Row& row : rows) {
    std::string path = row.path;
    CvStripDirectory(path);
    EXPECT_EQ(path, row.stripped) << row.path;
  }
  struct Same {
    const char* a;
    const char* b;
    bool same;
  };
  const Same same[] = {
      {"/pics/a.bmp", "/pics/b.jpg", true},
      {"C:\\Pics\\a.bmp", "C:\\Pics\\b.jpg", true},
      {"/Pics/a.bmp", "/pics/b.jpg", false},  // names are case-sensitive here
      {"a.bmp", "b.bmp", false},              // no separator: whole names compared
      {"a.bmp", "a.bmp", true},
      {"/x/y/a", "/x/a", false},
  };
  for (const Same& row : same) EXPECT_EQ(CvSameDirectory(row.a, row.b), row.same) << row.a << " " << row.b;

  std::filesystem::path out;
  // A thousand characters is more than Linux allows in one file name, but nothing is created on
  // disk, so the check is purely that the copy is not cut short.
  const std::string longName(1000, 'n');
  CvCopyToPathBuffer(longName, out);
  EXPECT_EQ(out.native(), longName);
}

TEST(OSUtilsNames, NumberedSortIsStable) {
  std::vector<std::string> names = {"frames\\10.bmp", "frames\\9.bmp", "frames\\009.bmp"};
  CvSortNumberedNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"frames\\9.bmp", "frames\\009.bmp", "frames\\10.bmp"}));

  // Only digits that start the last component count. x.png and abc12.png both rank as 0 and keep
  // their input order, and 2.v/7.png ranks as 7, not 2. Plain text order would put 10000.png
  // before 1001.png.
  std::vector<std::filesystem::path> paths = {"/f/10000.png", "/f/1001.png", "/f/x.png",
                                              "/f/1000.png",  "/f/2.v/7.png", "/f/abc12.png"};
  CvSortNumberedNames(paths);
  const std::vector<std::filesystem::path> expected = {"/f/x.png",    "/f/abc12.png", "/f/2.v/7.png",
                                                       "/f/1000.png", "/f/1001.png",  "/f/10000.png"};
  EXPECT_EQ(paths, expected);

  struct Row {
    const char* name;
    long long number;
  };
  // Digits are read from the first character on, so a sign or a space before them gives 0. A
  // number too large for long long stops at LLONG_MAX instead of wrapping.
  for (const Row row : {Row{"12abc.png", 12}, Row{"abc", 0}, Row{"-5.png", 0}, Row{" 5.png", 0},
                        Row{"dir\\0042", 42}, Row{"99999999999999999999999.png", LLONG_MAX}}) {
    EXPECT_EQ(CvNumberOfName(row.name), row.number) << row.name;
  }
  // True means that the first name has the greater number, the opposite sense to the less-than
  // that std::sort expects. 9 and 009 tie, which gives false.
  EXPECT_TRUE(CvCompareNumberedNames("b/10.png", "a/9.png"));
  EXPECT_FALSE(CvCompareNumberedNames("9.png", "009.png"));
}

class OSUtilsFolderTest : public ::testing::Test {
 protected:
  std::filesystem::path root;
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array, and
    // root can only be taken from it after the call.
    char name[] = "/tmp/morvex-scan-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // The temporary stream closes at the end of the statement, so the file is complete on return.
  // The parent folder must already exist, since ofstream creates no folders.
  void Touch(const std::filesystem::path& p) { std::ofstream(root / p) << "x"; }
};

TEST_F(OSUtilsFolderTest, ScanIsBreadthFirstAndSkipsFolderLinks) {
  namespace fs = std::filesystem;
  fs::create_directories(root / "sub" / "deeper");
  fs::create_directories(root / "other.qzt");  // a folder with the extension is no file
  Touch("a.qzt");
  Touch("b.QZT");
  Touch("c.qzh");
  Touch("sub/d.qzt");
  Touch("sub/deeper/e.qzt");
  fs::create_directory_symlink(root, root / "sub" / "loop");  // would cycle if followed
  fs::create_symlink(root / "a.qzt", root / "sub" / "link.qzt");
  // Opening a pipe for reading normally blocks until a writer appears, so a scan that opened its
  // candidates would hang here.
  mkfifo((root / "pipe.qzt").c_str(), 0600);  // never opened, never listed

  std::vector<fs::path> found;
  // The trailing slash and the mixed-case extension are deliberate variations: neither may change
  // which files are found.
  CvFindFilesByExtension(root.string() + "/", found, "QzT");
  std::vector<std::string> names;
  // The relative path is worked out on the text alone. fs::relative would resolve links and turn
  // sub/link.qzt into a.qzt.
  for (const fs::path& p : found) names.push_back(p.lexically_normal().lexically_relative(root).string());
  // Fatal on a mismatch, because the slices below index up to names[4].
  ASSERT_EQ(names.size(), 5u);
  // Every file of a folder comes before the files of its subfolders.
  std::vector<std::string> top(names.begin(), names.begin() + 2);
  // The order of entries within one folder is up to the file system, so each level is sorted
  // before comparing and only the order of the levels is tested.
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"a.qzt", "b.QZT"}));
  std::vector<std::string> middle(names.begin() + 2, names.begin() + 4);
  std::sort(middle.begin(), middle.end());
  EXPECT_EQ(middle, (std::vector<std::string>{"sub/d.qzt", "sub/link.qzt"}));
  EXPECT_EQ(names[4], "sub/deeper/e.qzt");
  for (const fs::path& p : found) EXPECT_TRUE(p.is_absolute());

  std::vector<fs::path> all;
  CvFindFilesByExtension(root, all, "");
  EXPECT_EQ(all.size(), 6u);  // with c.qzh

  std::vector<fs::path> none;
  CvFindFilesByExtension(root / "missing", none, "qzt");
  EXPECT_TRUE(none.empty());
}

TEST(OSUtilsDisplay, Colours) {
  CvPrefs prefs;
  prefs.mColSelect = {1, 2, 3};
  prefs.mColBone = {4, 5, 6};
  prefs.mColBoneCyl = {7, 8, 9};
  CvPrefs* saved = gGlobals.mPrefs;
  // The checks below are EXPECTs, which carry on after a failure, so the restore is reached. An
  // ASSERT would return early and leave the global pointing at a dead local.
  gGlobals.mPrefs = &prefs;
  struct Row {
    int kind;
    CvColorRef colour;
  };
  // Red sits in the lowest byte: {1, 2, 3} becomes 0x030201. Kinds 1 and 2 share the selection
  // colour, and kinds outside the table's range give 0.
  const Row rows[] = {
      {1, 0x030201}, {2, 0x030201}, {3, 0},        {4, 0xE90000}, {5, 0x0000E9},  {6, 0x060504},
      {7, 0x090807}, {8, 0x2626E9}, {9, 0x26E926}, {10, 0xE92626}, {11, 0x262626}, {12, 0},
      {0, 0},        {-1, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(CvGetDisplayColor(row.kind), row.colour) << row.kind;
  gGlobals.mPrefs = saved;
}

TEST(OSUtilsDisplay, NormalizeColor) {
  struct Row {
    double in[3];
    double out[3];
  };
  // Each colour is divided by its largest component, so {2, 4, 1} over 4 gives {0.5, 1, 0.25}. A
  // colour that is black or nearly so has no usable scale and becomes white.
  const Row rows[] = {
      {{0.5, 0.25, 0}, {1, 0.5, 0}},
      {{0, 0, 0.00005}, {1, 1, 1}},
      {{0, 0, 0}, {1, 1, 1}},
      {{2, 4, 1}, {0.5, 1, 0.25}},
  };
  for (const Row& row : rows) {
    double c[3] = {row.in[0], row.in[1], row.in[2]};
    CvNormalizeColor(c);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(c[i], row.out[i]);
  }
}

TEST(OSUtilsDisplay, FrameAndLineHelpers) {
  CvBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(6, 6));
  CvDC dc;
  dc.SelectBitmap(&bitmap);
  // Points in any order, truncated: the frame spans (1, 1) to (4, 3).
  CvFrameRect(&dc, CvVec3{4.9, 1.2, 0}, CvVec3{1.7, 3.99, 0}, CvRgb(50, 0, 0));
  // A pixel takes four bytes, with green at offset 1 and red at offset 2. The far edges are
  // exclusive: column 4 and row 3 stay 0 where they are probed.
  EXPECT_EQ(bitmap.Row(1)[4 * 1 + 2], 50);
  EXPECT_EQ(bitmap.Row(1)[4 * 3 + 2], 50);
  EXPECT_EQ(bitmap.Row(1)[4 * 4 + 2], 0);
  EXPECT_EQ(bitmap.Row(2)[4 * 1 + 2], 50);
  EXPECT_EQ(bitmap.Row(3)[4 * 2 + 2], 0);
  dc.SetPen(CvRgb(0, 60, 0), 1);
  // Truncation gives (0, 5) to (3, 5), and the end pixel is not drawn, so column 3 stays 0.
  CvDrawLine(&dc, CvVec3{0.9, 5.5, 0}, CvVec3{3.2, 5.1, 0});
  EXPECT_EQ(bitmap.Row(5)[4 * 0 + 1], 60);
  EXPECT_EQ(bitmap.Row(5)[4 * 2 + 1], 60);
  EXPECT_EQ(bitmap.Row(5)[4 * 3 + 1], 0);
  CvFrameRect(nullptr, CvVec3{}, CvVec3{}, 0);
  CvDrawLine(nullptr, CvVec3{}, CvVec3{});
}

// The overlay pens and window lines reach the screen only through the
// renderer (the OpenGL renderer's side: tests/view/CvGLContextTest.cpp).
TEST(OSUtilsDisplay, PensAndWindowLinesGoThroughTheRenderer) {
  using Calls = std::vector<std::string>;
  CvRecordingImp imp;
  // Kind 4 is blue 0xE9, which is 233, and 233 / 255 is 0.913725.
  CvSetDisplayColor(imp, 4);
  CvSetDisplayColor(imp, 12);  // no such kind: black
  EXPECT_EQ(imp.mCalls, (Calls{"SetColor(0 0 0.913725)", "SetColor(0 0 0)"}));

  struct Row {
    int kind;
    bool solid;
    int width;
    Calls calls;
  };
  const Row rows[] = {
      {5, true, 3, {"LineWidth(3)", "SetXorMode(0)"}},  // other kinds keep the colour
      {1, true, 2, {"LineWidth(2)", "SetColor(0 0 0)", "SetXorMode(0)"}},
      {3, true, 4, {"LineWidth(4)", "SetColor(1 1 1)", "SetXorMode(0)"}},
      {2, false, 1, {"LineWidth(1)", "SetColor(1 1 1)", "SetXorMode(1)"}},
      {7, true, 0, {}},  // width 0 or less: nothing changes
      {8, false, -2, {}},
      {8, false, 65538, {"LineWidth(2)", "SetXorMode(1)"}},  // taken as 16 bits: 2
  };
  for (const Row& row : rows) {
    // Without clearing, calls of earlier rows would pile up, and the rows that expect no calls
    // could not show it.
    imp.Clear();
    CvSetLineStyle(imp, row.kind, row.solid, row.width);
    EXPECT_EQ(imp.mCalls, row.calls) << row.kind << " " << row.width;
  }

  // Window-pixel lines: truncated, y counted from the top.
  imp.Clear();
  CvLine2D(imp, CvVec3{2.7, 5.9, 0}, CvVec3{13.2, 5.1, 0});
  // Truncation is toward zero, so -3.5 becomes -3, and 40000 - 65536 gives -25536.
  CvLine2D(imp, CvVec3{-3.5, 40000.0, 0}, CvVec3{0, 0, 0});  // 40000 wraps to 16 bits
  EXPECT_EQ(imp.mCalls, (Calls{"DrawLines2D(2 top 2,5 13,5)", "DrawLines2D(2 top -3,-25536 0,0)"}));
}

TEST(OSUtilsRegion, RectangleEdges) {
  CvArray<CvVec3> points;
  for (const CvVec3& p : {CvVec3{0, 0, 0}, CvVec3{0, 10, 0}, CvVec3{10, 10, 0}, CvVec3{10, 0, 0}}) points.Add(p);
  CvRegion region;
  EXPECT_FALSE(region.Contains(5, 5));
  region.SetPolygon(points);
  struct Row {
    double x, y;
    bool inside;
  };
  // Left and top edges are inside, right and bottom edges outside. Points are truncated toward
  // zero first, so -0.5 lands on 0 and is inside, while -1 stays out.
  const Row rows[] = {
      {0, 0, true},     {9, 9, true},    {9.99, 9.99, true}, {10, 5, false}, {5, 10, false},
      {0, 5, true},     {5, 0, true},    {-0.5, 5, true},    {-1, 5, false}, {5, -1, false},
      {10, 10, false},  {4.5, 4.5, true},
  };
  for (const Row& row : rows) EXPECT_EQ(region.Contains(row.x, row.y), row.inside) << row.x << "," << row.y;
}

TEST(OSUtilsRegion, WindingRuleAndShapes) {
  auto make = [](std::initializer_list<CvVec3> list, CvRegion& region) {
    CvArray<CvVec3> points;
    for (const CvVec3& p : list) points.Add(p);
    region.SetPolygon(points);
  };
  // A pentagram: its centre is wound twice, inside by the winding rule.
  CvRegion star;
  make({{50, 0, 0}, {79, 90, 0}, {2, 35, 0}, {98, 35, 0}, {21, 90, 0}}, star);
  // An even-odd rule would fail this check, since the centre is crossed into twice.
  EXPECT_TRUE(star.Contains(50, 50));
  EXPECT_TRUE(star.Contains(50, 10));
  EXPECT_FALSE(star.Contains(5, 80));

  // A triangle: the slanted edge splits pixels by their corner point.
  CvRegion triangle;
  make({{0, 0, 0}, {8, 0, 0}, {0, 8, 0}}, triangle);
  EXPECT_TRUE(triangle.Contains(0, 0));
  // The slanted edge is x + y = 8: (3, 4) sums to 7 and is inside, (4, 4) sums to 8 and is not.
  EXPECT_TRUE(triangle.Contains(3, 4));
  EXPECT_FALSE(triangle.Contains(4, 4));  // on the slanted (right-hand) edge
  EXPECT_FALSE(triangle.Contains(7, 7));

  // Either orientation gives the same region.
  CvRegion reversed;
  make({{0, 8, 0}, {8, 0, 0}, {0, 0, 0}}, reversed);
  for (int y = -1; y <= 9; ++y) {
    for (int x = -1; x <= 9; ++x) EXPECT_EQ(triangle.Contains(x, y), reversed.Contains(x, y)) << x << "," << y;
  }

  CvRegion line;
  make({{0, 0, 0}, {5, 5, 0}}, line);
  EXPECT_TRUE(line.IsEmpty());
  EXPECT_FALSE(line.Contains(1, 1));

  CvRegion huge;
  // 1e30 fits no integer coordinate, and converting it directly is undefined in C++, yet the
  // region must still cover the origin.
  make({{-1e30, -1e30, 0}, {1e30, -1e30, 0}, {0, 1e30, 0}}, huge);
  EXPECT_TRUE(huge.Contains(0, 0));
}

TEST(OSUtilsCursor, DefaultPairDoesNothing) {
  CvCursorPair plain;
  plain.SetWait();
  plain.SetArrow();

  class Recording : public CvCursorPair {
   public:
    std::string calls;
    void SetWait() override { calls += 'w'; }
    void SetArrow() override { calls += 'a'; }
  };
  Recording recording;
  // Calling through the base pointer shows that the overrides are reached by virtual dispatch.
  CvCursorPair* pair = &recording;
  pair->SetWait();
  pair->SetArrow();
  EXPECT_EQ(recording.calls, "wa");
}

}  // namespace os_utils_test
