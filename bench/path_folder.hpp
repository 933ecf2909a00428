#pragma once
// A fresh folder put first on PATH for as long as the object lives, where a benchmark places
// the stand-in programs it measures; PATH is restored and the folder removed at the end.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

class PathFolder {
 public:
  PathFolder() {
    std::string templ =
        (std::filesystem::temp_directory_path() / "lumenstart-bench-XXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  ~PathFolder() {
    ::setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  PathFolder(const PathFolder&) = delete;
  PathFolder& operator=(const PathFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string old_path_;
};

}  // namespace bench
