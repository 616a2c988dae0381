// Unboxing the arguments of an incoming invocation. The arguments come from
// a peer: a wrong count or a box of the wrong class raises
// InvalidOperationArgumentsException and the operation does not run.
#pragma once

#include "ostrel/core/registry/OperationDefinition.h"

#include "base/core/object/Boxed.h"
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

// A byte array travels in invocations as the link's model value of one, a
// Vector<unsigned char> box; data objects take and give std::vector<int8_t>.
using ByteArrayBox = base::core::Vector<unsigned char>;

inline std::vector<int8_t> byteArrayArgument(const OperationDefinition* operation, const OperationArguments& arguments,
                                             uint64_t index)
{
    const std::vector<unsigned char>& bytes = argumentAs<ByteArrayBox>(operation, arguments, index)->getValues();
    return std::vector<int8_t>(bytes.begin(), bytes.end());
}

inline base::core::SmartPtr<base::core::Object> boxByteArray(const std::vector<int8_t>& bytes)
{
    return base::core::SmartPtr<base::core::Object>(
        new ByteArrayBox(std::vector<unsigned char>(bytes.begin(), bytes.end())));
}

} // namespace ostrel::core
