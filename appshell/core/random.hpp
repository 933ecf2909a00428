#pragma once
// Bytes from the system's random source (for keys no page can guess). Each platform has its
// source file beside the other.
#include <span>

#include "appshell/base/result.hpp"

namespace appshell {

// Fills all of `out`, or gives the source's failure: a source that fails is not asked again
// and again, as nothing would change its answer.
Result<void> random_bytes(std::span<unsigned char> out);

}  // namespace appshell
