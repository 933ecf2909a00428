/*
 * Maps each folder request to a shell known folder for the current user. The executable's folder
 * and the temporary folder come from helpers instead. Folders that Windows has no per-user
 * equivalent for yield "unknown path".
 */
#include <windows.h>
// After windows.h, which they rely on.
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "appshell/base/wide_text.hpp"
#include "appshell/core/paths.hpp"

namespace appshell::paths {
namespace {

namespace fs = std::filesystem;

// Lets unique_ptr release the string SHGetKnownFolderPath allocates, which must go back through
// CoTaskMemFree.
struct CoTaskMemDeleter {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

// The current user's known folder, with the default flags.
Result<fs::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  const HRESULT status = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  const std::unique_ptr<wchar_t, CoTaskMemDeleter> folder(raw);  // freed on failure too
  // A failed HRESULT and a null string both become "unknown path". On success the text is copied
  // into the path before the unique_ptr frees it.
  if (FAILED(status) || folder == nullptr) return make_error("unknown path");
  return fs::path(folder.get());
}

}  // namespace

Result<fs::path> local_data_dir() { return known_folder(FOLDERID_LocalAppData); }

Result<fs::path> roaming_data_dir() { return known_folder(FOLDERID_RoamingAppData); }

void make_roaming_data_dir() {}  // the known folder always exists

// The same folder as local_data_dir, as Windows keeps no separate cache folder.
Result<fs::path> cache_dir() { return known_folder(FOLDERID_LocalAppData); }

Result<fs::path> resource_dir() {
  const fs::path exe(executable_path());
  // A bare name with no folder part gives "unknown path".
  if (!exe.has_parent_path()) return make_error("unknown path");
  return exe.parent_path();
}

Result<fs::path> temp_dir() {
  const fs::path temp(
      system_text([](wchar_t* buffer, std::uint32_t size) { return GetTempPathW(size, buffer); }));
  // An empty answer from the helper is taken as the call's failure.
  if (temp.empty()) return make_error("unknown path");
  // The system's answer ends in a separator.
  if (!temp.has_filename() && temp.has_relative_path()) return temp.parent_path();
  return temp;
}

Result<fs::path> user_dir(UserFolder folder) {
  switch (folder) {
    case UserFolder::Audio:
      return known_folder(FOLDERID_Music);
    case UserFolder::Desktop:
      return known_folder(FOLDERID_Desktop);
    case UserFolder::Document:
      return known_folder(FOLDERID_Documents);
    case UserFolder::Download:
      return known_folder(FOLDERID_Downloads);
    case UserFolder::Home:
      return known_folder(FOLDERID_Profile);
    case UserFolder::Picture:
      return known_folder(FOLDERID_Pictures);
    case UserFolder::Public:
      return known_folder(FOLDERID_Public);
    case UserFolder::Template:
      return known_folder(FOLDERID_Templates);
    case UserFolder::Video:
      return known_folder(FOLDERID_Videos);
    case UserFolder::Executable:  // Windows keeps no per-user folders of these
    case UserFolder::Font:
    case UserFolder::Runtime:
      break;
  }
  // Reached by the three cases above that break, and by any value outside the enum.
  return make_error("unknown path");
}

}  // namespace appshell::paths
