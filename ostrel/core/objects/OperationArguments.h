// Unboxing the arguments of an incoming invocation. The arguments come from
// a peer: a wrong count or a box of the wrong class raises
// InvalidOperationArgumentsException and the operation does not run.
#pragma once

#include "ostrel/core/registry/OperationDefinition.h"

#include "base/core/object/Exception.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace ostrel::core {

BASE_DECLARE_EXCEPTION(InvalidOperationArgumentsException, ::base::core::Exception);

using OperationArguments = std::vector<base::core::SmartPtr<base::core::Object>>;

[[noreturn]] void invalidOperationArguments(const OperationDefinition* operation, uint64_t index);

inline void checkArgumentCount(const OperationDefinition* operation, const OperationArguments& arguments)
{
    if (arguments.size() != operation->getParameterCount())
        invalidOperationArguments(operation, arguments.size());
}

// The argument at the index as a Box; null only where nullable.
template <typename Box>
Box* argumentAs(const OperationDefinition* operation, const OperationArguments& arguments, uint64_t index,
                bool nullable = false)
{
    base::core::Object* argument = arguments[index].get();
    if (argument == nullptr) {
        if (nullable)
            return nullptr;
        invalidOperationArguments(operation, index);
    }
    auto* box = dynamic_cast<Box*>(argument);
    if (box == nullptr)
        invalidOperationArguments(operation, index);
    return box;
}

} // namespace ostrel::core
