#include "ostrel/core/registry/PropertyDefinition.h"

#include "ostrel/core/io/ObjectOutput.h"

namespace ostrel::core {

void PropertyDefinition::write(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info)
{
    output->beginProperty(getName(), getMemberId());
    writeValue(object, options, output, info);
    output->endProperty();
}

// Minimum, maximum and lengths are enforced while reading only.
void PropertyDefinition::checkValue(ModelObject*) {}

} // namespace ostrel::core
