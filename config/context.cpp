/*
 * Assembles the product's compiled-in settings into one embedded context: product configuration,
 * product info, default icon, page assets and an access checker. build_embedded_context fills
 * these in order, parsing the dev URL and the version and building the permission catalogue and
 * capability table on the way. Any parse or table failure returns at once through unwrap_failure,
 * so either the whole context or a single error comes back. The icon pixels come from the
 * generated RGBA array, and the assets come from make_asset_table.
 */
#include "config/context.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "config/asset_table.hpp"
#include "config/default_window_icon.hpp"

namespace lumenstart::config {
namespace {

constexpr std::string_view kProductName = "Lumenstart_WSL";
constexpr std::string_view kMainBinaryName = "lumenstart";
constexpr std::string_view kVersion = "2.1.4";
constexpr std::string_view kIdentifier = "com.corvilan.lumenstart";
constexpr std::string_view kDevUrl = "http://localhost:1420/";
constexpr std::string_view kFrontendDist = "../dist";
constexpr std::string_view kLicenseFile = "LICENSE";
constexpr std::string_view kAuthors = "corvilan";
constexpr std::string_view kDescription =
    "Prepares, launches and stops AI applications inside WSL from one small window.";
constexpr std::string_view kPackageName = "lumenstart";

}  // namespace

// The message is the unwrap text, the parser's own message, then a new line of the form "  at
// file:line:column". The place defaults to the caller through SourcePlace::current() in the
// header's default argument.
appshell::Error unwrap_failure(const appshell::Error& error, SourcePlace at) {
  return appshell::make_error("called `Result::unwrap()` on an `Err` value: " + error.message +
                              "\n  at " + at.file_name() + ':' + std::to_string(at.line()) + ':' +
                              std::to_string(at.column()));
}

appshell::WindowSettings make_main_window() {
  appshell::WindowSettings w;
  // Every grant in the capability table matches the window pattern "main". Renaming the label here
  // alone would leave the window without any granted command.
  w.label = "main";
  w.url = appshell::PageReference{true, "index.html"};
  w.title = "Corvilan Lumenstart WSL";
  // 400 by 500 and not resizable, the same size the start-up bench window opens at.
  w.width = 400;
  w.height = 500;
  w.resizable = false;
  // Frameless: the page draws its own title bar; the shadow stays.
  w.decorations = false;
  return w;
}

appshell::Result<appshell::EmbeddedContext> build_embedded_context() {
  appshell::ProductConfiguration config;
  config.productName = std::string(kProductName);
  config.mainBinaryName = std::string(kMainBinaryName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);

  config.appSettings.startupWindows.push_back(make_main_window());

  auto dev_url = appshell::WebUrl::parse(kDevUrl);
  // Because the default argument is evaluated at each call, the place reported is this call site.
  if (!dev_url) return unwrap_failure(dev_url.error());
  config.buildSettings.devUrl = std::move(*dev_url);
  config.buildSettings.frontendDist = std::filesystem::path(kFrontendDist);

  config.bundleSettings.icon = {"icons/v1-32x32.png", "icons/v1-128x128.ico"};
  config.bundleSettings.licenseFile = std::filesystem::path(kLicenseFile);
  // pluginSettings stays empty: no facility gets settings of its own.

  std::unique_ptr<appshell::AssetProvider> assets = make_asset_table();

  appshell::ProductInfo info;
  info.productName = std::string(kProductName);
  auto version = appshell::SemVer::parse(std::string(kVersion));
  // The version text is parsed again as a semantic version for the product info, while config
  // keeps the raw string.
  if (!version) return unwrap_failure(version.error());
  info.version = std::move(*version);
  info.authors = kAuthors;
  info.description = kDescription;
  info.packageName = kPackageName;

  appshell::PermissionCatalogue catalogue = make_permission_catalogue();
  auto table = make_capability_table();
  if (!table) return unwrap_failure(table.error());
  // The catalogue and the table are moved into the checker, which the context then owns.
  auto checker = std::make_unique<appshell::AccessChecker>(std::move(catalogue), std::move(*table));

  appshell::EmbeddedContext ctx;
  ctx.config = std::move(config);
  ctx.productInfo = std::move(info);
  // A 128 by 128 RGBA image, so the span covers 128 × 128 × 4 = 65536 bytes.
  ctx.defaultWindowIcon = appshell::Image{
      std::span<const std::uint8_t>(kDefaultWindowIconRgba, kDefaultWindowIconBytes),
      kDefaultWindowIconSize, kDefaultWindowIconSize};
  ctx.assets = std::move(assets);
  ctx.accessChecker = std::move(checker);
  return ctx;
}

}  // namespace lumenstart::config
