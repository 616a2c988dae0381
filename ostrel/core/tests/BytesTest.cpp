// Reading and writing objects in memory through a serialised form.
#include "ostrel/core/registry/ClassDefinition.h"

#include "RecordingOutput.h"
#include "ScriptedInput.h"
#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/SerializationFormat.h"
#include "ostrel/core/io/WriteOptions.h"

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <vector>

namespace ostrel::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
namespace schema = test_schema;

// A form in which an object is its class id as a big-endian int32 followed
// by its channel for tracks; nothing else is kept.
class TinyInput : public io::testing::ScriptedInput {
public:
    explicit TinyInput(base::core::AbstractInputStream* stream) : mStream(stream) {}
    ClassKey beginObject() override
    {
        mClassKey = ClassKey{mStream->readInt32BE(), String()};
        mChannel = mStream->readInt32BE();
        return mClassKey;
    }
    bool isAtEndOfObject() override { return mDone; }
    PropertyKey readPropertyKey() override { return PropertyKey{"channel", 22}; }
    const io::TypeIdentifier* readTypeIdentifier() override { return io::Int32TypeIdentifier::instance(); }
    int32_t readInt32() override
    {
        mDone = true;
        return mChannel;
    }
    void endProperty() override {}
    void endObject() override {}

private:
    SmartPtr<base::core::AbstractInputStream> mStream;
    int32_t mChannel = 0;
    bool mDone = false;
};

class TinyOutput : public io::testing::RecordingOutput {
public:
    explicit TinyOutput(base::core::OutputStream* stream) : mStream(stream) {}
    void beginObject(int32_t classId, const String&) override { mStream->writeInt32BE(classId); }
    void writeInt32(int32_t value) override { mStream->writeInt32BE(value); }

private:
    SmartPtr<base::core::OutputStream> mStream;
};

class TinyFormat : public io::SerializationFormat {
public:
    SmartPtr<io::ObjectInput> createObjectInput(base::core::AbstractInputStream* stream) override
    {
        return SmartPtr<io::ObjectInput>(new TinyInput(stream));
    }
    SmartPtr<io::ObjectOutput> createObjectOutput(base::core::OutputStream* stream) override
    {
        return SmartPtr<io::ObjectOutput>(new TinyOutput(stream));
    }
    const base::core::TextEncoding* getTextEncoding() const override { return nullptr; }
};

bool channelOnly(ModelObject*, const PropertyDefinition* property) { return property->getName() == "channel"; }

TEST(Bytes, ObjectsGoToBytesAndBack)
{
    const SmartPtr<TinyFormat> format(new TinyFormat());
    const SmartPtr<WriteOptions> options(new WriteOptions(&channelOnly));
    const SmartPtr<schema::Track> track = schema::newTrack();
    track->setChannelRaw(12);
    std::vector<uint8_t> bytes{0xEE};
    track->writeToBytes(bytes, format.get(), options.get());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xEE, 0, 0, 0, 18, 0, 0, 0, 12})) << "appended, big-endian";

    bytes.erase(bytes.begin());
    SmartPtr<ModelObject> out;
    schema::module()->getTrackClass()->readObjectFromBytes(out, bytes, format.get(), ReadOptions::DEFAULT);
    EXPECT_EQ(static_cast<schema::Track*>(out.get())->getChannel(), 12);
}

// Data that ends early is bad data from outside: the caller hears of it.
TEST(Bytes, DataThatEndsEarlyRaisesTheStreamError)
{
    const SmartPtr<TinyFormat> format(new TinyFormat());
    SmartPtr<ModelObject> out;
    const std::vector<uint8_t> truncated{0, 0, 0, 18, 0, 0};
    EXPECT_THROW(
        schema::module()->getTrackClass()->readObjectFromBytes(out, truncated, format.get(), ReadOptions::DEFAULT),
        base::core::EOSException);
    EXPECT_FALSE(out);
}

// An object built in code whose enumeration was never set holds no value; it
// is written as its default (explicit, or the enumeration's first value).
TEST(Bytes, AnUnsetEnumerationIsWrittenAsItsDefault)
{
    schema::module();
    SmartPtr<schema::Track> track = ostrel::core::make<schema::Track>();
    track->setChannelRaw(3);
    track->setNameRaw("t"); // its limits refuse the empty name on reading
    ASSERT_EQ(track->getColour(), nullptr);
    ASSERT_EQ(track->getShade(), nullptr);
    std::vector<uint8_t> bytes;
    track->writeToBytes(bytes, WriteOptions::ALL_PROPERTIES);

    SmartPtr<ModelObject> out;
    schema::module()->getTrackClass()->readObjectFromBytes(out, bytes, ReadOptions::ALL_PROPERTIES);
    auto* copy = static_cast<schema::Track*>(out.get());
    ASSERT_NE(copy->getColour(), nullptr);
    EXPECT_EQ(copy->getColour()->getName().toStdString(), "green");
    EXPECT_EQ(copy->getChannel(), 3);
}

} // namespace
} // namespace ostrel::core
