#pragma once
// The file dialogs of the import and export commands: one record per
// command (open or save, filter, default extension, title, initial folder,
// extra step), and the chooser the handlers open (tests replace it).

#include <filesystem>
#include <functional>
#include <string>

struct CvFileChoice;

enum : unsigned char {
  kFileExtraNone = 0,
  kFileExtraScale = 1,       // the export scale
  kFileExtraDirectX = 2,     // the scale and the DirectX option
  kFileExtraGL = 4,          // the executor call runs inside the view's GL bracket
  kFileExtraProjection = 8,  // refused in parallel projection
  kFileExtraSizeRatio = 16,  // output size with kept ratio
  kFileExtraSize = 32,       // output size
};

struct CmdFileDialog {
  unsigned id;
  bool save;
  int filter;       // string-table id of the filter
  const char* ext;  // default extension
  int title;        // string-table id of the title
  bool testFolder;  // starts in the preference mTestFolder when it is set
  unsigned char extra;
};

// The record of an import or export command; null for any other id.
const CmdFileDialog* CmdFindFileDialog(unsigned id);
// The chooser a record opens; filled from the string table and the
// preferences.
CvFileChoice CmdFileChoiceOf(const CmdFileDialog& record, const std::string& defaultName);
// The document title with a ".qzt"/".QZT"/".qzs"/".QZS" ending cut off, then
// "." and ext; empty without a title.
std::string CmdDefaultExportName(const std::string& title, const char* ext);

// Opens the chooser: the chosen path, or empty when cancelled. The default
// shows the toolkit's dialog.
std::function<std::filesystem::path(const CvFileChoice&)>& CmdFileChooser();
// The chooser of the exports with a scale field (and, with `flip`, the
// DirectX check box): the chosen path (empty when cancelled) with the scale
// and flag updated. The default shows the toolkit's dialog with the field.
std::function<std::filesystem::path(const CvFileChoice&, double& scale, int* flip)>& CmdScaledFileChooser();
