// The three reference kinds of relationships: "weak" (a plain pointer),
// "shared" (a counted reference) and "strong" (containment: a counted
// reference and the target's owner link).
//
// Each kind is one process-wide String, created during static initialisation
// and never destroyed. Relationship definitions hold a pointer to one of
// them; code compares the pointers, never the texts. Any thread may use them.
#pragma once

#include "base/core/text/String.h"

namespace ostrel::core {

class ReferenceKind {
public:
    static const base::core::String* weak();
    static const base::core::String* shared();
    static const base::core::String* strong();
};

} // namespace ostrel::core
