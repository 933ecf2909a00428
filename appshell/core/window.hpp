/*
 * Declares the window interface that facilities call and the plain value types it passes.
 * Positions are signed and sizes unsigned physical pixels, and a monitor may have no name.
 */
#pragma once
// A window as facilities see it; the GTK backend implements it.
#include <cstdint>
#include <optional>
#include <string>

namespace appshell {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct Monitor {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  // Defaults to 1.0 when nothing else is set.
  double scaleFactor = 1.0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void minimize() = 0;
  virtual void close() = 0;
  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
  virtual std::optional<Monitor> current_monitor() = 0;
  virtual PhysicalSize outer_size() = 0;
  virtual PhysicalSize inner_size() = 0;
  virtual PhysicalPosition outer_position() = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual void set_position(PhysicalPosition position) = 0;
};

}  // namespace appshell
