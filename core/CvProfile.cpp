/*
 * Keeps settings in memory as sections of lines read from one text file, and writes the text back
 * when something has changed. The first access loads and parses the file; getters then search the
 * parsed lines, while setters edit them and raise mDirty, which Flush turns into a write.
 * Comments, blank lines and text that does not parse stay in place as raw lines, so a rewrite
 * keeps them. The escaping used by Format and the unescaping used by Parse mirror each other and
 * have to be changed together.
 */
#include "core/CvProfile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/CvFileOpen.h"
#include "core/CvFileWrite.h"

namespace {

// A profile is a few kilobytes; a file far larger is not one.
constexpr size_t kMaxProfileSize = size_t{16} << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Keys and group names: everything but a few safe characters is escaped, so
// a blank inside a key ("mVal 0") survives the trip.
std::string EscapeName(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unescaped, which leaves UTF-8 names readable. Since [, ], ;, # and =
    // do get a backslash, a key that begins with one of them is not taken for a header, comment or
    // separator when Parse reads it back.
    if (u < 0x80 && !IsAsciiAlnum(u) && !std::strchr("@_/-!.*%()", c)) out += '\\';
    out += c;
  }
  return out;
}

// Values: quoted when they begin or end with white space or begin with a
// quote, so leading blanks (the right-aligned numbers) and trailing blanks
// are kept.
std::string EscapeValue(std::string_view value) {
  std::string out;
  if (value.empty()) return out;
  // A quote further inside needs no quoting: a"b is written as it stands, because UnescapeValue
  // looks for a closing quote only when the text starts with one.
  const bool quote = IsBlank(value.front()) || IsBlank(value.back()) || value.front() == '"';
  out.reserve(value.size() + 4);
  if (quote) out += '"';
  for (char c : value) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"':
        if (quote) {
          out += "\\\"";
        } else {
          out += c;
        }
        break;
      default: out += c; break;
    }
  }
  if (quote) out += '"';
  return out;
}

std::string UnescapeValue(std::string_view text) {
  const bool quoted = !text.empty() && text.front() == '"';
  // Unquoted text loses its trailing blanks here; the caller trims the leading ones, or a quote
  // after them would not be recognised.
  if (!quoted) text = TrimRight(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = quoted ? 1 : 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (++i == text.size()) break;
      switch (text[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: out += text[i]; break;
      }
    } else if (c == '"' && quoted) {
      break;  // the closing quote; anything after it is ignored
    } else {
      out += c;
    }
  }
  return out;
}

// Reads a name up to one of the stop characters (or a blank), resolving
// backslash escapes; `pos` ends on the stopping character.
std::string ReadName(std::string_view line, size_t& pos, const char* stops) {
  std::string out;
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '\\' && pos + 1 < line.size()) {
      out += line[pos + 1];
      pos += 2;
      continue;
    }
    if (std::strchr(stops, c) || IsBlank(c)) break;
    out += c;
    ++pos;
  }
  return out;
}

// The whole text has to be a number: " 42 " gives 42, while 12px and 2147483648 fail. On failure
// `out` keeps its value.
bool ParseInt(std::string_view text, int& out) {
  text = TrimRight(TrimLeft(text));
  // from_chars accepts a minus sign but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

CvFileProfile::CvFileProfile(std::filesystem::path file) : mPath(std::move(file)) {}

CvFileProfile::~CvFileProfile() {
  if (mDirty) Flush();
}

void CvFileProfile::EnsureLoaded() {
  if (mLoaded) return;
  // Set before the read, so a failed attempt is not repeated and the profile goes on as an empty
  // one.
  mLoaded = true;
  // Only a regular file is read: a FIFO or a device in its place would
  // block. Anything there that cannot be read is never written over.
  const int fd = CvOpenRegularFile(mPath);
  if (fd < 0) {
    // A file that does not exist yet is an ordinary start, and Flush may create it; other failures
    // bar writing.
    if (errno != ENOENT) mUnreadable = true;
    return;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() + static_cast<size_t>(n) > kMaxProfileSize) {
      ::close(fd);
      mUnreadable = true;
      return;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  Parse(text);
}

void CvFileProfile::Parse(std::string_view text) {
  mSections.clear();
  // The nameless section takes whatever precedes the first header, and gives mSections.back()
  // something to refer to from the first line on.
  mSections.push_back({});
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    // Line ends of other systems, and stray carriage returns before them,
    // are not part of the line (a kept line must read back the same).
    while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    const std::string_view line = TrimLeft(raw);
    Line kept;
    kept.value.assign(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      mSections.back().lines.push_back(std::move(kept));
      continue;
    }
    if (line.front() == '[') {
      size_t pos = 1;
      std::string name;
      while (pos < line.size() && line[pos] != ']') {
        if (line[pos] == '\\' && pos + 1 < line.size()) ++pos;
        name += line[pos++];
      }
      if (pos < line.size()) {
        mSections.push_back({std::move(name), {}});
      } else {
        mSections.back().lines.push_back(std::move(kept));  // no closing bracket
      }
      continue;
    }
    size_t pos = 0;
    std::string key = ReadName(line, pos, "=");
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    // For example, "a b=1" stops at b instead of = and stays a raw line.
    if (key.empty() || pos >= line.size() || line[pos] != '=') {
      mSections.back().lines.push_back(std::move(kept));  // not an entry: kept as it is
      continue;
    }
    Line entry;
    entry.isEntry = true;
    entry.key = std::move(key);
    entry.value = UnescapeValue(TrimLeft(line.substr(pos + 1)));
    mSections.back().lines.push_back(std::move(entry));
  }
}

// Searches all sections of that name, since a header may occur twice; the first match wins. The
// pointer leads into mSections and holds only until that is next changed.
const std::string* CvFileProfile::Find(std::string_view section, std::string_view key) {
  EnsureLoaded();
  for (const Section& s : mSections) {
    if (s.name != section) continue;
    for (const Line& l : s.lines) {
      if (l.isEntry && l.key == key) return &l.value;
    }
  }
  return nullptr;
}

int CvFileProfile::GetInt(std::string_view section, std::string_view key, int defaultValue) {
  const std::string* text = Find(section, key);
  int value = defaultValue;
  if (text && ParseInt(*text, value)) return value;
  return defaultValue;
}

std::string CvFileProfile::GetString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) {
  const std::string* text = Find(section, key);
  return text ? *text : std::string(defaultValue);
}

void CvFileProfile::PutInt(std::string_view section, std::string_view key, int value) {
  PutString(section, key, std::to_string(value));
}

void CvFileProfile::PutString(std::string_view section, std::string_view key,
                              std::string_view value) {
  EnsureLoaded();
  Section* target = nullptr;
  for (Section& s : mSections) {
    if (s.name != section) continue;
    // A new key goes into the first section of this name, but the search runs on through later
    // ones, where the key may already be.
    if (!target) target = &s;
    for (Line& l : s.lines) {
      if (l.isEntry && l.key == key) {
        // Putting the value already held does not count as a change and causes no write.
        if (l.value != value) {
          l.value.assign(value);
          mDirty = true;
        }
        return;
      }
    }
  }
  if (!target) {
    // Parse never ran if the file was absent or unreadable, so the nameless section is added here
    // to keep it first. `target` is taken after both insertions because push_back can move the
    // elements.
    if (mSections.empty()) mSections.push_back({});
    mSections.push_back({std::string(section), {}});
    target = &mSections.back();
  }
  Line entry;
  entry.isEntry = true;
  entry.key.assign(key);
  entry.value.assign(value);
  // New entries go after the section's last entry, before trailing blank
  // lines or comments that may introduce the next section.
  auto at = target->lines.end();
  while (at != target->lines.begin() && !(at - 1)->isEntry) --at;
  // No entry was found, so the section holds at most raw lines, and the new entry goes after them
  // instead of before.
  if (at == target->lines.begin()) at = target->lines.end();
  target->lines.insert(at, std::move(entry));
  mDirty = true;
}

// Entries are rebuilt from their unescaped parts, so "a = 1" comes out as a=1, while other lines
// return as read.
std::string CvFileProfile::Format() {
  EnsureLoaded();
  std::string out;
  for (const Section& s : mSections) {
    if (!s.name.empty()) {
      out += '[';
      out += EscapeName(s.name);
      out += "]\n";
    }
    for (const Line& l : s.lines) {
      if (l.isEntry) {
        out += EscapeName(l.key);
        out += '=';
        out += EscapeValue(l.value);
      } else {
        out += l.value;
      }
      out += '\n';
    }
  }
  return out;
}

bool CvFileProfile::Flush() {
  EnsureLoaded();
  if (!mDirty) return true;
  if (mUnreadable) return false;
  std::error_code ec;
  const std::filesystem::path folder = mPath.parent_path().empty() ? "." : mPath.parent_path();
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;

  if (CvWriteFileReplacing(mPath, Format()) != 0) return false;
  // Cleared only after success, so a failed write is tried again by the next Flush or by the
  // destructor.
  mDirty = false;
  return true;
}

std::filesystem::path CvDefaultProfilePath() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; the password database is asked next, and the current folder
    // is the last resort.
    if (!home || !home[0]) {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : ".";
    }
    base = std::filesystem::path(home) / ".config";
  }
  return base / "Veltran" / "Morvex5.conf";
}

CvProfile& CvAppProfile() {
  // The path is fixed at the first call, so later changes of the environment have no effect. The
  // destructor runs at normal program exit and writes what is still pending.
  static CvFileProfile profile(CvDefaultProfilePath());
  return profile;
}
