// File, colour and folder choosers. Filters are given in the program's own
// form: "description|patterns|description|patterns|" (patterns separated by
// ';'), as the string table stores them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class wxWindow;

struct CvFileChoice {
  bool mSave = false;                 // a save chooser, else an open chooser
  bool mMultiple = false;             // open: several files may be chosen
  bool mOverwritePrompt = false;      // save: ask before replacing a file
  bool mMustExist = true;             // open: the file must exist
  std::string mTitle;                 // empty: the toolkit's title
  std::string mFilter;                // "desc|*.a;*.b|desc|*.*|"
  int mFilterIndex = 0;               // the filter shown first
  std::string mDefaultExt;            // "qzt" (no dot): added to a saved name without extension
  std::filesystem::path mFolder;      // initial folder; empty: the current one
  std::string mFileName;              // initial file name
  bool mSignedScale = false;          // scale field: zero and negative values are accepted too
};

// The chosen paths (one unless mMultiple); empty when cancelled.
std::vector<std::filesystem::path> CvWxChooseFiles(const CvFileChoice& choice, wxWindow* parent = nullptr);
// Turns a filter of the program's form into the toolkit's wildcard form.
std::string CvWxFilterToWildcard(const std::string& filter);
// Adds ".ext" to a file name that has no extension.
std::filesystem::path CvWxWithDefaultExt(const std::filesystem::path& path, const std::string& ext);

// A colour chooser opened on `initial` (0xBBGGRR as the key logic stores
// colours, red in the low byte); nothing when cancelled.
std::optional<uint32_t> CvWxChooseColor(uint32_t initial, wxWindow* parent = nullptr);

// A folder chooser; nothing when cancelled.
std::optional<std::filesystem::path> CvWxChooseFolder(const std::string& title, const std::filesystem::path& initial,
                                                      wxWindow* parent = nullptr);

// The folder chooser as the batch-properties command and the material
// library window use it: a title, the folder shown first and the owner.
class CFolderBrowser {
 public:
  CFolderBrowser(std::string title, std::filesystem::path initial, wxWindow* owner = nullptr)
      : mTitle(std::move(title)), mInitial(std::move(initial)), mOwner(owner) {}
  // 1 when a folder was chosen (GetPath then names it), 2 otherwise.
  int DoModal();
  const std::filesystem::path& GetPath() const { return mPath; }

 private:
  std::string mTitle;
  std::filesystem::path mPath;
  std::filesystem::path mInitial;
  wxWindow* mOwner;
};
