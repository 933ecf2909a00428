#pragma once
// The platform's part of the setup hook. Each platform has its source file beside the other.
#include <filesystem>

#include "appshell/base/result.hpp"

namespace lumenstart {

// Makes `folder` unless something of that name exists (a file counts as well as a folder),
// without making a missing parent. A failure carries the system's error text and code.
appshell::Result<void> make_folder_unless_present(const std::filesystem::path& folder);

}  // namespace lumenstart
