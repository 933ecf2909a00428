#include <windows.h>
// bcrypt.h needs windows.h before it.
#include <bcrypt.h>

#include "appshell/core/random.hpp"

namespace appshell {

void random_bytes(std::span<unsigned char> out) {
  // One call fills the whole buffer when it succeeds; the system's preferred generator needs
  // no algorithm handle.
  while (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                         BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
  }
}

}  // namespace appshell
