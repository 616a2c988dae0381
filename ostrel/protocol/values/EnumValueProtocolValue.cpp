/*
 * Makes an enum value from a name and a value id. Neither is checked here: a name or id the model
 * lacks surfaces when toModelValue looks it up.
 */
#include "ostrel/protocol/values/EnumValueProtocolValue.h"

#include "ostrel/protocol/ProtocolModel.h"

namespace ostrel::protocol {

base::core::SmartPtr<EnumValueProtocolValue> EnumValueProtocolValue::create(const base::core::String& enumName,
                                                                            int32_t enumValueId)
{
    ProtocolModel::getInstance();
    const base::core::SmartPtr<EnumValueProtocolValue> value = ostrel::core::make<EnumValueProtocolValue>();
    value->setEnumNameRaw(enumName);
    value->setEnumValueIdRaw(enumValueId);
    return value;
}

} // namespace ostrel::protocol
