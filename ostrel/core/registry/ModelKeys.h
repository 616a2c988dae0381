// The keys by which readers name classes and properties.
#pragma once

#include "base/core/text/String.h"

#include <cstdint>

namespace ostrel::core {

// A class as the data names it: by id when mClassId is not 0, else by the
// qualified name (module name, a full stop, class key).
struct ClassKey {
    int32_t mClassId = 0;
    base::core::String mQualifiedName;
};

// A property as the data names it: by member id when it is not 0, else by name.
struct PropertyKey {
    base::core::String name;
    int32_t memberId = 0;
};

} // namespace ostrel::core
