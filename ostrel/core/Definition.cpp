/*
 * Finds a definition's model through its module, or null without a module.
 */
#include "ostrel/core/Definition.h"

#include "ostrel/core/ModuleDefinition.h"

namespace ostrel::core {

Model* Definition::getModel() const
{
    ModuleDefinition* module = getModule();
    return module ? module->getModel() : nullptr;
}

} // namespace ostrel::core
