/*
 * Looks up string-table text, turning a null result into an empty string.
 */
#include "support/Strings.h"

#include "core/CvStrings.h"

namespace testsupport {

std::string Str(int id) {
  const char* text = CvLoadString(id);
  return text != nullptr ? text : "";
}

}  // namespace testsupport
