// Reads the built program back the way Windows sees it (its header, version block, icon group
// and manifest, through the loader's own resource calls) and runs it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/default_window_icon.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The program is built beside the test.
std::wstring program_path() {
  std::wstring self(MAX_PATH, L'\0');
  // GetModuleFileNameW cuts a path that does not fit and returns the buffer's full size, so the
  // loop doubles the buffer until the count falls below it; a 300-character path, for example,
  // returns 260 first, then 300 once the buffer holds 520.
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  // Everything up to and including the last separator is kept, so the program's name replaces the
  // test's own; with no separator, npos + 1 wraps to 0 and the result is the bare name.
  return self.substr(0, self.find_last_of(L"\\/") + 1) + L"lumenstart.exe";
}

Bytes read_file(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  // A file that cannot be opened gives an empty vector, which SetUp reports before any test reads
  // it.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

template <typename T>
T read_at(const Bytes& bytes, std::size_t at) {
  T value{};
  // An offset whose value would run past the end leaves the value zeroed rather than reading out
  // of bounds, so a short image fails the later magic and signature checks.
  if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

struct ModuleDeleter {
  void operator()(HMODULE m) const { FreeLibrary(m); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter>;

Module load_as_data(const std::wstring& path) {
  // Loaded as data and as an image resource, the file is mapped for resource lookup without
  // running its code; a null handle on failure is caught in SetUp.
  return Module(LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// A resource's bytes, empty when the module has none of that type and id.
Bytes resource(HMODULE module, LPCWSTR type, WORD id) {
  // A missing resource and one that cannot be locked both give empty bytes, which the callers'
  // size checks then reject.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
  if (!data) return {};
  return Bytes(data, data + SizeofResource(module, found));
}

class Executable : public ::testing::Test {
 protected:
  // Asserting in SetUp stops each test before its body touches an empty image or a null module.
  void SetUp() override {
    ASSERT_FALSE(image.empty()) << "cannot read the program beside the test";
    ASSERT_TRUE(module) << "cannot load the program as data: " << GetLastError();
  }
  // Members initialise in declaration order, so path must stay first: image and module both read
  // it.
  std::wstring path = program_path();
  Bytes image = read_file(path);
  Module module = load_as_data(path);
};

TEST_F(Executable, IsAGuiProgramWithAOneMebibyteStack) {
  const auto dos = read_at<IMAGE_DOS_HEADER>(image, 0);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  // The layout read is the 64-bit one, so the Magic check below is what confirms the headers
  // really are PE32+.
  const auto nt = read_at<IMAGE_NT_HEADERS64>(image, static_cast<std::size_t>(dos.e_lfanew));
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  ASSERT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, 2);  // IMAGE_SUBSYSTEM_WINDOWS_GUI
  EXPECT_EQ(nt.OptionalHeader.SizeOfStackReserve, 0x100000u);
}

TEST_F(Executable, VersionBlockHoldsTheProductsTextsAndNumbers) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  Bytes block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root query "\\" returns the fixed block, and its signature shows the bytes really are a
  // VS_FIXEDFILEINFO.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const auto dotted = [](DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
           std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
  };
  EXPECT_EQ(dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), "2.1.4.0");
  EXPECT_EQ(dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS), "2.1.4.0");

  // The texts sit under the block's first translation, as Explorer reads them.
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The translation value is a list of WORD pairs, so at least 4 bytes means one pair exists;
  // formatted as hex, pair 0x0409 and 0x04b0 would give "\\StringFileInfo\\040904b0\\".
  ASSERT_GE(length, 4u);
  wchar_t prefix[40];
  swprintf(prefix, 40, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
  // A key that is absent yields "<missing>", so a failure shows which text is lacking rather than
  // an empty string.
  const auto text = [&](const wchar_t* name) -> std::wstring {
    wchar_t* value = nullptr;
    UINT chars = 0;
    const std::wstring key = prefix + std::wstring(name);
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars))
      return L"<missing>";
    return std::wstring(value);
  };
  EXPECT_EQ(text(L"FileDescription"), L"Lumenstart_WSL");
  EXPECT_EQ(text(L"ProductName"), L"Lumenstart_WSL");
  EXPECT_EQ(text(L"FileVersion"), L"2.0.0");
  EXPECT_EQ(text(L"ProductVersion"), L"2.0.0");
}

TEST_F(Executable, OnlyIconIsTheWindowIconStoredBottomUpInBgra) {
  int groups = 0;
  // The callback is a lambda with no captures, which converts to the plain function pointer the
  // call needs; the count travels through the LONG_PTR argument.
  EnumResourceNamesW(
      module.get(), RT_GROUP_ICON,
      [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) -> BOOL {
        ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&groups));
  EXPECT_EQ(groups, 1);

  // GRPICONDIR: reserved, type 1, count; then 14-byte entries ending in the icon's id.
  const Bytes group = resource(module.get(), RT_GROUP_ICON, 32512);
  // One 6-byte directory header plus exactly one 14-byte entry means the group holds a single
  // image.
  ASSERT_EQ(group.size(), 6u + 14u);
  EXPECT_EQ(read_at<WORD>(group, 2), 1);
  ASSERT_EQ(read_at<WORD>(group, 4), 1);
  // The entry's first two bytes are the width and the height.
  EXPECT_EQ(group[6], 128);
  EXPECT_EQ(group[7], 128);
  EXPECT_EQ(read_at<WORD>(group, 12), 32);  // bits per pixel
  // Offset 18 is 6 + 12, the entry's last WORD.
  const WORD icon_id = read_at<WORD>(group, 18);

  const Bytes icon = resource(module.get(), RT_ICON, icon_id);
  const auto header = read_at<BITMAPINFOHEADER>(icon, 0);
  ASSERT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
  ASSERT_EQ(header.biWidth, 128);
  ASSERT_EQ(header.biHeight, 2 * 128);  // the colour rows and the mask rows
  ASSERT_EQ(header.biBitCount, 32);
  constexpr std::size_t size = lumenstart::config::kDefaultWindowIconSize;
  // With a size of 128 the icon must hold at least 40 header bytes plus 128 * 128 * 4 = 65536
  // pixel bytes.
  ASSERT_GE(icon.size(), header.biSize + size * size * 4);

  const std::uint8_t* stored = icon.data() + header.biSize;
  const std::uint8_t* rgba = lumenstart::config::kDefaultWindowIconRgba;
  // Mismatched pixels are counted rather than asserted one by one, so a wrong icon reports a
  // single total.
  std::size_t differing = 0;
  for (std::size_t row = 0; row < size; ++row) {
    for (std::size_t x = 0; x < size; ++x) {
      // Rows are stored bottom-up, so row 0 of the wanted image sits at stored row size - 1, 127
      // for 128; within a pixel, stored bytes are B, G, R, A against R, G, B, A wanted, hence
      // indices 2 and 0 swap.
      const std::uint8_t* bgra = stored + ((size - 1 - row) * size + x) * 4;
      const std::uint8_t* want = rgba + (row * size + x) * 4;
      if (bgra[2] != want[0] || bgra[1] != want[1] || bgra[0] != want[2] || bgra[3] != want[3])
        ++differing;
    }
  }
  EXPECT_EQ(differing, 0u);
}

TEST_F(Executable, ManifestAsksForCommonControlsSix) {
  const Bytes bytes = resource(module.get(), RT_MANIFEST, 1);  // the process's own manifest
  const std::string manifest(bytes.begin(), bytes.end());
  const auto name = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
  ASSERT_NE(name, std::string::npos) << manifest;
  // Searching back from the name finds the assemblyIdentity element that holds it, and forward
  // from it finds that element's end, so the attribute checks below cannot match another
  // assembly's text.
  const auto open = manifest.rfind("<assemblyIdentity", name);
  const auto close = manifest.find("/>", name);
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  const std::string identity = manifest.substr(open, close - open);
  EXPECT_NE(identity.find("version=\"6.0.0.0\""), std::string::npos) << identity;
  EXPECT_NE(identity.find("type=\"win32\""), std::string::npos) << identity;
  EXPECT_NE(identity.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos) << identity;
  // It is a dependency of the program, not the program's own identity.
  EXPECT_NE(manifest.rfind("<dependentAssembly>", open), std::string::npos);
}

// The suites' prefix registers no web view runtime unless a suite registers its stand-in: the
// program then ends at start-up, naming what is missing and where a user gets it.
TEST_F(Executable, WithoutTheWebViewRuntimeEndsWithTheStartUpFailureReport) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  // The read end is made non-inheritable so only the write end passes to the child.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + path + L"\"";
  const BOOL started = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // The parent's copy of the write end must close here; otherwise ReadFile would never see the
  // pipe end and the loop below would block for good.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    FAIL() << "cannot start the program: " << GetLastError();
  }

  std::string output;
  char buffer[4096];
  DWORD got = 0;
  // Output is drained before waiting, so a child that fills the pipe's buffer cannot block while
  // the test waits on it; the loop ends once the child's copy of the write end closes.
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
    output.append(buffer, got);
  CloseHandle(read_end);
  // Waiting after the pipe ends makes the exit code final rather than still running.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  EXPECT_EQ(code, 101u);
  // rfind starting at position 0 can only match there, so this checks that the output begins with
  // the text.
  EXPECT_EQ(output.rfind("error while running application: failed to create window main: the "
                         "Microsoft Edge WebView2 Runtime is not installed",
                         0),
            0u)
      << output;
  EXPECT_NE(output.find("install the Microsoft Edge WebView2 Runtime"), std::string::npos)
      << output;
}

}  // namespace
