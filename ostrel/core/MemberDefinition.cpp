/*
 * Takes a member's module from its class, or null without a class.
 */
#include "ostrel/core/MemberDefinition.h"

#include "ostrel/core/ClassDefinition.h"

namespace ostrel::core {

ModuleDefinition* MemberDefinition::getModule() const
{
    return mClassDefinition ? mClassDefinition->getModule() : nullptr;
}

} // namespace ostrel::core
