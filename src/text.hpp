#pragma once
// The texts the process commands make: a child's standard output as the page gets it, and
// the forms in which run_cmd prints its argument list and the child's output.
#include <string>
#include <string_view>
#include <vector>

#include "appshell/process/process.hpp"

namespace lumenstart {

using ArgList = std::vector<std::string>;

// UTF-8 decoded (each maximal ill-formed subsequence becomes one U+FFFD, NUL kept), then
// trimmed of White_Space characters at both ends.
std::string stdout_text(appshell::Bytes bytes);

// "[]", or "[", one quoted element a line indented four blanks with a comma, "]".
std::string format_arg_list(const ArgList& args);

// The record with its status, stdout and stderr fields, one a line.
std::string format_output(const appshell::process::Output& output);

// Writes `text` and a line feed to standard output as one write. A host without a usable
// standard output drops it silently.
void print_line(std::string_view text);

}  // namespace lumenstart
