// The JSON form of model objects: creates its reader and writer.
#pragma once

#include "ostrel/core/io/SerializationFormat.h"

namespace ostrel::json_io {

class JSONSerializationFormat final : public ostrel::io::SerializationFormat {
public:
    // The process-wide instance; immutable, any thread.
    static JSONSerializationFormat& getInstance();

    // The streams are held by counted reference: pass heap streams.
    base::core::SmartPtr<ostrel::io::ObjectInput> createObjectInput(base::core::AbstractInputStream* stream) override;
    base::core::SmartPtr<ostrel::io::ObjectOutput> createObjectOutput(base::core::OutputStream* stream) override;
    const base::core::TextEncoding* getTextEncoding() const override;

private:
    JSONSerializationFormat() = default;
};

} // namespace ostrel::json_io
