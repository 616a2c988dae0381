// The compact binary form of model objects: creates its reader and writer.
//
// The process-wide instance (getInstance) has neither model nor read
// options and serves writing; code that reads creates an instance with the
// model that resolves class markers and the read options it needs.
// Instances never change after construction; any thread may use them.
#pragma once

#include "ostrel/core/io/SerializationFormat.h"

namespace ostrel::core {

class Model;
class ReadOptions;

class CompactBinarySerializationFormat final : public io::SerializationFormat {
public:
    // Created during static initialisation, never destroyed.
    static CompactBinarySerializationFormat& getInstance();

    // Both are held by counted reference; either may be null.
    explicit CompactBinarySerializationFormat(Model* model = nullptr, ReadOptions* readOptions = nullptr);
    ~CompactBinarySerializationFormat() override;

    // A CompactBinaryObjectInput with this format's model and read options.
    // The streams are held by counted reference: pass heap streams.
    base::core::SmartPtr<io::ObjectInput> createObjectInput(base::core::AbstractInputStream* stream) override;
    base::core::SmartPtr<io::ObjectOutput> createObjectOutput(base::core::OutputStream* stream) override;
    // Null: the form is binary.
    const base::core::TextEncoding* getTextEncoding() const override { return nullptr; }

    Model* getModel() const { return mModel.get(); }
    ReadOptions* getReadOptions() const { return mReadOptions.get(); }

private:
    base::core::SmartPtr<Model> mModel;
    base::core::SmartPtr<ReadOptions> mReadOptions;
};

} // namespace ostrel::core
