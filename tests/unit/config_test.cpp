// The compiled-in configuration: the context record, the window, the icon pixels, the
// capability table and the permission catalogue (and the access checker's decisions on them),
// plus the parsers the context relies on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "config/context.hpp"

namespace {

using appshell::WindowSettings;

class ContextTest : public testing::Test {
 protected:
  // Builds the context once for the whole suite. If building fails, slot_ stays empty, the first
  // test's ASSERT reports it, and ctx() throws bad_optional_access in the other tests.
  static void SetUpTestSuite() {
    if (auto built = lumenstart::config::build_embedded_context()) slot_ = std::move(*built);
  }
  // Resetting at the end of the suite destroys the context before static destruction begins.
  static void TearDownTestSuite() { slot_.reset(); }
  const appshell::EmbeddedContext& ctx() const { return slot_.value(); }

  inline static std::optional<appshell::EmbeddedContext> slot_;
};

// These values are the product's compiled-in configuration, so a change to that configuration must
// be mirrored here.
TEST_F(ContextTest, HoldsTheProductConfiguration) {
  ASSERT_TRUE(slot_.has_value());
  const auto& c = ctx().config;
  EXPECT_EQ(c.productName, "Lumenstart_WSL");
  EXPECT_EQ(c.mainBinaryName, "lumenstart");
  EXPECT_EQ(c.version, "2.1.4");
  EXPECT_EQ(c.identifier, "com.corvilan.lumenstart");
  ASSERT_EQ(c.appSettings.startupWindows.size(), 1u);
  EXPECT_EQ(c.appSettings.startupWindows[0].label, "main");
  EXPECT_FALSE(c.appSettings.security.csp.has_value());
  EXPECT_FALSE(c.appSettings.security.devCsp.has_value());
  EXPECT_TRUE(c.pluginSettings.empty());

  ASSERT_TRUE(c.buildSettings.devUrl.has_value());
  const auto& dev = *c.buildSettings.devUrl;
  EXPECT_EQ(dev.scheme, "http");
  EXPECT_EQ(dev.host, "localhost");
  EXPECT_EQ(dev.port, 1420);
  EXPECT_EQ(dev.path, "/");
  EXPECT_EQ(c.buildSettings.frontendDist, std::filesystem::path("../dist"));
  EXPECT_EQ(c.bundleSettings.icon,
            (std::vector<std::string>{"icons/v1-32x32.png", "icons/v1-128x128.ico"}));
  EXPECT_EQ(c.bundleSettings.licenseFile, std::filesystem::path("LICENSE"));

  const auto& info = ctx().productInfo;
  EXPECT_EQ(info.productName, "Lumenstart_WSL");
  // productInfo keeps its own copy of the name, so the two strings compare equal but live in
  // different storage.
  EXPECT_NE(info.productName.data(), c.productName->data()) << "two independent copies";
  EXPECT_EQ(info.version.major, 2u);
  EXPECT_EQ(info.version.minor, 1u);
  EXPECT_EQ(info.version.patch, 4u);
  EXPECT_EQ(info.version.preRelease, "");
  EXPECT_EQ(info.version.buildMetadata, "");
  EXPECT_EQ(info.packageName, "lumenstart");
  EXPECT_FALSE(info.authors.empty());
  EXPECT_FALSE(info.description.empty());

  // No app icon and no page global scripts are configured, but the asset provider and the access
  // checker must both exist.
  EXPECT_FALSE(ctx().appIcon.has_value());
  EXPECT_FALSE(ctx().pageGlobalScripts.has_value());
  EXPECT_NE(ctx().assets, nullptr);
  EXPECT_NE(ctx().accessChecker, nullptr);
}

// Field-by-field equality for the window's keys; the few record types compare by content.
bool same(const appshell::PageReference& a, const appshell::PageReference& b) {
  // Overloads for the record types compared by their listed fields. The template below handles
  // every other key with ==, and the exact non-template overloads are preferred over it.
  return a.embedded == b.embedded && a.value == b.value;
}
bool same(const std::optional<appshell::WebUrl>& a, const std::optional<appshell::WebUrl>& b) {
  // Two optionals match when both are empty or both hold equal content; for addresses only the
  // normalised text is compared.
  return a.has_value() == b.has_value() && (!a || a->text == b->text);
}
bool same(const std::optional<appshell::WindowEffects>& a,
          const std::optional<appshell::WindowEffects>& b) {
  return a.has_value() == b.has_value() && (!a || a->effects == b->effects);
}
bool same(const std::optional<appshell::Color>& a, const std::optional<appshell::Color>& b) {
  return a.has_value() == b.has_value() &&
         (!a || (a->r == b->r && a->g == b->g && a->b == b->b && a->a == b->a));
}
template <class T>
bool same(const T& a, const T& b) {
  return a == b;
}

TEST_F(ContextTest, MainWindowDiffersFromTheDefaultsInExactlyFiveKeys) {
  using Eq = std::function<bool(const WindowSettings&, const WindowSettings&)>;
// KEY(k) builds a name and comparator pair: #k turns the member name into text, and the lambda
// calls same on that member, so each field gets the overload for its type.
#define KEY(k)                                                                          \
  {                                                                                     \
#k, [](const WindowSettings& a, const WindowSettings& b) { return same(a.k, b.k); } \
  }
  const std::vector<std::pair<std::string, Eq>> keys = {KEY(label),
                                                        KEY(create),
                                                        KEY(url),
                                                        KEY(userAgent),
                                                        KEY(dragDropEnabled),
                                                        KEY(center),
                                                        KEY(x),
                                                        KEY(y),
                                                        KEY(width),
                                                        KEY(height),
                                                        KEY(minWidth),
                                                        KEY(minHeight),
                                                        KEY(maxWidth),
                                                        KEY(maxHeight),
                                                        KEY(resizable),
                                                        KEY(maximizable),
                                                        KEY(minimizable),
                                                        KEY(closable),
                                                        KEY(title),
                                                        KEY(fullscreen),
                                                        KEY(focus),
                                                        KEY(transparent),
                                                        KEY(maximized),
                                                        KEY(visible),
                                                        KEY(decorations),
                                                        KEY(alwaysOnBottom),
                                                        KEY(alwaysOnTop),
                                                        KEY(visibleOnAllWorkspaces),
                                                        KEY(contentProtected),
                                                        KEY(skipTaskbar),
                                                        KEY(windowClassname),
                                                        KEY(theme),
                                                        KEY(titleBarStyle),
                                                        KEY(hiddenTitle),
                                                        KEY(acceptFirstMouse),
                                                        KEY(tabbingIdentifier),
                                                        KEY(additionalBrowserArgs),
                                                        KEY(shadow),
                                                        KEY(windowEffects),
                                                        KEY(incognito),
                                                        KEY(parent),
                                                        KEY(proxyUrl),
                                                        KEY(zoomHotkeysEnabled),
                                                        KEY(browserExtensionsEnabled),
                                                        KEY(useHttpsScheme),
                                                        KEY(devtools),
                                                        KEY(backgroundColor)};
#undef KEY
  // Fixes the list at 47 entries, so a dropped or duplicated KEY line changes the count and fails
  // here.
  ASSERT_EQ(keys.size(), 47u);

  // A default-constructed WindowSettings gives the defaults the main window is compared against.
  const WindowSettings defaults;
  const WindowSettings& main = ctx().config.appSettings.startupWindows.at(0);
  std::vector<std::string> differing;
  for (const auto& [name, eq] : keys) {
    // Names are collected in the list's order, which is why the expected five appear as width,
    // height, resizable, title, decorations.
    if (!eq(main, defaults)) differing.push_back(name);
  }
  EXPECT_EQ(differing,
            (std::vector<std::string>{"width", "height", "resizable", "title", "decorations"}));
  EXPECT_EQ(main.width, 400);
  EXPECT_EQ(main.height, 500);
  EXPECT_FALSE(main.resizable);
  EXPECT_FALSE(main.decorations);
  // shadow and url are not among the five differing keys, so these literal values are also the
  // defaults.
  EXPECT_TRUE(main.shadow);
  EXPECT_EQ(main.title, "Corvilan Lumenstart WSL");
  EXPECT_TRUE(main.url.embedded);
  EXPECT_EQ(main.url.value, "index.html");
}

// The decoded icon must equal the ICO's first bitmap flipped vertically, with blue and red
// swapped, pixel for pixel.
TEST_F(ContextTest, IconIsTheIcoImageTopDownInRgba) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/icons/v1-128x128.ico", std::ios::binary);
  ASSERT_TRUE(in);
  std::vector<std::uint8_t> ico((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(ico.size(), 22u);
  // The ICO header is 6 bytes and the offset field sits 12 bytes into the first 16-byte directory
  // entry, so bytes 18 to 21 hold the little-endian offset of the image data.
  const std::size_t offset = ico[18] | ico[19] << 8 | ico[20] << 16 | std::size_t{ico[21]} << 24;
  const std::size_t pixels = offset + 40;  // after the bitmap header
  // 128 × 128 pixels × 4 bytes = 65536 bytes must follow the bitmap header.
  ASSERT_GE(ico.size(), pixels + 65536);

  ASSERT_TRUE(ctx().defaultWindowIcon.has_value());
  const appshell::Image& icon = *ctx().defaultWindowIcon;
  ASSERT_EQ(icon.width, 128u);
  ASSERT_EQ(icon.height, 128u);
  ASSERT_EQ(icon.rgba.size(), 65536u);
  std::size_t opaque = 0;
  for (std::size_t row = 0; row < 128; ++row) {
    // Each row is 128 × 4 = 512 bytes, and icon row 0 is stored row 127.
    const std::uint8_t* stored = &ico[pixels + (127 - row) * 512];  // stored bottom-up
    const std::uint8_t* shown = &icon.rgba[row * 512];
    for (std::size_t x = 0; x < 128; ++x) {
      const std::uint8_t* s = stored + x * 4;
      const std::uint8_t* d = shown + x * 4;
      // The stored bitmap is in BGRA order, so output red is stored byte 2 and output blue is byte
      // 0; green and alpha keep their place.
      ASSERT_TRUE(d[0] == s[2] && d[1] == s[1] && d[2] == s[0] && d[3] == s[3])
          << "row " << row << " pixel " << x;
      opaque += d[3] == 255;
    }
  }
  // More than 4096 of the 16384 pixels, a quarter, must be fully opaque.
  EXPECT_GT(opaque, 4096u) << "the icon draws something";
}

TEST(Parsers, WebAddresses) {
  struct Case {
    std::string text;
    bool ok;
    std::string scheme, host;
    std::optional<std::uint16_t> port;
    std::string path, normalised;
  };
  // Scheme and host are lowercased, the default port 80 for http is dropped, an empty path becomes
  // "/", query and fragment stay in the text, and IPv6 brackets are kept. A missing scheme, an
  // empty host, a port above 65535 or with letters, user info, and a space in the host are
  // rejected.
  const Case cases[] = {
      {"http://localhost:1420/", true, "http", "localhost", 1420, "/", "http://localhost:1420/"},
      {"HTTPS://Example.COM", true, "https", "example.com", {}, "/", "https://example.com/"},
      {"http://127.0.0.1:80/a/b?q=1#f",
       true,
       "http",
       "127.0.0.1",
       {},
       "/a/b",
       "http://127.0.0.1/a/b?q=1#f"},
      {"http://[::1]:8080/x", true, "http", "[::1]", 8080, "/x", "http://[::1]:8080/x"},
      {"localhost:1420", false, "", "", {}, "", ""},
      {"/relative/path", false, "", "", {}, "", ""},
      {"http:///nohost", false, "", "", {}, "", ""},
      {"http://host:99999/", false, "", "", {}, "", ""},
      {"http://host:12a/", false, "", "", {}, "", ""},
      {"http://user@host/", false, "", "", {}, "", ""},
      {"http://ho st/", false, "", "", {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = appshell::WebUrl::parse(c.text);
    ASSERT_EQ(url.ok(), c.ok);
    if (!c.ok) {
      EXPECT_FALSE(url.error().message.empty());
      continue;
    }
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->text, c.normalised);
  }
}

TEST(Parsers, SemanticVersions) {
  struct Case {
    std::string text;
    bool ok;
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre, build;
  };
  // Exactly three dot-separated numbers without leading zeros, each fitting in 64 bits
  // (18446744073709551615 passes, one more fails), then an optional "-pre" and "+build". Hyphens
  // inside identifiers are allowed. Empty identifiers, a numeric pre-release with a leading zero,
  // a "v" prefix and leading space are rejected.
  const Case cases[] = {
      {"2.1.4", true, 2, 1, 4, "", ""},
      {"0.0.0", true, 0, 0, 0, "", ""},
      {"1.2.3-rc.1+build-7.x", true, 1, 2, 3, "rc.1", "build-7.x"},
      {"1.2.3-alpha-beta", true, 1, 2, 3, "alpha-beta", ""},
      {"18446744073709551615.0.0", true, 18446744073709551615u, 0, 0, "", ""},
      {"18446744073709551616.0.0", false, 0, 0, 0, "", ""},
      {"", false, 0, 0, 0, "", ""},
      {"2.1", false, 0, 0, 0, "", ""},
      {"2.1.4.0", false, 0, 0, 0, "", ""},
      {"02.1.4", false, 0, 0, 0, "", ""},
      {"2.1.4-", false, 0, 0, 0, "", ""},
      {"2.1.4-01", false, 0, 0, 0, "", ""},
      {"2.1.4-a..b", false, 0, 0, 0, "", ""},
      {"2.1.4+", false, 0, 0, 0, "", ""},
      {"v2.1.4", false, 0, 0, 0, "", ""},
      {" 2.1.4", false, 0, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = appshell::SemVer::parse(c.text);
    ASSERT_EQ(v.ok(), c.ok);
    if (!c.ok) {
      EXPECT_FALSE(v.error().message.empty());
      continue;
    }
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->preRelease, c.pre);
    EXPECT_EQ(v->buildMetadata, c.build);
  }
}

// A compiled-in text that fails to parse: the report starts with the unwrap failure and the
// parser's description, and says where in this program it happened.
TEST(Parsers, UnparsableTextReportsTheUnwrapFailureFirst) {
  // "localhost:1420" has no scheme, so it fails and supplies a real parser message to wrap.
  const auto url = appshell::WebUrl::parse("localhost:1420");
  ASSERT_FALSE(url.ok());
  // The report is the unwrap text, then the parser's message, then a new line and "  at ", ending
  // with this file's name and the line and column of the call.
  const std::string first =
      "called `Result::unwrap()` on an `Err` value: " + url.error().message + "\n  at ";
  const std::string report = lumenstart::config::unwrap_failure(url.error()).message;
  EXPECT_THAT(report, testing::StartsWith(first));
  // std::regex: GoogleTest's own regular expressions on Windows know no character classes.
  EXPECT_TRUE(std::regex_search(report, std::regex(R"(config_test\.cpp:\d+:\d+$)"))) << report;
}

// Every grant is for window "main" from the local origin with no webview patterns. Only the shell
// execute and spawn keys carry scope ids, and those ids must exist in commandScopes.
TEST(CapabilityTable, KeysGrantsAndScopes) {
  auto built = lumenstart::config::make_capability_table();
  ASSERT_TRUE(built.ok()) << built.error().message;
  const appshell::CapabilityTable& t = *built;

  // 117 keys carry 148 grants: 31 keys (6 fs, 25 window) have two grants and the other 86 have
  // one, so 86 + 2 × 31 = 148.
  EXPECT_EQ(t.allowedCommands.size(), 117u);
  EXPECT_TRUE(t.deniedCommands.empty());
  std::size_t grants = 0;
  std::vector<std::string> doubled;
  for (const auto& [key, list] : t.allowedCommands) {
    SCOPED_TRACE(key);
    ASSERT_FALSE(list.empty());
    grants += list.size();
    // doubled follows the table's iteration order, which the expected list mirrors: the fs keys,
    // then the window keys, each alphabetical.
    if (list.size() == 2) doubled.push_back(key);
    for (const auto& g : list) {
      ASSERT_EQ(g.windowPatterns.size(), 1u);
      EXPECT_EQ(g.windowPatterns[0].text(), "main");
      EXPECT_TRUE(g.webviewPatterns.empty());
      EXPECT_TRUE(g.origin.local);
      // execute grants use scope 2, spawn grants scope 1, and any other key must have no scope id.
      const std::optional<std::uint64_t> scope = key == "plugin:shell|execute" ? 2
                                                 : key == "plugin:shell|spawn"
                                                     ? 1
                                                     : std::optional<std::uint64_t>{};
      EXPECT_EQ(g.scopeId, scope);
      if (g.scopeId) {
        EXPECT_TRUE(t.commandScopes.contains(*g.scopeId));
      }
    }
  }
  EXPECT_EQ(grants, 148u);
  std::vector<std::string> expected_doubled;
  for (const char* c : {"exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                        "read_text_file_lines_next"})
    expected_doubled.push_back(std::string("plugin:fs|") + c);
  for (const char* c : {"available_monitors",
                        "current_monitor",
                        "cursor_position",
                        "get_all_windows",
                        "inner_position",
                        "inner_size",
                        "internal_toggle_maximize",
                        "is_closable",
                        "is_decorated",
                        "is_enabled",
                        "is_focused",
                        "is_fullscreen",
                        "is_maximizable",
                        "is_maximized",
                        "is_minimizable",
                        "is_minimized",
                        "is_resizable",
                        "is_visible",
                        "monitor_from_point",
                        "outer_position",
                        "outer_size",
                        "primary_monitor",
                        "scale_factor",
                        "theme",
                        "title"})
    expected_doubled.push_back(std::string("plugin:window|") + c);
  EXPECT_EQ(doubled, expected_doubled);

  // What the page calls must be granted.
  for (const char* key :
       {"plugin:log|log", "plugin:path|resolve_directory", "plugin:shell|execute",
        "plugin:shell|spawn", "plugin:shell|open", "plugin:window|current_monitor",
        "plugin:window|outer_size", "plugin:window|set_always_on_top", "plugin:window|set_position",
        "plugin:window|minimize", "plugin:window|close", "plugin:window|start_dragging",
        "plugin:window|internal_toggle_maximize"})
    EXPECT_TRUE(t.allowedCommands.contains(key)) << key;
  for (const char* key :
       {"plugin:shell|stdin_write", "plugin:window|create", "plugin:window|set_size"})
    EXPECT_FALSE(t.allowedCommands.contains(key)) << key;

  ASSERT_EQ(t.commandScopes.size(), 2u);
  for (std::uint64_t id : {1u, 2u}) {
    const auto& scope = t.commandScopes.at(id);
    std::vector<std::string> dumped;
    for (const auto& e : scope.allow) dumped.push_back(e.dump());
    // Both scopes allow sh, cmd and wsl with any arguments, in that order; keys appear
    // alphabetically in each dump.
    EXPECT_EQ(dumped, (std::vector<std::string>{R"({"args":true,"cmd":"sh","name":"exec-sh"})",
                                                R"({"args":true,"cmd":"cmd","name":"exec-cmd"})",
                                                R"({"args":true,"cmd":"wsl","name":"exec-wsl"})"}));
    EXPECT_TRUE(scope.deny.empty());
  }
  ASSERT_EQ(t.globalScopes.size(), 1u);
  // The only global scope belongs to fs and lists eight paths, in this order.
  const auto& fs = t.globalScopes.at("fs");
  std::vector<std::string> paths;
  for (const auto& e : fs.allow) paths.push_back(e.at("path").get<std::string>());
  EXPECT_EQ(paths,
            (std::vector<std::string>{"$RESOURCE", "$RESOURCE/**", "$RESOURCE/*", "$APPCONFIG/*",
                                      "$APPLOCALDATA/*", "$APPDATA/*", "$APPCACHE/*", "$TEMP/*"}));
  EXPECT_TRUE(fs.deny.empty());
}

TEST(PermissionCatalogue, ManifestsCountsAndForms) {
  const appshell::PermissionCatalogue cat = lumenstart::config::make_permission_catalogue();
  struct Row {
    std::string name;
    std::size_t permissions, groups, defaults;
    bool schema;
  };
  // Rows are matched by position, so the catalogue must iterate in exactly this order; the size
  // check above keeps i inside rows.
  const std::vector<Row> rows = {
      {"core", 0, 0, 9, false},
      {"core:app", 14, 0, 3, false},
      {"core:event", 8, 0, 4, false},
      {"core:image", 10, 0, 5, false},
      {"core:menu", 44, 0, 22, false},
      {"core:path", 16, 0, 8, false},
      {"core:resources", 2, 0, 1, false},
      {"core:tray", 22, 0, 11, false},
      {"core:webview", 32, 0, 4, false},
      {"core:window", 138, 0, 25, false},
      {"fs", 134, 151, 3, true},
      {"log", 2, 0, 1, false},
      {"os", 16, 0, 7, false},
      {"shell", 10, 0, 1, true},
  };
  ASSERT_EQ(cat.size(), rows.size());
  // The program's own manifest is absent, which is what lets needs_check skip its plain command
  // names in ChecksFacilityCallsOnly.
  EXPECT_FALSE(cat.contains(std::string(appshell::kAppAclManifest)));
  std::size_t permissions = 0, groups = 0, i = 0;
  for (const auto& [name, m] : cat) {
    const Row& row = rows[i++];
    SCOPED_TRACE(name);
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(m.permissions.size(), row.permissions);
    EXPECT_EQ(m.permissionSets.size(), row.groups);
    EXPECT_EQ(m.scopeSchema.has_value(), row.schema);
    ASSERT_TRUE(m.defaultSet.has_value());
    EXPECT_EQ(m.defaultSet->identifier, "default");
    EXPECT_EQ(m.defaultSet->permissions.size(), row.defaults);
    permissions += m.permissions.size();
    groups += m.permissionSets.size();

    for (const auto& [id, e] : m.permissions) {
      EXPECT_EQ(e.identifier, id);
      EXPECT_TRUE(e.description.has_value());
      EXPECT_FALSE(e.platforms.has_value());
      // A command entry allows or denies exactly its own command.
      if (id.starts_with("allow-") || id.starts_with("deny-")) {
        const bool allow = id.starts_with("allow-");
        const auto& list = allow ? e.commands.allow : e.commands.deny;
        if (id.starts_with("deny-webview-data")) continue;
        ASSERT_EQ(list.size(), 1u) << id;
        std::string dashed = list[0];
        std::replace(dashed.begin(), dashed.end(), '_', '-');
        EXPECT_EQ(id, (allow ? "allow-" : "deny-") + dashed);
        // Such a command entry carries no allow scope.
        EXPECT_FALSE(e.scope.allow.has_value());
      }
    }
    // Every member of a group of this manifest names an entry or group that exists.
    // Captured through a plain reference: clang 14 cannot capture a structured binding.
    auto exists = [&manifest = m](const std::string& member) {
      // A member passes if it names a permission or a group of the same manifest.
      return manifest.permissions.contains(member) || manifest.permissionSets.contains(member);
    };
    for (const auto& [id, g] : m.permissionSets) {
      EXPECT_EQ(g.identifier, id);
      for (const auto& member : g.permissions) EXPECT_TRUE(exists(member)) << id << " " << member;
    }
    for (const auto& member : m.defaultSet->permissions) {
      // Core's default set refers to other manifests' sets, so the text before the last ':' must
      // name a manifest: a member core:app:default is checked as core:app.
      if (name == "core") {
        EXPECT_TRUE(cat.contains(member.substr(0, member.rfind(':')))) << member;
      } else {
        EXPECT_TRUE(exists(member)) << member;
      }
    }
  }
  // 448 is the sum of the permission column, 0 + 14 + 8 + … + 10; all 151 groups belong to fs.
  EXPECT_EQ(permissions, 448u);
  EXPECT_EQ(groups, 151u);

  const auto& fs = cat.at("fs");
  EXPECT_EQ(fs.defaultSet->permissions,
            (std::vector<std::string>{"create-app-specific-dirs",
                                      "read-app-specific-dirs-recursive", "deny-default"}));
  // Two entries name scope entries among their commands; the capability table's keys
  // "plugin:fs|scope-app-index" and "plugin:fs|scope-app-recursive" come from them.
  auto allows = [&](const std::string& id, const std::string& command) {
    const auto& list = fs.permissions.at(id).commands.allow;
    return std::find(list.begin(), list.end(), command) != list.end();
  };
  EXPECT_TRUE(allows("create-app-specific-dirs", "scope-app-index"));
  EXPECT_TRUE(allows("read-app-specific-dirs-recursive", "scope-app-recursive"));
  auto paths = [&](const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : fs.permissions.at(id).scope.allow.value())
      out.push_back(e.at("path").get<std::string>());
    return out;
  };
  // scope-temp covers the folder and its direct children, scope-temp-index only the folder, and
  // scope-temp-recursive everything below via "**".
  EXPECT_EQ(paths("scope-temp"), (std::vector<std::string>{"$TEMP", "$TEMP/*"}));
  EXPECT_EQ(paths("scope-temp-index"), (std::vector<std::string>{"$TEMP"}));
  EXPECT_EQ(paths("scope-temp-recursive"), (std::vector<std::string>{"$TEMP", "$TEMP/**"}));
  EXPECT_EQ(paths("scope-app-index"),
            (std::vector<std::string>{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",
                                      "$APPLOG"}));
  // One group combines a command permission with a scope permission.
  EXPECT_EQ(fs.permissionSets.at("allow-temp-read-recursive").permissions,
            (std::vector<std::string>{"read-all", "scope-temp-recursive"}));
}

// Each granted key names a command that its facility's catalogue allows somewhere, so a
// typo on either side shows here.
TEST(PermissionCatalogue, CoversEveryGrantedCommand) {
  const auto cat = lumenstart::config::make_permission_catalogue();
  auto table = lumenstart::config::make_capability_table();
  ASSERT_TRUE(table.ok());
  const std::set<std::string> plain = {"fs", "log", "os", "shell"};
  for (const auto& [key, grants] : table->allowedCommands) {
    const auto bar = key.find('|');
    // Keys look like "plugin:<facility>|<command>", and 7 skips "plugin:". For
    // "plugin:window|close" the facility is "window", so the lookup uses "core:window"; fs, log,
    // os and shell keep their own names. at() throws for an unknown facility, which fails the
    // test.
    const std::string facility = key.substr(7, bar - 7);
    const std::string command = key.substr(bar + 1);
    const auto& m = cat.at(plain.contains(facility) ? facility : "core:" + facility);
    bool found = false;
    for (const auto& [id, e] : m.permissions) {
      // Any entry's allow list counts; the command need not belong to one particular permission.
      for (const auto& c : e.commands.allow) found = found || c == command;
    }
    EXPECT_TRUE(found) << key;
  }
}

// The access checker on the product's own table and catalogue, as the shell sets it up.
appshell::AccessChecker product_checker() {
  auto table = lumenstart::config::make_capability_table();
  EXPECT_TRUE(table.ok());
  appshell::AccessChecker checker(lumenstart::config::make_permission_catalogue(),
                                  std::move(*table));
  // Page addresses are compared with this origin; the cases show that a lookalike host, the dev
  // server and other sites are all refused.
  checker.set_local_origin("appshell://localhost/");
  return checker;
}

TEST(AccessChecker, DecidesLikeTheTable) {
  const appshell::AccessChecker checker = product_checker();
  struct Case {
    const char* name;
    const char* window;
    const char* url;
    std::size_t grants;  // 0: refused
  };
  // The window label must be exactly "main" ("mainx" fails), the page must be on the local origin,
  // and the command name must match exactly: case, surrounding spaces and the "plugin:" prefix all
  // matter.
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
    auto grants = checker.check(c.name, appshell::WebviewHandle{c.window, c.window, c.url});
    // A refusal is an empty optional, not an empty grant list.
    if (c.grants == 0) {
      EXPECT_FALSE(grants.has_value());
      continue;
    }
    ASSERT_TRUE(grants.has_value());
    ASSERT_EQ(grants->size(), c.grants);
    // The kept grants are the table's own, in its order.
    const auto& listed = checker.table().allowedCommands.at(c.name);
    // check returns pointers into the table's own grant list, so element i must be the address of
    // listed[i].
    for (std::size_t i = 0; i < grants->size(); ++i) EXPECT_EQ((*grants)[i], &listed[i]);
  }

  // The channel fetch is allowed from any window and origin with an empty grant list, unlike a
  // refusal, which has no value at all.
  auto fetch = checker.check(appshell::kChannelFetchCommand,
                             appshell::WebviewHandle{"other", "other", "https://example.com/"});
  ASSERT_TRUE(fetch.has_value()) << "the channel fetch needs no grant";
  EXPECT_TRUE(fetch->empty());

  EXPECT_EQ(appshell::AccessChecker::refusal_text("plugin:shell|stdin_write"),
            "Command plugin:shell|stdin_write not allowed by ACL");
}

TEST(AccessChecker, ChecksFacilityCallsOnly) {
  const appshell::AccessChecker checker = product_checker();
  // Names that do not begin with "plugin:", including "plugin" and "plugins:x|y", are not checked
  // while the program has no manifest of its own; even the bare "plugin:" is.
  for (const char* page : {"run_wsl", "check_exist", "run_cmd", "plugin", "plugins:x|y"})
    EXPECT_FALSE(checker.needs_check(page)) << page;
  for (const char* facility : {"plugin:shell|stdin_write", "plugin:log|log", "plugin:"})
    EXPECT_TRUE(checker.needs_check(facility)) << facility;

  // Once the program's own commands have a manifest, they are checked too.
  appshell::PermissionCatalogue with_app;
  with_app[std::string(appshell::kAppAclManifest)] = {};
  // An empty capability table is enough here, since needs_check depends on the catalogue alone.
  const appshell::AccessChecker strict(std::move(with_app), {});
  EXPECT_TRUE(strict.needs_check("run_wsl"));
}

TEST(AccessChecker, ShellScopesFollowTheGrants) {
  const appshell::AccessChecker checker = product_checker();
  const appshell::WebviewHandle main{"main", "main", "appshell://localhost/index.html"};
  struct Case {
    const char* name;
    std::uint64_t scope;
  };
  for (const Case& c : {Case{"plugin:shell|execute", 2}, Case{"plugin:shell|spawn", 1}}) {
    SCOPED_TRACE(c.name);
    // scopes() maps grants to the command scopes their ids name, plus the facility's global scope
    // if there is one.
    auto grants = checker.check(c.name, main);
    ASSERT_TRUE(grants.has_value());
    ASSERT_EQ(grants->size(), 1u);
    EXPECT_EQ((*grants)[0]->scopeId, c.scope);
    const appshell::ResolvedScopes scopes = checker.scopes(*grants, "shell");
    ASSERT_EQ(scopes.command.size(), 1u);
    // The result points at the table's own scope, not at a copy.
    EXPECT_EQ(scopes.command[0], &checker.table().commandScopes.at(c.scope));
    std::vector<std::string> names;
    for (const auto& e : scopes.command[0]->allow) names.push_back(e.at("name").get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"exec-sh", "exec-cmd", "exec-wsl"}));
    EXPECT_EQ(scopes.global, nullptr) << "the shell has no global scope";
  }
  // read_file's grants have no scope id, so no command scope comes back, but fs's global scope
  // with its eight paths does.
  auto read = checker.check("plugin:fs|read_file", main);
  ASSERT_TRUE(read.has_value());
  const appshell::ResolvedScopes fs = checker.scopes(*read, "fs");
  EXPECT_TRUE(fs.command.empty());
  ASSERT_NE(fs.global, nullptr);
  EXPECT_EQ(fs.global->allow.size(), 8u);
}

}  // namespace
