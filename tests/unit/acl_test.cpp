// The access checker: its glob patterns, and the origin, deny and web-view rules on small
// tables of their own.
#include "appshell/core/acl.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using appshell::AccessChecker;
using appshell::WebviewHandle;

// Each case compiles a pattern and checks one label; each bad pattern must fail to compile.
TEST(GlobPattern, MatchesLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
  // Matching covers the whole label and is case-sensitive, so a trailing blank or a missing letter
  // fails. ? takes one character rather than one byte: "win-é" is six bytes yet matches "win-?".
  // "*a*a*a*b" against ten a's fails because there is no b, however the stars split the text.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main ", false},
      {"main", "mai", false},
      {"*", "", true},
      {"*", "anything", true},
      {"m*n", "main", true},
      {"m*n", "mainx", false},
      {"*-*", "a-b-c", true},
      {"win-?", "win-1", true},
      {"win-?", "win-12", false},
      {"win-?", "win-é", true},
      {"w[0-9]", "w7", true},
      {"w[0-9]", "wx", false},
      {"w[!0-9]", "wx", true},
      {"w[^0-9]", "w7", false},
      {"[]]x", "]x", true},
      {"[a-]", "-", true},
      {"a\\*b", "a*b", true},
      {"a\\*b", "axb", false},
      {"*a*a*a*b", "aaaaaaaaaa", false},
      // Ill-formed bytes are U+FFFD, one per maximal ill-formed part: an overlong "/" is no
      // "/", a stray byte no Latin-1 letter, a cut-off sequence one character.
      {"a/b",
       "a\xC0\xAF"
       "b",
       false},
      {"a??b",
       "a\xC0\xAF"
       "b",
       true},
      {"caf\xC3\xA9", "caf\xE9", false},
      {"x?y", "x\xE2\x82y", true},
  };
  for (const Case& c : cases) {
    auto p = appshell::GlobPattern::compile(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern;
    EXPECT_EQ(p->matches(c.label), c.match) << c.pattern << " vs " << c.label;
  }
  // The error must quote the pattern. "[]" fails because a ] right after [ is a member, as "[]]x"
  // shows, which leaves the class unclosed.
  for (const char* bad : {"[abc", "w[z-a]", "trailing\\", "[!", "[]"}) {
    auto p = appshell::GlobPattern::compile(bad);
    ASSERT_FALSE(p.ok()) << bad;
    EXPECT_NE(p.error().message.find(bad), std::string::npos) << p.error().message;
  }
}

// Deny wins over allow, remote grants admit only matching remote pages, and web-view
// patterns admit as well as window patterns.
TEST(AccessChecker, DenyRemoteAndWebviewRules) {
  // compile's result is dereferenced directly; every pattern passed here is well formed.
  auto glob = [](const char* text) { return std::move(*appshell::GlobPattern::compile(text)); };
  appshell::CapabilityTable t;
  appshell::CommandGrant local;
  local.windowPatterns.push_back(glob("main"));
  appshell::CommandGrant remote;
  remote.windowPatterns.push_back(glob("*"));
  // Only pages whose address matches this pattern may use the remote grant.
  remote.origin = {false, "https://*.example.com/*"};
  appshell::CommandGrant by_webview;
  by_webview.webviewPatterns.push_back(glob("panel-*"));
  t.allowedCommands["plugin:a|both"] = {local, remote};
  t.allowedCommands["plugin:a|denied"] = {local};
  // The same key is both allowed and denied; the cases expect the denial to win.
  t.deniedCommands["plugin:a|denied"] = {local};
  t.allowedCommands["plugin:a|panel"] = {by_webview};
  AccessChecker checker({}, std::move(t));
  checker.set_local_origin("appshell://localhost");

  struct Case {
    const char* name;
    WebviewHandle from;
    std::vector<std::size_t> kept;  // indexes into the key's grants; empty: refused
  };
  // A local page in main keeps only grant 0, and a matching remote page keeps only grant 1, even
  // from window "any". example.org matches no grant. The panel grant is reached through the
  // web-view label panel-1, while its window label main matches nothing.
  const Case cases[] = {
      {"plugin:a|both", {"main", "main", "appshell://localhost/index.html"}, {0}},
      {"plugin:a|both", {"main", "main", "appshell://localhost"}, {0}},
      {"plugin:a|both", {"main", "main", "https://app.example.com/page"}, {1}},
      {"plugin:a|both", {"any", "any", "https://app.example.com/page"}, {1}},
      {"plugin:a|both", {"main", "main", "https://example.org/page"}, {}},
      {"plugin:a|both", {"main", "main", "appshell://localhostx/"}, {}},
      {"plugin:a|denied", {"main", "main", "appshell://localhost/"}, {}},
      {"plugin:a|panel", {"main", "panel-1", "appshell://localhost/"}, {0}},
      {"plugin:a|panel", {"main", "main", "appshell://localhost/"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.from.webviewLabel + " " + c.from.pageUrl);
    auto grants = checker.check(c.name, c.from);
    if (c.kept.empty()) {
      EXPECT_FALSE(grants.has_value());
      continue;
    }
    ASSERT_TRUE(grants.has_value());
    const auto& listed = checker.table().allowedCommands.at(c.name);
    std::vector<std::size_t> kept;
    // check hands back pointers into the table's own vector, so subtracting data() gives the
    // index: the remote grant at listed[1] yields 1.
    for (const auto* g : *grants) kept.push_back(static_cast<std::size_t>(g - listed.data()));
    EXPECT_EQ(kept, c.kept);
  }

  // Both tables are empty and set_local_origin is never called.
  AccessChecker unset({}, {});
  EXPECT_FALSE(unset.check("plugin:a|both", {"main", "main", "appshell://localhost/"}))
      << "no origin set: nothing is local";
}

}  // namespace
