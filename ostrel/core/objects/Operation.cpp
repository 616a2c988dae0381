#include "ostrel/core/objects/Operation.h"

#include "ostrel/core/types/Type.h"

namespace ostrel::core {

using base::core::Object;
using base::core::SmartPtr;

SmartPtr<Type> Operation::getType() const { return mDefinition->getType(); }

SmartPtr<Object> Operation::invoke(const std::vector<SmartPtr<Object>>& arguments)
{
    SmartPtr<Object> result;
    invoke(result, arguments);
    return result;
}

void Operation::invoke(SmartPtr<Object>& result, const std::vector<SmartPtr<Object>>& arguments)
{
    getOperationDefinition()->invoke(result, mObject, arguments);
}

} // namespace ostrel::core
