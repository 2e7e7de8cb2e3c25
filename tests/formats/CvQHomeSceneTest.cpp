/*
 * Builds small scenes and compares, byte by byte, what they write in the binary and in the text
 * form. Bytes, Le16, Le32 and LeFloat assemble the expected little-endian records, and Capture
 * collects the output of single objects without a file. The script objects share static state,
 * namely the form flag, the count of live objects and the error chain, so the fixture sets the
 * form around each test and checks that no object or chain stays behind. When a write fails, the
 * levels it passes through add their texts to the chain from the inside out, and the tests compare
 * that chain and the log made from it.
 */
#include "formats/CvQHomeScene.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace home_scene_test {

namespace fs = std::filesystem;

// Takes ints so that values above 127 can be listed as they are, and keeps zero bytes, which a
// string literal would end at.
std::string Bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// Only the low 16 bits count, so 10 gives 0A 00 and both -1 and 0xFFFF give FF FF.
std::string Le16(int v) { return Bytes({v & 0xFF, (v >> 8) & 0xFF}); }
std::string Le32(uint32_t v) { return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); }
// memcpy takes over the bit pattern of the float: 1.5f is 0x3FC00000 and comes out as 00 00 C0 3F.
std::string LeFloat(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return Le32(bits);
}

// "新規パーツ" in CP932.
const std::string kNewPartCp932 = Bytes({0x90, 0x56, 0x8B, 0x4B, 0x83, 0x70, 0x81, 0x5B, 0x83, 0x63});

// Captures what a writer puts into a stream.
class Capture {
 public:
  // open_memstream allocates the buffer itself and updates mData and mSize at a flush or close.
  // The destructor closes the stream first, since closing still touches the buffer, and then frees
  // it.
  Capture() { mFile = open_memstream(&mData, &mSize); }
  ~Capture() {
    if (mFile != nullptr) std::fclose(mFile);
    std::free(mData);
  }
  FILE* File() { return mFile; }
  // Returns all that was written so far. Without the flush pointer and size could be out of date,
  // and the explicit size keeps zero bytes in the result.
  std::string Text() {
    std::fflush(mFile);
    return std::string(mData, mSize);
  }

 private:
  FILE* mFile = nullptr;
  char* mData = nullptr;
  size_t mSize = 0;
};

// A light of the tests: a name and one int16.
class TestLight : public CWScriptObject {
 public:
  void Write(FILE* file) override {
    WriteText(mName, file);
    WriteInt16(7, file);
  }
  // Scenes store the object that Clone returns, so a test class needs it to be accepted by the
  // lists.
  TestLight* Clone() const override { return new TestLight(*this); }
};

class HomeSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The form is static and outlives the scene that set it, so a test must not rely on what ran
    // before.
    CWScriptObject::sBinary = 1;
    // An object left alive would also keep an old error chain alive.
    ASSERT_EQ(CWScriptObject::sLiveCount, 0);
  }
  void TearDown() override {
    CWScriptObject::sBinary = 1;
    // Every object is gone and with them the chain.
    EXPECT_EQ(CWScriptObject::sLiveCount, 0);
    EXPECT_EQ(CWScriptObject::sErrorChain, nullptr);
  }
  // A scene with an empty root part.
  static void WithRoot(CWScene& scene) {
    // SetRootPart stores a copy, so the local part may end here. A scene without any root part
    // cannot be written.
    CWFrame root;
    scene.SetRootPart(root);
  }
  testsupport::TempFolder mTempFolder{"hometest"};
  // Has to be declared after the folder object, as members are initialised in the order of their
  // declaration.
  const fs::path mTemp = mTempFolder.Path();
};

TEST_F(HomeSceneTest, ValueEncodingsInBothForms) {
  struct Case {
    const char* what;
    void (*write)(FILE*);
    std::string binary;
    std::string text;
  };
  // Binary values follow each other without separators, while each text value ends in CR LF.
  // Strings carry their length, in two bytes or as a decimal number and a blank; tags carry none.
  // The length counts code page bytes, so the five characters of the name give 10.
  const Case cases[] = {
      {"int32", [](FILE* f) { CWScriptObject::WriteInt32(-2, f); }, Bytes({0xFE, 0xFF, 0xFF, 0xFF}), "-2\r\n"},
      {"int16", [](FILE* f) { CWScriptObject::WriteInt16(-1, f); }, Bytes({0xFF, 0xFF}), "-1\r\n"},
      {"uint16", [](FILE* f) { CWScriptObject::WriteUInt16(65535, f); }, Bytes({0xFF, 0xFF}), "65535\r\n"},
      {"uint8", [](FILE* f) { CWScriptObject::WriteUInt8(200, f); }, Bytes({200}), "200\r\n"},
      {"char", [](FILE* f) { CWScriptObject::WriteChar('D', f); }, "D", "D\r\n"},
      {"float", [](FILE* f) { CWScriptObject::WriteFloat(1.5f, f); }, Bytes({0, 0, 0xC0, 0x3F}), "1.500000\r\n"},
      {"negative float", [](FILE* f) { CWScriptObject::WriteFloat(-0.25f, f); }, LeFloat(-0.25f), "-0.250000\r\n"},
      {"string", [](FILE* f) { CWScriptObject::WriteString("ab", 2, f, false); }, Bytes({2, 0}) + "ab", "2 ab\r\n"},
      {"tag", [](FILE* f) { CWScriptObject::WriteTag("PART", f); }, "PART", "PART\r\n"},
      {"name", [](FILE* f) { CWScriptObject::WriteText(CWString("新規パーツ"), f); }, Le16(10) + kNewPartCp932,
       "10 " + kNewPartCp932 + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int binary : {1, 0}) {
      CWScriptObject::sBinary = binary;
      Capture out;
      c.write(out.File());
      EXPECT_EQ(out.Text(), binary ? c.binary : c.text);
    }
  }
}

TEST_F(HomeSceneTest, NamesAreWrittenInTheDoubleByteCodePage) {
  EXPECT_EQ(CWToCp932("新規パーツ"), kNewPartCp932);
  EXPECT_EQ(CWToCp932("Room 1"), "Room 1");
  // Characters the page lacks and bytes that are no UTF-8 become '?'.
  EXPECT_EQ(CWToCp932("a\xF0\x9F\x98\x80" "b"), "a?b");
  EXPECT_EQ(CWToCp932("x\xFFy"), "x?y");
  // One '?' stands for the whole broken sequence, not for each byte: E6 96 is a three-byte
  // character cut short.
  EXPECT_EQ(CWToCp932("cut\xE6\x96"), "cut?");
  EXPECT_EQ(CWToCp932(""), "");
  const std::string longName(1000, 'n');
  // The last character takes two bytes, so 1002 bytes have to come back, with nothing cut at the
  // end.
  EXPECT_EQ(CWToCp932(longName + "色"), longName + Bytes({0x90, 0x46}));
}

TEST_F(HomeSceneTest, EmptySceneBinaryBytes) {
  CWScene scene;
  WithRoot(scene);
  const fs::path path = mTemp / "empty.cws";
  ASSERT_EQ(scene.WriteFile(path.c_str()), 1);
  std::string expected = Le32(4) + "SHAP" + "UNIT" + Le16(2) + "PART" + Le16(10) + kNewPartCp932;
  // An untouched part has nine floats, six of 0 and three of 1.
  for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) expected += LeFloat(f);
  // The last 0 before EXIT is the number of children. Textures, colours, lights and sensors have
  // no section at all while their lists are empty.
  expected += "PMID" + Le32(0) + Le32(0) + "TCDN" + Le32(0) + Le16(0) + Le16(0) + "EXIT";
  EXPECT_EQ(testsupport::ReadText(path), expected);
  EXPECT_FALSE(fs::exists(mTemp / kCWErrorLogName));
}

TEST_F(HomeSceneTest, EmptySceneTextLines) {
  CWScene scene;
  WithRoot(scene);
  scene.SetTextMode(true);
  const fs::path path = mTemp / "empty.txt";
  ASSERT_EQ(scene.WriteFile(path.c_str()), 1);
  // The same values in the same order as in the binary form, each on its own line.
  std::string expected = "4\r\nSHAP\r\nUNIT\r\n2\r\nPART\r\n10 " + kNewPartCp932 + "\r\n";
  for (int i = 0; i < 6; ++i) expected += "0.000000\r\n";
  for (int i = 0; i < 3; ++i) expected += "1.000000\r\n";
  expected += "PMID\r\n0\r\n0\r\nTCDN\r\n0\r\n0\r\n0\r\nEXIT\r\n";
  EXPECT_EQ(testsupport::ReadText(path), expected);
}

TEST_F(HomeSceneTest, TextModeHoldsForLaterScenesUntilChanged) {
  {
    // This scene is gone before the second one is made, yet its text mode stays, because the flag
    // belongs to the class.
    CWScene first;
    first.SetTextMode(true);
  }
  CWScene second;
  WithRoot(second);
  const fs::path path = mTemp / "second.cws";
  ASSERT_EQ(second.WriteFile(path.c_str()), 1);
  // The leading 4 is the digit and a line end in text form, but four bytes in binary form.
  EXPECT_EQ(testsupport::ReadText(path).substr(0, 3), "4\r\n");
  second.SetTextMode(false);
  ASSERT_EQ(second.WriteFile(path.c_str()), 1);
  EXPECT_EQ(testsupport::ReadText(path).substr(0, 4), Le32(4));
}

TEST_F(HomeSceneTest, AddingCopiesAndNamesByDefault) {
  CWScene scene;
  CWMaterial a, b, named, c;
  named.SetName("Wall");
  EXPECT_EQ(scene.AddColour(a), 0);
  EXPECT_EQ(scene.AddColour(b), 1);
  EXPECT_EQ(scene.AddColour(named), 2);
  EXPECT_EQ(scene.AddColour(c), 3);
  // The number in a default name is the place in the list counted from 1, so the named entry uses
  // one up and 4 follows 2.
  const char* expected[] = {"新規色1", "新規色2", "Wall", "新規色4"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(scene.mColours[static_cast<size_t>(i)]->mName.CStr(), expected[i]);
  // The argument itself is named, and the stored entry is a copy.
  EXPECT_STREQ(a.mName.CStr(), "新規色1");
  // Changing the argument afterwards must not reach the stored copy, which keeps the default of
  // 204.
  a.SetDiffuse(1, 2, 3);
  int r, g, bl;
  scene.mColours[0]->GetDiffuse(r, g, bl);
  EXPECT_EQ(r, 204);

  // The setters keep the low 8 bits; the copy has all 14 values.
  CWMaterial m;
  // 266 is 0x10A, whose low 8 bits are 10; in the same way the opacity of 511 becomes 255.
  m.SetDiffuse(256 + 10, 20, 30);
  m.SetAmbient(1, 2, 3);
  m.SetSpecular(4, 5, 6);
  m.SetColour4(7, 8, 9);
  m.SetOpacity(511);
  m.SetShininess(15);
  // The caller owns the clone. Without the delete below the live count checked in TearDown would
  // not return to 0.
  CWMaterial* copy = m.Clone();
  ASSERT_NE(copy, nullptr);
  int values[14];
  copy->GetDiffuse(values[0], values[1], values[2]);
  copy->GetAmbient(values[3], values[4], values[5]);
  copy->GetSpecular(values[6], values[7], values[8]);
  copy->GetColour4(values[9], values[10], values[11]);
  copy->GetOpacity(values[12]);
  copy->GetShininess(values[13]);
  EXPECT_EQ(std::vector<int>(values, values + 14), (std::vector<int>{10, 20, 30, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255, 15}));
  delete copy;

  // Lights, viewpoints, leads and sensors are numbered by their own lists;
  // textures and backgrounds stay unnamed.
  TestLight light, view, lead, background;
  CWSensorUnit sensor;
  // The picture need not exist at this point; the path is checked when the scene is written.
  CWTexture texture("/x.bmp");
  EXPECT_EQ(scene.AddLight(light), 0);
  EXPECT_EQ(scene.AddViewpoint(view), 0);
  EXPECT_EQ(scene.AddLead(lead), 0);
  EXPECT_EQ(scene.AddSensor(sensor), 0);
  EXPECT_EQ(scene.AddTexture(texture), 0);
  EXPECT_EQ(scene.AddBackground(background), 0);
  EXPECT_STREQ(light.mName.CStr(), "新規光源1");
  EXPECT_STREQ(view.mName.CStr(), "新規視点1");
  EXPECT_STREQ(lead.mName.CStr(), "新規導線1");
  EXPECT_STREQ(sensor.mName.CStr(), "新規センサー1");
  EXPECT_EQ(texture.mName.Length(), 0);
  EXPECT_EQ(background.mName.Length(), 0);
  // A list whose objects cannot copy themselves stores nothing.
  CWScene other;
  // A scene is a script object itself but gives no clone, so the answer is -1 instead of an index
  // and the list keeps its one light.
  EXPECT_EQ(scene.AddLight(other), -1);
  EXPECT_EQ(scene.mLights.size(), 1u);

  // A part is copied deeply: its shapes, children and action.
  CWFrame part, child;
  CWMesh mesh;
  mesh.AddVertex(1, 2, 3);
  part.AddShape(mesh);
  part.AddChild(child);
  EXPECT_STREQ(child.mName.CStr(), "新規パーツ");
  CWActionUnit action;
  CWActionParam param;
  action.AddParam(param);
  part.SetActionUnit(&action);
  scene.SetRootPart(part);
  ASSERT_NE(scene.mRootPart, nullptr);
  // Different addresses show that each level was copied: the part, its shapes, its action and the
  // action's parameters.
  EXPECT_NE(scene.mRootPart, &part);
  ASSERT_EQ(scene.mRootPart->mShapes.size(), 1u);
  EXPECT_NE(scene.mRootPart->mShapes[0], part.mShapes[0]);
  EXPECT_EQ(static_cast<CWMesh*>(scene.mRootPart->mShapes[0])->mVertices.size(), 1u);
  ASSERT_NE(scene.mRootPart->mAction, nullptr);
  EXPECT_NE(scene.mRootPart->mAction->mParams[0], action.mParams[0]);
  // Null takes the action away again.
  part.SetActionUnit(nullptr);
  EXPECT_EQ(part.mAction, nullptr);
}

TEST_F(HomeSceneTest, SmallModelRules) {
  CWMesh mesh;
  // Normals are brought to length 1, so (0, 0, 2) is stored as (0, 0, 1). The zero vector has no
  // direction and stays zero.
  EXPECT_EQ(mesh.AddNormal(0, 0, 0), 0);
  EXPECT_EQ(mesh.AddNormal(0, 0, 2), 1);
  EXPECT_FLOAT_EQ(mesh.mNormals[0].mZ, 0.0f);
  EXPECT_FLOAT_EQ(mesh.mNormals[1].mZ, 1.0f);
  EXPECT_EQ(mesh.AddTexCoord(0.5f, 0.25f), 0);
  EXPECT_FLOAT_EQ(mesh.mTexCoords[0].mZ, 0.0f);
  CWPartialWrap wrap;
  wrap.Set(2, "a.bmp");
  mesh.AddPartialWrap(wrap);
  EXPECT_TRUE(mesh.mPartialWraps.empty());
  EXPECT_STREQ(mesh.mTypeTag.CStr(), "POLY");
  EXPECT_STREQ(mesh.mName.CStr(), "多角形パッチ");
  EXPECT_EQ(mesh.mMapKind, 'D');
  const int16_t v[] = {0, 1, 2, 3};
  // The count decides how many indices are read, so the fourth is ignored. Null for the normals
  // leaves their list empty.
  mesh.AddFace(3, v, nullptr);
  ASSERT_EQ(mesh.mFaces.size(), 1u);
  EXPECT_EQ(mesh.mFaces[0]->mVertexIndices.size(), 3u);
  EXPECT_TRUE(mesh.mFaces[0]->mNormalIndices.empty());

  CWActionUnit action;
  // Texts are numbered 10 to 13 and land in slots 0 to 3; numbers outside that range are ignored.
  action.SetText(9, "no");
  action.SetText(14, "no");
  action.SetText(10, "a");
  action.SetText(13, "d");
  EXPECT_STREQ(action.mTexts[0].CStr(), "a");
  EXPECT_STREQ(action.mTexts[1].CStr(), "");
  EXPECT_STREQ(action.mTexts[3].CStr(), "d");

  CWString s("abc");
  // Assigning a string to itself must not lose the text, and null makes the string empty.
  s.Assign(s);
  EXPECT_STREQ(s.CStr(), "abc");
  s.Assign(static_cast<const char*>(nullptr));
  EXPECT_EQ(s.Length(), 0);

  // A mesh with two vertices is dropped when its part is written; one with
  // three stays. Null entries go as well.
  CWFrame part;
  CWMesh two;
  two.AddVertex(0, 0, 0);
  two.AddVertex(1, 0, 0);
  CWMesh three(two);
  three.AddVertex(0, 1, 0);
  part.AddShape(two);
  part.AddShape(three);
  part.mShapes.push_back(nullptr);
  // Adding does not check the vertex count, so all three entries are still there before the
  // cleanup. A dropped mesh must also be deleted, or the live count in TearDown would show it.
  EXPECT_EQ(part.mShapes.size(), 3u);
  part.RemoveInvalidShapes();
  ASSERT_EQ(part.mShapes.size(), 1u);
  EXPECT_EQ(static_cast<CWMesh*>(part.mShapes[0])->mVertices.size(), 3u);
}

TEST_F(HomeSceneTest, PartBlocksAppearOnlyWhenSet) {
  CWFrame part;
  part.SetName("P");
  Capture plain;
  part.Write(plain.File());
  // The bare record serves as the measure for the empty action below, which must leave it
  // unchanged.
  const std::string base = plain.Text();
  EXPECT_EQ(base.find("SHWP"), std::string::npos);
  EXPECT_EQ(base.find("LCKP"), std::string::npos);
  EXPECT_EQ(base.find("LYRL"), std::string::npos);
  EXPECT_EQ(base.find("GRDP"), std::string::npos);
  EXPECT_EQ(base.find("SPRM"), std::string::npos);
  // These two blocks are written even when nothing was set.
  EXPECT_NE(base.find("PMID"), std::string::npos);
  EXPECT_NE(base.find("TCDN"), std::string::npos);

  // An action without parameters adds nothing.
  CWActionUnit empty;
  part.SetActionUnit(&empty);
  Capture withEmpty;
  part.Write(withEmpty.File());
  EXPECT_EQ(withEmpty.Text(), base);

  part.mShown = 0;
  part.mLock[1] = 5;  // low bits 101: inverted 010
  part.mLayerFlag = 1;
  part.mGridB.push_back(2.0f);
  part.AddSprmA(-1);
  CWActionUnit action;
  CWActionParam param;
  param.SetValue(0.5f);
  action.AddParam(param);
  action.SetText(11, "t");
  part.SetActionUnit(&action);
  Capture full;
  part.Write(full.File());
  std::string expected = "PART" + Le16(1) + "P";
  for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) expected += LeFloat(f);
  // A block appears whole once one of its values is set: all three locks go out although just the
  // middle one was changed. Their low three bits are inverted, so 0 becomes 7 and 5 becomes 2.
  expected += "SHWP" + std::string("N") + "LCKP" + Le16(7) + Le16(2) + Le16(7) + "LYRL" + "Y";
  // Three lists, each led by its count; only the second holds a value.
  expected += "GRDP" + Le16(0) + Le16(1) + LeFloat(2.0f) + Le16(0);
  expected += "PMID" + Le32(0) + Le32(0) + "TCDN" + Le32(0) + Le16(0);
  expected += "SPRM" + Le16(1) + Le16(0xFFFF) + Le16(0);
  expected += "ACTN" + Le16(3) + Le16(1) + Le16(1) + LeFloat(0.5f);
  for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) expected += LeFloat(f);
  // The four texts in slot order. Number 11 is the second slot, so "t" stands between empty
  // strings of length 0.
  expected += Le16(0) + Le16(1) + "t" + Le16(0) + Le16(0);
  expected += Le16(0);  // no children
  EXPECT_EQ(full.Text(), expected);
}

TEST_F(HomeSceneTest, TexturedMeshRecord) {
  CWMesh mesh;
  mesh.SetTextureIndex(0);
  for (int i = 0; i < 3; ++i) {
    mesh.AddVertex(static_cast<float>(i), 0, 0);
    mesh.AddTexCoord(0.5f, static_cast<float>(i));
  }
  mesh.AddNormal(0, 1, 0);
  const int16_t v[] = {0, 1, 2};
  const int16_t n[] = {0, 0, 0};
  mesh.AddFace(3, v, n);
  Capture out;
  mesh.Write(out.File());
  std::string expected = "POLY" + Le16(12) + CWToCp932("多角形パッチ");
  for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) expected += LeFloat(f);
  expected += Le16(0xFFFF) + Le16(0) + "D";
  expected += Le16(3);
  // Each vertex is followed at once by its two texture coordinates, five floats in a row, under
  // one common count. The third texture coordinate is not written.
  for (int i = 0; i < 3; ++i) expected += LeFloat(float(i)) + LeFloat(0) + LeFloat(0) + LeFloat(0.5f) + LeFloat(float(i));
  expected += Le16(1) + LeFloat(0) + LeFloat(1) + LeFloat(0);
  // One face with three corners: the vertex indices, then as many normal indices, all 0, and a
  // closing zero byte.
  expected += Le16(1) + Le16(3) + Le16(0) + Le16(1) + Le16(2) + Le16(0) + Le16(0) + Le16(0) + Bytes({0});
  EXPECT_EQ(out.Text(), expected);
}

TEST_F(HomeSceneTest, VertexAndLightLimits) {
  struct Case {
    int vertices;
    int lights;
    bool written;
    std::string chain;
  };
  const std::string meshName = "多角形パッチ";
  // The largest allowed counts, 4096 vertices and 16 lights, pass together, and one more of either
  // fails. The lights case needs three vertices, as a smaller mesh would be dropped. The chain
  // reads from the innermost text outwards, so the light limit, found by the scene itself, has
  // just two links.
  const Case cases[] = {
      {4096, 16, true, ""},
      {4097, 0, false, "頂点数が範囲外-> " + meshName + "-> 新規パーツ-> パーツセクション-> シーン"},
      {3, 17, false, "光源の数が多すぎる-> シーン"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertices);
    {
      // The inner scope ends the scene, the part and the mesh before the chain is checked again.
      CWScene scene;
      CWFrame root;
      CWMesh mesh;
      for (int i = 0; i < c.vertices; ++i) mesh.AddVertex(0, 0, 0);
      root.AddShape(mesh);
      scene.SetRootPart(root);
      for (int i = 0; i < c.lights; ++i) {
        TestLight light;
        scene.AddLight(light);
      }
      scene.SetLogErrors(1);
      const fs::path path = mTemp / "limits.cws";
      EXPECT_EQ(scene.WriteFile(path.c_str()), c.written ? 1 : 0);
      EXPECT_EQ(CWScriptObject::ErrorChain(), c.chain);
      if (c.written) {
        const std::string bytes = testsupport::ReadText(path);
        // The light section starts with its tag and a 16-bit count.
        EXPECT_NE(bytes.find("LIGT" + Le16(16)), std::string::npos);
        EXPECT_NE(bytes.find(Le16(4096)), std::string::npos);
      }
    }
    // The chain goes with the last object.
    EXPECT_EQ(CWScriptObject::sErrorChain, nullptr);
  }
}

TEST_F(HomeSceneTest, FailureChainGoesToTheLogBesideTheFileAndKeepsThePreviousFile) {
  const fs::path path = mTemp / "scene.cws";
  // The temporary stream is closed at the end of the statement, so the old content is on disk
  // before the scene is written.
  std::ofstream(path) << "previous";
  {
    CWScene scene;
    CWFrame root;
    CWMesh mesh;
    for (int i = 0; i < 3; ++i) mesh.AddVertex(0, 0, 0);
    // The face is put together by hand with three vertices but two normals, because AddFace takes
    // a single count for both lists.
    CWFace face;
    for (int i = 0; i < 3; ++i) face.AddVertexIndex(static_cast<int16_t>(i));
    face.AddNormalIndex(0);
    face.AddNormalIndex(1);
    mesh.AddFaceObject(face);
    root.AddShape(mesh);
    scene.SetRootPart(root);
    scene.SetLogErrors(1);
    EXPECT_EQ(scene.WriteFile(path.c_str()), 0);
    const std::string chain =
        "ポリゴンの頂点座標の数と法線ベクトルの数が一致しない-> 多角形パッチ-> 新規パーツ-> パーツセクション-> シーン";
    EXPECT_EQ(testsupport::ReadText(mTemp / "ScriptErr.log"), chain + "\r\n");
    EXPECT_EQ(testsupport::ReadText(path), "previous");
    // A second failure while the objects live extends the same chain.
    EXPECT_EQ(scene.WriteFile(path.c_str()), 0);
    // The log is written anew each time: it holds one line with the longer chain, not the earlier
    // line as well.
    EXPECT_EQ(testsupport::ReadText(mTemp / "ScriptErr.log"), chain + "-> " + chain + "\r\n");
  }
  // Nothing but the file and the log in the folder.
  int files = 0;
  for (const auto& e : fs::directory_iterator(mTemp)) {
    (void)e;
    ++files;
  }
  // The scene file and the log; no intermediate file may be left over from the failed writes.
  EXPECT_EQ(files, 2);

  // Without logging no log is made; a folder that cannot take the file
  // fails at the opening.
  fs::remove(mTemp / "ScriptErr.log");
  CWScene bare;
  EXPECT_EQ(bare.WriteFile(path.c_str()), 0);
  // Without logging the chain ends at the part section. The scene's own text, which closes the
  // logged chains above, is not added.
  EXPECT_EQ(CWScriptObject::ErrorChain(), "ルートのパーツ階層がない-> パーツセクション");
  EXPECT_FALSE(fs::exists(mTemp / "ScriptErr.log"));
  bare.SetLogErrors(1);
  EXPECT_EQ(bare.WriteFile((mTemp / "missing" / "x.cws").c_str()), 0);
  EXPECT_FALSE(fs::exists(mTemp / "missing"));
  EXPECT_EQ(testsupport::ReadText(path), "previous");
}

TEST_F(HomeSceneTest, OpenFailureIsLoggedInTheTargetFolder) {
  fs::create_directory(mTemp / "sub");
  CWScene scene;
  WithRoot(scene);
  scene.SetLogErrors(1);
  // A folder where the file should go cannot be replaced.
  const fs::path target = mTemp / "sub";
  EXPECT_EQ(scene.WriteFile(target.c_str()), 0);
  // The log goes beside the target, not into the folder of that name. It has a single text, since
  // the scene's contents were never reached.
  EXPECT_EQ(testsupport::ReadText(mTemp / "ScriptErr.log"), "ファイルオープンに失敗\r\n");
}

TEST_F(HomeSceneTest, TextureEntries) {
  const fs::path picture = mTemp / "wall0.bmp";
  // Two bytes are enough, as writing the scene only asks that the file exists.
  std::ofstream(picture) << "BM";
  struct Case {
    std::string path;
    bool written;
    std::string chain;
  };
  const std::string missing = (mTemp / "gone.bmp").string();
  // The path is a link of the chain itself, so an empty name leaves an empty link between two
  // arrows.
  const Case cases[] = {
      {picture.string(), true, ""},
      {missing, false, "テクスチャファイルが存在しない-> " + missing + "-> テクスチャセクション"},
      {"", false, "テクスチャファイル名が未設定-> -> テクスチャセクション"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CWScene scene;
    WithRoot(scene);
    CWTexture texture(c.path.c_str());
    scene.AddTexture(texture);
    Capture out;
    bool raised = false;
    try {
      // WriteBody lets the failure out as an exception, where WriteFile returns 0. The exception
      // carries the outermost text, which the chain does not hold at this point.
      scene.WriteBody(out.File());
    } catch (const CWWriteFailure& e) {
      raised = true;
      EXPECT_STREQ(e.text, "シーン");
    }
    EXPECT_EQ(raised, !c.written);
    // Read while the scene is alive; the chain disappears with it, so the next case starts with an
    // empty one.
    EXPECT_EQ(CWScriptObject::ErrorChain(), c.chain);
    const std::string head = Le32(4) + "SHAP" + "UNIT" + Le16(2) + "TXTR" + Le16(1);
    const std::string bytes = out.Text();
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    // A missing file's path is written before the failure; an empty one is
    // not written at all.
    if (!c.path.empty()) {
      EXPECT_EQ(bytes.substr(head.size(), 2 + c.path.size()), Le16(static_cast<int>(c.path.size())) + c.path);
    } else {
      EXPECT_EQ(bytes.size(), head.size());
    }
  }
}

TEST_F(HomeSceneTest, FailedValueWritesRaiseTheirSectionTexts) {
  // A stream that takes no bytes.
  FILE* readOnly = std::fopen("/dev/null", "r");
  ASSERT_NE(readOnly, nullptr);
  struct Case {
    int binary;
    std::string chain;
  };
  for (const Case& c : {Case{1, "ファイルヘッダ"}, Case{0, "ファイルヘッダ"}}) {
    CWScriptObject::sBinary = c.binary;
    // Made anew for each form, so that the chain of the first round does not run on into the
    // second.
    CWScene scene;
    WithRoot(scene);
    try {
      scene.WriteBody(readOnly);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << "no failure";
    } catch (const CWWriteFailure& e) {
      EXPECT_STREQ(e.text, "シーン");
    }
    EXPECT_EQ(CWScriptObject::ErrorChain(), c.chain);
  }
  struct Value {
    const char* what;
    void (*write)(FILE*);
    const char* binaryText;
    const char* textText;
  };
  // Tags are plain text in both forms and so give the same message twice. Strings have a message
  // of their own in text form.
  const Value values[] = {
      {"int16", [](FILE* f) { CWScriptObject::WriteInt16(1, f); }, "バイナリ書き込み失敗", "テキスト書き込み失敗"},
      {"float", [](FILE* f) { CWScriptObject::WriteFloat(1, f); }, "バイナリ書き込み失敗", "テキスト書き込み失敗"},
      {"string", [](FILE* f) { CWScriptObject::WriteString("ab", 2, f, false); }, "バイナリ書き込み失敗",
       "テキストまたはバイナリ書き込み失敗"},
      {"tag", [](FILE* f) { CWScriptObject::WriteTag("EXIT", f); }, "テキスト書き込み失敗", "テキスト書き込み失敗"},
  };
  for (const Value& v : values) {
    SCOPED_TRACE(v.what);
    for (int binary : {1, 0}) {
      CWScriptObject::sBinary = binary;
      try {
        v.write(readOnly);
        ADD_FAILURE() << "no failure";
      } catch (const CWWriteFailure& e) {
        EXPECT_STREQ(e.text, binary ? v.binaryText : v.textText);
      }
    }
  }
  std::fclose(readOnly);
}

TEST_F(HomeSceneTest, ColourAndSensorSections) {
  CWScene scene;
  WithRoot(scene);
  CWMaterial colour;
  colour.SetName("C");
  scene.AddColour(colour);
  CWSensorUnit sensor;
  sensor.SetPosition(1, 2, 3);
  sensor.mValue = -3;
  scene.AddSensor(sensor);
  scene.mGridA.push_back(0.5f);
  scene.mGint = 2.0f;
  scene.mThickness[0] = 1.0f;
  scene.mThickness[2] = 3.0f;
  Capture out;
  scene.WriteBody(out.File());
  const std::string bytes = out.Text();
  // The 14 values of an untouched colour, one byte each, led by the three diffuse values of 204.
  const std::string colours = "COLR" + Le16(1) + Le16(1) + "C" +
                              Bytes({204, 204, 204, 128, 128, 128, 128, 128, 128, 0, 0, 0, 255, 128});
  EXPECT_NE(bytes.find(colours), std::string::npos);
  const std::string sensorName = CWToCp932("新規センサー1");
  // Six characters of two bytes and the digit.
  ASSERT_EQ(sensorName.size(), 13u);
  std::string sensors = "SENS" + Le16(1) + Le16(13) + sensorName;
  for (float f : {1.f, 2.f, 3.f, 1.f, 1.f, 1.f}) sensors += LeFloat(f);
  // -3 in 16 bits is FFFD.
  sensors += Le16(0xFFFD);
  // The grid section has three counted lists, of which one is filled here. The thickness at index
  // 1 was never set and goes out as -1.
  const std::string tail = sensors + "GRDW" + Le16(1) + LeFloat(0.5f) + Le16(0) + Le16(0) + "GINT" + LeFloat(2.0f) +
                           "THCK" + LeFloat(1.0f) + LeFloat(-1.0f) + LeFloat(3.0f) + "EXIT";
  ASSERT_GE(bytes.size(), tail.size());
  // Comparing the end of the output fixes the order of the closing sections without spelling out
  // those before them.
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

}  // namespace home_scene_test
