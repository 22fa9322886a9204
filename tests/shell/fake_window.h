#pragma once
// A stand-in for one host window in the placement and toggle logic: it keeps
// what the code asked of it and answers its queries from fields a test sets.

#include <optional>
#include <string>
#include <vector>

#include "host/app.h"

namespace shell_test {

class FakeWindow : public host::Window {
 public:
  // Queries answer these; an empty optional answers an error.
  std::optional<bool> visible = false;
  std::optional<host::PhysicalSize> outer = host::PhysicalSize{350, 310};
  bool show_fails = false;

  // What happened, in order: "show", "hide", "focus", "move x,y".
  std::vector<std::string> calls;

  const std::string& label() const override { return label_; }
  const std::string& webview_label() const override { return label_; }
  bool is_destroyed() const override { return false; }

  host::Result<void> show() override {
    calls.push_back("show");
    if (show_fails) return host::make_error("show failed");
    visible = true;
    return {};
  }
  host::Result<void> hide() override {
    calls.push_back("hide");
    visible = false;
    return {};
  }
  host::Result<void> set_focus() override {
    calls.push_back("focus");
    return {};
  }
  host::Result<void> close() override { return {}; }
  host::Result<void> destroy() override { return {}; }
  host::Result<bool> is_visible() const override {
    if (!visible) return host::make_error("visibility unknown");
    return *visible;
  }
  host::Result<host::PhysicalPosition> outer_position() const override {
    return host::PhysicalPosition{};
  }
  host::Result<host::PhysicalSize> outer_size() const override {
    if (!outer) return host::make_error("size unknown");
    return *outer;
  }
  host::Result<host::PhysicalSize> inner_size() const override { return host::PhysicalSize{}; }
  host::Result<double> scale_factor() const override { return 1.0; }
  host::Result<void> set_position(host::PhysicalPosition position) override {
    calls.push_back("move " + std::to_string(position.x) + "," + std::to_string(position.y));
    return {};
  }
  host::Result<void> set_inner_size(host::LogicalSize) override { return {}; }
  host::Result<void> start_dragging() override { return {}; }
  void on_event(std::function<void(const host::WindowEvent&)>) override {}

 private:
  std::string label_ = "main";
};

}  // namespace shell_test
