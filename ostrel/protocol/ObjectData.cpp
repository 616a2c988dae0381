/*
 * Turns received bytes or JSON text into model objects. Each entry point picks a format and a byte
 * vector and passes them to decode, which reads through the core module's object class and rewraps
 * the peer's failures as InvalidRequestException. The compact format is built for each call from
 * the context's model and read options, while the JSON format is a shared instance.
 */
#include "ostrel/protocol/ObjectData.h"

#include "ostrel/core/io/SerializationExceptions.h"
#include "ostrel/core/io/compact/CompactBinarySerializationFormat.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/json_io/JSONSerializationFormat.h"
#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/ProtocolExceptions.h"

#include <string>

namespace ostrel::protocol {

using base::core::SmartPtr;
using base::core::String;

namespace {

// Both prefixes end in a colon and a space because the caught exception's message is appended
// directly.
constexpr const char* kCannotDecode = "Could not deserialize object from data sent by server: ";
constexpr const char* kCannotReadValue = "Could not read object value sent by server: ";

// Reads one object of any class of the context's model. A serialization or
// I/O failure (data that ends early) or a class that the model does not know
// is the peer's fault; other errors (a number the JSON reader cannot
// convert) pass.
SmartPtr<core::ModelObject> decode(const std::vector<uint8_t>& bytes, io::SerializationFormat* format,
                                   ClientOrServer* context, const char* failure = kCannotDecode)
{
    SmartPtr<core::ModelObject> object;
    try {
        core::ObjectClassDefinition* any = context->getModel()->getCoreModule()->getObjectClass();
        any->readObjectFromBytes(object, bytes, format, context->getReadOptions());
    } catch (const io::SerializationException& e) {
        // The caught exception is passed along with the combined message. The three handlers
        // differ only in the type they catch, so a change to one belongs in all.
        throw InvalidRequestException(String(failure) + e.getMessage(), e);
    } catch (const core::UnknownClassNameException& e) {
        throw InvalidRequestException(String(failure) + e.getMessage(), e);
    } catch (const base::core::IOException& e) {
        throw InvalidRequestException(String(failure) + e.getMessage(), e);
    }
    return object;
}

} // namespace

SmartPtr<core::ModelObject> decodeObjectData(const std::vector<int8_t>& data, ClientOrServer* context)
{
    const SmartPtr<core::CompactBinarySerializationFormat> format(
        new core::CompactBinarySerializationFormat(context->getModel(), context->getReadOptions()));
    // Converting int8_t to uint8_t keeps the bit pattern, so -1 becomes 255. The format pointer
    // stays held here until decode, which gets a raw pointer, has returned.
    return decode(std::vector<uint8_t>(data.begin(), data.end()), format.get(), context);
}

SmartPtr<core::ModelObject> decodeObjectValue(const std::vector<int8_t>& data, ClientOrServer* context)
{
    const SmartPtr<core::CompactBinarySerializationFormat> format(
        new core::CompactBinarySerializationFormat(context->getModel(), context->getReadOptions()));
    return decode(std::vector<uint8_t>(data.begin(), data.end()), format.get(), context, kCannotReadValue);
}

SmartPtr<core::ModelObject> decodeObjectJSON(const String& text, ClientOrServer* context)
{
    const std::string utf8 = text.toStdString();
    // The shared format is passed by address and decode takes no ownership of it.
    return decode(std::vector<uint8_t>(utf8.begin(), utf8.end()), &json_io::JSONSerializationFormat::getInstance(),
                  context);
}

} // namespace ostrel::protocol
