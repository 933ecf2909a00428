/*
 * Parses two kinds of configuration text into their structs. WebUrl::parse accepts only absolute
 * addresses with "//" and a host; it lower-cases scheme and host, drops a port equal to the
 * scheme's default and rebuilds a normalised text from the parts. SemVer::parse splits build
 * metadata and pre-release off the core, reads three numbers without leading zeros and checks each
 * dot-separated identifier. The first error met is its result.
 */
#include "appshell/core/context.hpp"

#include <cctype>
#include <charconv>
#include <limits>

namespace appshell {
namespace {

bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only these four schemes have a default. For any other scheme no port equals it, so an explicit
// port is always kept.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

}  // namespace

Result<WebUrl> WebUrl::parse(std::string_view text) {
  // A space, a control byte or DEL anywhere in the text fails before any other check.
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      return make_error("invalid character in address");
  }
  auto colon = text.find(':');
  // Parsing fails when there is no colon, when the colon comes first, or when the first character
  // is not a letter. It also fails on any later scheme character other than letters, digits, "+",
  // "-" and ".".
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0]))
    return make_error("relative URL without a base");
  WebUrl url;
  for (char c : text.substr(0, colon)) {
    if (!is_alnum(c) && c != '+' && c != '-' && c != '.')
      return make_error("relative URL without a base");
    url.scheme.push_back(lower(c));
  }
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return make_error("address has no host");
  rest.remove_prefix(2);

  // The authority runs up to the first "/", "?" or "#"; what follows stays in rest for the path
  // and tail.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  rest.remove_prefix(authority.size());
  if (authority.find('@') != std::string_view::npos)
    return make_error("credentials in an address are not supported");

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return make_error("invalid IPv6 address");
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return make_error("invalid IPv6 address");
      port = after.substr(1);
    }
    // Between the brackets only hex digits, ":" and "." are allowed; the bracket pair stays part
    // of the host.
    for (char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
        return make_error("invalid IPv6 address");
    }
  } else {
    auto pc = authority.find(':');
    if (pc != std::string_view::npos) {
      host = authority.substr(0, pc);
      port = authority.substr(pc + 1);
    }
    // Bytes at or above 0x80 pass this check, so non-ASCII host names are accepted.
    for (char c : host) {
      if (!is_alnum(c) && c != '-' && c != '.' && c != '_' && c != '%' &&
          static_cast<unsigned char>(c) < 0x80)
        return make_error("invalid domain character");
    }
  }
  if (host.empty() || host == "[]") return make_error("empty host");
  for (char c : host) url.host.push_back(lower(c));

  // An empty port, as in "host:", is treated the same as none.
  if (!port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc{} || end != port.data() + port.size() ||
        value > std::numeric_limits<std::uint16_t>::max())
      return make_error("invalid port number");
    if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
  }

  // Query and fragment are kept only in text, not in path; an empty path becomes "/".
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  std::string_view tail = rest.substr(path.size());
  url.path = path.empty() ? "/" : std::string(path);

  url.text = url.scheme + "://" + url.host;
  if (url.port) {
    url.text += ':';
    url.text += std::to_string(*url.port);
  }
  url.text += url.path;
  url.text += tail;
  return url;
}

namespace {

// One dot-separated identifier of the pre-release or build part.
bool valid_identifier(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    if (!is_alnum(c) && c != '-') return false;
  }
  return true;
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return !s.empty();
}

Result<std::uint64_t> parse_number(std::string_view s, const char* what) {
  if (s.empty()) return make_error(std::string("empty ") + what + " version number");
  if (!all_digits(s))
    return make_error(std::string("unexpected character while parsing ") + what +
                      " version number");
  // A lone "0" is allowed; "01" is not.
  if (s.size() > 1 && s[0] == '0')
    return make_error(std::string("invalid leading zero in ") + what + " version number");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Every character is already known to be a digit, so from_chars can fail here only on overflow.
  if (ec != std::errc{} || end != s.data() + s.size())
    return make_error(std::string("value of ") + what + " version number exceeds u64::MAX");
  return value;
}

Result<std::string> parse_identifiers(std::string_view s, bool pre) {
  const char* what = pre ? "pre-release" : "build metadata";
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!valid_identifier(id))
      return make_error(
          std::string(id.empty() ? "empty identifier segment in " : "unexpected character in ") +
          what);
    // Numeric pre-release identifiers such as "01" are refused, while build metadata keeps leading
    // zeros, as in "+001".
    if (pre && all_digits(id) && id.size() > 1 && id[0] == '0')
      return make_error("invalid leading zero in pre-release identifier");
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Once every identifier passes, the text is returned as given, not split.
  return std::string(s);
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty()) return make_error("empty string, expected a semver version");
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // The "+" is split off before the "-", so a hyphen inside build metadata stays there:
  // "1.2.3-rc.1+b-7" gives pre-release "rc.1" and build "b-7".
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  auto d1 = core.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) {
    return make_error(d1 == std::string_view::npos
                          ? "unexpected end of input while parsing minor version number"
                          : "unexpected end of input while parsing patch version number");
  }
  SemVer v;
  auto major = parse_number(core.substr(0, d1), "major");
  if (!major) return major.error();
  auto minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!minor) return minor.error();
  auto patch = parse_number(core.substr(d2 + 1), "patch");
  if (!patch) return patch.error();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  // An empty part after "-" or "+" fails as an empty identifier segment, so an empty preRelease or
  // buildMetadata in the result means the part was absent.
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids) return ids.error();
    v.preRelease = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids) return ids.error();
    v.buildMetadata = std::move(*ids);
  }
  return v;
}

}  // namespace appshell
