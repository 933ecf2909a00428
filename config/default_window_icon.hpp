#pragma once
// The default window icon's pixels, generated at build time from icons/v1-128x128.ico.
#include <cstddef>
#include <cstdint>

namespace lumenstart::config {

inline constexpr std::uint32_t kDefaultWindowIconSize = 128;
inline constexpr std::size_t kDefaultWindowIconBytes =
    std::size_t{kDefaultWindowIconSize} * kDefaultWindowIconSize * 4;

// RGBA, rows top to bottom.
extern const std::uint8_t kDefaultWindowIconRgba[kDefaultWindowIconBytes];

}  // namespace lumenstart::config
