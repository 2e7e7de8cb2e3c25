// Watches the OpenGL calls of the wrappers: the test program defines the
// watched gl* entry points itself, records each call while recording is on,
// and forwards it to the real library, so drawing into a real context still
// works with the spy in place.
#pragma once

#include <string>
#include <vector>

namespace gl_spy {

void Start();  // clears the log and records from now on
void Stop();
const std::vector<std::string>& Calls();

}  // namespace gl_spy
