// Opening an existing file for reading without ever blocking on it.
//
// A path named by a user, a document or a setting may lead to a FIFO, a
// device, a socket or a folder; opening or reading those can block for ever
// or never end. Every reader opens its input here: the path is opened with
// O_NONBLOCK (which never waits for a FIFO's writer), the descriptor is
// examined with fstat, and only a regular file is kept and handed back in
// blocking mode. Descriptors are close-on-exec.
#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>

// errno after a refusal of something that is not a regular file.
constexpr int kCvNotRegularFileErrno = ENODEV;

// The descriptor of the regular file at `path`, or -1 with errno set (to
// kCvNotRegularFileErrno when the path names anything else). `extraFlags`
// are added to O_RDONLY (O_NOFOLLOW, for example).
int CvOpenRegularFile(const std::filesystem::path& path, int extraFlags = 0);
// The same as a stdio stream for binary reading; null with errno set.
std::FILE* CvOpenRegularFileStream(const std::filesystem::path& path);
// A short reason for the last refusal's errno, for messages: "not a regular
// file" for anything but a regular file, the system's text otherwise.
const char* CvOpenFailureText(int error);
