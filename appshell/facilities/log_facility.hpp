#pragma once
// The log facility: sets up the process's logger (standard output, two files, the page)
// and takes the page's log records.
#include <memory>
#include <string_view>

#include "appshell/core/facility.hpp"

namespace appshell {

class LogFacility : public Facility {
 public:
  // "log": records `message` at `level` (1 to 5) under "webview" or "webview:<location>".
  LogFacility();
  ~LogFacility() override;

  std::string_view name() const override { return "log"; }
  // Makes <local data>/<identifier>/logs, opens <productName>.log and logs.log in it and
  // installs the logger.
  Result<void> initialize(App& app) override;
  // Records from then on no longer reach the page; the files stay open.
  void on_exit(App& app) override;

 private:
  struct PageLink;
  std::shared_ptr<PageLink> page_;
};

}  // namespace appshell
