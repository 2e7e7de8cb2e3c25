/*
 * Runs the toolkit's modal file, colour and folder choosers and converts between its strings and
 * colours and the program's paths and packed values. A file choice becomes style flags and a
 * wildcard, the dialog runs, and the chosen names come back through ToPath. The free functions
 * keep nothing between calls; only CFolderBrowser holds on to its last chosen folder.
 */
#include "platform/wx/CvWxChoosers.h"

#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>

namespace {

// Names cross as UTF-8 here and in FromPath, so non-ASCII file names do not depend on the locale.
std::filesystem::path ToPath(const wxString& s) { return std::filesystem::path(std::string(s.utf8_str())); }

wxString FromPath(const std::filesystem::path& p) { return wxString::FromUTF8(p.string()); }

}  // namespace

std::string CvWxFilterToWildcard(const std::string& filter) {
  // The toolkit takes the same pairs without the closing bar; an empty
  // trailing pair would show as an empty choice.
  std::string w = filter;
  while (!w.empty() && w.back() == '|') w.pop_back();
  return w;
}

std::filesystem::path CvWxWithDefaultExt(const std::filesystem::path& path, const std::string& ext) {
  // With "qzt", "part" becomes "part.qzt" while "part.txt" stays as typed.
  if (ext.empty() || path.empty() || path.has_extension()) return path;
  std::filesystem::path out = path;
  out += "." + ext;
  return out;
}

std::vector<std::filesystem::path> CvWxChooseFiles(const CvFileChoice& c, wxWindow* parent) {
  long style = c.mSave ? wxFD_SAVE : wxFD_OPEN;
  // Each flag is tied to its mode, so mMustExist, which is true by default, has no effect on a
  // save chooser.
  if (c.mSave && c.mOverwritePrompt) style |= wxFD_OVERWRITE_PROMPT;
  if (!c.mSave && c.mMultiple) style |= wxFD_MULTIPLE;
  if (!c.mSave && c.mMustExist) style |= wxFD_FILE_MUST_EXIST;
  const wxString wildcard = c.mFilter.empty() ? wxString(wxFileSelectorDefaultWildcardStr)
                                              : wxString::FromUTF8(CvWxFilterToWildcard(c.mFilter));
  wxFileDialog dlg(parent, c.mTitle.empty() ? wxString(wxFileSelectorPromptStr) : wxString::FromUTF8(c.mTitle),
                   FromPath(c.mFolder), wxString::FromUTF8(c.mFileName), wildcard, style);
  if (c.mFilterIndex > 0) dlg.SetFilterIndex(c.mFilterIndex);
  std::vector<std::filesystem::path> out;
  if (dlg.ShowModal() != wxID_OK) return out;
  // GetPaths serves the multiple-choice open dialog; the other modes yield exactly one path.
  if (!c.mSave && c.mMultiple) {
    wxArrayString paths;
    dlg.GetPaths(paths);
    for (const wxString& p : paths) out.push_back(ToPath(p));
  } else {
    std::filesystem::path p = ToPath(dlg.GetPath());
    out.push_back(c.mSave ? CvWxWithDefaultExt(p, c.mDefaultExt) : p);
  }
  return out;
}

std::optional<uint32_t> CvWxChooseColor(uint32_t initial, wxWindow* parent) {
  wxColourData data;
  data.SetChooseFull(true);
  // Unpacks from the low byte up: 0x2040FF gives red 255, green 64, blue 32. The top byte is
  // ignored here and is zero in the result.
  data.SetColour(wxColour(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF));
  wxColourDialog dlg(parent, &data);
  if (dlg.ShowModal() != wxID_OK) return std::nullopt;
  const wxColour c = dlg.GetColourData().GetColour();
  return static_cast<uint32_t>(c.Red()) | (static_cast<uint32_t>(c.Green()) << 8) |
         (static_cast<uint32_t>(c.Blue()) << 16);
}

std::optional<std::filesystem::path> CvWxChooseFolder(const std::string& title, const std::filesystem::path& initial,
                                                      wxWindow* parent) {
  wxDirDialog dlg(parent, title.empty() ? wxString(wxDirSelectorPromptStr) : wxString::FromUTF8(title),
                  FromPath(initial), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dlg.ShowModal() != wxID_OK) return std::nullopt;
  return ToPath(dlg.GetPath());
}

int CFolderBrowser::DoModal() {
  const std::optional<std::filesystem::path> chosen = CvWxChooseFolder(mTitle, mInitial, mOwner);
  // On cancel mPath is left alone, so GetPath still names the folder of an earlier successful
  // call, or is empty.
  if (!chosen || chosen->empty()) return 2;
  mPath = *chosen;
  return 1;
}
