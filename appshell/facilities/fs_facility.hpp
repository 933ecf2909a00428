#pragma once
// Read access to files for the page, limited to the folders of the facility's scope.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "appshell/core/facility.hpp"

namespace appshell {

// Every command runs on the worker pool: a slow disk, a large folder or a file that is not
// what it seems holds one worker, never the main thread.
class FsFacility final : public Facility {
 public:
  FsFacility();
  std::string_view name() const override { return "fs"; }
};

// The largest file read_file and read_text_file give back. Their reply travels to the page
// as one JSON script that the main thread formats and evaluates (a byte array costs up to
// four text bytes and sixteen bytes of memory per byte read), so larger files are refused.
inline constexpr std::uintmax_t kMaxReadSize = 4u << 20;

// Follows `path` (absolute) through its symbolic links and "..", and gives back where it leads
// when the scope entries allow that place: each entry a {"path": pattern} with a base-folder
// variable, optionally ending in "/*" (direct children) or "/**" (everything below). A deny
// entry wins over every allow entry. Fails with "forbidden path: " and the path, or with the
// error that stopped the resolution inside the scope.
Result<std::filesystem::path> fs_scope_resolve(const std::vector<const ScopeLists*>& scopes,
                                               const std::filesystem::path& path,
                                               const std::string& identifier);

// The platform's part of the facility; each platform has its source file beside the other.

// A whole regular file. Opening never waits (a FIFO without a writer, a device), and the file
// that was opened is the one checked, not whatever the name showed a moment before.
struct FileRead {
  enum class Outcome { Read, OpenFailed, NotRegular, ReadFailed, TooLarge };
  Outcome outcome = Outcome::Read;
  int code = 0;       // the system's error code when opening or reading failed
  std::string bytes;  // all of the file when it was read
};
FileRead read_regular_file(const std::filesystem::path& path, std::uintmax_t limit);

// Whether two components of a path name the same entry: byte for byte on POSIX; on Windows,
// whose file names ignore case, without regard to case.
bool same_path_component(const std::filesystem::path& a, const std::filesystem::path& b);

// `path`, resolved, spelled as the system names it: on Windows each existing component's short
// (8.3) name in its long form, so that no second spelling of a name slips past a scope entry.
// Unchanged on POSIX.
std::filesystem::path long_spelling(const std::filesystem::path& path);

// The text of a failure std::filesystem reported, as the facility gives it to the page.
std::string fs_error_text(const std::error_code& ec);

}  // namespace appshell
