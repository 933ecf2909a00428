#include "appshell/facilities/window_facility.hpp"

#include <functional>
#include <map>

#include "appshell/page_scripts.hpp"

namespace appshell {
namespace {

Json to_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
Json to_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }

using Command = std::function<Result<Json>(App&, const FacilityCall&, Window&)>;

Result<Json> value_arg(const FacilityCall& call) { return facility_arg(call, "value"); }

const std::map<std::string, Command, std::less<>>& commands() {
  static const std::map<std::string, Command, std::less<>> table = {
      {"minimize",
       [](App&, const FacilityCall&, Window& w) -> Result<Json> {
         w.minimize();
         return Json();
       }},
      {"close",
       [](App&, const FacilityCall&, Window& w) -> Result<Json> {
         w.close();
         return Json();
       }},
      {"start_dragging",
       [](App&, const FacilityCall&, Window& w) -> Result<Json> {
         w.start_dragging();
         return Json();
       }},
      {"internal_toggle_maximize",
       [](App&, const FacilityCall&, Window& w) -> Result<Json> {
         w.toggle_maximize();
         return Json();
       }},
      {"current_monitor",
       [](App&, const FacilityCall&, Window& w) -> Result<Json> {
         auto m = w.current_monitor();
         if (!m) return Json();
         return Json{{"name", m->name ? Json(*m->name) : Json()},
                     {"position", to_json(m->position)},
                     {"size", to_json(m->size)},
                     {"scaleFactor", m->scaleFactor}};
       }},
      {"outer_size",
       [](App&, const FacilityCall&, Window& w) -> Result<Json> {
         return to_json(w.outer_size());
       }},
      {"inner_size",
       [](App&, const FacilityCall&, Window& w) -> Result<Json> {
         return to_json(w.inner_size());
       }},
      {"outer_position",
       [](App&, const FacilityCall&, Window& w) -> Result<Json> {
         return to_json(w.outer_position());
       }},
      {"set_always_on_top",
       [](App&, const FacilityCall& call, Window& w) -> Result<Json> {
         auto v = value_arg(call);
         if (!v) return v.error();
         if (!v->is_boolean())
           return make_error(invalid_args_text(call.command, "value", "expected a boolean"));
         w.set_always_on_top(v->get<bool>());
         return Json();
       }},
      {"set_position",
       [](App&, const FacilityCall& call, Window& w) -> Result<Json> {
         auto v = value_arg(call);
         if (!v) return v.error();
         if (!v->is_object() || !(*v)["x"].is_number() || !(*v)["y"].is_number())
           return make_error(
               invalid_args_text(call.command, "value", "expected a position {x, y}"));
         w.set_position({(*v)["x"].get<std::int32_t>(), (*v)["y"].get<std::int32_t>()});
         return Json();
       }},
  };
  return table;
}

}  // namespace

bool WindowFacility::handle(App& app, FacilityCall& call) {
  auto it = commands().find(call.command);
  if (it == commands().end()) return false;
  // Without a label the command applies to the calling window.
  std::string label = call.source.windowLabel;
  if (auto l = facility_arg(call, "label"); l && l->is_string()) label = l->get<std::string>();
  Window* window = app.window(label);
  if (!window) {
    call.reply.reject("window not found");
    return true;
  }
  auto result = it->second(app, call, *window);
  if (result)
    call.reply.resolve(std::move(*result));
  else
    call.reply.reject(result.error().message);
  return true;
}

std::vector<std::string> WindowFacility::page_scripts() const {
  return {std::string(page_scripts::drag_region)};
}

}  // namespace appshell
