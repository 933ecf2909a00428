#pragma once
// The one byte buffer of the shell. A std::string rather than a vector of bytes: what fills
// it (a child's output, a decompressed page file) mostly goes on as text, which then takes
// the buffer over without a copy and reads it through string_view.
#include <string>

namespace appshell {

using Bytes = std::string;

}  // namespace appshell
