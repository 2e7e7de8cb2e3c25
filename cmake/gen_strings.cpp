// Build-time generator of the string table: reads res/strings/*.tsv files
// ("id<TAB>text" lines, UTF-8) and writes one C++ source with a table sorted
// by id. Fails on a malformed line or an id defined twice with different
// texts (the same text given twice is accepted).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Turns the file's escapes into a C string literal body; any other byte is
// copied as an octal escape when it is not printable ASCII, so the generated
// file does not depend on the compiler's input charset.
bool ToLiteral(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      if (i + 1 >= text.size()) return false;
      char e = text[++i];
      switch (e) {
        case 'n': out += "\\n"; break;
        case 't': out += "\\t"; break;
        case 'r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default: return false;
      }
    } else if (c == '"') {
      out += "\\\"";
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: morvex_gen_strings OUT [IN.tsv ...]\n";
    return 2;
  }
  std::map<long, std::string> table;
  for (int a = 2; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    if (!in) {
      std::cerr << argv[a] << ": cannot open\n";
      return 1;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      ++lineNo;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      size_t tab = line.find('\t');
      std::string idText = line.substr(0, tab);
      if (tab == std::string::npos || idText.empty() ||
          !std::all_of(idText.begin(), idText.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          idText.size() > 9) {
        std::cerr << argv[a] << ":" << lineNo << ": expected id<TAB>text\n";
        return 1;
      }
      long id = std::stol(idText);
      std::string literal;
      if (!ToLiteral(line.substr(tab + 1), literal)) {
        std::cerr << argv[a] << ":" << lineNo << ": bad escape\n";
        return 1;
      }
      auto [it, added] = table.emplace(id, literal);
      if (!added && it->second != literal) {
        std::cerr << argv[a] << ":" << lineNo << ": string " << id << " is defined twice with different texts\n";
        return 1;
      }
    }
  }
  std::ostringstream os;
  os << "// Generated from res/strings/*.tsv: do not edit.\n"
        "#include \"core/CvStrings.h\"\n\n"
        "namespace cvstrings_detail {\n"
        "extern const CvStringEntry kStringTable[];\nextern const int kStringCount;\nconst CvStringEntry kStringTable[] = {\n";
  for (const auto& [id, text] : table) os << "    {" << id << ", \"" << text << "\"},\n";
  os << "    {0, nullptr}};\n"
        "const int kStringCount = "
     << table.size() << ";\n}  // namespace cvstrings_detail\n";
  std::string content = os.str();
  {
    std::ifstream old(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << old.rdbuf();
    if (old && ss.str() == content) return 0;
  }
  std::string tmp = std::string(argv[1]) + ".tmp";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out || std::rename(tmp.c_str(), argv[1]) != 0) {
    std::cerr << argv[1] << ": cannot write\n";
    return 1;
  }
  return 0;
}
