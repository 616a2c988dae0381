// The per-object wrapper of one operation: invoking it runs the operation
// definition on the wrapped object. Used on the model thread.
#pragma once

#include "ostrel/core/objects/Member.h"
#include "ostrel/core/registry/OperationDefinition.h"

#include <vector>

namespace ostrel::core {

class Operation : public Member {
public:
    Operation(ModelObject* object, OperationDefinition* definition) : Member(object, definition) {}

    OperationDefinition* getOperationDefinition() const { return static_cast<OperationDefinition*>(mDefinition); }
    // The definition's function type.
    virtual base::core::SmartPtr<Type> getType() const;
    // Answers the definition's result.
    virtual base::core::SmartPtr<base::core::Object>
    invoke(const std::vector<base::core::SmartPtr<base::core::Object>>& arguments);
    virtual void invoke(base::core::SmartPtr<base::core::Object>& result,
                        const std::vector<base::core::SmartPtr<base::core::Object>>& arguments);
};

} // namespace ostrel::core
