// The access checker's decisions on the product's own table, its glob patterns, and the
// origin and deny rules on small tables of their own.
#include "appshell/core/acl.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/context.hpp"

namespace {

using appshell::AccessChecker;
using appshell::WebviewHandle;

constexpr const char* kLocal = "appshell://localhost/";

AccessChecker product_checker() {
  auto table = lumenstart::config::make_capability_table();
  EXPECT_TRUE(table.ok());
  AccessChecker checker(lumenstart::config::make_permission_catalogue(), std::move(*table));
  checker.set_local_origin(kLocal);
  return checker;
}

TEST(GlobPattern, MatchesLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  };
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
  for (const char* bad : {"[abc", "w[z-a]", "trailing\\", "[!", "[]"}) {
    auto p = appshell::GlobPattern::compile(bad);
    ASSERT_FALSE(p.ok()) << bad;
    EXPECT_NE(p.error().message.find(bad), std::string::npos) << p.error().message;
  }
}

TEST(AccessChecker, DecidesLikeTheTable) {
  const AccessChecker checker = product_checker();
  struct Case {
    const char* name;
    const char* window;
    const char* url;
    std::size_t grants;  // 0: refused
  };
  const Case cases[] = {
      {"plugin:shell|execute", "main", "appshell://localhost/index.html", 1},
      {"plugin:log|log", "main", "appshell://localhost/", 1},
      {"plugin:window|outer_size", "main", "appshell://localhost/index.html", 2},
      {"plugin:fs|scope-app-index", "main", "appshell://localhost/index.html", 1},
      {"plugin:shell|stdin_write", "main", "appshell://localhost/index.html", 0},
      {"plugin:window|set_size", "main", "appshell://localhost/index.html", 0},
      {"plugin:shell|execute", "other", "appshell://localhost/index.html", 0},
      {"plugin:shell|execute", "mainx", "appshell://localhost/index.html", 0},
      {"plugin:shell|execute", "main", "https://example.com/", 0},
      {"plugin:shell|execute", "main", "http://localhost:1420/", 0},
      {"plugin:shell|execute", "main", "appshell://localhost.example.com/", 0},
      {"plugin:shell|execute", "main", "", 0},
      {"plugin:Shell|execute", "main", "appshell://localhost/index.html", 0},
      {"plugin:shell|EXECUTE", "main", "appshell://localhost/index.html", 0},
      {" plugin:shell|execute", "main", "appshell://localhost/index.html", 0},
      {"plugin:shell|execute ", "main", "appshell://localhost/index.html", 0},
      {"shell|execute", "main", "appshell://localhost/index.html", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.window + " at " + c.url);
    auto grants = checker.check(c.name, WebviewHandle{c.window, c.window, c.url});
    if (c.grants == 0) {
      EXPECT_FALSE(grants.has_value());
      continue;
    }
    ASSERT_TRUE(grants.has_value());
    ASSERT_EQ(grants->size(), c.grants);
    // The kept grants are the table's own, in its order.
    const auto& listed = checker.table().allowedCommands.at(c.name);
    for (std::size_t i = 0; i < grants->size(); ++i) EXPECT_EQ((*grants)[i], &listed[i]);
  }

  auto fetch = checker.check(appshell::kChannelFetchCommand,
                             WebviewHandle{"other", "other", "https://example.com/"});
  ASSERT_TRUE(fetch.has_value()) << "the channel fetch needs no grant";
  EXPECT_TRUE(fetch->empty());

  EXPECT_EQ(AccessChecker::refusal_text("plugin:shell|stdin_write"),
            "Command plugin:shell|stdin_write not allowed by ACL");
}

TEST(AccessChecker, ChecksFacilityCallsOnly) {
  const AccessChecker checker = product_checker();
  for (const char* page : {"run_wsl", "check_exist", "run_cmd", "plugin", "plugins:x|y"})
    EXPECT_FALSE(checker.needs_check(page)) << page;
  for (const char* facility : {"plugin:shell|stdin_write", "plugin:log|log", "plugin:"})
    EXPECT_TRUE(checker.needs_check(facility)) << facility;

  // Once the program's own commands have a manifest, they are checked too.
  appshell::PermissionCatalogue with_app;
  with_app[std::string(appshell::kAppAclManifest)] = {};
  const AccessChecker strict(std::move(with_app), {});
  EXPECT_TRUE(strict.needs_check("run_wsl"));
}

TEST(AccessChecker, ShellScopesFollowTheGrants) {
  const AccessChecker checker = product_checker();
  const WebviewHandle main{"main", "main", "appshell://localhost/index.html"};
  struct Case {
    const char* name;
    std::uint64_t scope;
  };
  for (const Case& c : {Case{"plugin:shell|execute", 2}, Case{"plugin:shell|spawn", 1}}) {
    SCOPED_TRACE(c.name);
    auto grants = checker.check(c.name, main);
    ASSERT_TRUE(grants.has_value());
    ASSERT_EQ(grants->size(), 1u);
    EXPECT_EQ((*grants)[0]->scopeId, c.scope);
    const appshell::ResolvedScopes scopes = checker.scopes(*grants, "shell");
    ASSERT_EQ(scopes.command.size(), 1u);
    EXPECT_EQ(scopes.command[0], &checker.table().commandScopes.at(c.scope));
    std::vector<std::string> names;
    for (const auto& e : scopes.command[0]->allow) names.push_back(e.at("name").get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"exec-sh", "exec-cmd", "exec-wsl"}));
    EXPECT_EQ(scopes.global, nullptr) << "the shell has no global scope";
  }
  auto read = checker.check("plugin:fs|read_file", main);
  ASSERT_TRUE(read.has_value());
  const appshell::ResolvedScopes fs = checker.scopes(*read, "fs");
  EXPECT_TRUE(fs.command.empty());
  ASSERT_NE(fs.global, nullptr);
  EXPECT_EQ(fs.global->allow.size(), 8u);
}

// Deny wins over allow, remote grants admit only matching remote pages, and web-view
// patterns admit as well as window patterns.
TEST(AccessChecker, DenyRemoteAndWebviewRules) {
  auto glob = [](const char* text) { return std::move(*appshell::GlobPattern::compile(text)); };
  appshell::CapabilityTable t;
  appshell::CommandGrant local;
  local.windowPatterns.push_back(glob("main"));
  appshell::CommandGrant remote;
  remote.windowPatterns.push_back(glob("*"));
  remote.origin = {false, "https://*.example.com/*"};
  appshell::CommandGrant by_webview;
  by_webview.webviewPatterns.push_back(glob("panel-*"));
  t.allowedCommands["plugin:a|both"] = {local, remote};
  t.allowedCommands["plugin:a|denied"] = {local};
  t.deniedCommands["plugin:a|denied"] = {local};
  t.allowedCommands["plugin:a|panel"] = {by_webview};
  AccessChecker checker({}, std::move(t));
  checker.set_local_origin("appshell://localhost");

  struct Case {
    const char* name;
    WebviewHandle from;
    std::vector<std::size_t> kept;  // indexes into the key's grants; empty: refused
  };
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
    for (const auto* g : *grants) kept.push_back(static_cast<std::size_t>(g - listed.data()));
    EXPECT_EQ(kept, c.kept);
  }

  AccessChecker unset({}, {});
  EXPECT_FALSE(unset.check("plugin:a|both", {"main", "main", "appshell://localhost/"}))
      << "no origin set: nothing is local";
}

}  // namespace
