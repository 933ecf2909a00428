#pragma once
// A builder with the shell's own facilities registered first.
#include "appshell/core/shell.hpp"

namespace appshell {

Builder default_builder();

}  // namespace appshell
