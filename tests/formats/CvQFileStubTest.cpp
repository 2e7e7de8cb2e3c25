/*
 * Checks that CvQFileStub writes the same four bytes for an empty and a filled document, replacing
 * longer content.
 */
#include "formats/CvQFileStub.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"

namespace file_stub_test {

class CvQFileStubTest : public exchangetest::ExchangeTest {};

TEST_F(CvQFileStubTest, WritesTheFourBytesWhateverTheScene) {
  CvMDocObj empty;
  CvMDocObj withMesh;
  AddMesh(withMesh, fixtures::Cube);
  for (CvMDocObj* doc : {&empty, &withMesh}) {
    const auto path = mTemp / "out.bin";
    Write("out.bin", "an older and longer file");
    CvQFileStub file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    file.Export(doc);
    file.CloseFile();
    // The explicit length keeps the leading zero bytes, at which a plain literal would end.
    EXPECT_EQ(testsupport::ReadText(path), std::string("\0\0\0\4", 4));
  }
}

}  // namespace file_stub_test
