/*
 * Creates the compact readers and writers, and implements the byte-array shortcuts of ModelObject
 * and ClassDefinition with them. Writing shares one process-wide instance, because a writer takes
 * nothing but its stream. Reading builds a format for each call, because the reader takes its
 * model and options from the format. Both shortcuts pass their format on to an overload that
 * accepts one.
 */
#include "ostrel/core/io/compact/CompactBinarySerializationFormat.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/SerializationExceptions.h"
#include "ostrel/core/io/compact/CompactBinaryObjectInput.h"
#include "ostrel/core/io/compact/CompactBinaryObjectOutput.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Exception.h"

namespace ostrel::core {

using base::core::SmartPtr;

CompactBinarySerializationFormat& CompactBinarySerializationFormat::getInstance()
{
    // Never released: objects may still be written during exit.
    static CompactBinarySerializationFormat* const instance = [] {
        auto* format = new CompactBinarySerializationFormat();
        // This count belongs to the static pointer, so SmartPtrs that come and go cannot bring it
        // to zero and delete the instance.
        format->incrementRefCount();
        return format;
    }();
    return *instance;
}

// Another static initialiser may call getInstance() before this one runs; the function-local
// static then creates the instance there and this line only finds it.
[[maybe_unused]] static const CompactBinarySerializationFormat& gForcedAtStartUp =
    CompactBinarySerializationFormat::getInstance();

CompactBinarySerializationFormat::CompactBinarySerializationFormat(Model* model, ReadOptions* readOptions)
    : mModel(model), mReadOptions(readOptions)
{
}

CompactBinarySerializationFormat::~CompactBinarySerializationFormat() = default;

SmartPtr<io::ObjectInput> CompactBinarySerializationFormat::createObjectInput(base::core::AbstractInputStream* stream)
{
    return SmartPtr<io::ObjectInput>(new CompactBinaryObjectInput(stream, mModel.get(), mReadOptions.get()));
}

SmartPtr<io::ObjectOutput> CompactBinarySerializationFormat::createObjectOutput(base::core::OutputStream* stream)
{
    return SmartPtr<io::ObjectOutput>(new CompactBinaryObjectOutput(stream));
}

// ---- the compact forms of the model's byte-array operations -----------------

void ModelObject::writeToBytes(std::vector<uint8_t>& bytes, WriteOptions* options)
{
    writeToBytes(bytes, &CompactBinarySerializationFormat::getInstance(), options);
}

void ClassDefinition::readObjectFromBytes(SmartPtr<ModelObject>& out, const std::vector<uint8_t>& bytes,
                                          ReadOptions* options)
{
    // The SmartPtr gives up its reference on return and on a throw alike.
    const SmartPtr<CompactBinarySerializationFormat> format(new CompactBinarySerializationFormat(getModel(), options));
    // Only an IOException is translated; other exceptions leave unchanged, with out as the inner
    // call left it.
    try {
        readObjectFromBytes(out, bytes, format.get(), options);
    } catch (const base::core::IOException& e) {
        // Bytes in memory fail only by their content: data that ends early
        // or a String that is not text.
        out = nullptr;
        throw io::SerializationException(base::core::String("Cannot read object data: ") + e.getMessage(), e);
    }
}

} // namespace ostrel::core
