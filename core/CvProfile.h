// The per-user profile: integers and texts stored by section and key.
//
// The preferences reach their storage only through CvProfile, so the core
// never depends on a toolkit's configuration classes. CvFileProfile keeps
// the profile in a text file laid out the way wxFileConfig writes it:
//
//   [Morvex5]
//   Version=31
//   mLiftValue="    100.000"
//   mVal\ 0="      1.000"
//
// Values that begin or end with white space or begin with a double quote are
// quoted, and backslash escapes stand for \n, \r, \t, \\ and \"; in keys
// every character other than letters, digits and "@_/-!.*%()" is preceded by
// a backslash. Only a regular file is read (a FIFO in its place is left
// alone, never waited on and never written over).
// The program's own file lives at CvDefaultProfilePath().
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class CvProfile {
 public:
  virtual ~CvProfile() = default;
  // A missing key, or a value that is not a whole decimal integer in the
  // range of int, answers the default.
  virtual int GetInt(std::string_view section, std::string_view key, int defaultValue) = 0;
  virtual std::string GetString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) = 0;
  virtual void PutInt(std::string_view section, std::string_view key, int value) = 0;
  virtual void PutString(std::string_view section, std::string_view key,
                         std::string_view value) = 0;
  // Makes the values put so far permanent; false when that failed.
  virtual bool Flush() = 0;
};

class CvFileProfile : public CvProfile {
 public:
  explicit CvFileProfile(std::filesystem::path file);
  // Writes pending changes (a failure is silent here; call Flush to know).
  ~CvFileProfile() override;
  CvFileProfile(const CvFileProfile&) = delete;
  CvFileProfile& operator=(const CvFileProfile&) = delete;

  int GetInt(std::string_view section, std::string_view key, int defaultValue) override;
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view defaultValue) override;
  void PutInt(std::string_view section, std::string_view key, int value) override;
  void PutString(std::string_view section, std::string_view key,
                 std::string_view value) override;
  // Writes the whole file through a temporary file in its folder that is
  // renamed over it, so a failed write leaves the previous file as it was.
  bool Flush() override;

  const std::filesystem::path& Path() const { return mPath; }
  // The text the file would hold now.
  std::string Format();

 private:
  struct Line {
    bool isEntry = false;
    std::string key;    // unescaped key of an entry
    std::string value;  // unescaped value, or the raw text of another line
  };
  struct Section {
    std::string name;  // empty for the lines before the first header
    std::vector<Line> lines;
  };

  void EnsureLoaded();
  void Parse(std::string_view text);
  const std::string* Find(std::string_view section, std::string_view key);

  std::filesystem::path mPath;
  std::vector<Section> mSections;
  bool mLoaded = false;
  // The file exists but could not be read: never write over it.
  bool mUnreadable = false;
  bool mDirty = false;
};

// <XDG config folder>/Veltran/Morvex5.conf; the config folder is
// $XDG_CONFIG_HOME when it is an absolute path, otherwise $HOME/.config.
std::filesystem::path CvDefaultProfilePath();

// The application's profile (a CvFileProfile at CvDefaultProfilePath),
// made on first use.
CvProfile& CvAppProfile();
