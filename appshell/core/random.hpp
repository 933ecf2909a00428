#pragma once
// Bytes from the system's random source (for keys no page can guess). Each platform has its
// source file beside the other.
#include <span>

namespace appshell {

// Fills all of `out`.
void random_bytes(std::span<unsigned char> out);

}  // namespace appshell
