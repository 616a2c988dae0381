// A factory of the reader and the writer of one serialised form.
#pragma once

#include "ostrel/core/io/ObjectInput.h"
#include "ostrel/core/io/ObjectOutput.h"

#include "base/core/object/Object.h"

namespace base::core {
class AbstractInputStream;
class OutputStream;
class TextEncoding;
} // namespace base::core

namespace ostrel::io {

class SerializationFormat : public base::core::Object {
public:
    virtual base::core::SmartPtr<ObjectInput> createObjectInput(base::core::AbstractInputStream* stream) = 0;
    virtual base::core::SmartPtr<ObjectOutput> createObjectOutput(base::core::OutputStream* stream) = 0;
    // The text encoding of a text form; null for a binary one.
    virtual const base::core::TextEncoding* getTextEncoding() const = 0;
};

} // namespace ostrel::io
