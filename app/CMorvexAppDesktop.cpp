// The application and the desktop: the help pages opened in the desktop's
// browser, the document type registered with the desktop, the recovery
// copies and the report a test reads of the running program.
#include "app/CMorvexApp.h"

#include <unistd.h>

#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMorvexDoc.h"
#include "core/CvDialog.h"
#include "core/CvFileWrite.h"

namespace {

constexpr int kStrFileExt = 231;
constexpr int kStrDocType = 232;
constexpr int kStrNoProgram = 61699;
constexpr int kStrHelpMissing = 40710;

const std::chrono::steady_clock::time_point gProcessStart = std::chrono::steady_clock::now();

// The whole path of a program found on PATH, or empty.
std::filesystem::path FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string all = path;
  size_t start = 0;
  while (start <= all.size()) {
    const size_t end = std::min(all.find(':', start), all.size());
    const std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The XDG data folder: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::filesystem::path DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".local" / "share";
}

// Writes a small text file through a temporary file and rename.
bool WriteTextFile(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return CvWriteFileReplacing(path, text) == 0;
}

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// ---------------------------------------------------------------------------
// Help pages

std::filesystem::path CMorvexApp::HelpFolderOf(const std::filesystem::path& exeFolder) {
  const std::filesystem::path beside = exeFolder / "Morvex_HELP";
  std::error_code ec;
  if (std::filesystem::is_directory(beside, ec)) return beside;
  const std::filesystem::path installed = exeFolder.parent_path() / "share" / "morvex5" / "Morvex_HELP";
  return std::filesystem::is_directory(installed, ec) ? installed : beside;
}

std::filesystem::path CMorvexApp::HelpFolder() const {
  return !sHelpFolder.empty() ? sHelpFolder : HelpFolderOf(mExeFolder);
}

const char* CMorvexApp::HelpPageOf(int id) {
  switch (id) {
    case kCmdManualBasic: return "basic.html";
    case kCmdManualApplied: return "manual.html";
    case kCmdDemoNotes: return "demo.html";
    case kCmdDemo1: return "demo-1.html";
    case kCmdDemo2: return "demo-2.html";
    case kCmdDemo3: return "demo-3.html";
    case kCmdDemo4: return "demo-4.html";
    case kCmdDemo5: return "demo-5.html";
    case kCmdBodyHelp: return "body.html";
    default: return nullptr;
  }
}

void CMorvexApp::OnHelp(int id) {
  const char* page = HelpPageOf(id);
  if (page == nullptr) return;
  const std::filesystem::path file = HelpFolder() / page;
  // Message `stringId` with the page's path for its "%1".
  auto tell = [&file](int stringId) {
    std::string text = CvLoadAppString(stringId);
    const size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, file.string());
    CvDialog::TextBox(text, kCvIconInfo);
  };
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    tell(kStrHelpMissing);
    return;
  }
  if (sOpenHelpPage) {
    sOpenHelpPage(file);
    return;
  }
  const std::filesystem::path opener = FindOnPath("xdg-open");
  if (opener.empty()) {
    tell(kStrNoProgram);
    return;
  }
  // The path travels as one argument: no shell sees it.
  const std::string openerText = opener.string();
  const std::string fileText = file.string();
  const char* argvList[] = {openerText.c_str(), fileText.c_str(), nullptr};
  wxExecute(argvList, wxEXEC_ASYNC);
}

// ---------------------------------------------------------------------------
// File type, recovery copies, test report

std::string CMorvexApp::DesktopExecLine(const std::filesystem::path& executable) {
  // The program's path as one quoted argument: inside the quotes '"', '`',
  // '$' and '\' take a backslash; then, as the entry's string value, every
  // backslash is doubled, and '%' is written "%%" (field codes).
  std::string quoted = "\"";
  for (char c : executable.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '%') {
      value += "%%";
    } else if (c == '\n' || c == '\r') {
      value += ' ';
    } else {
      value += c;
    }
  }
  return value + " %f";
}

std::filesystem::path CMorvexApp::DesktopProgramPath(const std::filesystem::path& running) {
  constexpr std::string_view kReplaced = " (deleted)";
  std::error_code error;
  if (std::filesystem::is_regular_file(running, error)) return running;
  const std::string text = running.string();
  if (text.size() > kReplaced.size() && text.ends_with(kReplaced)) {
    const std::filesystem::path file = text.substr(0, text.size() - kReplaced.size());
    if (std::filesystem::is_regular_file(file, error)) return file;
  }
  return {};
}

bool CMorvexApp::RegisterFileType() {
  const std::string ext = CvLoadAppString(kStrFileExt);      // ".qzt"
  const std::string docType = CvLoadAppString(kStrDocType);  // "Morvex5.Document"
  const std::filesystem::path exe =
      DesktopProgramPath(std::filesystem::path(wxStandardPaths::Get().GetExecutablePath().utf8_string()));
  if (exe.empty()) {
    std::fprintf(stderr, "morvex5: the program file is gone; the document type is not registered\n");
    return false;
  }
  const std::string mime = "application/x-morvex5-document";
  const std::filesystem::path data = DataHome();
  const std::filesystem::path desktopFile = data / "applications" / "morvex5.desktop";
  const std::filesystem::path mimeFile = data / "mime" / "packages" / "morvex5.xml";

  const std::string desktop = "[Desktop Entry]\nType=Application\nName=Morvex5\nComment=" + docType +
                              "\nExec=" + DesktopExecLine(exe) + "\nTerminal=false\nMimeType=" + mime +
                              ";\nCategories=Graphics;3DGraphics;\n";
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" + mime + "\">\n"
      "    <comment>Morvex5 Files</comment>\n"
      "    <glob pattern=\"*" + ext + "\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  // Once: nothing is written when both files already say this.
  if (ReadTextFile(desktopFile) == desktop && ReadTextFile(mimeFile) == xml) return true;
  const bool ok = WriteTextFile(mimeFile, xml) && WriteTextFile(desktopFile, desktop);
  if (!ok) {
    std::fprintf(stderr, "morvex5: the document type could not be registered under %s\n", data.c_str());
    return false;
  }
  // The desktop's caches learn of the new files when their tools exist.
  const std::filesystem::path updateMime = FindOnPath("update-mime-database");
  if (!updateMime.empty()) {
    const std::string tool = updateMime.string();
    const std::string folder = (data / "mime").string();
    const char* argvList[] = {tool.c_str(), folder.c_str(), nullptr};
    wxExecute(argvList, wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE);
  }
  return true;
}

void CMorvexApp::WriteRecoveryCopies() {
  auto* app = wxTheApp != nullptr ? dynamic_cast<CMorvexApp*>(wxTheApp) : nullptr;
  if (app == nullptr) return;
  int untitled = 0;
  for (const auto& doc : app->mDocs) {
    if (!doc->IsModified()) continue;
    std::filesystem::path target = doc->GetPathName();
    if (target.empty()) {
      // A document without a file keeps its copy in the user's data folder.
      target = DataHome() / "Morvex5" / "recovery" / ("untitled-" + std::to_string(++untitled) + ".qzt");
      std::error_code ec;
      std::filesystem::create_directories(target.parent_path(), ec);
    }
    target += ".bak";
    if (doc->WriteCopy(target)) {
      std::fprintf(stderr, "morvex5: recovery copy written to %s\n", target.c_str());
    } else {
      std::fprintf(stderr, "morvex5: no recovery copy could be written to %s\n", target.c_str());
    }
  }
}

void CMorvexApp::WriteTestReport() {
  // A test or benchmark that starts the program names a file in
  // MORVEX5_TEST_REPORT: after start-up and after every change of the
  // open documents it holds the time to the first document window and one
  // line per open document.
  const char* path = std::getenv("MORVEX5_TEST_REPORT");
  if (path == nullptr || path[0] == '\0' || !mStarted) return;
  static long long firstWindowMs = -1;
  if (firstWindowMs < 0 && !mDocs.empty()) {
    firstWindowMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          gProcessStart)
                        .count();
  }
  std::string text = "started " + std::to_string(firstWindowMs) + "\n";
  for (const auto& doc : mDocs) text += "document " + doc->GetPathName().string() + "\n";
  WriteTextFile(path, text);
}
