#include "ostrel/core/registry/ReferenceKind.h"

namespace ostrel::core {

using base::core::String;

// Made on first use (thread-safe) and never destroyed, so that static
// initialisers and destructors of other files may use them.
const String* ReferenceKind::weak()
{
    static const String* const kind = new String("weak");
    return kind;
}

const String* ReferenceKind::shared()
{
    static const String* const kind = new String("shared");
    return kind;
}

const String* ReferenceKind::strong()
{
    static const String* const kind = new String("strong");
    return kind;
}

namespace {
// Creates the three kinds during static initialisation, before other threads run.
[[maybe_unused]] const bool gKindsCreated =
    (ReferenceKind::weak(), ReferenceKind::shared(), ReferenceKind::strong(), true);
} // namespace

} // namespace ostrel::core
