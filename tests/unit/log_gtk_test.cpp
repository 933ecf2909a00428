/*
 * Checks that GLib messages from several domains and levels, sent through both g_log and
 * g_log_structured, become logger records once GLib logging is routed into the logger. A callback
 * as the only output collects each entry, and after uninstall the entries are compared in order
 * for level, target and line ending.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "appshell/gtk/gtk_backend.hpp"
#include "appshell/log/log.hpp"

using appshell::log::Level;

// GLib's messages (GTK's, WebKit's) are records like any other, at every level and without
// G_MESSAGES_DEBUG, whether they come through the old or the structured interface.
TEST(GlibLog, MessagesAreRecorded) {
  ::unsetenv("G_MESSAGES_DEBUG");
  appshell::gtk::route_glib_log();
  struct Seen {
    Level level;
    std::string target;
    std::string line;
  };
  std::vector<Seen> seen;
  appshell::log::Settings settings;
  // With standard output reset, the `last` callback is the only sink.
  settings.standardOutput.reset();
  settings.last = [&](const appshell::log::Entry& e) {
    seen.push_back({e.level, std::string(e.target), std::string(e.line)});
  };
  ASSERT_TRUE(appshell::log::install(std::move(settings)).ok());
  g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "a widget complained");
  // A null domain is expected under the target glib.
  g_log(nullptr, G_LOG_LEVEL_CRITICAL, "%s", "no domain");
  g_log("Gdk", G_LOG_LEVEL_MESSAGE, "%s", "a message");
  g_log("GLib-GIO", G_LOG_LEVEL_INFO, "%s", "some info");
  // GLib's default handler would drop debug messages while G_MESSAGES_DEBUG is unset; here the
  // record must still arrive.
  g_log("GLib-GIO", G_LOG_LEVEL_DEBUG, "%s", "some debugging");
  g_log_structured("WebKit", G_LOG_LEVEL_DEBUG, "MESSAGE", "%s", "structured debugging");
  appshell::log::uninstall();

  const std::pair<Level, std::string> expected[] = {
      {Level::Warn, "[Gtk][WARN] a widget complained"},
      {Level::Error, "[glib][ERROR] no domain"},
      {Level::Info, "[Gdk][INFO] a message"},
      {Level::Info, "[GLib-GIO][INFO] some info"},
      {Level::Debug, "[GLib-GIO][DEBUG] some debugging"},
      {Level::Debug, "[WebKit][DEBUG] structured debugging"},
  };
  ASSERT_EQ(seen.size(), std::size(expected));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].level, expected[i].first) << i;
    EXPECT_TRUE(seen[i].line.ends_with(expected[i].second)) << seen[i].line;
    // The target must equal the bracketed name that opens the expected text, e.g. GLib-GIO.
    EXPECT_TRUE(expected[i].second.starts_with("[" + seen[i].target + "]")) << seen[i].target;
  }
}
