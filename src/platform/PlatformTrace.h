// Debug trace sink: the Linux stand-in for the debugger output of the original design.
// Text goes to stderr when TALLYWISE_TRACE=1 is set in the environment and nowhere otherwise.
#pragma once

#include <string_view>

namespace platform {

bool traceEnabled();
void trace(std::string_view text);

} // namespace platform
