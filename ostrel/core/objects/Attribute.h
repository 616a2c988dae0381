// The per-object wrappers of attributes. Each forwards to its definition
// with the wrapped object; made per lookup by the definition's createMember.
// Used on the model's thread.
#pragma once

#include "ostrel/core/objects/Member.h"
#include "ostrel/core/registry/AttributeDefinition.h"

namespace ostrel::core {

class Attribute : public Property {
public:
    Attribute(ModelObject* object, AttributeDefinition* definition) : Property(object, definition) {}

    AttributeDefinition* getAttributeDefinition() const { return static_cast<AttributeDefinition*>(mDefinition); }

    // The run-time class name, "[value=", the boxed value's text, "]".
    base::core::String toString() const override;
    // Another attribute wrapper of the same definition and object.
    bool isSameProperty(const Property* other) const override;
    void addObserver(base::core::Object* listener) override;
    void removeObserver(base::core::Object* listener) override;
    bool isGeneric() const override;
    bool isSettable() const override;
    void setValueFromObject(base::core::Object* value) override;
};

// The typed get, record and apply of one kind.
template <typename Definition, typename Base = Attribute>
class KindAttribute : public Base {
public:
    KindAttribute(ModelObject* object, Definition* definition) : Base(object, definition) {}

    Definition* getKindDefinition() const { return static_cast<Definition*>(this->mDefinition); }
    decltype(auto) get() const { return getKindDefinition()->getRaw(this->mObject); }
    template <typename V>
    void setAndRecord(const V& value)
    {
        getKindDefinition()->setAndRecord(this->mObject, value);
    }
    template <typename V>
    void applyChange(const V& value)
    {
        getKindDefinition()->applyChange(this->mObject, value);
    }
};

class NumericAttribute : public Attribute {
public:
    NumericAttribute(ModelObject* object, NumericAttributeDefinition* definition) : Attribute(object, definition) {}

    base::core::Number* getMinimum() const;
    base::core::Number* getMaximum() const;
};

using Int32Attribute = KindAttribute<Int32AttributeDefinition, NumericAttribute>;
using Int64Attribute = KindAttribute<Int64AttributeDefinition, NumericAttribute>;

// Unboxes and records itself.
class FloatAttribute : public KindAttribute<FloatAttributeDefinition, NumericAttribute> {
public:
    using KindAttribute::KindAttribute;
    void setValueFromObject(base::core::Object* value) override;
};

class DoubleAttribute : public KindAttribute<DoubleAttributeDefinition, NumericAttribute> {
public:
    using KindAttribute::KindAttribute;
    void setValueFromObject(base::core::Object* value) override;
};

using BoolAttribute = KindAttribute<BoolAttributeDefinition>;
using StringAttribute = KindAttribute<StringAttributeDefinition>;

class EnumAttribute : public Attribute {
public:
    EnumAttribute(ModelObject* object, EnumAttributeDefinition* definition) : Attribute(object, definition) {}

    EnumAttributeDefinition* getEnumAttributeDefinition() const
    {
        return static_cast<EnumAttributeDefinition*>(mDefinition);
    }
    EnumValue* get() const { return getEnumAttributeDefinition()->getCurrentValue(mObject); }
    void applyChange(EnumValue* value) { getEnumAttributeDefinition()->applyChange(mObject, value); }
};

class UUIDAttribute : public Attribute {
public:
    UUIDAttribute(ModelObject* object, UUIDAttributeDefinition* definition) : Attribute(object, definition) {}

    UUIDAttributeDefinition* getUUIDAttributeDefinition() const
    {
        return static_cast<UUIDAttributeDefinition*>(mDefinition);
    }
    base::core::UUID get() const;
    void setAndRecord(const base::core::UUID& value) { getUUIDAttributeDefinition()->setAndRecord(mObject, value); }
    void applyChange(const base::core::UUID& value) { getUUIDAttributeDefinition()->applyChange(mObject, value); }
};

using ByteArrayAttribute = KindAttribute<ByteArrayAttributeDefinition>;
using Int16ArrayAttribute = KindAttribute<Int16ArrayAttributeDefinition>;
using Int32ArrayAttribute = KindAttribute<Int32ArrayAttributeDefinition>;
using Int64ArrayAttribute = KindAttribute<Int64ArrayAttributeDefinition>;
using FloatArrayAttribute = KindAttribute<FloatArrayAttributeDefinition>;
using DoubleArrayAttribute = KindAttribute<DoubleArrayAttributeDefinition>;
using BoolArrayAttribute = KindAttribute<BoolArrayAttributeDefinition>;
using StringArrayAttribute = KindAttribute<StringArrayAttributeDefinition>;

} // namespace ostrel::core
