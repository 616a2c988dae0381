// The common base of model objects and of the member objects that wrap one
// member of one object. Its operations (equality, definition, parent, paths,
// invariant checks) come with the model objects.
#pragma once

#include "base/core/Object.h"

namespace ostrel::core {

class ModelElement : public base::core::Object {};

} // namespace ostrel::core
