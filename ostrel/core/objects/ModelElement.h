// The common base of model objects and of member objects (the per-object
// wrappers of one member: properties, attributes, relationships and
// operations). Used on the thread of the element's model.
#pragma once

#include "base/core/object/Object.h"

namespace ostrel::core {

class Definition;
class ModelObject;
class ModelPath;

class ModelElement : public base::core::Object {
public:
    virtual bool equals(const ModelElement* other) const = 0;
    // A model object's class definition; a member's member definition.
    virtual Definition* getDefinition() const = 0;
    virtual ModelObject* getParent() const = 0;
    // The context is passed up the owner chain unchanged; the path is the
    // same as getPath().
    virtual base::core::SmartPtr<ModelPath> getPath(ModelObject* context) const = 0;
    virtual base::core::SmartPtr<ModelPath> getPath() const = 0;
    virtual void checkInvariants() = 0;
};

} // namespace ostrel::core
