#include "ostrel/core/objects/Attribute.h"

#include <typeinfo>

#include <cxxabi.h>

#include <cstdlib>

namespace ostrel::core {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

String Attribute::toString() const
{
    int status = 0;
    const char* mangled = typeid(*this).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    StringBuilder b(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    const SmartPtr<Object> value = getValueAsObject();
    b.append("[value=").append(value ? value->toString() : String("null")).append(U']');
    return String(b);
}

bool Attribute::isSameProperty(const Property* other) const
{
    const auto* attribute = dynamic_cast<const Attribute*>(other);
    return attribute && attribute->mDefinition == mDefinition && attribute->mObject == mObject;
}

void Attribute::addObserver(Object* listener) { getAttributeDefinition()->addObserver(mObject, listener); }

void Attribute::removeObserver(Object* listener) { getAttributeDefinition()->removeObserver(mObject, listener); }

bool Attribute::isGeneric() const { return getAttributeDefinition()->isGeneric(); }

bool Attribute::isSettable() const { return getAttributeDefinition()->isSettable(); }

void Attribute::setValueFromObject(Object* value) { getAttributeDefinition()->setValueFromObject(mObject, value); }

base::core::Number* NumericAttribute::getMinimum() const
{
    return static_cast<NumericAttributeDefinition*>(mDefinition)->getMinimum();
}

base::core::Number* NumericAttribute::getMaximum() const
{
    return static_cast<NumericAttributeDefinition*>(mDefinition)->getMaximum();
}

void FloatAttribute::setValueFromObject(Object* value)
{
    const auto* number = dynamic_cast<const base::core::Number*>(value);
    if (!number) {
        Attribute::setValueFromObject(value);
        return;
    }
    setAndRecord(number->floatValue());
}

void DoubleAttribute::setValueFromObject(Object* value)
{
    const auto* number = dynamic_cast<const base::core::Number*>(value);
    if (!number) {
        Attribute::setValueFromObject(value);
        return;
    }
    setAndRecord(number->doubleValue());
}

base::core::UUID UUIDAttribute::get() const
{
    base::core::UUID value;
    getUUIDAttributeDefinition()->getRaw(value, mObject);
    return value;
}

} // namespace ostrel::core
