#include "ostrel/core/registry/AttributeDefinition.h"

#include "ostrel/core/io/ObjectInput.h"
#include "ostrel/core/io/ObjectOutput.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/types/CompositeTypes.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/core/types/PrimitiveTypes.h"
#include "ostrel/core/types/TypeIdentifier.h"

#include "base/core/object/Assert.h"

#include <cmath>

namespace ostrel::core {

using base::core::BoolObject;
using base::core::Number;
using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using base::core::UUID;
using io::ObjectInput;
using io::ObjectOutput;
using io::TypeIdentifier;

namespace {

// One value type per attribute kind, made on first use (thread-safe) and
// never destroyed.
template <typename Primitive>
SmartPtr<Type> valueTypeOf()
{
    static ValueType* const type = [] {
        auto* t = new ValueType(Primitive::instance());
        t->incrementRefCount();
        return t;
    }();
    return SmartPtr<Type>(type);
}

} // namespace

// ---- attributes -----------------------------------------------------------

bool AttributeDefinition::isRequired() const { return !isOptional() && !hasDefaultValue(); }

void AttributeDefinition::addObserver(ModelObject*, Object*)
{
    BASE_ILLEGAL_STATE(String("attribute ") + mName + " is not observable");
}

void AttributeDefinition::removeObserver(ModelObject*, Object*)
{
    BASE_ILLEGAL_STATE(String("attribute ") + mName + " is not observable");
}

void AttributeDefinition::setValueFromObject(ModelObject*, Object*) { cannotBeChanged(); }

void AttributeDefinition::cannotBeChanged() const
{
    BASE_ILLEGAL_STATE(String("The value of the ") + mName + " attribute cannot be changed");
}

void AttributeDefinition::wrongValueType() const
{
    BASE_ILLEGAL_STATE(String("Wrong value type for the ") + mName + " attribute");
}

NumericAttributeDefinition::~NumericAttributeDefinition() = default;

// ---- numeric kinds --------------------------------------------------------

namespace {

template <typename T>
struct NumericKind;

template <>
struct NumericKind<int32_t> {
    using Box = base::core::Int32;
    using Primitive = Int32Type;
    static const TypeIdentifier* identifier() { return io::Int32TypeIdentifier::instance(); }
    static int32_t read(const TypeIdentifier* t, ObjectInput& in) { return t->readInt32(in); }
    static void write(ObjectOutput* out, int32_t v) { out->writeInt32(v); }
    static int32_t unbox(const Number* n) { return n->intValue(); }
};

template <>
struct NumericKind<int64_t> {
    using Box = base::core::Int64;
    using Primitive = Int64Type;
    static const TypeIdentifier* identifier() { return io::Int64TypeIdentifier::instance(); }
    static int64_t read(const TypeIdentifier* t, ObjectInput& in) { return t->readInt64(in); }
    static void write(ObjectOutput* out, int64_t v) { out->writeInt64(v); }
    static int64_t unbox(const Number* n) { return n->longValue(); }
};

template <>
struct NumericKind<float> {
    using Box = base::core::Float;
    using Primitive = FloatType;
    static const TypeIdentifier* identifier() { return io::FloatTypeIdentifier::instance(); }
    static float read(const TypeIdentifier* t, ObjectInput& in) { return t->readFloat(in); }
    static void write(ObjectOutput* out, float v) { out->writeFloat(v); }
    static float unbox(const Number* n) { return n->floatValue(); }
};

template <>
struct NumericKind<double> {
    using Box = base::core::Double;
    using Primitive = DoubleType;
    static const TypeIdentifier* identifier() { return io::DoubleTypeIdentifier::instance(); }
    static double read(const TypeIdentifier* t, ObjectInput& in) { return t->readDouble(in); }
    static void write(ObjectOutput* out, double v) { out->writeDouble(v); }
    static double unbox(const Number* n) { return n->doubleValue(); }
};

} // namespace

template <typename T, typename Base>
T NumericKindAttributeDefinition<T, Base>::unbox(const Number* number)
{
    return NumericKind<T>::unbox(number);
}

template <typename T, typename Base>
SmartPtr<Type> NumericKindAttributeDefinition<T, Base>::getType() const
{
    return valueTypeOf<typename NumericKind<T>::Primitive>();
}

template <typename T, typename Base>
const TypeIdentifier* NumericKindAttributeDefinition<T, Base>::getTypeIdentifier() const
{
    return NumericKind<T>::identifier();
}

template <typename T, typename Base>
SmartPtr<Object> NumericKindAttributeDefinition<T, Base>::getValueAsObject(ModelObject* object) const
{
    return SmartPtr<Object>(new typename NumericKind<T>::Box(getRaw(object)));
}

template <typename T, typename Base>
bool NumericKindAttributeDefinition<T, Base>::isDefault(ModelObject* object) const
{
    // In the kind's own type: an int64 compared as double would round.
    return this->mDefaultValue && getRaw(object) == unbox(this->mDefaultValue.get());
}

template <typename T, typename Base>
void NumericKindAttributeDefinition<T, Base>::setToDefault(ModelObject* object)
{
    setRaw(object, this->mDefaultValue ? unbox(this->mDefaultValue.get()) : T(0));
}

template <typename T, typename Base>
void NumericKindAttributeDefinition<T, Base>::copyValue(ModelObject* target, ModelObject* source, CloneInformation*,
                                                        ModelObject*)
{
    setRaw(target, getRaw(source));
}

template <typename T, typename Base>
void NumericKindAttributeDefinition<T, Base>::readValue(ObjectInput* input, ReadOptions*, ReadInfo*,
                                                        const TypeIdentifier* type, ModelObject* object)
{
    storeReadValue(input, object, NumericKind<T>::read(type, *input));
}

template <typename T, typename Base>
bool NumericKindAttributeDefinition<T, Base>::withinLimits(ObjectInput* input, T value) const
{
    try {
        checkLimits(value);
    } catch (const ValueOutOfRangeException& e) {
        // The value was read in full: a fault that may be kept.
        if (!input->keepValueFault(e))
            throw;
        return false;
    }
    return true;
}

template <typename T, typename Base>
uint8_t NumericKindAttributeDefinition<T, Base>::learnLimits() const
{
    uint8_t known = LIMITS_KNOWN;
    if (this->mMinimum) {
        mPlainMinimum.store(unbox(this->mMinimum.get()), std::memory_order_relaxed);
        known |= HAS_MINIMUM;
    }
    if (this->mMaximum) {
        mPlainMaximum.store(unbox(this->mMaximum.get()), std::memory_order_relaxed);
        known |= HAS_MAXIMUM;
    }
    mPlainLimits.store(known, std::memory_order_release);
    return known;
}

template <typename T, typename Base>
void NumericKindAttributeDefinition<T, Base>::checkLimits(T value) const
{
    bool belowMinimum = this->mMinimum && value < unbox(this->mMinimum.get());
    if constexpr (std::is_floating_point_v<T>)
        belowMinimum = belowMinimum || (this->mMinimum && std::isnan(value));
    const bool aboveMaximum = this->mMaximum && value > unbox(this->mMaximum.get());
    if (belowMinimum || aboveMaximum)
        throw ValueOutOfRangeException(const_cast<NumericKindAttributeDefinition*>(this),
                                       new typename NumericKind<T>::Box(value), this->mMinimum.get(),
                                       this->mMaximum.get());
}

template <typename T, typename Base>
void NumericKindAttributeDefinition<T, Base>::writeValue(ModelObject* object, WriteOptions*, ObjectOutput* output,
                                                         WriteInfo*)
{
    NumericKind<T>::write(output, getRaw(object));
}

template <typename T, typename Base>
void NumericKindAttributeDefinition<T, Base>::setValueFromObject(ModelObject* object, Object* boxedValue)
{
    const auto* number = dynamic_cast<const Number*>(boxedValue);
    if (!number)
        this->wrongValueType();
    setAndRecord(object, unbox(number));
}

template <typename T, typename Base>
void NumericKindAttributeDefinition<T, Base>::setAndRecord(ModelObject*, T)
{
    this->cannotBeChanged();
}

template <typename T, typename Base>
void NumericKindAttributeDefinition<T, Base>::applyChange(ModelObject*, T)
{
    this->cannotBeChanged();
}

template class NumericKindAttributeDefinition<int32_t, IntegerAttributeDefinition>;
template class NumericKindAttributeDefinition<int64_t, IntegerAttributeDefinition>;
template class NumericKindAttributeDefinition<float, RealAttributeDefinition>;
template class NumericKindAttributeDefinition<double, RealAttributeDefinition>;

// ---- bool -----------------------------------------------------------------

BoolAttributeDefinition::~BoolAttributeDefinition() = default;

SmartPtr<Type> BoolAttributeDefinition::getType() const { return valueTypeOf<BoolType>(); }

const TypeIdentifier* BoolAttributeDefinition::getTypeIdentifier() const { return io::BoolTypeIdentifier::instance(); }

SmartPtr<Object> BoolAttributeDefinition::getValueAsObject(ModelObject* object) const
{
    return SmartPtr<Object>(BoolObject::valueOf(getRaw(object)));
}

bool BoolAttributeDefinition::isDefault(ModelObject* object) const
{
    return mDefaultValue && getRaw(object) == mDefaultValue->getValue();
}

void BoolAttributeDefinition::setToDefault(ModelObject* object)
{
    setRaw(object, mDefaultValue ? mDefaultValue->getValue() : false);
}

void BoolAttributeDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInformation*, ModelObject*)
{
    setRaw(target, getRaw(source));
}

void BoolAttributeDefinition::readValue(ObjectInput* input, ReadOptions*, ReadInfo*, const TypeIdentifier* type,
                                        ModelObject* object)
{
    storeRaw(object, type->readBool(*input));
}

void BoolAttributeDefinition::writeValue(ModelObject* object, WriteOptions*, ObjectOutput* output, WriteInfo*)
{
    output->writeBool(getRaw(object));
}

void BoolAttributeDefinition::setValueFromObject(ModelObject* object, Object* boxedValue)
{
    const auto* box = dynamic_cast<const BoolObject*>(boxedValue);
    if (!box)
        wrongValueType();
    setAndRecord(object, box->getValue());
}

void BoolAttributeDefinition::setAndRecord(ModelObject*, bool) { cannotBeChanged(); }
void BoolAttributeDefinition::applyChange(ModelObject*, bool) { cannotBeChanged(); }

// ---- String ---------------------------------------------------------------

StringAttributeDefinition::~StringAttributeDefinition() = default;

SmartPtr<Type> StringAttributeDefinition::getType() const { return valueTypeOf<StringType>(); }

const TypeIdentifier* StringAttributeDefinition::getTypeIdentifier() const
{
    return io::StringTypeIdentifier::instance();
}

SmartPtr<Object> StringAttributeDefinition::getValueAsObject(ModelObject* object) const
{
    return SmartPtr<Object>(new base::core::Value<String>(getRaw(object)));
}

bool StringAttributeDefinition::isDefault(ModelObject* object) const { return getRaw(object).equals(mDefaultValue); }

void StringAttributeDefinition::setToDefault(ModelObject* object) { setRaw(object, mDefaultValue); }

void StringAttributeDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInformation*, ModelObject*)
{
    setRaw(target, getRaw(source));
}

void StringAttributeDefinition::readValue(ObjectInput* input, ReadOptions*, ReadInfo*, const TypeIdentifier* type,
                                          ModelObject* object)
{
    storeReadValue(input, object, type->readString(*input));
}

bool StringAttributeDefinition::lengthFaultKept(ObjectInput* input, const String& value) const
{
    try {
        checkLength(value);
    } catch (const base::core::Exception& e) {
        if (!input->keepValueFault(e))
            throw;
        return true;
    }
    return false;
}

void StringAttributeDefinition::checkLength(const String& value) const
{
    const auto length = static_cast<uint64_t>(value.length());
    auto* self = const_cast<StringAttributeDefinition*>(this);
    if (length < mMinimumLength)
        throw StringTooShortException(self, value, mMinimumLength);
    if (length > mMaximumLength)
        throw StringTooLongException(self, value, mMaximumLength);
}

void StringAttributeDefinition::writeValue(ModelObject* object, WriteOptions*, ObjectOutput* output, WriteInfo*)
{
    output->writeString(getRaw(object));
}

void StringAttributeDefinition::setValueFromObject(ModelObject* object, Object* boxedValue)
{
    const auto* box = dynamic_cast<const base::core::Value<String>*>(boxedValue);
    if (!box)
        wrongValueType();
    setAndRecord(object, box->getValue());
}

void StringAttributeDefinition::setAndRecord(ModelObject*, const String&) { cannotBeChanged(); }
void StringAttributeDefinition::applyChange(ModelObject*, const String&) { cannotBeChanged(); }

// ---- enumerations ---------------------------------------------------------

SmartPtr<Type> EnumAttributeDefinition::getType() const { return SmartPtr<Type>(getEnumDefinition()->getValueType()); }

const TypeIdentifier* EnumAttributeDefinition::getTypeIdentifier() const { return io::Int32TypeIdentifier::instance(); }

EnumValue* EnumAttributeDefinition::getRawValue(ModelObject* object) const
{
    // The box is the stored value itself (setRaw takes an EnumValue), and
    // the values are never freed.
    return static_cast<EnumValue*>(getValueAsObject(object).get());
}

bool EnumAttributeDefinition::isDefault(ModelObject* object) const
{
    const EnumValueDefinition* defaultValue = getDefaultValue();
    return defaultValue && getCurrentValue(object) == defaultValue->getValue();
}

void EnumAttributeDefinition::setToDefault(ModelObject* object)
{
    if (const EnumValueDefinition* defaultValue = getDefaultValue()) {
        setRaw(object, defaultValue->getValue());
        return;
    }
    const EnumDefinition* enumeration = getEnumDefinition();
    if (enumeration->getValueCount() > 0)
        setRaw(object, enumeration->getValueDefinition(0)->getValue());
}

void EnumAttributeDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInformation*, ModelObject*)
{
    setRaw(target, getCurrentValue(source));
}

void EnumAttributeDefinition::readValue(ObjectInput* input, ReadOptions*, ReadInfo*, const TypeIdentifier* type,
                                        ModelObject* object)
{
    storeReadValue(input, object, type->readInt32(*input));
}

void EnumAttributeDefinition::storeReadValue(ObjectInput* input, ModelObject* object, int32_t valueId)
{
    const EnumValueDefinition* value = getEnumDefinition()->findValueDefinitionById(valueId);
    if (!value) {
        input->refuseValue(UnknownEnumValueException(this, valueId));
        return;
    }
    setRaw(object, value->getValue());
}

void EnumAttributeDefinition::writeValue(ModelObject* object, WriteOptions*, ObjectOutput* output, WriteInfo*)
{
    output->writeInt32(getWrittenValueId(object));
}

int32_t EnumAttributeDefinition::getWrittenValueId(ModelObject* object) const
{
    // An object built in code whose value was never set holds none: it is
    // written as its default, which reading gives back.
    const EnumValue* value = getCurrentValue(object);
    if (!value) {
        const EnumValueDefinition* fallback = getDefaultValue();
        if (!fallback && !getEnumDefinition()->getValueDefinitions().empty())
            fallback = getEnumDefinition()->getValueDefinition(0);
        if (!fallback)
            BASE_ILLEGAL_STATE(String("The enumeration attribute ") + mName + " has no value");
        value = fallback->getValue();
    }
    return value->getValueId();
}

void EnumAttributeDefinition::applyChange(ModelObject*, EnumValue*) { cannotBeChanged(); }

// ---- UUID -----------------------------------------------------------------

SmartPtr<Type> UUIDAttributeDefinition::getType() const { return valueTypeOf<UUIDType>(); }

const TypeIdentifier* UUIDAttributeDefinition::getTypeIdentifier() const { return io::UUIDTypeIdentifier::instance(); }

SmartPtr<Object> UUIDAttributeDefinition::getValueAsObject(ModelObject* object) const
{
    UUID value;
    getRaw(value, object);
    return SmartPtr<Object>(new base::core::Value<UUID>(value));
}

void UUIDAttributeDefinition::copyValue(ModelObject* target, ModelObject* source, CloneInformation*, ModelObject*)
{
    UUID value;
    getRaw(value, source);
    setRaw(target, value);
}

void UUIDAttributeDefinition::readValue(ObjectInput* input, ReadOptions*, ReadInfo*, const TypeIdentifier* type,
                                        ModelObject* object)
{
    setRaw(object, type->readUUID(*input));
}

void UUIDAttributeDefinition::writeValue(ModelObject* object, WriteOptions*, ObjectOutput* output, WriteInfo*)
{
    UUID value;
    getRaw(value, object);
    output->writeUUID(value);
}

void UUIDAttributeDefinition::setValueFromObject(ModelObject* object, Object* boxedValue)
{
    const auto* box = dynamic_cast<const base::core::Value<UUID>*>(boxedValue);
    if (!box)
        wrongValueType();
    setAndRecord(object, box->getValue());
}

void UUIDAttributeDefinition::setAndRecord(ModelObject*, const UUID&) { cannotBeChanged(); }
void UUIDAttributeDefinition::applyChange(ModelObject*, const UUID&) { cannotBeChanged(); }

// ---- arrays ---------------------------------------------------------------

namespace {

template <typename T>
struct ArrayKind;

#define OSTREL_ARRAY_KIND(T, Name)                                                                                     \
    template <>                                                                                                        \
    struct ArrayKind<T> {                                                                                              \
        using Primitive = Name##ArrayType;                                                                             \
        static const TypeIdentifier* identifier() { return io::Name##ArrayTypeIdentifier::instance(); }                \
        static void read(const TypeIdentifier* t, ObjectInput& in, std::vector<T>& out)                                \
        {                                                                                                              \
            t->read##Name##Array(in, out);                                                                             \
        }                                                                                                              \
        static void write(ObjectOutput* out, const std::vector<T>& v) { out->write##Name##Array(v); }                  \
    };

OSTREL_ARRAY_KIND(int8_t, Byte)
OSTREL_ARRAY_KIND(int16_t, Int16)
OSTREL_ARRAY_KIND(int32_t, Int32)
OSTREL_ARRAY_KIND(int64_t, Int64)
OSTREL_ARRAY_KIND(float, Float)
OSTREL_ARRAY_KIND(double, Double)
OSTREL_ARRAY_KIND(bool, Bool)
OSTREL_ARRAY_KIND(String, String)

#undef OSTREL_ARRAY_KIND

} // namespace

template <typename T>
SmartPtr<Type> ArrayAttributeDefinition<T>::getType() const
{
    return valueTypeOf<typename ArrayKind<T>::Primitive>();
}

template <typename T>
const TypeIdentifier* ArrayAttributeDefinition<T>::getTypeIdentifier() const
{
    return ArrayKind<T>::identifier();
}

template <typename T>
SmartPtr<Object> ArrayAttributeDefinition<T>::getValueAsObject(ModelObject* object) const
{
    return SmartPtr<Object>(new base::core::Vector<T>(getRaw(object)));
}

template <typename T>
void ArrayAttributeDefinition<T>::copyValue(ModelObject* target, ModelObject* source, CloneInformation*, ModelObject*)
{
    getRaw(target) = getRaw(source);
}

template <typename T>
void ArrayAttributeDefinition<T>::readValue(ObjectInput* input, ReadOptions*, ReadInfo*, const TypeIdentifier* type,
                                            ModelObject* object)
{
    // Read aside first, so that data ending early leaves the vector as it was.
    std::vector<T> values;
    ArrayKind<T>::read(type, *input, values);
    std::vector<T>& raw = getRaw(object);
    if (raw.empty())
        raw.swap(values);
    else
        raw.insert(raw.end(), values.begin(), values.end());
}

template <typename T>
void ArrayAttributeDefinition<T>::writeValue(ModelObject* object, WriteOptions*, ObjectOutput* output, WriteInfo*)
{
    ArrayKind<T>::write(output, getRaw(object));
}

template <typename T>
void ArrayAttributeDefinition<T>::setValueFromObject(ModelObject* object, Object* boxedValue)
{
    const auto* box = dynamic_cast<const base::core::Vector<T>*>(boxedValue);
    if (!box)
        this->wrongValueType();
    setAndRecord(object, box->getValues());
}

template <typename T>
void ArrayAttributeDefinition<T>::setAndRecord(ModelObject*, const std::vector<T>&)
{
    this->cannotBeChanged();
}

template <typename T>
void ArrayAttributeDefinition<T>::applyChange(ModelObject*, const std::vector<T>&)
{
    this->cannotBeChanged();
}

template class ArrayAttributeDefinition<int8_t>;
template class ArrayAttributeDefinition<int16_t>;
template class ArrayAttributeDefinition<int32_t>;
template class ArrayAttributeDefinition<int64_t>;
template class ArrayAttributeDefinition<float>;
template class ArrayAttributeDefinition<double>;
template class ArrayAttributeDefinition<bool>;
template class ArrayAttributeDefinition<String>;

} // namespace ostrel::core
