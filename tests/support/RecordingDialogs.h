// Dialog sinks for tests: what the core would show the user is recorded
// instead, and questions and value dialogs are answered by script.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/CvDialog.h"

namespace testsupport {

// Installs itself as the dialog sink while it lives and puts the previous
// sink back when it ends. What it is not told to answer it answers as the
// default sink does (Cancel, No for a yes/no box), recording it all the same.
class RecordingDialogs : public CvDialogSink {
 public:
  RecordingDialogs();
  ~RecordingDialogs() override;
  RecordingDialogs(const RecordingDialogs&) = delete;
  RecordingDialogs& operator=(const RecordingDialogs&) = delete;

  // A box's text goes to `texts` (its icon to `icons`), a report dialog's id
  // to `shown`.
  void MessageBox(const std::string& text, const std::string& caption, CvBoxIcon icon, bool owned) override;
  void ShowDialog(int dialogId) override;
  // With `askAnswer` set a question is recorded in `questions` and answered
  // with it; without, it is a box answered by default.
  int AskBox(const std::string& text, const std::string& caption, CvBoxIcon icon, CvBoxButtons buttons) override;
  // A dialog with an entry in `answers` is recorded in `asked`, its data as
  // it came in `seen`, and answered by the entry, which may change the data.
  int RunDialog(int dialogId, CvDialogData& data) override;

  void Clear();

  std::vector<std::string> texts;
  std::vector<CvBoxIcon> icons;
  std::vector<int> shown;
  std::vector<std::string> questions;
  std::vector<int> asked;
  std::map<int, CvDialogData> seen;
  std::map<int, std::function<int(CvDialogData&)>> answers;
  std::optional<int> askAnswer;

 private:
  CvDialogSink* mPrevious = nullptr;
};

// Keeps, in the order shown, the text of every box and "dialog <id>" for
// every report dialog in `texts`; value dialogs and questions are answered
// as the default sink does. It does not install itself.
class BoxRecorder : public CvDialogSink {
 public:
  void MessageBox(const std::string& text, const std::string&, CvBoxIcon, bool) override { texts.push_back(text); }
  void ShowDialog(int id) override { texts.push_back("dialog " + std::to_string(id)); }
  std::vector<std::string> texts;
};

}  // namespace testsupport
