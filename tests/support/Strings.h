// The program's string table as tests read it.
#pragma once

#include <string>

namespace testsupport {

// The text of string-table entry `id`, empty when there is none.
std::string Str(int id);

}  // namespace testsupport
