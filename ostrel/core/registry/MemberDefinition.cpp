#include "ostrel/core/registry/MemberDefinition.h"

#include "ostrel/core/registry/ClassDefinition.h"

namespace ostrel::core {

ModuleDefinition* MemberDefinition::getModule() const
{
    return mClassDefinition ? mClassDefinition->getModule() : nullptr;
}

} // namespace ostrel::core
