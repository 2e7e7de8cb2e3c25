// The feature list of a body template (".qzf"): text, one integer per line,
// in groups of three (feature kind, horizontal and vertical picture
// coordinate); an empty line or the end of the file ends the list. It lies
// beside the template document under the same name.
#pragma once

#include <filesystem>

class CvMBoneObj;

// Answers of CvReadFeatureFile.
enum CvFeatureFileResult : int {
  kCvFeatureFileWhole = 0,    // every entry read
  kCvFeatureFileDamaged = 1,  // entries past the row's capacity or with a kind outside 1..109 left out
  kCvFeatureFileMissing = -9  // the file cannot be opened or read
};

// The list's path beside a template document.
std::filesystem::path CvFeatureFileFor(const std::filesystem::path& document);

// Appends the file's entries to the bone object's current feature row.
// Never throws; a damaged list keeps what fitted.
int CvReadFeatureFile(const std::filesystem::path& path, CvMBoneObj* bone);
