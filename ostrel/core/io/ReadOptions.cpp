/*
 * Binds each predefined read option to a plain filter function that looks only at the property,
 * and gives external references their refusing fallback.
 */
#include "ostrel/core/io/ReadOptions.h"

#include "ostrel/core/registry/Immortal.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

namespace ostrel::core {

namespace {

// The predefined instances: constant-initialised, never destroyed, and kept
// alive when a counted reference to them is dropped.
class ProcessWideReadOptions final : public ReadOptions {
public:
    using ReadOptions::ReadOptions;
    bool onLastReferenceReleased() override { return false; }
};

// CompactBinaryObjectInput compares this function's address with that of its own filter: only a
// match lets it use the plans kept with the classes, so an equivalent filter defined elsewhere
// gets plans built per reader.
bool isNotOptional(const PropertyDefinition* property) { return !property->isOptional(); }
bool anyProperty(const PropertyDefinition*) { return true; }

constinit Immortal<ProcessWideReadOptions> gDefault(&isNotOptional);
constinit Immortal<ProcessWideReadOptions> gAllProperties(&anyProperty);

} // namespace

constinit ReadOptions* const ReadOptions::DEFAULT = gDefault.get();
constinit ReadOptions* const ReadOptions::ALL_PROPERTIES = gAllProperties.get();

ModelObject* ReadOptions::resolveExternalReference(RelationshipDefinition* relationship,
                                                   const base::core::String& reference)
{
    throw InvalidExternalReferenceException(relationship, reference);
}

} // namespace ostrel::core
