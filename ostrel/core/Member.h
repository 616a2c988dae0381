// The per-object wrapper of one member definition.
//
// Only the two fields and their accessors exist so far; equality, paths and
// the property operations come with the model objects and model paths.
#pragma once

#include "ostrel/core/MemberDefinition.h"
#include "ostrel/core/ModelElement.h"
#include "ostrel/core/ModelObject.h"

namespace ostrel::core {

class Member : public ModelElement {
public:
    Member(ModelObject* object, MemberDefinition* definition) : mObject(object), mDefinition(definition) {}

    MemberDefinition* getDefinition() const { return mDefinition.get(); }
    // The model object the member belongs to.
    ModelObject* getParent() const { return mObject.get(); }
    virtual const base::core::String& getName() const { return mDefinition->getName(); }

protected:
    base::core::SmartPtr<ModelObject> mObject;
    base::core::SmartPtr<MemberDefinition> mDefinition;
};

} // namespace ostrel::core
