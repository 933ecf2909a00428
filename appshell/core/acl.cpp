/*
 * Decides whether a webview may call a command. It matches glob patterns over labels and remote
 * page addresses, tests whether a page lies on the shell's local origin, and looks up grants and
 * scopes in the capability table. Patterns are stored as text and only validated by compile. Each
 * match decodes both sides to code points and re-parses a class whenever the match reaches it.
 * check keeps the grants whose origin and labels fit, and scopes turns those grants into scope
 * lists.
 */
#include "appshell/core/acl.hpp"

#include <utility>

#include "appshell/base/utf8.hpp"

namespace appshell {
namespace {

// Labels and addresses are matched by code point, so "?" never splits a multi-byte
// character. An ill-formed part is one U+FFFD: an overlong form never stands for the
// character it spells, nor a stray byte for the Latin-1 letter of the same number.
std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  while (p < end) {
    const utf8::Decoded d = utf8::decode_next(p, end);
    out.push_back(d.code_point);
    p += d.length;
  }
  return out;
}

// Both ends are included.
struct ClassRange {
  char32_t lo, hi;
};

// Reads the class that opens at p[open] ("["): "!" or "^" negates, a "]" right after the
// opening is a member, "a-z" is a range, "\\" escapes the next character. Gives the index
// of the closing "]", or an error text.
struct ParsedClass {
  std::size_t close = 0;
  bool negate = false;
  std::vector<ClassRange> ranges;
  const char* error = nullptr;
};

// For example, "[!a-c]" gives negate, one range a..c, and close 5.
ParsedClass parse_class(const std::u32string& p, std::size_t open) {
  ParsedClass out;
  std::size_t i = open + 1;
  if (i < p.size() && (p[i] == U'!' || p[i] == U'^')) {
    out.negate = true;
    ++i;
  }
  // Reads one member, following a backslash to the character it escapes; it answers false when the
  // backslash is the last character.
  auto take = [&](char32_t& c) {
    if (p[i] == U'\\') {
      if (++i == p.size()) return false;
    }
    c = p[i++];
    return true;
  };
  bool first = true;
  // `first` makes a "]" right after the opening (or after "!") a member: "[]a]" holds "]" and "a".
  while (i < p.size() && (first || p[i] != U']')) {
    first = false;
    char32_t lo = 0;
    if (!take(lo)) break;
    char32_t hi = lo;
    // A "-" right before "]" is a member and not a range: "[a-]" holds "a" and "-".
    if (i + 1 < p.size() && p[i] == U'-' && p[i + 1] != U']') {
      ++i;
      if (!take(hi)) break;
      if (hi < lo) {
        out.error = "invalid range in character class";
        return out;
      }
    }
    out.ranges.push_back({lo, hi});
  }
  // Also reached when take stops on a trailing backslash.
  if (i >= p.size()) {
    out.error = "unclosed character class";
    return out;
  }
  out.close = i;
  return out;
}

// One non-star element at p[i] against c; `next` receives the index after the element.
bool element_matches(const std::u32string& p, std::size_t i, char32_t c, std::size_t& next) {
  // Relies on the pattern having passed compile, so each class is closed and each backslash has a
  // following character.
  switch (p[i]) {
    case U'?':
      next = i + 1;
      return true;
    case U'[': {
      ParsedClass cls = parse_class(p, i);
      next = cls.close + 1;
      bool hit = false;
      for (const ClassRange& r : cls.ranges) hit = hit || (r.lo <= c && c <= r.hi);
      return hit != cls.negate;
    }
    case U'\\':
      next = i + 2;
      return p[i + 1] == c;
    default:
      next = i + 1;
      return p[i] == c;
  }
}

// On a mismatch after a star, the last star takes one more character and the pattern resumes just
// after it. For example, "a*c" against "abbc" tries 'c' at positions 1 and 2, matches at 3, and
// succeeds.
bool glob_match(const std::u32string& p, const std::u32string& s) {
  constexpr auto npos = std::u32string::npos;
  std::size_t pi = 0, si = 0, star_p = npos, star_s = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      while (pi < p.size() && p[pi] == U'*') ++pi;
      star_p = pi;
      star_s = si;
      continue;
    }
    std::size_t next = 0;
    if (pi < p.size() && element_matches(p, pi, s[si], next)) {
      pi = next;
      ++si;
      continue;
    }
    if (star_p == npos) return false;
    // Let the last star swallow one more character and retry.
    pi = star_p;
    si = ++star_s;
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
  std::u32string p = decode_utf8(text);
  // Skips each escaped character and jumps over each class, so a "[" after a backslash or inside a
  // class opens nothing.
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == U'\\') {
      if (i + 1 == p.size())
        return make_error("dangling escape at the end of pattern `" + std::string(text) + "`");
      ++i;
    } else if (p[i] == U'[') {
      ParsedClass cls = parse_class(p, i);
      if (cls.error)
        return make_error(std::string(cls.error) + " in pattern `" + std::string(text) + "`");
      i = cls.close;
    }
  }
  GlobPattern pattern;
  // Only the text is kept; matches decodes it again on each call.
  pattern.text_ = std::string(text);
  return pattern;
}

bool GlobPattern::matches(std::string_view label) const {
  return glob_match(decode_utf8(text_), decode_utf8(label));
}

AccessChecker::AccessChecker(PermissionCatalogue catalogue, CapabilityTable table)
    : catalogue_(std::move(catalogue)), table_(std::move(table)) {}

bool AccessChecker::needs_check(std::string_view fullName) const {
  if (fullName.starts_with("plugin:")) return true;
  // Unlike the plugin test, this answer does not depend on the name: every other command is
  // checked once the manifest exists.
  return catalogue_.find(std::string(kAppAclManifest)) != catalogue_.end();
}

bool lies_on_origin(std::string_view url, std::string_view origin) {
  // An empty origin holds nothing, rather than everything.
  if (origin.empty() || !url.starts_with(origin)) return false;
  if (origin.back() == '/' || url.size() == origin.size()) return true;
  const char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

bool AccessChecker::is_local(std::string_view url) const {
  return lies_on_origin(url, localOrigin_);
}

std::optional<std::vector<const CommandGrant*>> AccessChecker::check(
    std::string_view fullName, const WebviewHandle& source) const {
  // Admitted with an empty grant list, so it resolves no command scopes.
  if (fullName == kChannelFetchCommand) return std::vector<const CommandGrant*>{};
  const std::string key(fullName);
  // A deny entry refuses the call whatever the allow entries hold.
  if (table_.deniedCommands.contains(key)) return std::nullopt;
  auto found = table_.allowedCommands.find(key);
  if (found == table_.allowedCommands.end()) return std::nullopt;

  // A local page fits only local grants, and a remote page fits only remote patterns.
  const bool local = is_local(source.pageUrl);
  std::vector<const CommandGrant*> kept;
  for (const CommandGrant& grant : found->second) {
    bool origin_ok = false;
    if (grant.origin.local) {
      origin_ok = local;
    } else if (!local) {
      // Compiled on every call; a pattern that fails to compile admits nothing.
      auto pattern = GlobPattern::compile(grant.origin.remotePattern);
      origin_ok = pattern.ok() && pattern->matches(source.pageUrl);
    }
    if (!origin_ok) continue;
    bool label_ok = false;
    // A grant fits when any webview or window pattern matches; a grant with both lists empty
    // admits nothing.
    for (const GlobPattern& p : grant.webviewPatterns) {
      if (p.matches(source.webviewLabel)) label_ok = true;
    }
    for (const GlobPattern& p : grant.windowPatterns) {
      if (p.matches(source.windowLabel)) label_ok = true;
    }
    if (label_ok) kept.push_back(&grant);
  }
  // No fitting grant is a refusal; only the fetch command gets an empty list.
  if (kept.empty()) return std::nullopt;
  return kept;
}

ResolvedScopes AccessChecker::scopes(const std::vector<const CommandGrant*>& grants,
                                     std::string_view facility) const {
  ResolvedScopes out;
  for (const CommandGrant* grant : grants) {
    // Null grants, grants without a scope id, and ids absent from commandScopes add nothing; the
    // rest keep grant order.
    if (!grant || !grant->scopeId) continue;
    auto it = table_.commandScopes.find(*grant->scopeId);
    if (it != table_.commandScopes.end()) out.command.push_back(&it->second);
  }
  auto global = table_.globalScopes.find(std::string(facility));
  // Stays null when the facility has no global scope.
  if (global != table_.globalScopes.end()) out.global = &global->second;
  return out;
}

}  // namespace appshell
