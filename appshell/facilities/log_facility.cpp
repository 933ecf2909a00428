#include "appshell/facilities/log_facility.hpp"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "appshell/base/utf8_path.hpp"
#include "appshell/core/paths.hpp"
#include "appshell/log/log.hpp"

namespace appshell {

namespace {

// Set while records are sent to the page, so that anything the sending itself logs
// goes to the files but is not sent back to the page again and again.
thread_local bool t_sending_to_page = false;

std::string type_text(const Json& value) { return value.type_name(); }

struct PageRecord {
  log::Level level;
  std::string message;
  std::string target;
};

Result<PageRecord> read_record(const FacilityCall& call) {
  const CallArgs args = call.args();
  auto level = args.required("level");
  if (!level) return level.error();
  if (!(*level)->is_number_integer()) {
    return args.invalid("level", "expected a log level from 1 to 5, found " + type_text(**level));
  }
  const auto n = (*level)->get<std::int64_t>();
  if (n < 1 || n > 5) {
    return args.invalid("level", "invalid log level " + std::to_string(n) + ": expected 1 to 5");
  }
  auto message = args.required("message");
  if (!message) return message.error();
  if (!(*message)->is_string()) {
    return args.invalid("message", "expected a string, found " + type_text(**message));
  }
  PageRecord record{static_cast<log::Level>(n), (*message)->get<std::string>(), "webview"};

  if (const Json* location = args.optional("location")) {
    if (!location->is_string()) {
      return args.invalid("location", "expected a string, found " + type_text(*location));
    }
    record.target += ':';
    record.target += location->get_ref<const std::string&>();
  }
  // Accepted for the page API's sake; the line format has no place for them.
  if (const Json* file = args.optional("file"); file && !file->is_string()) {
    return args.invalid("file", "expected a string, found " + type_text(*file));
  }
  if (const Json* line = args.optional("line"); line && !line->is_number_unsigned()) {
    return args.invalid("line", "expected a line number, found " + type_text(*line));
  }
  if (const Json* keyValues = args.optional("keyValues")) {
    bool texts = keyValues->is_object();
    if (texts) {
      for (const auto& value : keyValues->items()) texts = texts && value.value().is_string();
    }
    if (!texts) return args.invalid("keyValues", "expected a map of strings");
  }
  return record;
}

Result<Json> log_record(App&, const FacilityCall& call) {
  auto record = read_record(call);
  if (!record) return record.error();
  log::record(record->level, record->target, record->message);
  return Json(nullptr);
}

}  // namespace

// The road from the logger to the page; cut when the application exits, as the App goes
// away while records may still arrive. Records wait here for the main thread, which sends
// all that have gathered at once: a page event never waits for a worker, and a burst of
// records costs the main loop one delivery rather than one each.
struct LogFacility::PageLink {
  std::shared_mutex mutex;  // held shared while a record uses `app`
  std::atomic<App*> app = nullptr;
  std::mutex pendingMutex;
  std::vector<Json> pending;  // guarded by pendingMutex
  bool flushPosted = false;   // guarded by pendingMutex

  void flush(App* to) {
    std::vector<Json> records;
    {
      std::lock_guard lock(pendingMutex);
      records.swap(pending);
      flushPosted = false;
    }
    if (records.empty() || app.load() != to) return;
    t_sending_to_page = true;
    to->emit_batch("log://log", records);
    t_sending_to_page = false;
  }
};

LogFacility::LogFacility()
    : Facility({{"log", AnswerNow(log_record)}}), page_(std::make_shared<PageLink>()) {}

LogFacility::~LogFacility() {
  std::unique_lock lock(page_->mutex);
  page_->app = nullptr;
}

Result<void> LogFacility::initialize(App& app) {
  const auto& config = app.context().config;
  auto base = paths::local_data_dir();
  if (!base) return base.error();
  const std::filesystem::path folder = *base / path_from_utf8(config.identifier) / "logs";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return make_error("cannot create the log folder " + path_to_utf8(folder) + ": " +
                        ec.message());
    }
  }
  std::string product = config.productName.value_or(app.context().productInfo.productName);
  if (product.empty()) return make_error("the product has no name to give its log file");

  {
    std::unique_lock lock(page_->mutex);
    page_->app = &app;
  }
  log::Settings settings;
  settings.files = {folder / path_from_utf8(product + ".log"), folder / "logs.log"};
  settings.last = [link = page_](const log::Entry& entry) {
    if (t_sending_to_page) return;
    std::shared_lock lock(link->mutex);
    App* app = link->app.load();
    if (app == nullptr) return;
    {
      std::lock_guard pendingLock(link->pendingMutex);
      link->pending.push_back(
          Json{{"message", std::string(entry.line)}, {"level", static_cast<int>(entry.level)}});
      if (std::exchange(link->flushPosted, true)) return;
    }
    app->run_on_main([link, app] { link->flush(app); });
  };
  return log::install(std::move(settings));
}

void LogFacility::on_exit(App&) {
  std::unique_lock lock(page_->mutex);
  page_->app = nullptr;
}

}  // namespace appshell
