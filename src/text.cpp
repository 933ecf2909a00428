#include "src/text.hpp"

#include "appshell/base/debug_text.hpp"
#include "appshell/base/utf8.hpp"
#include "appshell/log/log.hpp"

namespace lumenstart {
namespace utf8 = appshell::utf8;
namespace {

// The 25 code points with the White_Space property, and nothing else.
bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Trims valid UTF-8 without copying it.
std::string_view trim(std::string_view text) {
  auto begin = reinterpret_cast<const unsigned char*>(text.data());
  auto end = begin + text.size();
  while (begin < end) {
    const utf8::Decoded d = utf8::decode_next(begin, end);
    if (!is_white_space(d.code_point)) break;
    begin += d.length;
  }
  while (end > begin) {
    const std::size_t size = static_cast<std::size_t>(end - begin);
    const unsigned char* start =
        begin + utf8::char_start({reinterpret_cast<const char*>(begin), size}, size - 1);
    if (!is_white_space(utf8::decode_next(start, end).code_point)) break;
    end = start;
  }
  return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

std::string indent_further(std::string_view block) {
  std::string out;
  out.reserve(block.size() + 16);
  for (char c : block) {
    out.push_back(c);
    if (c == '\n') out += "    ";
  }
  return out;
}

std::string format_bytes(const appshell::Bytes& bytes) {
  if (utf8::is_valid(bytes)) return appshell::debug_quoted(bytes);
  if (bytes.empty()) return "[]";
  std::string out = "[\n";
  for (unsigned char b : bytes) {
    out += "    ";
    out += std::to_string(b);
    out += ",\n";
  }
  out += "]";
  return out;
}

std::string format_status(const appshell::process::ExitStatus& status) {
  // A child ended by a signal has no exit code; the signal is shown in its place.
  const bool exited = status.code().has_value();
  const auto value = static_cast<std::uint32_t>(exited ? *status.code() : *status.signal());
  return std::string("ExitStatus(\n    ") + (exited ? "ExitCode" : "Signal") + "(\n        " +
         std::to_string(value) + ",\n    ),\n)";
}

}  // namespace

std::string stdout_text(appshell::Bytes bytes) {
  std::string text = utf8::lossy(std::move(bytes));
  // Trimmed where it lies: well-formed output is never copied whole.
  const std::string_view kept = trim(text);
  const auto lead = static_cast<std::size_t>(kept.data() - text.data());
  text.resize(lead + kept.size());
  text.erase(0, lead);
  return text;
}

std::string format_arg_list(const ArgList& args) {
  if (args.empty()) return "[]";
  std::string out = "[\n";
  for (const auto& arg : args) {
    out += "    ";
    out += appshell::debug_quoted(arg);
    out += ",\n";
  }
  out += "]";
  return out;
}

std::string format_output(const appshell::process::Output& output) {
  std::string out = "ProcessOutput {\n    status: ";
  out += indent_further(format_status(output.status));
  out += ",\n    stdout: ";
  out += indent_further(format_bytes(output.stdout_bytes));
  out += ",\n    stderr: ";
  out += indent_further(format_bytes(output.stderr_bytes));
  out += ",\n}";
  return out;
}

void print_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  // No standard output (EBADF), a closed reader (EPIPE): the text is dropped. The log's lock
  // keeps these lines whole beside the log's own.
  (void)appshell::log::write_standard_output(line);
}

}  // namespace lumenstart
