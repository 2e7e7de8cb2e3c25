// What the import and export tests share: the fixture with a real document
// and a test folder, a mesh of quads, a file's bytes and the files of a
// folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "AppShellSupport.h"
#include "app/CAppState.h"
#include "app/CMorvexDoc.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "support/TempFolder.h"

namespace importtest {

namespace fs = std::filesystem;
using apptest::App;
using apptest::CoreMessage;
using apptest::TakeBoxes;

inline CvMMeshObj* Quads(int n) {
  return apptest::NewQuadGrid(n, [](int i, int) { return 0.25 * i; });
}

using apptest::Str;

// Files of the folder (temporary files of a failed write included).
inline size_t FilesIn(const fs::path& folder) {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    (void)entry;
    ++n;
  }
  return n;
}

class ImportExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::StartWithNoDocuments();
    mFolder = apptest::NewTestFolder();
    gGlobals.mPrefs->mNewMode = 0;
    gAppState.mExportScale = 1.0f;
  }
  void TearDown() override { App().CloseAllDocuments(); }

  CMorvexDoc* NewDocument(int quads) {
    CMorvexDoc* doc = apptest::NewStandardDocument();
    if (quads > 0) doc->GetDocObj()->AddChild(Quads(quads));
    doc->GetDocObj()->CommitUndoPoint(false);
    return doc;
  }
  static int Objects(CMorvexDoc* doc) { return doc->GetDocObj()->mChildren.mCount; }

  fs::path mFolder;
};

}  // namespace importtest
