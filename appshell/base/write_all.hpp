#pragma once
// Whole writes to a file, pipe or console, for the log outputs and the host's own prints.
#include <string_view>

namespace appshell {

// What a write goes to: a file descriptor on POSIX, a HANDLE on Windows.
#ifdef _WIN32
using FileHandle = void*;
#else
using FileHandle = int;
#endif

FileHandle standard_output_handle();
FileHandle standard_error_handle();

// A descriptor 0, 1 or 2 that the launcher left closed would go to the next thing opened (a
// pipe, a log file), and the prints meant for standard output would land there: on POSIX the
// null device takes each such number first, so a process without standard output drops its
// prints. On Windows a missing standard handle stays null and writes to it fail; nothing to do.
void open_missing_standard_streams();

// False when `handle` names nothing open, as standard output may in a process started
// without it.
bool is_open_handle(FileHandle handle);

// Whether a write's error code says that the handle names nothing open (EBADF;
// ERROR_INVALID_HANDLE).
bool is_bad_handle_error(int code);

// Writes all of `data`, going on after a short write; 0, or the system error code of the
// failure (errno on POSIX, GetLastError on Windows).
int write_all(FileHandle to, std::string_view data);

// The same for a handle that may be a pipe whose reader has gone: that fails the write (EPIPE;
// ERROR_NO_DATA or ERROR_BROKEN_PIPE on Windows) and never ends the process.
int write_all_no_sigpipe(FileHandle to, std::string_view data);

}  // namespace appshell
