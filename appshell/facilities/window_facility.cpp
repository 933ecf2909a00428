/*
 * Maps command names to handlers that each act on one window. on_window wraps a function taking
 * the call and a Window into an AnswerNow: it reads an optional string "label" argument, falls
 * back to the calling window's label, looks the window up in the App and answers "window not
 * found" when it is missing. just adapts Window methods that take nothing, answering null JSON.
 * Sizes and positions go back as objects of width and height or x and y.
 */
#include "appshell/facilities/window_facility.hpp"

#include "appshell/page_scripts.hpp"

namespace appshell {
namespace {

Json to_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
Json to_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }

// A command on the window the call names by label, or on the calling window without one.
AnswerNow on_window(Result<Json> (*command)(const FacilityCall&, Window&)) {
  return [command](App& app, const FacilityCall& call) -> Result<Json> {
    std::string label = call.source.windowLabel;
    // A label that is present but not a string is ignored, so the call acts on the caller's own
    // window instead of failing.
    if (const Json* l = call.args().optional("label"); l && l->is_string()) {
      label = l->get<std::string>();
    }
    Window* window = app.window(label);
    if (!window) return make_error("window not found");
    return command(call, *window);
  };
}

// Window commands that take nothing and answer nothing.
template <void (Window::*action)()>
AnswerNow just() {
  // The member pointer is a template argument, so the lambda captures nothing and converts to the
  // plain function pointer on_window takes.
  return on_window([](const FacilityCall&, Window& w) -> Result<Json> {
    (w.*action)();
    return Json();
  });
}

}  // namespace

WindowFacility::WindowFacility()
    : Facility({
          {"minimize", just<&Window::minimize>()},
          {"close", just<&Window::close>()},
          {"start_dragging", just<&Window::start_dragging>()},
          {"internal_toggle_maximize", just<&Window::toggle_maximize>()},
          {"current_monitor", on_window([](const FacilityCall&, Window& w) -> Result<Json> {
             auto m = w.current_monitor();
             // A window whose monitor cannot be found answers null, not an error.
             if (!m) return Json();
             // A monitor without a name gives "name": null; position, size and scaleFactor are
             // always present.
             return Json{{"name", m->name ? Json(*m->name) : Json()},
                         {"position", to_json(m->position)},
                         {"size", to_json(m->size)},
                         {"scaleFactor", m->scaleFactor}};
           })},
          {"outer_size", on_window([](const FacilityCall&, Window& w) -> Result<Json> {
             return to_json(w.outer_size());
           })},
          {"inner_size", on_window([](const FacilityCall&, Window& w) -> Result<Json> {
             return to_json(w.inner_size());
           })},
          {"outer_position", on_window([](const FacilityCall&, Window& w) -> Result<Json> {
             return to_json(w.outer_position());
           })},
          {"set_always_on_top", on_window([](const FacilityCall& call, Window& w) -> Result<Json> {
             const CallArgs args = call.args();
             auto v = args.required("value");
             if (!v) return v.error();
             // Only a JSON boolean is accepted; a number or the string "true" is refused as
             // invalid.
             if (!(*v)->is_boolean()) return args.invalid("value", "expected a boolean");
             w.set_always_on_top((*v)->get<bool>());
             return Json();
           })},
          {"set_position", on_window([](const FacilityCall& call, Window& w) -> Result<Json> {
             const CallArgs args = call.args();
             auto found = args.required("value");
             if (!found) return found.error();
             Json v = **found;
             // Anything but an object with numeric x and y is refused before either is read.
             if (!v.is_object() || !v["x"].is_number() || !v["y"].is_number())
               return args.invalid("value", "expected a position {x, y}");
             w.set_position({v["x"].get<std::int32_t>(), v["y"].get<std::int32_t>()});
             return Json();
           })},
      }) {}

std::vector<std::string> WindowFacility::page_scripts() const {
  return {std::string(page_scripts::drag_region)};
}

}  // namespace appshell
