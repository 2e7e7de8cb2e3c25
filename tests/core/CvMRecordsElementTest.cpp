// Records of mesh elements: the bytes written for small records, round
// trips of a rich cube in every supported version, and damaged streams (cut
// anywhere, numbers out of range, broken topology) that fail with the
// damaged-file error and never reach the fatal path.
#include <gtest/gtest.h>

#include "tests/core/RecordsTestSupport.h"

namespace records_element_test {

using namespace recordstest;

// ---------------------------------------------------------------------------
// Bytes of single records

TEST_F(RecordsTest, VertexRecordBytes) {
  // The marks are set by hand to 3 and 9, away from the list positions 0 and 1, so the record must
  // take its own number, its partner and its ring from mMark.
  TestMesh m;
  CvMVertex* v = m.AddVertex({1.5, -2.0, 0.0});
  v->mMark = 3;
  v->mFlags = 0x82;
  v->mFaceU = 0.5;
  CvMVertex* w = m.AddVertex({0, 0, 0});
  w->mMark = 9;
  v->mPartner = w;
  Bytes expected;
  PutInt(expected, 3);
  PutDouble(expected, 1.5);
  PutDouble(expected, -2.0);
  PutDouble(expected, 0.0);
  // A reference to nothing is stored as -1, while the line count beside it is 0. The fields up to
  // the last double come to 4 + 24 + 7 * 4 + 24 = 80 bytes, and the offsets poked into streams
  // further down follow this layout.
  PutInt(expected, -1);    // first line
  PutInt(expected, -1);    // group
  PutInt(expected, 0);     // line count
  PutInt(expected, 0x82);  // flags
  PutInt(expected, -1);    // attached line
  PutInt(expected, 9);     // partner
  PutInt(expected, 3);     // ring: itself
  PutDouble(expected, 0.5);
  PutDouble(expected, 0.0);
  PutDouble(expected, 0.0);
  {
    VersionScope version(-4);
    EXPECT_EQ(WriteBytes([&](CvQFile& f) { CvMVertexWrite(f, *v); }), expected);
  }
  // Version -5 differs from -4 by this one trailing int, so the same buffer is extended and not
  // built again.
  PutInt(expected, 0);  // extension length
  {
    VersionScope version(-5);
    EXPECT_EQ(WriteBytes([&](CvQFile& f) { CvMVertexWrite(f, *v); }), expected);
  }
}

TEST_F(RecordsTest, LineRecordBytesInBothByteOrders) {
  TestMesh m;
  Fixture t = fixtures::Triangle(m);
  // References are stored as element numbers, and the expected values below are read from mMark,
  // so the lists have to be numbered before either side is put together.
  NumberList(m.mVertices);
  NumberList(m.mLines);
  NumberList(m.mFaces);
  CvMLine* l = t.v[0]->LineTo(t.v[1]);
  l->mColor[0] = 1;
  l->mColor[1] = 2;
  l->mColor[2] = 3;
  l->mFlags = 0x401;  // the temporary mark is not stored
  l->SetSideWord(5);
  auto num = [](const CvMElement* e) { return e == nullptr ? -1 : static_cast<int>(e->mMark); };
  // The order of the wings is not symmetric: at the start vertex the next wing comes before the
  // previous one, at the end vertex the previous comes first. The flags 0x401 lose 0x400 and are
  // stored as 0x1, and the colour 1, 2, 3 is packed with red highest, as 0x010203.
  std::vector<int> ints = {num(l),           num(l->mV0),       num(l->mV1),       num(l->mNextAtV0),
                           num(l->mPrevAtV0), num(l->mPrevAtV1), num(l->mNextAtV1), num(l->mFaceA),
                           num(l->mFaceB),    -1,                0x1,               -1,
                           5,                 0x010203};
  Bytes expected;
  for (int i : ints) PutInt(expected, i);
  VersionScope version(-4);
  EXPECT_EQ(WriteBytes([&](CvQFile& f) { CvMLineWrite(f, *l); }), expected);
  // The old byte order: least significant byte, bits 16-23, bits 8-15, top.
  Bytes old;
  // The colour 0x010203 shows the shuffle: the usual order stores 00 01 02 03, the old one 03 01
  // 02 00.
  for (int i : ints) {
    const uint32_t u = static_cast<uint32_t>(i);
    old.push_back(u & 0xff);
    old.push_back((u >> 16) & 0xff);
    old.push_back((u >> 8) & 0xff);
    old.push_back(u >> 24);
  }
  EXPECT_EQ(WriteBytes([&](CvQFile& f) {
              // The order is a property of the stream, so it has to be set before the first int is
              // written.
              f.mOldByteOrder = 1;
              CvMLineWrite(f, *l);
            }),
            old);
}

TEST_F(RecordsTest, FaceAndGroupRecordBytes) {
  TestMesh m;
  Fixture t = fixtures::Triangle(m);
  CvMGroup* parent = m.AddGroup();
  CvMGroup* g = m.AddGroup();
  g->mParentGroup = parent;
  NumberList(m.mVertices);
  NumberList(m.mLines);
  NumberList(m.mFaces);
  NumberList(m.mGroups);
  CvMFace* f = t.f[0];
  CvMVertex* c[3];
  CvMLine* l[3];
  // Corners and lines are taken in the order the face itself gives them, so the test doesn't
  // depend on how the fixture's lists are arranged. The first line number therefore sits 16 bytes
  // into the record, behind the face's number and three corners.
  f->GetCorners(c);
  f->GetLines(l);
  Bytes expected;
  PutInt(expected, 0);
  for (CvMVertex* v : c) PutInt(expected, static_cast<int>(v->mMark));
  for (CvMLine* x : l) PutInt(expected, static_cast<int>(x->mMark));
  PutInt(expected, 0);  // material
  PutInt(expected, 0);  // no corner coordinates without a textured material
  PutInt(expected, 0);  // reserved
  PutInt(expected, 0);  // extension
  VersionScope version(-5);
  EXPECT_EQ(WriteBytes([&](CvQFile& s) { CvMFaceWrite(s, *f); }), expected);
  // A group record is three ints even in version -5, which is why a later test finds the parent of
  // the last group eight bytes before the end of the stream.
  Bytes group;
  PutInt(group, static_cast<int>(g->mMark));
  PutInt(group, static_cast<int>(parent->mMark));
  PutInt(group, 0);
  EXPECT_EQ(WriteBytes([&](CvQFile& s) { CvMGroupWrite(s, *g); }), group);
}

// ---------------------------------------------------------------------------
// Round trips

class ElementRoundTrip : public RecordsTest, public ::testing::WithParamInterface<int> {};

TEST_P(ElementRoundTrip, RichCubeReadsBackEqual) {
  // One scope covers both the write and the read, since the two must agree on the version for the
  // records to line up.
  VersionScope version(GetParam());
  TestMesh m;
  BuildRichMesh(m);
  const Bytes bytes = ElementStream::Write(m);
  TestMesh back;
  ASSERT_EQ(ElementStream::Read(bytes, back), 0);
  EXPECT_EQ(Describe(back), Describe(m));
  // Equal descriptions show that nothing was lost; the check then tests the rebuilt mesh on its
  // own.
  CvMCheckReport report;
  EXPECT_TRUE(back.CheckAll(0, &report)) << report.mText;
}

// Versions 0 and -1 are not in this list because reading them back changes colour or width, which
// OldVersionsGiveBlackLinesOrWidthOne covers.
INSTANTIATE_TEST_SUITE_P(Versions, ElementRoundTrip, ::testing::Values(-101, -5, -4, -2));

TEST_F(RecordsTest, OldVersionsGiveBlackLinesOrWidthOne) {
  TestMesh m;
  fixtures::Triangle(m);
  for (CvMLine* l : m.mLines) {
    l->mColor[0] = 9;
    l->mFlags = 0;
  }
  struct Case {
    int version;
    uint8_t red;
    int width;
  };
  // Newer versions have lower numbers. Red 9 comes back as 0 from version 0 and survives from -1
  // on; the width 0 written through the flags comes back as 1 until version -2 keeps it.
  for (const Case& c : {Case{0, 0, 1}, Case{-1, 9, 1}, Case{-2, 9, 0}}) {
    VersionScope version(c.version);
    const Bytes bytes = ElementStream::Write(m);
    TestMesh back;
    ASSERT_EQ(ElementStream::Read(bytes, back), 0) << c.version;
    for (CvMLine* l : back.mLines) {
      EXPECT_EQ(l->mColor[0], c.red) << c.version;
      EXPECT_EQ(l->GetWidth(), c.width) << c.version;
    }
  }
}

TEST_F(RecordsTest, GroupNumbersAreClampedAndParentsOutOfRangeDropped) {
  VersionScope version(-5);
  TestMesh m;
  Fixture t = fixtures::Triangle(m);
  CvMGroup* g = m.AddGroup();
  Bytes bytes = ElementStream::Write(m);
  // The vertex group field of the first vertex record sits at 4 + 4 + 24 + 4.
  const size_t groupAt = 4 + 4 + 24 + 4;
  // Ints are stored with the highest byte first, so these four bytes make the group number 77. The
  // mesh has a single group, and the vertex is expected to land in it and not to fail the read.
  bytes[groupAt] = 0;
  bytes[groupAt + 1] = 0;
  bytes[groupAt + 2] = 0;
  bytes[groupAt + 3] = 77;
  // The parent of the only group record: the second int before the end.
  const size_t parentAt = bytes.size() - 8;
  bytes[parentAt + 3] = 5;
  TestMesh back;
  ASSERT_EQ(ElementStream::Read(bytes, back), 0);
  EXPECT_EQ(back.mVertices.First()->Group(), back.mGroups.First());
  EXPECT_EQ(back.mGroups.First()->mParentGroup, nullptr);
  (void)t;
  (void)g;
}

// ---------------------------------------------------------------------------
// Damaged streams

TEST_F(RecordsTest, EveryCutOfTheStreamFailsCleanly) {
  VersionScope version(-5);
  TestMesh m;
  BuildRichMesh(m);
  const Bytes bytes = ElementStream::Write(m);
  // The loop stops one byte short of the full length, because the whole stream is valid and would
  // read without an error.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    TestMesh back;
    bool fatal = EndsFatally([&] { EXPECT_EQ(ElementStream::Read(part, back), kCvFileDamaged) << cut; });
    ASSERT_FALSE(fatal) << cut;
    // The failed read leaves an error behind, which has to be cleared before the next cut is
    // tried.
    CvClearError();
  }
}

TEST_F(RecordsTest, NumbersOutOfRangeAndBrokenTopologyAreDamaged) {
  // Version -4 has no extension blocks, so records of one kind are equally long and the offsets
  // below can be computed by multiplying.
  VersionScope version(-4);
  TestMesh m;
  fixtures::TwoTriangles(m);
  const Bytes good = ElementStream::Write(m);
  const int nv = m.CountVertices();
  const size_t vertexSize = kCvMVertexRecordSize;
  // Each list is preceded by its four-byte count. With four vertices of 80 bytes, for example, the
  // first line record would begin at 4 + 320 + 4 = 328.
  const size_t linesAt = 4 + nv * vertexSize + 4;
  const size_t lineSize = kCvMLineRecordSize + 4;  // colour
  const int nl = m.CountLines();
  const size_t facesAt = linesAt + nl * lineSize + 4;
  int foreignLine = 0;
  // Looks for a line that doesn't touch the first face, to be named later as that face's first
  // line. Its number is in range, so only the topology check can refuse it.
  for (CvMLine* l : m.mLines) {
    if (l->mFaceA != m.mFaces.First() && l->mFaceB != m.mFaces.First()) foreignLine = static_cast<int>(l->mMark);
  }
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  };
  const Case cases[] = {
      {"huge vertex count", 0, 0x7fffffff},
      {"negative vertex count", 0, -3},
      {"first line beyond the lines", 4 + 4 + 24, nl},
      {"line count without a first line", 4 + 4 + 24, -1},
      {"negative line count", 4 + 4 + 24 + 8, -1},
      {"line count that does not close the fan", 4 + 4 + 24 + 8, 1},
      {"attached line beyond the lines", 4 + 4 + 24 + 16, 1000},
      {"partner beyond the vertices", 4 + 4 + 24 + 20, nv},
      {"ring beyond the vertices", 4 + 4 + 24 + 24, nv + 5},
      {"ring that is no cycle", 4 + vertexSize + 4 + 24 + 24, 0},
      {"line start missing", linesAt + 4, -1},
      {"line end beyond the vertices", linesAt + 8, nv},
      {"line with equal ends", linesAt + 8, -2},  // replaced below
      {"wing beyond the lines", linesAt + 12, nl},
      {"wing that does not point back", linesAt + 16, 1},
      {"line its own next wing at its start but not its own previous", linesAt + 12, 0},
      {"line its own previous wing at its end but not its own next", linesAt + 20, 0},
      {"face beyond the faces", linesAt + 28, 9},
      {"face on a line that does not wind it", linesAt + 28, 1},
      {"temporary mark stored", linesAt + 40, 0x400},
      {"referencing face beyond the faces", linesAt + 44, 2},
      {"face first line beyond the lines", facesAt + 16, nl},
      {"face first line that does not hold it", facesAt + 16, foreignLine},
  };
  // The case is taken by copy because the one with equal ends gets its value here: the start
  // vertex number, four bytes into the line record, is read highest byte first and then written
  // over the end at byte eight.
  for (Case c : cases) {
    Bytes bad = good;
    if (std::string(c.what) == "line with equal ends") {
      // The end becomes the start.
      c.value = static_cast<int32_t>((bad[linesAt + 4] << 24) | (bad[linesAt + 5] << 16) | (bad[linesAt + 6] << 8) |
                                     bad[linesAt + 7]);
    }
    Poke(bad, c.at, c.value);
    // A value that was already in the stream leaves it undamaged and the read would rightly
    // succeed, so such a case is passed over. A new case needs a value that differs from the one
    // stored.
    if (bad == good) continue;
    TestMesh back;
    int code = 0;
    const bool fatal = EndsFatally([&] { code = ElementStream::Read(bad, back); });
    EXPECT_FALSE(fatal) << c.what;
    EXPECT_EQ(code, kCvFileDamaged) << c.what;
    CvClearError();
  }
}

TEST_F(RecordsTest, TexturedFaceWithoutCornerCoordinatesIsDamaged) {
  VersionScope version(-5);
  TestMesh m;
  Fixture t = fixtures::Triangle(m);
  // The face now has a textured material but no corner coordinates of its own; what follows
  // depends on whether the writing stream draws textures.
  t.f[0]->mShader = TexturedMaterial();
  // Written by a stream that does not draw textures: without a block.
  const Bytes bytes = ElementStream::Write(m, false);
  TestMesh back;
  EXPECT_EQ(ElementStream::Read(bytes, back), kCvFileDamaged);
  // Written while textured, the face gets a block even when it had none.
  TestMesh back2;
  EXPECT_EQ(ElementStream::Read(ElementStream::Write(m), back2), 0);
  // This has to stop the test, as the next line goes through the pointer. The block made up by the
  // writer holds zeros, checked here at the last of its six numbers.
  ASSERT_NE(back2.mFaces.First()->mCornerUV, nullptr);
  EXPECT_EQ(back2.mFaces.First()->mCornerUV->mUV[2][1], 0.0);
}

TEST_F(RecordsTest, ExtensionLongerThanTheStreamIsDamaged) {
  VersionScope version(-5);
  TestMesh m;
  fixtures::Triangle(m);
  Bytes bytes = ElementStream::Write(m);
  // The first vertex record's extension length.
  Poke(bytes, 4 + kCvMVertexRecordSize, 1 << 30);
  TestMesh back;
  EXPECT_EQ(ElementStream::Read(bytes, back), kCvFileDamaged);
  // A longer block that a newer writer left is skipped.
  Bytes longer = ElementStream::Write(m);
  // The length of the first vertex's extension is at 4 + 80 = 84, so the eight filler bytes go in
  // at 88, directly behind it.
  const size_t at = 4 + kCvMVertexRecordSize;
  Poke(longer, at, 8);
  longer.insert(longer.begin() + static_cast<long>(at + 4), 8, 0xAB);
  TestMesh back2;
  EXPECT_EQ(ElementStream::Read(longer, back2), 0);
  // Skipping has to end exactly at the second vertex; one byte off would shift every record after
  // it, and the descriptions would differ.
  EXPECT_EQ(Describe(back2), Describe(m));
}

}  // namespace records_element_test
