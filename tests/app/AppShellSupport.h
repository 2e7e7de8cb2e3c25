// The application object of the app tests: the real CMorvexApp, started
// once for the whole test program (in its own XDG folders, so nothing of
// the user's profile, desktop or single-instance channel is touched), with
// the dialog bridge recording its boxes and the documents' questions
// answered by the tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/CMorvexApp.h"

namespace apptest {

// The folder all XDG folders of the test program live in.
const std::filesystem::path& Root();
// Starts the application object the first time (InitInstance without
// arguments); later calls do nothing.
CMorvexApp& App();
// The texts of the boxes shown since the last call, then forgotten.
std::vector<std::string> TakeBoxes();
// The text of message n of the core's group 500.
std::string CoreMessage(int n);
// A fresh empty folder under Root().
std::filesystem::path NewFolder(const std::string& name);

}  // namespace apptest
