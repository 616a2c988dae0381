// The definition of one stored member of a model class.
//
// Only what the read and write options and the model exceptions ask of a
// property exists so far; the value operations (type identifier, boxing,
// defaults, copying, reading and writing) come with the attribute and
// relationship definitions.
#pragma once

#include "ostrel/core/MemberDefinition.h"

namespace ostrel::core {

class PropertyDefinition : public MemberDefinition {
public:
    PropertyDefinition(const base::core::String& name, int32_t memberId, bool optional)
        : MemberDefinition(name, memberId), mOptional(optional)
    {
    }

    // Optional properties are left out by ReadOptions::DEFAULT and
    // WriteOptions::DEFAULT and reset to their default by a clone.
    virtual bool isOptional() const { return mOptional; }
    virtual bool hasDefaultValue() const = 0;
    // Whether the object's value of this property equals its default.
    virtual bool isDefault(ModelObject* object) const = 0;

protected:
    bool mOptional;
};

} // namespace ostrel::core
