#include "engine/model/core/DecimalValueType.h"

#include "engine/model/core/Component.h"

#include "zorva_core/NumericDomain.h"
#include "zorva_core/ValueOriginMode.h"

#include <cmath>

namespace zrv::core {

namespace {

// The value atom whose node hears of the changes, or null: value types of
// ports and mapping actions belong to objects without nodes.
Component* nodeOwnerOf(const ostrel::core::ModelObject* valueType)
{
    auto* owner = dynamic_cast<Component*>(valueType->getParent());
    return owner && owner->getNode() ? owner : nullptr;
}

// A NaN never replaces a number.
bool takes(double held, double value) { return !(std::isnan(value) && !std::isnan(held)); }

} // namespace

void DecimalValueType::applyMin(double value)
{
    if (takes(getMin(), value))
        DecimalValueTypeBase::applyMin(value);
    postDouble(decimal_value_messages::kMinMessage, getMin());
}

void DecimalValueType::applyMax(double value)
{
    if (takes(getMax(), value))
        DecimalValueTypeBase::applyMax(value);
    postDouble(decimal_value_messages::kMaxMessage, getMax());
}

void DecimalValueType::applyDefaultValue(double value)
{
    if (takes(getDefaultValue(), value))
        DecimalValueTypeBase::applyDefaultValue(value);
    postDouble(decimal_value_messages::kDefaultValueMessage, getDefaultValue());
}

void DecimalValueType::applyDomain(::zrv::core::NumericDomain* value)
{
    DecimalValueTypeBase::applyDomain(value);
    postValueId(decimal_value_messages::kDomainMessage, getDomain());
}

void DecimalValueType::applyEngineDomain(::zrv::core::NumericDomain* value)
{
    DecimalValueTypeBase::applyEngineDomain(value);
    postValueId(decimal_value_messages::kEngineDomainMessage, getEngineDomain());
}

void DecimalValueType::applyValueOrigin(::zrv::core::ValueOriginMode* value)
{
    DecimalValueTypeBase::applyValueOrigin(value);
    postValueId(decimal_value_messages::kValueOriginMessage, getValueOrigin());
}

void DecimalValueType::postDouble(int32_t messageId, double value)
{
    if (Component* owner = nodeOwnerOf(this))
        owner->sendMessageToNode(messageId, engine::Arguments::makeDouble(value));
}

void DecimalValueType::postValueId(int32_t messageId, const ostrel::core::EnumValue* value)
{
    // The link never applies a null enumeration value; a held null posts nothing.
    if (Component* owner = value ? nodeOwnerOf(this) : nullptr)
        owner->sendMessageToNode(messageId, engine::Arguments::makeInt(value->getValueId()));
}

} // namespace zrv::core
