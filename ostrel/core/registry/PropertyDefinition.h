// The definition of one stored member of a model class: an attribute or a
// relationship. It carries every per-member operation of the generic
// machinery: type identifier, boxing, defaults, copying, reading, writing.
//
// Definitions are immutable after start-up and shared by all threads; the
// value operations run on the thread that owns the object's model.
#pragma once

#include "ostrel/core/registry/MemberDefinition.h"
#include "ostrel/core/registry/ModelKeys.h"

namespace ostrel::io {
class ObjectInput;
class ObjectOutput;
class TypeIdentifier;
} // namespace ostrel::io

namespace ostrel::core {

class CloneInformation;
class ReadInfo;
class ReadOptions;
class WriteInfo;
class WriteOptions;

class PropertyDefinition : public MemberDefinition {
public:
    PropertyDefinition(const base::core::String& name, int32_t memberId, bool optional)
        : MemberDefinition(name, memberId), mOptional(optional)
    {
    }

    virtual bool isOneToOne() const { return false; }
    // The process-wide type identifier of the value kind.
    virtual const io::TypeIdentifier* getTypeIdentifier() const = 0;
    // The current value, boxed.
    virtual base::core::SmartPtr<base::core::Object> getValueAsObject(ModelObject* object) const = 0;
    // Optional properties are left out by ReadOptions::DEFAULT and
    // WriteOptions::DEFAULT and reset to their default by a clone.
    virtual bool isOptional() const { return mOptional; }
    // Reading data that leaves a required property out raises
    // MissingPropertyException.
    virtual bool isRequired() const = 0;
    virtual bool hasDefaultValue() const = 0;
    // Whether the object's value of this property equals its default.
    virtual bool isDefault(ModelObject* object) const = 0;
    virtual void setToDefault(ModelObject* object) = 0;
    // Copies the source's value into the target for a clone whose root is
    // context.
    virtual void copyValue(ModelObject* target, ModelObject* source, CloneInformation* info, ModelObject* context) = 0;
    // Reads the value that type describes and stores it. Bad data raises
    // the model exceptions and leaves the object's value as it was.
    virtual void readValue(io::ObjectInput* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* type,
                           ModelObject* object) = 0;
    // beginProperty, writeValue, endProperty.
    virtual void write(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info);
    virtual void writeValue(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info) = 0;
    // The per-property part of an invariant check; nothing is enforced here.
    virtual void checkValue(ModelObject* object);

    PropertyKey getKey() const { return PropertyKey{mName, mMemberId}; }

protected:
    bool mOptional;
};

} // namespace ostrel::core
