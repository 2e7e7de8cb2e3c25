// CvQFileStub: the smallest export, a file of the four bytes 00 00 00 04.
#pragma once

#include <filesystem>

#include "core/CvQFile.h"

class CvMDocObj;

class CvQFileStub : public CvQFile {
 public:
  CvQFileStub(const std::filesystem::path& path, unsigned flags) : CvQFile(path, flags) {}
  ~CvQFileStub() override = default;
  // Writes the integer 4; the document is not read. Write failures pass on
  // as CvFileError.
  void Export(CvMDocObj* document) override;
};
