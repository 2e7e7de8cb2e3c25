// The program's string table: UI texts and messages keyed by resource id.
// The sources are res/strings/*.tsv; the build generates the sorted table.
#pragma once

struct CvStringEntry {
  int id;
  const char* text;  // UTF-8
};

// The text of string `id`, or nullptr when the table has no such string.
const char* CvLoadString(int id);
