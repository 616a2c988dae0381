// Which properties a read expects and how references to objects outside the
// data are resolved.
//
// The process-wide instances DEFAULT (every property that is not optional)
// and ALL_PROPERTIES exist from constant initialisation on, never change and
// are never destroyed; any thread may use them.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

namespace ostrel::core {

class ModelObject;
class PropertyDefinition;
class RelationshipDefinition;

class ReadOptions : public base::core::Object {
public:
    using PropertyFilter = bool (*)(const PropertyDefinition* property);

    static ReadOptions* const DEFAULT;
    static ReadOptions* const ALL_PROPERTIES;

    constexpr explicit ReadOptions(PropertyFilter filter) : mPropertyFilter(filter) {}

    virtual bool shouldReadProperty(const PropertyDefinition* property) const { return mPropertyFilter(property); }
    virtual PropertyFilter getPropertyFilter() const { return mPropertyFilter; }
    // The object that an external reference names. Here every reference is
    // refused with InvalidExternalReferenceException; options that resolve
    // references override it.
    virtual ModelObject* resolveExternalReference(RelationshipDefinition* relationship,
                                                  const base::core::String& reference);

private:
    PropertyFilter mPropertyFilter;
};

} // namespace ostrel::core
