// The base of the expressions that invariants and the built-in members of
// types are made of. The expression classes themselves come with the
// expression layer.
#pragma once

#include "base/core/Object.h"

namespace ostrel::core {

class Expression : public base::core::Object {};

} // namespace ostrel::core
