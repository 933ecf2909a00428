#pragma once
// For the suites that test the product: a shell on the product's own compiled-in context.
#include "config/context.hpp"
#include "tests/unit/support.hpp"

namespace testsupport {

inline TestShell build_product_shell(appshell::Builder& builder,
                                     std::vector<std::string>& scripts) {
  auto context = lumenstart::config::build_embedded_context();
  if (!context) return {};
  return build_shell(builder, scripts, false, std::move(*context));
}

}  // namespace testsupport
