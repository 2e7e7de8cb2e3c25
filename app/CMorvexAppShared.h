#pragma once
// What the application's sources (CMorvexApp*.cpp) share: the length of the
// recent-file list and the profile section that keeps it.

namespace morvexapp {

inline constexpr int kRecentCount = 4;
inline constexpr const char* kRecentSection = "Recent File List";

}  // namespace morvexapp
