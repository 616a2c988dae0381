// Attribute definitions: the sixteen kinds of attribute value with their
// defaults, limits and the three ways of storing a value.
//
// - raw (setRaw): reading, copying, cloning and defaults; stores and does
//   nothing else;
// - recorded (setAndRecord, setValueFromObject): engine code changes a value
//   that the user interface mirrors; the change is recorded for the client
//   link, then stored;
// - applied (applyChange): a change from the user interface; the model
//   class's typed setter runs.
// The kind classes implement neither the recorded nor the applied path; a
// generated definition overrides them where the schema allows. The raw
// accessors are implemented by the generated definitions.
//
// Attributes are not observable. Definitions are immutable after start-up;
// the value operations run on the model's thread.
#pragma once

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/PropertyDefinition.h"

#include "base/core/object/Boxed.h"
#include "base/core/system/UUID.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel::core {

class EnumDefinition;
class EnumValue;
class EnumValueDefinition;

class AttributeDefinition : public PropertyDefinition {
public:
    using PropertyDefinition::PropertyDefinition;

    // Neither optional nor with a default.
    bool isRequired() const override;
    // Broken contracts: attributes have no observers.
    virtual void addObserver(ModelObject* object, base::core::Object* listener);
    virtual void removeObserver(ModelObject* object, base::core::Object* listener);
    // True in the kind classes, false in every generated definition.
    virtual bool isGeneric() const { return true; }
    // Whether the recorded path exists.
    virtual bool isSettable() const { return true; }
    // Whether the applied path exists: false in the kind classes, true in a
    // generated definition of an applied attribute.
    virtual bool acceptsChanges() const { return false; }
    // The recorded path with a boxed value. Here a broken contract; every
    // kind but the enumeration overrides it.
    virtual void setValueFromObject(ModelObject* object, base::core::Object* boxedValue);
    // Whether the client link may keep only the newest pending change.
    virtual bool isReducible() const { return true; }

protected:
    // "Illegal state: The value of the <key> attribute cannot be changed".
    [[noreturn]] void cannotBeChanged() const;
    // A box of the wrong class for this attribute: a broken contract.
    [[noreturn]] void wrongValueType() const;
};

// Default, minimum and maximum are boxed numbers or null (none).
class NumericAttributeDefinition : public AttributeDefinition {
public:
    using AttributeDefinition::AttributeDefinition;
    ~NumericAttributeDefinition() override;

    bool hasDefaultValue() const override { return mDefaultValue.get() != nullptr; }
    virtual base::core::Number* getDefaultValue() const { return mDefaultValue.get(); }
    virtual base::core::Number* getMinimum() const { return mMinimum.get(); }
    virtual base::core::Number* getMaximum() const { return mMaximum.get(); }

protected:
    base::core::SmartPtr<base::core::Number> mDefaultValue;
    base::core::SmartPtr<base::core::Number> mMinimum;
    base::core::SmartPtr<base::core::Number> mMaximum;
};

class IntegerAttributeDefinition : public NumericAttributeDefinition {
public:
    using NumericAttributeDefinition::NumericAttributeDefinition;
};

class RealAttributeDefinition : public NumericAttributeDefinition {
public:
    using NumericAttributeDefinition::NumericAttributeDefinition;
};

// The four numeric kinds. Defaults and limits compare in the kind's own type
// (an int64 default beyond double precision stays exact); a read value below
// the minimum or above the maximum (a NaN below a real minimum) raises
// ValueOutOfRangeException and is not stored.
template <typename T, typename Base>
class NumericKindAttributeDefinition : public Base {
public:
    using Value = T;
    using Base::Base;

    base::core::SmartPtr<Type> getType() const override;
    const io::TypeIdentifier* getTypeIdentifier() const override;
    base::core::SmartPtr<base::core::Object> getValueAsObject(ModelObject* object) const override;
    bool isDefault(ModelObject* object) const override;
    void setToDefault(ModelObject* object) override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* info, ModelObject* context) override;
    void readValue(io::ObjectInput* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* type,
                   ModelObject* object) final;
    // The rest of readValue once the value is read: checked against the
    // limits (a fault that input may keep), then stored raw.
    void storeReadValue(io::ObjectInput* input, ModelObject* object, T value)
    {
        if (!inLimits(value) && !withinLimits(input, value))
            return;
        storeRaw(object, value);
    }
    // setRaw, in place where the generated definition names the field.
    void storeRaw(ModelObject* object, T value)
    {
        if (mRawField)
            object->*mRawField = value;
        else
            setRaw(object, value);
    }
    // Whether checkLimits lets the value pass, compared with the limits
    // unboxed (learnt on first use: a definition's limits do not change).
    bool inLimits(T value) const
    {
        uint8_t known = mPlainLimits.load(std::memory_order_acquire);
        if (known == 0)
            known = learnLimits();
        if (known == LIMITS_KNOWN)
            return true;
        if (known & HAS_MINIMUM) {
            if (value < mPlainMinimum.load(std::memory_order_relaxed))
                return false;
            // A NaN lies below a real minimum.
            if constexpr (std::is_floating_point_v<T>) {
                if (std::isnan(value))
                    return false;
            }
        }
        return !(known & HAS_MAXIMUM) || !(value > mPlainMaximum.load(std::memory_order_relaxed));
    }
    void writeValue(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info) final;
    void setValueFromObject(ModelObject* object, base::core::Object* boxedValue) override;

    virtual T getRaw(ModelObject* object) const = 0;
    virtual void setRaw(ModelObject* object, T value) = 0;
    virtual void setAndRecord(ModelObject* object, T value);
    virtual void applyChange(ModelObject* object, T value);
    // The field that getRaw answers, for writers that read it in place;
    // null where getRaw is not a plain field of the value's type.
    T ModelObject::*getRawField() const { return mRawField; }

    // Raises ValueOutOfRangeException for a value that reading refuses.
    void checkLimits(T value) const;
    // checkLimits, false where input keeps its fault.
    bool withinLimits(io::ObjectInput* input, T value) const;

    // The limit or default in this kind's type.
    static T unbox(const base::core::Number* number);

protected:
    // Set by a generated definition whose getRaw answers this field and
    // whose setRaw stores there and does nothing else.
    T ModelObject::*mRawField = nullptr;

private:
    enum : uint8_t { LIMITS_KNOWN = 1, HAS_MINIMUM = 2, HAS_MAXIMUM = 4 };
    // Unboxes the limits into the plain fields; answers the flags.
    uint8_t learnLimits() const;

    // 0 until learnt, then LIMITS_KNOWN with the flags of the limits there
    // are. Atomic, since any thread may learn them first.
    mutable std::atomic<uint8_t> mPlainLimits{0};
    mutable std::atomic<T> mPlainMinimum{};
    mutable std::atomic<T> mPlainMaximum{};
};

extern template class NumericKindAttributeDefinition<int32_t, IntegerAttributeDefinition>;
extern template class NumericKindAttributeDefinition<int64_t, IntegerAttributeDefinition>;
extern template class NumericKindAttributeDefinition<float, RealAttributeDefinition>;
extern template class NumericKindAttributeDefinition<double, RealAttributeDefinition>;

class Int32AttributeDefinition : public NumericKindAttributeDefinition<int32_t, IntegerAttributeDefinition> {
public:
    using NumericKindAttributeDefinition::NumericKindAttributeDefinition;
};

class Int64AttributeDefinition : public NumericKindAttributeDefinition<int64_t, IntegerAttributeDefinition> {
public:
    using NumericKindAttributeDefinition::NumericKindAttributeDefinition;
};

class FloatAttributeDefinition : public NumericKindAttributeDefinition<float, RealAttributeDefinition> {
public:
    using NumericKindAttributeDefinition::NumericKindAttributeDefinition;
};

class DoubleAttributeDefinition : public NumericKindAttributeDefinition<double, RealAttributeDefinition> {
public:
    using NumericKindAttributeDefinition::NumericKindAttributeDefinition;
};

class BoolAttributeDefinition : public AttributeDefinition {
public:
    using AttributeDefinition::AttributeDefinition;
    ~BoolAttributeDefinition() override;

    base::core::SmartPtr<Type> getType() const override;
    const io::TypeIdentifier* getTypeIdentifier() const override;
    // One of the two shared boxes; allocates nothing.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ModelObject* object) const override;
    bool hasDefaultValue() const override { return mDefaultValue.get() != nullptr; }
    bool isDefault(ModelObject* object) const override;
    void setToDefault(ModelObject* object) override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* info, ModelObject* context) override;
    void readValue(io::ObjectInput* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* type,
                   ModelObject* object) final;
    void writeValue(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info) final;
    void setValueFromObject(ModelObject* object, base::core::Object* boxedValue) override;

    // setRaw, in place where the generated definition names the field.
    void storeRaw(ModelObject* object, bool value)
    {
        if (mRawField)
            object->*mRawField = value;
        else
            setRaw(object, value);
    }
    virtual void setRaw(ModelObject* object, bool value) = 0;
    virtual bool getRaw(ModelObject* object) const = 0;
    virtual void setAndRecord(ModelObject* object, bool value);
    virtual void applyChange(ModelObject* object, bool value);
    // The field that getRaw answers, or null (see the numeric kinds).
    bool ModelObject::*getRawField() const { return mRawField; }

protected:
    // One of the two shared boxes, or null.
    base::core::SmartPtr<base::core::BoolObject> mDefaultValue;
    // As the numeric kinds' field.
    bool ModelObject::*mRawField = nullptr;
};

// Lengths count code points; the null String has length 0. A read text
// outside the lengths raises StringTooShortException or
// StringTooLongException and is not stored.
class StringAttributeDefinition : public AttributeDefinition {
public:
    using AttributeDefinition::AttributeDefinition;
    ~StringAttributeDefinition() override;

    base::core::SmartPtr<Type> getType() const override;
    const io::TypeIdentifier* getTypeIdentifier() const override;
    base::core::SmartPtr<base::core::Object> getValueAsObject(ModelObject* object) const override;
    bool hasDefaultValue() const override { return mHasDefaultValue; }
    bool isDefault(ModelObject* object) const override;
    void setToDefault(ModelObject* object) override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* info, ModelObject* context) override;
    void readValue(io::ObjectInput* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* type,
                   ModelObject* object) final;
    void writeValue(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info) final;
    void setValueFromObject(ModelObject* object, base::core::Object* boxedValue) override;

    // The rest of readValue once the text is read: checked against the
    // lengths (a fault that input may keep), then moved into the field
    // where the generated definition names it, else stored with setRaw.
    void storeReadValue(io::ObjectInput* input, ModelObject* object, base::core::String&& value)
    {
        const auto length = static_cast<uint64_t>(value.length());
        if ((length < mMinimumLength || length > mMaximumLength) && lengthFaultKept(input, value))
            return;
        if (mRawField)
            object->*mRawField = std::move(value);
        else
            setRaw(object, value);
    }

    virtual const base::core::String& getDefaultValue() const { return mDefaultValue; }
    virtual const base::core::String& getUnsetValue() const { return mUnsetValue; }
    virtual uint64_t getMinimumLength() const { return mMinimumLength; }
    virtual uint64_t getMaximumLength() const { return mMaximumLength; }
    virtual void setAndRecord(ModelObject* object, const base::core::String& value);
    virtual void applyChange(ModelObject* object, const base::core::String& value);
    virtual base::core::String getRaw(ModelObject* object) const = 0;
    virtual void setRaw(ModelObject* object, const base::core::String& value) = 0;
    // The field that getRaw copies, or null (see the numeric kinds).
    base::core::String ModelObject::*getRawField() const { return mRawField; }

    // Raises StringTooShortException or StringTooLongException for a text
    // that reading refuses.
    void checkLength(const base::core::String& value) const;

protected:
    // checkLength of a text outside the lengths: true when input keeps the
    // fault, else it raises.
    bool lengthFaultKept(io::ObjectInput* input, const base::core::String& value) const;

    bool mHasDefaultValue = false;
    base::core::String mDefaultValue;
    base::core::String mUnsetValue;
    uint64_t mMinimumLength = 0;
    uint64_t mMaximumLength = 0x7FFFFFFF;
    // As the numeric kinds' field.
    base::core::String ModelObject::*mRawField = nullptr;
};

// Values are stored by pointer to the static EnumValue objects and written
// as their int32 value ids. An id that the enumeration does not have raises
// UnknownEnumValueException and is not stored. There is no recorded path:
// engine code records an enumeration change with the client link itself.
class EnumAttributeDefinition : public AttributeDefinition {
public:
    using AttributeDefinition::AttributeDefinition;

    // The enumeration's value type.
    base::core::SmartPtr<Type> getType() const override;
    // The int32 identifier.
    const io::TypeIdentifier* getTypeIdentifier() const override;
    bool hasDefaultValue() const override { return getDefaultValue() != nullptr; }
    bool isDefault(ModelObject* object) const override;
    // The default, or the enumeration's first value when there is none.
    void setToDefault(ModelObject* object) override;
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* info, ModelObject* context) override;
    void readValue(io::ObjectInput* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* type,
                   ModelObject* object) final;
    void writeValue(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info) final;
    // The rest of readValue once the value id is read: an id the
    // enumeration lacks is refused (a fault that input may keep).
    void storeReadValue(io::ObjectInput* input, ModelObject* object, int32_t valueId);

    virtual EnumDefinition* getEnumDefinition() const = 0;
    // Here a broken contract.
    virtual void applyChange(ModelObject* object, EnumValue* value);
    // Null when the attribute has no default.
    virtual EnumValueDefinition* getDefaultValue() const { return nullptr; }
    virtual void setRaw(ModelObject* object, EnumValue* value) = 0;
    // The stored value (or null) without a box: here getValueAsObject's
    // box, which is the EnumValue that setRaw stored; a generated
    // definition answers its field.
    virtual EnumValue* getRawValue(ModelObject* object) const;

    // The object's current value: getRawValue.
    EnumValue* getCurrentValue(ModelObject* object) const { return getRawValue(object); }
    // The value id that writing puts out: the current value's, or the
    // default's when none was set.
    int32_t getWrittenValueId(ModelObject* object) const;
};

// Never at a default; setToDefault leaves the value unchanged.
class UUIDAttributeDefinition : public AttributeDefinition {
public:
    using AttributeDefinition::AttributeDefinition;

    base::core::SmartPtr<Type> getType() const override;
    const io::TypeIdentifier* getTypeIdentifier() const override;
    base::core::SmartPtr<base::core::Object> getValueAsObject(ModelObject* object) const override;
    bool hasDefaultValue() const override { return false; }
    bool isDefault(ModelObject*) const override { return false; }
    void setToDefault(ModelObject*) override {}
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* info, ModelObject* context) override;
    void readValue(io::ObjectInput* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* type,
                   ModelObject* object) override;
    void writeValue(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info) final;
    void setValueFromObject(ModelObject* object, base::core::Object* boxedValue) override;

    virtual void getRaw(base::core::UUID& out, ModelObject* object) const = 0;
    virtual void setAndRecord(ModelObject* object, const base::core::UUID& value);
    virtual void applyChange(ModelObject* object, const base::core::UUID& value);
    virtual void setRaw(ModelObject* object, const base::core::UUID& value) = 0;
};

// The eight array kinds. Never at a default; setToDefault leaves the value
// unchanged. Reading appends to the object's vector, and only once the whole
// array was read.
template <typename T>
class ArrayAttributeDefinition : public AttributeDefinition {
public:
    using Element = T;
    using AttributeDefinition::AttributeDefinition;

    base::core::SmartPtr<Type> getType() const override;
    const io::TypeIdentifier* getTypeIdentifier() const override;
    // A new Vector holding a copy.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ModelObject* object) const override;
    bool hasDefaultValue() const override { return false; }
    bool isDefault(ModelObject*) const override { return false; }
    void setToDefault(ModelObject*) override {}
    void copyValue(ModelObject* target, ModelObject* source, CloneInformation* info, ModelObject* context) override;
    void readValue(io::ObjectInput* input, ReadOptions* options, ReadInfo* info, const io::TypeIdentifier* type,
                   ModelObject* object) override;
    void writeValue(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info) override;
    void setValueFromObject(ModelObject* object, base::core::Object* boxedValue) override;

    virtual void setAndRecord(ModelObject* object, const std::vector<T>& value);
    virtual void applyChange(ModelObject* object, const std::vector<T>& value);
    // The object's own vector.
    virtual std::vector<T>& getRaw(ModelObject* object) const = 0;
};

extern template class ArrayAttributeDefinition<int8_t>;
extern template class ArrayAttributeDefinition<int16_t>;
extern template class ArrayAttributeDefinition<int32_t>;
extern template class ArrayAttributeDefinition<int64_t>;
extern template class ArrayAttributeDefinition<float>;
extern template class ArrayAttributeDefinition<double>;
extern template class ArrayAttributeDefinition<bool>;
extern template class ArrayAttributeDefinition<base::core::String>;

using ByteArrayAttributeDefinition = ArrayAttributeDefinition<int8_t>;
using Int16ArrayAttributeDefinition = ArrayAttributeDefinition<int16_t>;
using Int32ArrayAttributeDefinition = ArrayAttributeDefinition<int32_t>;
using Int64ArrayAttributeDefinition = ArrayAttributeDefinition<int64_t>;
using FloatArrayAttributeDefinition = ArrayAttributeDefinition<float>;
using DoubleArrayAttributeDefinition = ArrayAttributeDefinition<double>;
using BoolArrayAttributeDefinition = ArrayAttributeDefinition<bool>;
using StringArrayAttributeDefinition = ArrayAttributeDefinition<base::core::String>;

} // namespace ostrel::core
