/*
 * Supplies the filters behind the three predefined write options and the defaults of the two
 * external-reference hooks. Two filters look at the property alone; the third also asks about the
 * object's current value, so its selection can differ between objects of one class. The hooks work
 * as a pair: options that override only isObjectExternal to answer true run into the illegal state
 * below.
 */
#include "ostrel/core/io/WriteOptions.h"

#include "ostrel/core/registry/Immortal.h"
#include "ostrel/core/registry/PropertyDefinition.h"

#include "base/core/object/Assert.h"

namespace ostrel::core {

namespace {

// The predefined instances: constant-initialised, never destroyed, and kept
// alive when a counted reference to them is dropped.
class ProcessWideWriteOptions final : public WriteOptions {
public:
    using WriteOptions::WriteOptions;
    bool onLastReferenceReleased() override { return false; }
};

bool isNotOptional(ModelObject*, const PropertyDefinition* property) { return !property->isOptional(); }

bool isNotOptionalAndNotDefault(ModelObject* object, const PropertyDefinition* property)
{
    if (property->isOptional())
        return false;
    // isDefault is asked only of a property that has a default; a non-optional one without is
    // always written. With a default of 0, a held 0 is left out and a 5 is written.
    return !(property->hasDefaultValue() && property->isDefault(object));
}

bool anyProperty(ModelObject*, const PropertyDefinition*) { return true; }

constinit Immortal<ProcessWideWriteOptions> gDefault(&isNotOptional);
constinit Immortal<ProcessWideWriteOptions> gNonDefaultValues(&isNotOptionalAndNotDefault);
constinit Immortal<ProcessWideWriteOptions> gAllProperties(&anyProperty);

} // namespace

constinit WriteOptions* const WriteOptions::DEFAULT = gDefault.get();
constinit WriteOptions* const WriteOptions::NON_DEFAULT_VALUES = gNonDefaultValues.get();
constinit WriteOptions* const WriteOptions::ALL_PROPERTIES = gAllProperties.get();

bool WriteOptions::isObjectExternal(ModelObject*, ModelObject*, io::ObjectOutput*) const { return false; }

base::core::String WriteOptions::getExternalReference(ModelObject*, ModelObject*) const
{
    BASE_ILLEGAL_STATE("getExternalReference needs to be overridden if isObjectExternal returns true");
}

} // namespace ostrel::core
