/*
 * Declares the compiled-in configuration: parsed addresses and versions, per-window settings, and
 * security and build settings. EmbeddedContext bundles that configuration with product details,
 * icons, the asset provider and the access checker, and it owns the last two.
 */
#pragma once
// The compiled-in configuration the shell runs from.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/base/result.hpp"
#include "appshell/core/acl.hpp"
#include "appshell/core/assets.hpp"
#include "appshell/core/ipc.hpp"

namespace appshell {

struct WebUrl {
  std::string scheme;
  std::string host;
  // Set only when it differs from the scheme's default port, since parse drops a default one.
  std::optional<std::uint16_t> port;
  // Never empty after parse, because an address without a path gets "/". Query and fragment are
  // not part of it.
  std::string path;
  std::string text;  // the normalised address
  static Result<WebUrl> parse(std::string_view text);
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  // Empty when the version has none; parse refuses an empty part, so empty always means absent.
  std::string preRelease;
  std::string buildMetadata;
  static Result<SemVer> parse(std::string_view text);
};

struct Color {
  std::uint8_t r, g, b, a;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Plain, Transparent, Overlay };

struct PageReference {
  bool embedded = true;  // an embedded asset path, else a web address
  std::string value;
};

struct WindowEffects {
  std::vector<std::string> effects;
};

struct WindowSettings {
  std::string label = "main";
  bool create = true;
  // The default page is the embedded "index.html", which serve_asset also uses as its last
  // fall-back.
  PageReference url{true, "index.html"};
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Appshell";
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::Plain;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<WebUrl> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> devCsp;
  bool freezePrototype = false;
};

struct AppSettings {
  std::vector<WindowSettings> startupWindows;
  SecuritySettings security;
  bool withGlobalApi = false;
};

struct BuildSettings {
  std::optional<WebUrl> devUrl;
  std::optional<std::filesystem::path> frontendDist;
};

struct BundleSettings {
  std::vector<std::string> icon;
  std::optional<std::filesystem::path> licenseFile;
};

struct ProductConfiguration {
  std::optional<std::string> productName;
  std::optional<std::string> mainBinaryName;
  std::optional<std::string> version;
  std::string identifier;
  AppSettings appSettings;
  BuildSettings buildSettings;
  BundleSettings bundleSettings;
  std::map<std::string, Json> pluginSettings;
};

struct ProductInfo {
  std::string productName;
  SemVer version;
  // These views own nothing, so the text they refer to must outlive the ProductInfo.
  std::string_view authors;
  std::string_view description;
  std::string_view packageName;
};

struct Image {
  std::span<const std::uint8_t> rgba;  // constant data of the executable
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct EmbeddedContext {
  ProductConfiguration config;
  ProductInfo productInfo;
  std::optional<Bytes> appIcon;
  std::optional<Image> defaultWindowIcon;
  // The context owns its asset provider and access checker, which makes it movable but not
  // copyable.
  std::unique_ptr<AssetProvider> assets;
  std::unique_ptr<AccessChecker> accessChecker;
  std::optional<std::vector<std::string>> pageGlobalScripts;
};

}  // namespace appshell
