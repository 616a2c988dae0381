#include "ostrel/core/objects/OperationArguments.h"

namespace ostrel::core {

void invalidOperationArguments(const OperationDefinition* operation, uint64_t index)
{
    throw InvalidOperationArgumentsException(base::core::String("Invalid argument ") +
                                             base::core::String::valueOf(static_cast<int64_t>(index)) +
                                             " of operation " + operation->getName());
}

} // namespace ostrel::core
