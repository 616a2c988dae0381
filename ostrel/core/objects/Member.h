// The per-object wrappers of members: Member (any member) and Property
// (an attribute or a relationship).
//
// Attribute and operation wrappers are made per lookup and hold a counted
// reference to their object and their definition. Relationship holders are
// embedded in their object, bound once after construction, and count
// neither: the object owns them, and a definition lives as long as its
// model's class definitions, which outlive every object of the model (its
// getClassDefinition answers them). Whoever holds a holder keeps its object
// alive. Used on the model's thread.
#pragma once

#include "ostrel/core/objects/ModelElement.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/MemberDefinition.h"

namespace ostrel::core {

class PropertyDefinition;

class Member : public ModelElement {
public:
    Member(ModelObject* object, MemberDefinition* definition);
    ~Member() override;

    // The same member object, or a member object of the same model object
    // for the same member: the same definition, or definitions registered by
    // classes of one chain with equal member ids (equal names when this
    // definition has no id).
    bool equals(const ModelElement* other) const override;
    MemberDefinition* getDefinition() const override { return mDefinition; }
    // The model object the member belongs to.
    ModelObject* getParent() const override { return mObject; }
    // A MemberPath over the object's path.
    base::core::SmartPtr<ModelPath> getPath(ModelObject* context) const override;
    base::core::SmartPtr<ModelPath> getPath() const override;
    // The member's check hook; nothing here.
    void checkInvariants() override {}

    virtual const base::core::String& getName() const { return mDefinition->getName(); }

protected:
    // An embedded member, bound later with bindEmbedded.
    Member() = default;
    void bindEmbedded(ModelObject* object, MemberDefinition* definition)
    {
        mObject = object;
        mDefinition = definition;
    }

    ModelObject* mObject = nullptr;
    // Counted unless embedded.
    MemberDefinition* mDefinition = nullptr;

private:
    bool mCountsObject = false;
    bool mCountsDefinition = false;
};

class Property : public Member {
public:
    using Member::Member;

    PropertyDefinition* getPropertyDefinition() const;

    virtual bool isOptional() const;
    virtual bool hasDefaultValue() const;
    virtual bool isDefault() const;
    virtual base::core::SmartPtr<Type> getType() const;
    virtual bool isSameProperty(const Property* other) const = 0;
    virtual void addObserver(base::core::Object* listener) = 0;
    virtual base::core::SmartPtr<base::core::Object> getValueAsObject() const;
    virtual bool isGeneric() const = 0;
    virtual bool isSettable() const = 0;
    virtual void removeObserver(base::core::Object* listener) = 0;
    virtual void setValueFromObject(base::core::Object* value) = 0;

protected:
    Property() = default;
};

} // namespace ostrel::core
