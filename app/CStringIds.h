#pragma once
// The string-table ids and core message numbers that more than one of the
// program's sources shows.

// Texts of the string table.
inline constexpr int kStrChooseFolder = 197;
inline constexpr int kStrExportPictureTitle = 33746;
inline constexpr int kStrNoExportMemory = 33774;
inline constexpr int kStrBmpFilter = 61962;
inline constexpr int kStrJpegFilter = 62044;
inline constexpr int kStrEditingBody = 62051;
inline constexpr int kStrTraceOutline = 62052;

// Messages of the core's group (CvDialog::ErrorBox).
inline constexpr int kMsgFileBusy = 1;
inline constexpr int kMsgOpenFailed = 3;
inline constexpr int kMsgDiskFull = 5;
inline constexpr int kMsgSaveFailed = 6;
inline constexpr int kMsgCannotImport = 25;
inline constexpr int kMsgFileMissing = 44;
