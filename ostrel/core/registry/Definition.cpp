#include "ostrel/core/registry/Definition.h"

#include "ostrel/core/registry/ModuleDefinition.h"

namespace ostrel::core {

Model* Definition::getModel() const
{
    ModuleDefinition* module = getModule();
    return module ? module->getModel() : nullptr;
}

} // namespace ostrel::core
