// The system's random source failing: its failure is reported at once, and the shell's build
// fails with it, rather than the source being asked again for ever. The failing source is this
// suite's own, put in the place of BCryptGenRandom in the suite's import table.
#include <gtest/gtest.h>
#include <windows.h>
// bcrypt.h needs windows.h before it.
#include <bcrypt.h>

#include <cstring>

#include "appshell/core/random.hpp"
#include "appshell/core/shell.hpp"

namespace {

using Generator = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

int g_calls = 0;

// Fails the first thousand calls, as a broken source would; a caller that asked again and again
// would get bytes in the end, and be seen to have asked more than once.
NTSTATUS WINAPI failing_source(BCRYPT_ALG_HANDLE, PUCHAR buffer, ULONG size, ULONG) {
  if (++g_calls <= 1000) return static_cast<NTSTATUS>(0xC0000001L);  // STATUS_UNSUCCESSFUL
  std::memset(buffer, 7, size);
  return 0;
}

// The suite's import of `name` from `dll` points at `replacement` for the scope.
class ImportPatch {
 public:
  ImportPatch(const char* dll, const char* name, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name != 0; ++imp) {
      if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), dll) != 0) continue;
      auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* byName =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
        slot_ = &slots->u1.Function;
        old_ = *slot_;
        set(reinterpret_cast<ULONG_PTR>(replacement));
      }
    }
  }
  ~ImportPatch() {
    if (slot_) set(old_);
  }
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;
  bool patched() const { return slot_ != nullptr; }

 private:
  void set(ULONG_PTR value) {
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
    *slot_ = value;
    VirtualProtect(slot_, sizeof *slot_, protection, &protection);
  }
  ULONG_PTR* slot_ = nullptr;
  ULONG_PTR old_ = 0;
};

TEST(RandomSourceWindows, AFailingSourceIsReportedNotAskedAgain) {
  ImportPatch patch("bcrypt.dll", "BCryptGenRandom", reinterpret_cast<void*>(&failing_source));
  ASSERT_TRUE(patch.patched());
  unsigned char bytes[16] = {};
  g_calls = 0;
  const auto filled = appshell::random_bytes(bytes);
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error().message, "the system's random source failed (status 0xc0000001)");
  EXPECT_EQ(g_calls, 1);

  // The run's key is drawn as the builder is made; the build fails with the source's failure.
  g_calls = 0;
  appshell::Builder builder;
  auto shell = builder.build({}, nullptr);
  ASSERT_FALSE(shell);
  EXPECT_EQ(shell.error().message, "the system's random source failed (status 0xc0000001)");
  EXPECT_EQ(g_calls, 1);
}

}  // namespace
