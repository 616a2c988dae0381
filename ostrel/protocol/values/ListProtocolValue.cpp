/*
 * Makes an empty list value, after a call to ProtocolModel::getInstance whose result is dropped.
 */
#include "ostrel/protocol/values/ListProtocolValue.h"

#include "ostrel/protocol/ProtocolModel.h"

namespace ostrel::protocol {

base::core::SmartPtr<ListProtocolValue> ListProtocolValue::create()
{
    ProtocolModel::getInstance();
    const base::core::SmartPtr<ListProtocolValue> value = ostrel::core::make<ListProtocolValue>();
    return value;
}

} // namespace ostrel::protocol
