/*
 * Hands out one shared JSON format object and, through it, builds a fresh streaming reader or
 * writer for a given stream. The reader takes the stream wrapped in a counted reference, the
 * writer gets the plain pointer.
 */
#include "ostrel/json_io/JSONSerializationFormat.h"

#include "ostrel/json_io/JSONStreamingObjectInput.h"
#include "ostrel/json_io/JSONStreamingObjectOutput.h"

#include "base/core/text/TextEncoding.h"

using base::core::SmartPtr;

namespace ostrel::json_io {

JSONSerializationFormat& JSONSerializationFormat::getInstance()
{
    // Never released: other code may still write JSON during exit.
    static JSONSerializationFormat* const instance = [] {
        auto* format = new JSONSerializationFormat();
        // This extra count belongs to no holder, so counted references that come and go cannot
        // bring the count to zero and delete the object.
        format->incrementRefCount();
        return format;
    }();
    return *instance;
}

[[maybe_unused]] static const JSONSerializationFormat& gForcedAtStartUp = JSONSerializationFormat::getInstance();

SmartPtr<ostrel::io::ObjectInput> JSONSerializationFormat::createObjectInput(base::core::AbstractInputStream* stream)
{
    return SmartPtr<ostrel::io::ObjectInput>(
        new JSONStreamingObjectInput(SmartPtr<base::core::AbstractInputStream>(stream)));
}

SmartPtr<ostrel::io::ObjectOutput> JSONSerializationFormat::createObjectOutput(base::core::OutputStream* stream)
{
    return SmartPtr<ostrel::io::ObjectOutput>(new JSONStreamingObjectOutput(stream));
}

const base::core::TextEncoding* JSONSerializationFormat::getTextEncoding() const
{
    return &base::core::TextEncoding::utf8();
}

} // namespace ostrel::json_io
