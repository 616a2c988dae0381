// Operations: callable members of model classes, and their parameters.
//
// The user interface invokes operations on engine objects and the engine
// invokes operations on its own objects to tell the user interface
// something; each generated operation definition implements invoke for one
// of the two directions. Definitions are built at start-up with their class
// and never change afterwards.
#pragma once

#include "ostrel/core/registry/MemberDefinition.h"

#include "base/core/object/Object.h"

#include <cstdint>
#include <vector>

namespace ostrel::core {

class OperationDefinition;

class ParameterDefinition : public DefinitionWithType {
public:
    explicit ParameterDefinition(const base::core::String& name) : DefinitionWithType(name) {}

    // The operation's module; null while the parameter has no operation.
    ModuleDefinition* getModule() const override;
    virtual OperationDefinition* getOperation() const { return mOperation; }

private:
    friend class OperationDefinition;
    // Not owning; set by OperationDefinition::addParameter.
    OperationDefinition* mOperation = nullptr;
};

class OperationDefinition : public MemberDefinition {
public:
    // The operation id is the member id, from the number space of the
    // class's property member ids.
    OperationDefinition(const base::core::String& name, int32_t operationId) : MemberDefinition(name, operationId) {}
    ~OperationDefinition() override;

    // A new function type over the parameters' types and getReturnType.
    base::core::SmartPtr<Type> getType() const override;
    // A new Operation wrapper for the object.
    void createMember(base::core::SmartPtr<Member>& out, ModelObject* object) override;

    virtual const std::vector<base::core::SmartPtr<ParameterDefinition>>& getParameters() const { return mParameters; }
    virtual uint64_t getParameterCount() const { return mParameters.size(); }
    // The caller keeps the index below getParameterCount.
    virtual ParameterDefinition* getParameter(uint64_t index) const { return mParameters[index].get(); }
    virtual bool operationFlag() const = 0;
    virtual Type* getReturnType() const = 0;
    // Runs the operation on the object with boxed arguments in parameter
    // order; result receives the boxed result (null for every operation of
    // this system). Called on the model thread.
    virtual void invoke(base::core::SmartPtr<base::core::Object>& result, ModelObject* object,
                        const std::vector<base::core::SmartPtr<base::core::Object>>& arguments) = 0;
    // Whether the client link may keep only the newest pending invocation
    // per object.
    virtual bool isReducible() const { return false; }
    // The reducible operation of the same class whose waiting call the
    // client link sends before each call of this one, or null.
    OperationDefinition* getLinkedOperation() const { return mLinkedOperation; }
    // Set once by the class definition after its builders; not owning (both
    // belong to the class).
    void setLinkedOperation(OperationDefinition* operation) { mLinkedOperation = operation; }
    // Appends the parameter (taking a reference) and makes this its operation.
    virtual void addParameter(ParameterDefinition* parameter);

private:
    std::vector<base::core::SmartPtr<ParameterDefinition>> mParameters;
    OperationDefinition* mLinkedOperation = nullptr;
};

} // namespace ostrel::core
