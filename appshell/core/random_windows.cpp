#include <windows.h>
// bcrypt.h needs windows.h before it.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "appshell/core/random.hpp"

namespace appshell {

Result<void> random_bytes(std::span<unsigned char> out) {
  // One call fills each piece whole when it succeeds; the system's preferred generator needs
  // no algorithm handle.
  while (!out.empty()) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(out.size(), 1u << 30));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data(), piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      char text[64];
      std::snprintf(text, sizeof text, "the system's random source failed (status 0x%08lx)",
                    static_cast<unsigned long>(status));
      return make_error(text);
    }
    out = out.subspan(piece);
  }
  return {};
}

}  // namespace appshell
