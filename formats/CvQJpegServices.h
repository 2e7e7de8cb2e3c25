// Numbered file names: the next free name made of a base, an underscore and
// four decimal digits in a file's folder (model_0000 .. model_9999), used by
// the document's numbered backups.
//
// A numbered title is a file title whose last five characters before the
// extension are '_' and four digits; the number is their value. The title
// of a file is its name without the folder; the base of a title is the
// title cut before its last '.', without its "_dddd" when it has one.
// Titles are compared byte for byte, so "House_0009" is not a number of
// "house".
//
// The JPEG reading and writing services themselves are in core/CvJpeg.h.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class CvQFile;

// The number of a numbered title (0 to 9999), or -1.
int ParseNumberedFileName(std::string_view title);

// Whether a file of this title can get a numbered name: false only when the
// title is not numbered and longer than 195 characters.
bool CanNumberFileName(std::string_view title);
// The base of a title.
void NumberedFileBase(std::string_view title, std::string& base);
// The next numbered name for the file at `path` (base and suffix, without
// folder and extension): 0 with `name` set, 1 when the title cannot be
// numbered (or is empty), 2 when no number below 10000 is left. Files of the
// folder with the title's extension count when their title is the base
// followed by "_dddd"; a folder that cannot be read holds none.
int NextNumberedFileName(const std::filesystem::path& path, std::string& name);

// The same operations on an open stream, by the path it was opened with.
bool CanNumberFileName(const CvQFile& file);
void NumberedFileBase(const CvQFile& file, std::string& base);
int NextNumberedFileName(const CvQFile& file, std::string& name);
