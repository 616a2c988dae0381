// Which properties a write puts out and which related objects it writes as
// external references.
//
// The process-wide instances DEFAULT (every property that is not optional),
// NON_DEFAULT_VALUES (every property that is not optional and does not hold
// its default value; only a self-describing form such as JSON can be read
// back from it) and ALL_PROPERTIES exist from constant initialisation on,
// never change and are never destroyed; any thread may use them.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

namespace ostrel::io {
class ObjectOutput;
}

namespace ostrel::core {

class ModelObject;
class PropertyDefinition;

class WriteOptions : public base::core::Object {
public:
    using PropertyFilter = bool (*)(ModelObject* object, const PropertyDefinition* property);

    static WriteOptions* const DEFAULT;
    static WriteOptions* const NON_DEFAULT_VALUES;
    static WriteOptions* const ALL_PROPERTIES;

    constexpr explicit WriteOptions(PropertyFilter filter) : mPropertyFilter(filter) {}
    WriteOptions(PropertyFilter filter, const base::core::String& text) : mPropertyFilter(filter), mText(text) {}

    virtual bool shouldWriteProperty(ModelObject* object, const PropertyDefinition* property) const
    {
        return mPropertyFilter(object, property);
    }
    // Empty in every predefined instance.
    virtual const base::core::String& getText() const { return mText; }
    virtual PropertyFilter getPropertyFilter() const { return mPropertyFilter; }
    // Whether a related object is written as an external reference; false
    // here. Options that answer true must override getExternalReference.
    virtual bool isObjectExternal(ModelObject* object, ModelObject* root, io::ObjectOutput* output) const;
    // The reference text of an external object. Here a broken contract that
    // ends the process.
    virtual base::core::String getExternalReference(ModelObject* object, ModelObject* root) const;

private:
    PropertyFilter mPropertyFilter;
    base::core::String mText;
};

} // namespace ostrel::core
