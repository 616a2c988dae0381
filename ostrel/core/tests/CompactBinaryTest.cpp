#include "testing/ostrel_model/CompactSamples.h"

#include "ostrel/core/io/ModelBookkeeping.h"
#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/io/compact/CompactBinaryObjectInput.h"
#include "ostrel/core/io/compact/CompactBinaryObjectOutput.h"
#include "ostrel/core/io/compact/CompactBinarySerializationFormat.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/core/types/TypeIdentifier.h"

#include "base/core/io/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace ostrel::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Bytes = std::vector<uint8_t>;
using namespace ostrel::test_schema;
using namespace ostrel::compact_samples;
using node_schema::CompactTestModule;
using node_schema::newNode;
using node_schema::Node;

std::string hex(const Bytes& bytes)
{
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    return s;
}

// A golden file: hexadecimal bytes, '#' starts a comment.
Bytes golden(const char* name)
{
    std::ifstream in(std::string(VANTOR_TEST_DATA_DIR) + "/compact/" + name);
    EXPECT_TRUE(in.good()) << name;
    Bytes bytes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word)
            bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

Bytes encode(ModelObject* object, WriteOptions* options)
{
    Bytes bytes;
    object->writeToBytes(bytes, options);
    return bytes;
}

// The object through a stream other than a byte vector: without the plans.
Bytes writtenTheGeneralWay(ModelObject* object, WriteOptions* options)
{
    std::string text;
    {
        const SmartPtr<base::core::OutputStream> stream(new base::core::StdStringOutputStream(text));
        const SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
        object->write(output.get(), options);
    }
    return Bytes(text.begin(), text.end());
}

Graph<ModelObject> decode(ClassDefinition* cls, const Bytes& bytes, ReadOptions* options)
{
    SmartPtr<ModelObject> out;
    cls->readObjectFromBytes(out, bytes, options);
    return Graph<ModelObject>(out);
}

// Appends big-endian int32 values and Strings, for hand-made data.
struct ByteBuilder {
    Bytes bytes;
    ByteBuilder& i32(int32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
        return *this;
    }
    ByteBuilder& str(const std::string& s)
    {
        i32(static_cast<int32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteBuilder& raw(std::initializer_list<uint8_t> b)
    {
        bytes.insert(bytes.end(), b);
        return *this;
    }
};

ClassDefinition* nodeClass() { return CompactTestModule::instance()->getNodeClass(); }

// ---- the writer's primitive encodings -----------------------------------------

TEST(CompactBinaryOutput, PrimitiveEncodings)
{
    using Write = std::function<void(CompactBinaryObjectOutput&)>;
    const struct {
        const char* what;
        Write write;
        Bytes expected;
    } cases[] = {
        {"int32 -2", [](auto& o) { o.writeInt32(-2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"int16 -2", [](auto& o) { o.writeInt16(-2); }, {0xFF, 0xFE}},
        {"int64 1", [](auto& o) { o.writeInt64(1); }, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"byte -1", [](auto& o) { o.writeByte(-1); }, {0xFF}},
        {"bool",
         [](auto& o) {
             o.writeBool(true);
             o.writeBool(false);
         },
         {1, 0}},
        {"double 1.0", [](auto& o) { o.writeDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"float NaN", [](auto& o) { o.writeFloat(std::bit_cast<float>(0xFFC00001u)); }, {0xFF, 0xC0, 0, 1}},
        {"double NaN",
         [](auto& o) { o.writeDouble(std::bit_cast<double>(uint64_t{0x7FF0000000000001})); },
         {0x7F, 0xF0, 0, 0, 0, 0, 0, 1}},
        {"String",
         [](auto& o) {
             o.writeString("ab");
             o.writeString(String());
         },
         {0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0}},
        {"UUID in storage order",
         [](auto& o) { o.writeUUID(uuidOf(0x00)); },
         {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"null", [](auto& o) { o.writeNull(); }, {0, 0, 0, 0}},
        {"back reference", [](auto& o) { o.writeObjectReference(7); }, {0, 0, 0, 1, 0, 0, 0, 7}},
        {"external reference", [](auto& o) { o.writeExternalObjectReference("x"); }, {0, 0, 0, 2, 0, 0, 0, 1, 'x'}},
        {"class by id",
         [](auto& o) {
             o.beginObject(16, "m.c");
             o.endObject();
         },
         {0, 0, 0, 16}},
        {"class by name",
         [](auto& o) {
             o.beginObject(0, "m.c");
             o.endObject();
         },
         {0, 0, 0, 4, 0, 0, 0, 3, 'm', '.', 'c'}},
        {"structure writes nothing",
         [](auto& o) {
             o.beginProperty("p", 16);
             o.endProperty();
             o.beginList();
         },
         {}},
        {"empty list",
         [](auto& o) {
             o.beginList();
             o.endList();
         },
         {0, 0, 0, 3}},
        {"empty map",
         [](auto& o) {
             o.beginMap();
             o.endMap();
         },
         {0}},
        {"map key", [](auto& o) { o.writeMapKey("k"); }, {1, 0, 0, 0, 1, 'k'}},
        {"bool array of 0", [](auto& o) { o.writeBoolArray({}); }, {0, 0, 0, 0}},
        {"bool array of 9, the last true",
         [](auto& o) {
             o.writeBoolArray({false, false, false, false, false, false, false, false, true});
         },
         {0, 0, 0, 9, 0x00, 0x80}},
        {"bool array of 8, first and last",
         [](auto& o) {
             o.writeBoolArray({true, false, false, false, false, false, false, true});
         },
         {0, 0, 0, 8, 0x81}},
        {"int16 array",
         [](auto& o) {
             o.writeInt16Array({1, -1});
         },
         {0, 0, 0, 2, 0, 1, 0xFF, 0xFF}},
        {"string array", [](auto& o) { o.writeStringArray({String("a")}); }, {0, 0, 0, 1, 0, 0, 0, 1, 'a'}},
    };
    for (const auto& c : cases) {
        Bytes bytes;
        const SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(bytes));
        const SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
        c.write(*output);
        EXPECT_EQ(hex(bytes), hex(c.expected)) << c.what;
    }
}

TEST(CompactBinaryOutput, IntegersAreBigEndianWhateverTheStreamsOrder)
{
    Bytes bytes;
    const SmartPtr<base::core::VectorOutputStream> stream(
        new base::core::VectorOutputStream(bytes, nullptr, base::core::LITTLE_ENDIAN_MODE));
    const SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
    output->writeInt32(0x01020304);
    output->writeDouble(1.0);
    EXPECT_EQ(hex(bytes), hex({1, 2, 3, 4, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
}

TEST(CompactBinaryOutput, LongArraysAreWrittenInFull)
{
    // More elements than one block of the writer holds.
    std::vector<double> values(1000);
    std::vector<bool> flags(5000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>(i) * 0.5;
    for (size_t i = 0; i < flags.size(); ++i)
        flags[i] = i % 3 == 0;
    Bytes bytes;
    {
        const SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(bytes));
        const SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
        output->writeDoubleArray(values);
        output->writeBoolArray(flags);
    }
    ASSERT_EQ(bytes.size(), 4 + 8000 + 4 + 625u);
    const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
    const SmartPtr<CompactBinaryObjectInput> input(new CompactBinaryObjectInput(in.get(), nullptr, nullptr));
    std::vector<double> readValues;
    std::vector<bool> readFlags;
    input->readDoubleArray(readValues);
    input->readBoolArray(readFlags);
    EXPECT_EQ(readValues, values);
    EXPECT_EQ(readFlags, flags);
}

// ---- golden bytes ---------------------------------------------------------------

TEST(CompactBinaryGolden, ClassWithIdZeroByNameEmptyListAndNaN)
{
    const SmartPtr<Node> root = newNode(1.5f);
    root->appendChild(newNode(std::bit_cast<float>(0x7FC01234u)).get());
    const Bytes bytes = encode(root.get(), WriteOptions::DEFAULT);
    EXPECT_EQ(hex(bytes), hex(golden("node_by_name.hex")));

    const Graph<ModelObject> read = decode(nodeClass(), bytes, ReadOptions::DEFAULT);
    const auto* node = dynamic_cast<Node*>(read.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mValue, 1.5f);
    ASSERT_EQ(node->mChildren.getCount(), 1u);
    EXPECT_EQ(std::bit_cast<uint32_t>(node->getChild(0)->mValue), 0x7FC01234u);
    EXPECT_EQ(node->getNext(), nullptr);
}

TEST(CompactBinaryGolden, AllPropertiesPutTheObjectIdFirst)
{
    const SmartPtr<Node> root = newNode(-2.0f);
    root->setObjectId(7);
    root->mLabel = "a";
    const Bytes bytes = encode(root.get(), WriteOptions::ALL_PROPERTIES);
    EXPECT_EQ(hex(bytes), hex(golden("node_all_properties.hex")));

    const Graph<ModelObject> read = decode(nodeClass(), bytes, ReadOptions::ALL_PROPERTIES);
    EXPECT_EQ(read->getObjectId(), 7);
    EXPECT_EQ(static_cast<Node*>(read.get())->mLabel, String("a"));
}

SmartPtr<Track> makeKickTrack()
{
    SmartPtr<Track> track = newTrack(5);
    track->setNameRaw("kick");
    track->setMutedRaw(true);
    track->setChannelRaw(2);
    track->setColourRaw(Colour::blue());
    setComment(track.get(), "left out");
    SmartPtr<Device> device = newDevice(6);
    device->setLevelRaw(-0.25);
    device->setOwnerTrack(track.get());
    track->insertDevice(device.get(), 0);
    SmartPtr<Clip> clip = newClip(7);
    module()->getClipClass()->getSampleIdAttributeDefinition()->setRaw(clip.get(), uuidOf(0x00));
    clip->setDataRaw({-2});
    clip->setLevelsRaw({-2});
    clip->setStepsRaw({-2});
    clip->setCurveRaw({std::bit_cast<float>(0x7FC01234u)});
    clip->setWeightsRaw({1.0});
    clip->setFlagsRaw({false, false, false, false, false, false, false, false, true});
    clip->setLabelsRaw({String(), String("hi")});
    track->insertClip(clip.get(), 0);
    return track;
}

TEST(CompactBinaryGolden, BackReferenceToTheRootAndNineBoolArray)
{
    const Graph<Track> track = makeKickTrack();
    const Bytes bytes = encode(track.get(), WriteOptions::DEFAULT);
    EXPECT_EQ(hex(bytes), hex(golden("track_back_reference.hex")));
    // The write ids are given back, so a second write numbers from 1 again.
    EXPECT_EQ(track->getWriteId(), -1);
    EXPECT_EQ(track->getDevice(0)->getWriteId(), -1);
    EXPECT_EQ(hex(encode(track.get(), WriteOptions::DEFAULT)), hex(bytes));

    const Graph<ModelObject> read = decode(module()->getTrackClass(), bytes, ReadOptions::DEFAULT);
    auto* t = static_cast<Track*>(read.get());
    EXPECT_EQ(t->getName(), String("kick"));
    EXPECT_EQ(t->getComment(), String());
    ASSERT_EQ(t->getDeviceCount(), 1u);
    EXPECT_EQ(t->getDevice(0)->getOwnerTrack(), t);
    const auto* clip = static_cast<Clip*>(t->clips().getItem(0));
    EXPECT_EQ(clip->getFlags(), (std::vector<bool>{false, false, false, false, false, false, false, false, true}));
    EXPECT_EQ(std::bit_cast<uint32_t>(clip->getCurve().at(0)), 0x7FC01234u);
    EXPECT_EQ(clip->getSampleId(), uuidOf(0x00));
}

// ---- round trips ------------------------------------------------------------------

// The writer's class plans write into a big-endian byte vector what the
// general way writes into any other stream: byte for byte, under each of
// the predefined options, with text that is not ASCII (which leaves the
// plan for the stream's String form), maps and arrays (which the plans hand
// to the property), after bytes already in the vector.
TEST(CompactBinaryOutput, PlannedBytesAreThoseOfTheGeneralWay)
{
    const Graph<Project> project = makeSampleProject();
    Track* const track = project->getDocument()->getTrack(1);
    track->setNameRaw(String("caf\xc3\xa9 \xe2\x98\x83"));
    const SmartPtr<Node> node = makeSampleNodeTree();
    for (WriteOptions* options :
         {WriteOptions::DEFAULT, WriteOptions::ALL_PROPERTIES, WriteOptions::NON_DEFAULT_VALUES}) {
        for (ModelObject* object : {static_cast<ModelObject*>(project.get()), static_cast<ModelObject*>(node.get())}) {
            const Bytes expected = writtenTheGeneralWay(object, options);
            Bytes planned{0xAB, 0xCD};
            object->writeToBytes(planned, options);
            ASSERT_GE(planned.size(), 2u);
            EXPECT_EQ(planned[0], 0xAB);
            EXPECT_EQ(hex(Bytes(planned.begin() + 2, planned.end())), hex(expected));
            // Into a vector with room for exactly the bytes, and with a
            // little less.
            for (const size_t room : {expected.size(), expected.size() - 1}) {
                Bytes reserved;
                reserved.reserve(room);
                object->writeToBytes(reserved, options);
                EXPECT_EQ(hex(reserved), hex(expected));
            }
            // Twice through one writer: the plans are kept, the numbering is not.
            Bytes twice;
            {
                const SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(twice));
                const SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
                object->write(output.get(), options);
                object->write(output.get(), options);
            }
            Bytes doubled = expected;
            doubled.insert(doubled.end(), expected.begin(), expected.end());
            EXPECT_EQ(hex(twice), hex(doubled));
        }
    }
    releaseSharedTargets(node.get());
}

// The plans are kept with the class definitions, made by whichever write
// comes first: two writers on two threads that both find none yet (each
// case runs in a process of its own) make them at once, and one set is kept.
TEST(CompactBinaryOutput, WritersOnTwoThreadsMakingThePlansAtOnceWriteTheSameBytes)
{
    const Graph<Project> first = makeSampleProject();
    const Graph<Project> second = makeSampleProject();
    Bytes written[2];
    std::atomic<int> ready{0};
    const auto write = [&](Project* project, Bytes& out) {
        ready.fetch_add(1);
        while (ready.load() < 2) {}
        project->writeToBytes(out, WriteOptions::DEFAULT);
    };
    std::thread one(write, first.get(), std::ref(written[0]));
    std::thread other(write, second.get(), std::ref(written[1]));
    one.join();
    other.join();
    EXPECT_EQ(hex(written[0]), hex(written[1]));
    EXPECT_EQ(hex(written[0]), hex(writtenTheGeneralWay(first.get(), WriteOptions::DEFAULT)));
}

TEST(CompactBinaryRoundTrip, SampleDocumentWithBothOptionPairs)
{
    const struct {
        const char* what;
        WriteOptions* write;
        ReadOptions* read;
        bool optionalKept;
    } cases[] = {
        {"DEFAULT", WriteOptions::DEFAULT, ReadOptions::DEFAULT, false},
        {"ALL_PROPERTIES", WriteOptions::ALL_PROPERTIES, ReadOptions::ALL_PROPERTIES, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Graph<Project> project = makeSampleProject();
        const Bytes bytes = encode(project.get(), c.write);
        const Graph<ModelObject> read = decode(module()->getProjectClass(), bytes, c.read);
        ASSERT_NE(read.get(), nullptr);
        // Every selected value and every reference is in the bytes, so the
        // copy writes the same bytes.
        EXPECT_EQ(hex(encode(read.get(), c.write)), hex(bytes));

        auto* p = static_cast<Project*>(read.get());
        EXPECT_EQ(p->getObjectId(), c.optionalKept ? 1 : 0);
        Document* d = p->getDocument();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->getTrackCount(), 3u);
        Track* second = d->getTrack(1);
        EXPECT_EQ(second->getComment(), c.optionalKept ? String("note 1") : String());
        EXPECT_EQ(second->getPosition(), -1 - (int64_t{1} << 41));
        EXPECT_EQ(d->getSelectedTrack(), second);
        ASSERT_EQ(d->markedTracks().getCount(), 3u);
        EXPECT_EQ(d->markedTracks().getItem(0), d->getTrack(2));
        EXPECT_EQ(d->markedTracks().getItem(1), nullptr);
        EXPECT_EQ(d->sharedTracks().getItem(0), d->getTrack(0));
        ASSERT_NE(d->getTemplateTrack(), nullptr);
        EXPECT_EQ(d->getTemplateTrack()->getName(), String("tmpl"));
        EXPECT_EQ(d->getMaster()->getOwnerLink()->getOwner(), d);
        EXPECT_EQ(second->getDevice(1)->getOwnerTrack(), d->getTrack(2));
        const auto* clip = static_cast<Clip*>(second->clips().getItem(0));
        EXPECT_EQ(std::bit_cast<uint64_t>(clip->getWeights().at(0)), uint64_t{0xFFF8000000000ABC});
        EXPECT_EQ(clip->getLabels().at(2), String(u"\u00e9\U0001F3B5"));
        EXPECT_EQ(clip->getFlags().size(), 11u);
    }
}

// A read whose options are the reader's own takes each object's properties
// from the reader at once; with other options (equal ones) it asks for each
// property. Both ways read the same graph and call the same hooks in the
// same order.
TEST(CompactBinaryRoundTrip, PropertiesTakenAtOnceReadAsPropertiesAskedForOneByOne)
{
    for (ReadOptions* options : {ReadOptions::DEFAULT, ReadOptions::ALL_PROPERTIES}) {
        const Graph<Project> project = makeSampleProject();
        WriteOptions* write = options == ReadOptions::DEFAULT ? WriteOptions::DEFAULT : WriteOptions::ALL_PROPERTIES;
        const Bytes bytes = encode(project.get(), write);
        ReadOptions equal(options->getPropertyFilter());
        std::vector<std::string> logs[2];
        std::string encodings[2];
        for (int way = 0; way < 2; ++way) {
            SCOPED_TRACE(way);
            testLog().clear();
            const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
            const SmartPtr<CompactBinaryObjectInput> input(new CompactBinaryObjectInput(in.get(), model(), options));
            SmartPtr<ModelObject> out;
            module()->getProjectClass()->readObject(out, input.get(), way == 0 ? options : &equal);
            const Graph<ModelObject> read(out);
            ASSERT_NE(read.get(), nullptr);
            EXPECT_EQ(in->available(), 0u);
            logs[way] = testLog();
            encodings[way] = hex(encode(read.get(), write));
        }
        EXPECT_FALSE(logs[0].empty());
        EXPECT_EQ(logs[0], logs[1]);
        EXPECT_EQ(encodings[0], encodings[1]);
        EXPECT_EQ(encodings[0], hex(bytes));
    }
    testLog().clear();
}

TEST(CompactBinaryRoundTrip, AnOptionalTargetLeftOutTravelsAsNullAndARequiredOneCannot)
{
    const SmartPtr<Bus> bus = newBus(1);
    const SmartPtr<Track> a = newTrack(2), b = newTrack(3), out = newTrack(4);
    bus->inputs().appendItem(a.get());
    bus->inputs().appendItem(b.get());
    const Bytes withoutOutput = encode(bus.get(), WriteOptions::ALL_PROPERTIES);
    bus->setOutputRaw(out.get());
    const Bytes withoutSpare = encode(bus.get(), WriteOptions::ALL_PROPERTIES);

    const Graph<ModelObject> read = decode(module()->getBusClass(), withoutSpare, ReadOptions::ALL_PROPERTIES);
    auto* copy = static_cast<Bus*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getOutput(), nullptr);
    EXPECT_EQ(copy->getSpare(), nullptr);

    try {
        decode(module()->getBusClass(), withoutOutput, ReadOptions::ALL_PROPERTIES);
        ADD_FAILURE() << "a null output was read";
    } catch (const NullValueNotAllowedException& e) {
        EXPECT_EQ(e.getRelationship()->getName(), String("output"));
    }
}

TEST(CompactBinaryRoundTrip, ReaderReadsMessagesBackToBack)
{
    // Each top-level write numbers its own objects from 1.
    const Graph<Track> track = makeKickTrack();
    Bytes bytes;
    {
        const SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(bytes));
        const SmartPtr<io::ObjectOutput> output =
            CompactBinarySerializationFormat::getInstance().createObjectOutput(stream.get());
        track->write(output.get(), WriteOptions::DEFAULT);
        track->write(output.get(), WriteOptions::DEFAULT);
        output->flush();
    }
    const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
    const SmartPtr<CompactBinaryObjectInput> input(
        new CompactBinaryObjectInput(in.get(), model(), ReadOptions::DEFAULT));
    for (int i = 0; i < 2; ++i) {
        SmartPtr<ModelObject> out;
        module()->getTrackClass()->readObject(out, input.get(), ReadOptions::DEFAULT);
        const Graph<ModelObject> read(out);
        auto* t = static_cast<Track*>(read.get());
        EXPECT_EQ(t->getDevice(0)->getOwnerTrack(), t) << i;
    }
    EXPECT_EQ(in->available(), 0u);
}

TEST(CompactBinaryRoundTrip, FormatHandsOutItsModelAndOptions)
{
    const SmartPtr<CompactBinarySerializationFormat> format(
        new CompactBinarySerializationFormat(model(), ReadOptions::ALL_PROPERTIES));
    EXPECT_EQ(format->getTextEncoding(), nullptr);
    Bytes bytes;
    const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
    const SmartPtr<io::ObjectInput> input = format->createObjectInput(in.get());
    auto* compact = dynamic_cast<CompactBinaryObjectInput*>(input.get());
    ASSERT_NE(compact, nullptr);
    EXPECT_TRUE(compact->isBinary());
    EXPECT_EQ(compact->getModel(), model());
    EXPECT_EQ(compact->getReadOptions(), ReadOptions::ALL_PROPERTIES);
    EXPECT_EQ(CompactBinarySerializationFormat::getInstance().getModel(), nullptr);
    EXPECT_EQ(CompactBinarySerializationFormat::getInstance().getReadOptions(), nullptr);
}

// ---- the reader's structure ---------------------------------------------------------

SmartPtr<CompactBinaryObjectInput> readerOver(const SmartPtr<base::core::VectorInputStream>& in,
                                              core::Model* model = nullptr)
{
    return SmartPtr<CompactBinaryObjectInput>(new CompactBinaryObjectInput(in.get(), model, nullptr));
}

TEST(CompactBinaryInput, PrimitiveReads)
{
    const Bytes bytes{0x7F, 0x00, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xFF, 0xC0, 0, 1};
    const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
    const SmartPtr<CompactBinaryObjectInput> input = readerOver(in);
    EXPECT_TRUE(input->readBool()); // any byte other than 0
    EXPECT_FALSE(input->readBool());
    EXPECT_EQ(input->readInt16(), -2);
    EXPECT_EQ(input->readInt32(), -2);
    EXPECT_EQ(input->readDouble(), 1.0);
    EXPECT_EQ(std::bit_cast<uint32_t>(input->readFloat()), 0xFFC00001u);
}

// Texts read straight from a byte vector read as from any other stream:
// ASCII texts of every length around the quick path's bound, a 0 that ends a
// text, bytes that are no ASCII, wide texts, texts cut short; the next text
// follows in step.
TEST(CompactBinaryInput, TextsFromAByteVectorReadAsFromAnyStream)
{
    const auto ascii = [](size_t count) {
        std::string text(count, ' ');
        for (size_t i = 0; i < count; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        return text;
    };
    // Each text, and whether the next one is read after it.
    std::vector<std::pair<Bytes, bool>> texts;
    for (const size_t count : {1u, 2u, 1022u, 1023u, 1024u, 1025u})
        texts.emplace_back(ByteBuilder().str(ascii(count)).bytes, true);
    texts.emplace_back(ByteBuilder().i32(0).bytes, true);
    texts.emplace_back(ByteBuilder().i32(5).raw({'a', 'b', 0, 'c', 'd'}).bytes, true);
    texts.emplace_back(ByteBuilder().i32(3).raw({'a', 0x7F, 0x01}).bytes, true);
    texts.emplace_back(ByteBuilder().i32(3).raw({'a', 0x80, 'b'}).bytes, false);
    texts.emplace_back(ByteBuilder().i32(static_cast<int32_t>(0x80000002u)).raw({0, 'h', 0, 'i'}).bytes, true);
    texts.emplace_back(ByteBuilder().i32(4).raw({'a', 'b'}).bytes, false);
    texts.emplace_back(ByteBuilder().raw({0, 0}).bytes, false);
    // The texts read, up to the exception's message.
    const auto readTwice = [](base::core::AbstractInputStream* stream) {
        const SmartPtr<base::core::AbstractInputStream> held(stream);
        const SmartPtr<CompactBinaryObjectInput> input(new CompactBinaryObjectInput(stream, nullptr, nullptr));
        std::string out;
        for (int i = 0; i < 2; ++i) {
            try {
                out += "[" + input->readString().toStdString() + "]";
            } catch (const base::core::Exception& e) {
                out += "fault: " + e.getMessage().toStdString();
                break;
            }
        }
        return out;
    };
    for (const auto& [text, inStep] : texts) {
        Bytes twice = text;
        const Bytes next = ByteBuilder().i32(2).raw({'o', 'k'}).bytes;
        twice.insert(twice.end(), next.begin(), next.end());
        const std::string fromVector = readTwice(new base::core::VectorInputStream(twice));
        EXPECT_EQ(fromVector, readTwice(new base::core::MemoryInputStream(twice.data(), twice.size()))) << hex(text);
        EXPECT_EQ(fromVector.size() > 4 && fromVector.compare(fromVector.size() - 4, 4, "[ok]") == 0, inStep)
            << hex(text) << " " << fromVector;
    }
    EXPECT_EQ(readTwice(new base::core::VectorInputStream(ByteBuilder().i32(5).raw({'a', 'b', 0, 'c', 'd'}).bytes)),
              "[ab]fault: End of stream");
    // A little-endian stream reads its text headers little-endian, from a
    // byte vector too. The first two headers would announce a short ASCII
    // text if read big-endian; they announce millions of bytes.
    const std::pair<Bytes, const char*> littleEndian[] = {
        {{0, 0, 0, 1, 'a', 'b', 2, 0, 0, 0, 'o', 'k'}, nullptr},
        {{0, 0, 0, 2, 'h', 'i', 0, 0}, nullptr},
        {{3, 0, 0, 0, 'a', 'b', 'c', 2, 0, 0, 0, 'o', 'k'}, "[abc][ok]"},
    };
    for (const auto& [bytes, expected] : littleEndian) {
        const std::string fromVector = readTwice(new base::core::VectorInputStream(
            bytes, &base::core::TextEncoding::utf8(), base::core::LITTLE_ENDIAN_MODE));
        EXPECT_EQ(fromVector,
                  readTwice(new base::core::MemoryInputStream(
                      bytes.data(), bytes.size(), &base::core::TextEncoding::utf8(), base::core::LITTLE_ENDIAN_MODE)))
            << hex(bytes);
        if (expected)
            EXPECT_EQ(fromVector, expected);
        else
            EXPECT_EQ(fromVector.rfind("fault: ", 0), 0u) << fromVector;
    }
}

TEST(CompactBinaryInput, ArraysAppendAndIgnorePaddingBits)
{
    const Bytes bytes = ByteBuilder().i32(3).i32(1).i32(2).i32(3).i32(9).raw({0xFF, 0xFF}).i32(0).bytes;
    const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
    const SmartPtr<CompactBinaryObjectInput> input = readerOver(in);
    std::vector<int32_t> values{7, 8};
    input->readInt32Array(values);
    EXPECT_EQ(values, (std::vector<int32_t>{7, 8, 1, 2, 3}));
    std::vector<bool> flags;
    input->readBoolArray(flags);
    EXPECT_EQ(flags, std::vector<bool>(9, true));
    std::vector<bool> none;
    input->readBoolArray(none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(in->available(), 0u);
}

TEST(CompactBinaryInput, MapsOfObjects)
{
    // A map with two nodes, then an empty map, then a sentinel.
    Bytes bytes;
    {
        const SmartPtr<base::core::VectorOutputStream> stream(new base::core::VectorOutputStream(bytes));
        const SmartPtr<CompactBinaryObjectOutput> output(new CompactBinaryObjectOutput(stream.get()));
        output->beginMap();
        for (const char* key : {"a", "b"}) {
            output->writeMapKey(key);
            const SmartPtr<Node> node = makeSampleNodeTree();
            const SmartPtr<WriteInfo> info(new WriteInfo(node.get()));
            nodeClass()->writeObject(node.get(), WriteOptions::DEFAULT, output.get(), info.get());
            info->resetWriteIds();
        }
        output->endMap();
        output->beginMap();
        output->endMap();
        output->writeInt32(0x5E5E5E5E);
    }
    const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
    const SmartPtr<CompactBinaryObjectInput> input = readerOver(in, CompactTestModule::model());
    input->beginMap();
    std::vector<std::string> keys;
    while (!input->isAtEndOfMap()) {
        keys.push_back(input->readMapKey().toStdString());
        io::ObjectTypeIdentifier::instance()->skip(*input);
    }
    input->endMap();
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    input->beginMap();
    EXPECT_TRUE(input->isAtEndOfMap());
    input->endMap();
    EXPECT_EQ(input->readInt32(), 0x5E5E5E5E);

    // The same map skipped as a whole.
    const SmartPtr<base::core::VectorInputStream> again(new base::core::VectorInputStream(bytes));
    const SmartPtr<CompactBinaryObjectInput> skipper = readerOver(again, CompactTestModule::model());
    io::StringToObjectMapTypeIdentifier::instance()->skip(*skipper);
    io::StringToObjectMapTypeIdentifier::instance()->skip(*skipper);
    EXPECT_EQ(skipper->readInt32(), 0x5E5E5E5E);
}

TEST(CompactBinaryInput, ListItemKindsAndReadAhead)
{
    // A document's marked tracks: a null item, an inline track, a back
    // reference to it, then the end; the reader answers each kind and reads
    // the next marker ahead.
    const SmartPtr<Document> document = newDocument();
    const SmartPtr<Track> track = newTrack();
    document->insertMarkedTrack(nullptr, 0);
    document->insertMarkedTrack(track.get(), 1);
    document->insertMarkedTrack(track.get(), 2);
    const Bytes bytes = encode(document.get(), WriteOptions::DEFAULT);

    const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
    const SmartPtr<CompactBinaryObjectInput> input(
        new CompactBinaryObjectInput(in.get(), model(), ReadOptions::DEFAULT));
    EXPECT_EQ(input->beginObject().mClassId, 17);
    std::vector<std::string> seen;
    while (!input->isAtEndOfObject()) {
        const PropertyKey key = input->readPropertyKey();
        const io::TypeIdentifier* type = input->readTypeIdentifier();
        if (key.name != String("marked_tracks")) {
            seen.push_back(key.name.toStdString() + ":" + type->getName().toStdString());
            type->skip(*input);
            continue;
        }
        input->beginList();
        while (!input->isAtEndOfList()) {
            const io::TypeIdentifier* item = input->readListItemTypeIdentifier();
            seen.push_back("item:" + item->getName().toStdString());
            if (item == io::ObjectReferenceTypeIdentifier::instance())
                seen.push_back("ref:" + std::to_string(input->readObjectReference()));
            else
                item->skip(*input);
        }
        input->endList();
    }
    input->endObject();
    EXPECT_EQ(seen, (std::vector<std::string>{"UUID:UUID", "tracks:object_list", "selected_track:null", "item:null",
                                              "item:object", "item:object_ref", "ref:2", "template_track:null",
                                              "shared_tracks:object_list", "master:null"}));
    EXPECT_EQ(in->available(), 0u);
}

// The short cuts answer what the look-ups of the keys answer; a class other
// than the open object's gets nothing, and nothing is read for it.
TEST(CompactBinaryInput, ResolvedClassAndPropertiesAreThoseOfTheKeys)
{
    const SmartPtr<Document> document = newDocument();
    document->insertTrack(newTrack().get(), 0);
    const Bytes bytes = encode(document.get(), WriteOptions::DEFAULT);
    const auto open = [&bytes] {
        const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
        return SmartPtr<CompactBinaryObjectInput>(
            new CompactBinaryObjectInput(in.get(), model(), ReadOptions::DEFAULT));
    };
    const SmartPtr<CompactBinaryObjectInput> byKey = open();
    const SmartPtr<CompactBinaryObjectInput> resolved = open();
    ClassDefinition* cls = model()->findClass(byKey->beginObject());
    resolved->beginObject();
    EXPECT_EQ(resolved->getOpenedClass(model()), cls);
    EXPECT_EQ(resolved->getOpenedClass(nullptr), nullptr);
    EXPECT_EQ(resolved->readPropertyOf(module()->getTrackClass()), nullptr);
    int properties = 0;
    while (!byKey->isAtEndOfObject()) {
        ASSERT_FALSE(resolved->isAtEndOfObject());
        const PropertyKey key = byKey->readPropertyKey();
        EXPECT_EQ(resolved->readPropertyOf(cls), cls->findPropertyById(key.memberId)) << key.name.toStdString();
        const io::TypeIdentifier* type = byKey->readTypeIdentifier();
        ASSERT_EQ(resolved->readTypeIdentifier(), type) << key.name.toStdString();
        type->skip(*byKey);
        type->skip(*resolved);
        ++properties;
    }
    EXPECT_TRUE(resolved->isAtEndOfObject());
    EXPECT_GT(properties, 3);
}

// ---- values read from the plans -------------------------------------------------------

// What one read of a track gave: its values as text, and the fault it kept
// or raised.
struct TrackReading {
    std::string values;
    std::string fault;
    // The property that the fault names.
    PropertyDefinition* property = nullptr;
    bool raised = false;
    bool operator==(const TrackReading&) const = default;
};

std::string valuesOf(const Track* t)
{
    const auto idOf = [](const Colour* c) { return c ? std::to_string(c->getValueId()) : std::string("none"); };
    std::ostringstream out;
    out << t->getObjectId() << '|' << t->getName().toStdString() << '|' << t->getMuted() << '|' << t->getChannel()
        << '|' << t->getPosition() << '|' << std::hex << std::bit_cast<uint32_t>(t->getGain()) << '|'
        << std::bit_cast<uint64_t>(t->getVolume()) << std::dec << '|' << idOf(t->getColour()) << '|'
        << idOf(t->getShade()) << '|' << t->getComment().toStdString() << '|' << t->getDeviceCount();
    return out.str();
}

// Reads a track written with ALL_PROPERTIES in one of three ways: from a
// byte vector with the reader's own options (each property read as its
// class plan says), the same with equal options (each property asked for
// and read by its definition), and from a stream that is no byte vector.
TrackReading readTrackWay(const Bytes& bytes, int way, bool keep)
{
    ReadOptions equal(ReadOptions::ALL_PROPERTIES->getPropertyFilter());
    SmartPtr<base::core::AbstractInputStream> in;
    if (way == 2)
        in.reset(new base::core::MemoryInputStream(bytes.data(), bytes.size()));
    else
        in.reset(new base::core::VectorInputStream(bytes));
    const SmartPtr<CompactBinaryObjectInput> input(
        new CompactBinaryObjectInput(in.get(), model(), ReadOptions::ALL_PROPERTIES));
    input->setKeepsValueFaults(keep);
    TrackReading reading;
    SmartPtr<ModelObject> out;
    try {
        module()->getTrackClass()->readObject(out, input.get(), way == 1 ? &equal : ReadOptions::ALL_PROPERTIES);
    } catch (const PropertyException& e) {
        reading.raised = true;
        reading.fault = e.getMessage().toStdString();
        reading.property = e.getProperty();
        return reading;
    } catch (const base::core::Exception& e) {
        reading.raised = true;
        reading.fault = e.getMessage().toStdString();
        return reading;
    }
    const Graph<ModelObject> read(out);
    EXPECT_EQ(in->available(), 0u);
    reading.values = valuesOf(dynamic_cast<Track*>(read.get()));
    if (const SmartPtr<base::core::Exception> fault = input->takeValueFault()) {
        reading.fault = fault->getMessage().toStdString();
        if (const auto* property = dynamic_cast<const PropertyException*>(fault.get()))
            reading.property = property->getProperty();
    }
    return reading;
}

// Each kind of value that a class plan reads straight into its object reads
// as its definition reads it: the same values stored, the same values
// refused with the same message, kept or raised, at every limit and every
// length bound (text read straight from the vector up to 1,023 bytes of
// ASCII, through the stream's own read beyond), and enumeration ids inside
// and outside the plan's table.
TEST(CompactBinaryInput, PlannedValuesReadAsTheirDefinitionsReadThem)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto text = [](size_t n, char c = 'x') { return String(std::string(n, c)); };
    const struct {
        const char* what;
        std::function<void(Track*)> set;
        // The colour's value id written in place of blue's, when not -2.
        int32_t colourId;
        // A text in the kept fault, or null where there is none.
        const char* fault;
    } rows[] = {
        {"defaults", [](Track*) {}, -2, nullptr},
        {"object id", [](Track* t) { t->setObjectId(INT32_MIN); }, -2, nullptr},
        {"empty name", [](Track* t) { t->setNameRaw(String()); }, -2, "at least 1"},
        {"name of 1", [&](Track* t) { t->setNameRaw(text(1)); }, -2, nullptr},
        {"name of 8", [&](Track* t) { t->setNameRaw(text(8)); }, -2, nullptr},
        {"name of 9", [&](Track* t) { t->setNameRaw(text(9)); }, -2, "a maximum of 8"},
        {"name of 1,024", [&](Track* t) { t->setNameRaw(text(1024)); }, -2, "a maximum of 8"},
        {"name of 8 wide code points",
         [](Track* t) { t->setNameRaw(String(u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9")); }, -2, nullptr},
        {"name of 9 wide code points",
         [](Track* t) { t->setNameRaw(String(u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9")); }, -2,
         "a maximum of 8"},
        {"comment of 1,022", [&](Track* t) { t->setCommentRaw(text(1022)); }, -2, nullptr},
        {"comment of 1,023", [&](Track* t) { t->setCommentRaw(text(1023)); }, -2, nullptr},
        {"comment of 1,024", [&](Track* t) { t->setCommentRaw(text(1024)); }, -2, nullptr},
        {"comment of 1,025", [&](Track* t) { t->setCommentRaw(text(1025)); }, -2, nullptr},
        {"comment of 1,023 and a wide one", [&](Track* t) { t->setCommentRaw(text(1022) + String(u"\u20ac")); }, -2,
         nullptr},
        {"muted", [](Track* t) { t->setMutedRaw(true); }, -2, nullptr},
        {"channel 0", [](Track* t) { t->setChannelRaw(0); }, -2, "Invalid value 0 for attribute"},
        {"channel 1", [](Track* t) { t->setChannelRaw(1); }, -2, nullptr},
        {"channel 24", [](Track* t) { t->setChannelRaw(24); }, -2, nullptr},
        {"channel 25", [](Track* t) { t->setChannelRaw(25); }, -2, "Invalid value 25 for attribute"},
        {"channel lowest", [](Track* t) { t->setChannelRaw(INT32_MIN); }, -2, "Invalid value -2147483648"},
        {"channel highest", [](Track* t) { t->setChannelRaw(INT32_MAX); }, -2, "Invalid value 2147483647"},
        {"position lowest", [](Track* t) { t->setPositionRaw(INT64_MIN); }, -2, nullptr},
        {"position highest", [](Track* t) { t->setPositionRaw(INT64_MAX); }, -2, nullptr},
        {"gain 0", [](Track* t) { t->setGainRaw(0.0f); }, -2, nullptr},
        {"gain -0", [](Track* t) { t->setGainRaw(-0.0f); }, -2, nullptr},
        {"gain 1", [](Track* t) { t->setGainRaw(1.0f); }, -2, nullptr},
        {"gain above 1", [](Track* t) { t->setGainRaw(std::nextafter(1.0f, 2.0f)); }, -2, "Invalid value"},
        {"gain below 0", [](Track* t) { t->setGainRaw(-1e-45f); }, -2, "Invalid value"},
        {"gain NaN", [&](Track* t) { t->setGainRaw(nan); }, -2, "Invalid value"},
        {"gain -inf", [&](Track* t) { t->setGainRaw(static_cast<float>(-inf)); }, -2, "Invalid value"},
        {"volume 2", [](Track* t) { t->setVolumeRaw(2.0); }, -2, nullptr},
        {"volume above 2", [](Track* t) { t->setVolumeRaw(std::nextafter(2.0, 3.0)); }, -2, "no minimum...2"},
        // No minimum: a NaN and any low value pass.
        {"volume NaN", [&](Track* t) { t->setVolumeRaw(static_cast<double>(nan)); }, -2, nullptr},
        {"volume -inf", [&](Track* t) { t->setVolumeRaw(-inf); }, -2, nullptr},
        {"colour red", [](Track* t) { t->setColourRaw(Colour::red()); }, -2, nullptr},
        {"colour unknown 3", [](Track*) {}, 3, "Unknown enum value"},
        {"colour unknown 63", [](Track*) {}, 63, "Unknown enum value"},
        {"colour unknown 64", [](Track*) {}, 64, "Unknown enum value"},
        {"colour unknown -1", [](Track*) {}, -1, "Unknown enum value"},
        {"colour unknown lowest", [](Track*) {}, INT32_MIN, "Unknown enum value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto make = [&row] {
            SmartPtr<Track> track = newTrack(7);
            track->setNameRaw("kick");
            track->setColourRaw(Colour::blue());
            track->setShadeRaw(Colour::green());
            row.set(track.get());
            return track;
        };
        const SmartPtr<Track> track = make();
        Bytes bytes = encode(track.get(), WriteOptions::ALL_PROPERTIES);
        if (row.colourId != -2) {
            // After the marker, the id, the name and the values before it.
            const size_t at = 4 + 4 + 4 + track->getName().toStdString().size() + 1 + 4 + 8 + 4 + 8;
            ASSERT_EQ(hex(Bytes(bytes.begin() + at, bytes.begin() + at + 4)), "00 00 00 02 ");
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(row.colourId) >> (24 - 8 * i));
        }
        for (bool keep : {true, false}) {
            SCOPED_TRACE(keep ? "kept" : "raised");
            const TrackReading planned = readTrackWay(bytes, 0, keep);
            EXPECT_EQ(planned, readTrackWay(bytes, 1, keep));
            EXPECT_EQ(planned, readTrackWay(bytes, 2, keep));
            if (!row.fault) {
                EXPECT_FALSE(planned.raised) << planned.fault;
                EXPECT_EQ(planned.fault, "");
                EXPECT_EQ(planned.values, valuesOf(track.get()));
                continue;
            }
            EXPECT_EQ(planned.raised, !keep);
            EXPECT_NE(planned.fault.find(row.fault), std::string::npos) << planned.fault;
            ASSERT_NE(planned.property, nullptr);
            if (keep) {
                // The refused value is not stored: the made object's stays.
                const SmartPtr<Track> expected = make();
                const SmartPtr<ModelObject> made = module()->getTrackClass()->makeInstance();
                planned.property->copyValue(expected.get(), made.get(), nullptr, nullptr);
                EXPECT_EQ(planned.values, valuesOf(expected.get()));
            }
        }
    }
}

// Runs read on two threads that start it at the same moment, each into its
// own result. The hooks' log, which is for one thread, is muted meanwhile.
template <typename Result, typename Read>
void onTwoThreadsAtOnce(Result (&results)[2], const Read& read)
{
    std::atomic<int> ready{0};
    const bool muted = std::exchange(testLogMuted(), true);
    const auto run = [&](Result& out) {
        ready.fetch_add(1);
        while (ready.load() < 2) {}
        read(out);
    };
    std::thread one(run, std::ref(results[0]));
    std::thread other(run, std::ref(results[1]));
    one.join();
    other.join();
    testLogMuted() = muted;
}

// A definition learns its limits unboxed on first use, by whichever read
// comes first: two readers on two threads that both find them unknown (each
// case runs in a process of its own) learn them at once and read the same.
TEST(CompactBinaryInput, ReadersOnTwoThreadsLearningTheLimitsAtOnceReadTheSame)
{
    const SmartPtr<Track> track = newTrack(3);
    track->setNameRaw("kick");
    track->setChannelRaw(24);
    track->setGainRaw(1.0f);
    track->setVolumeRaw(2.0);
    const Bytes bytes = encode(track.get(), WriteOptions::ALL_PROPERTIES);
    TrackReading read[2];
    onTwoThreadsAtOnce(read, [&bytes](TrackReading& out) { out = readTrackWay(bytes, 0, false); });
    EXPECT_EQ(read[0], read[1]);
    EXPECT_FALSE(read[0].raised) << read[0].fault;
    EXPECT_EQ(read[0].values, valuesOf(track.get()));
}

// ---- references ---------------------------------------------------------------------

// Tracks with an object id of 100 or more are written as their id's text.
class ExternalTracks final : public WriteOptions {
public:
    ExternalTracks() : WriteOptions(WriteOptions::DEFAULT->getPropertyFilter()) {}
    bool isObjectExternal(ModelObject* object, ModelObject*, io::ObjectOutput*) const override
    {
        return object->getObjectId() >= 100;
    }
    String getExternalReference(ModelObject* object, ModelObject*) const override
    {
        return String(std::to_string(object->getObjectId()));
    }
};

class ResolvingOptions final : public ReadOptions {
public:
    explicit ResolvingOptions(ModelObject* target)
        : ReadOptions(ReadOptions::DEFAULT->getPropertyFilter()), mTarget(target)
    {
    }
    ModelObject* resolveExternalReference(RelationshipDefinition* relationship, const String& reference) override
    {
        if (reference != String("100"))
            return ReadOptions::resolveExternalReference(relationship, reference);
        return mTarget.get();
    }

private:
    SmartPtr<ModelObject> mTarget;
};

TEST(CompactBinaryReferences, ExternalReferencesGoThroughTheOptions)
{
    const SmartPtr<Track> outside = newTrack(100);
    const SmartPtr<Document> document = newDocument(1);
    document->setSelectedTrack(outside.get());
    const SmartPtr<ExternalTracks> writeOptions(new ExternalTracks());
    const Bytes bytes = encode(document.get(), writeOptions.get());
    const Bytes reference = ByteBuilder().i32(2).str("100").bytes;
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), reference.begin(), reference.end()), bytes.end()) << hex(bytes);
    // The external object is not numbered.
    EXPECT_EQ(outside->getWriteId(), -1);

    EXPECT_THROW(decode(module()->getDocumentClass(), bytes, ReadOptions::DEFAULT), InvalidExternalReferenceException);

    const SmartPtr<Track> local = newTrack(7);
    const SmartPtr<ResolvingOptions> resolving(new ResolvingOptions(local.get()));
    const Graph<ModelObject> read = decode(module()->getDocumentClass(), bytes, resolving.get());
    EXPECT_EQ(static_cast<Document*>(read.get())->getSelectedTrack(), local.get());

    const SmartPtr<ResolvingOptions> wrongClass(new ResolvingOptions(newDevice(8).get()));
    EXPECT_THROW(decode(module()->getDocumentClass(), bytes, wrongClass.get()), UnexpectedObjectTypeException);
}

// An external reference into a containing relationship may not take an
// object that another container already holds: the tree would change under
// its owner's feet.
TEST(CompactBinaryReferences, ExternalReferenceIntoAContainerRefusesAHeldObject)
{
    const SmartPtr<Document> source = newDocument(1);
    const SmartPtr<Track> external = newTrack(100);
    source->insertTrack(external.get(), 0);
    const SmartPtr<ExternalTracks> writeOptions(new ExternalTracks());
    const Bytes bytes = encode(source.get(), writeOptions.get());

    const SmartPtr<Document> holder = newDocument(2);
    const SmartPtr<Track> held = newTrack(7);
    holder->insertTrack(held.get(), 0);
    const SmartPtr<ResolvingOptions> resolvingHeld(new ResolvingOptions(held.get()));
    EXPECT_THROW(decode(module()->getDocumentClass(), bytes, resolvingHeld.get()), InvalidExternalReferenceException);
    EXPECT_EQ(holder->getTrack(0), held.get());

    const SmartPtr<Track> free = newTrack(8);
    const SmartPtr<ResolvingOptions> resolvingFree(new ResolvingOptions(free.get()));
    const Graph<ModelObject> read = decode(module()->getDocumentClass(), bytes, resolvingFree.get());
    EXPECT_EQ(static_cast<Document*>(read.get())->getTrack(0), free.get());
}

// ---- bad data ---------------------------------------------------------------------

// A track with one device whose owner_track is a back reference to n.
Bytes trackWithOwnerReference(int32_t n)
{
    return ByteBuilder()
        .i32(18)
        .str("kick")
        .raw({0})
        .i32(1)
        .raw({0, 0, 0, 0, 0, 0, 0, 0})
        .i32(0)
        .raw({0, 0, 0, 0, 0, 0, 0, 0})
        .i32(1)
        .i32(20)
        .raw({0, 0, 0, 0, 0, 0, 0, 0})
        .i32(1)
        .i32(n)
        .i32(3)
        .i32(3)
        .i32(3)
        .bytes;
}

template <typename E>
void expectThrows(ClassDefinition* cls, const Bytes& bytes, const std::string& message, const char* what)
{
    try {
        decode(cls, bytes, ReadOptions::DEFAULT);
        ADD_FAILURE() << what << ": no exception";
    } catch (const E& e) {
        EXPECT_NE(e.getMessage().toStdString().find(message), std::string::npos)
            << what << ": " << e.getMessage().toStdString();
    } catch (const base::core::Exception& e) {
        ADD_FAILURE() << what << ": unexpected " << e.toString().toStdString();
    }
}

TEST(CompactBinaryBadData, MarkersThatDoNotBeginAnObject)
{
    ClassDefinition* track = module()->getTrackClass();
    expectThrows<UnknownClassNameException>(track, ByteBuilder().i32(0).bytes, "Unknown class name: ", "marker 0");
    expectThrows<UnknownClassIDException>(track, ByteBuilder().i32(1).bytes, "Unknown class id: 1", "marker 1");
    expectThrows<UnknownClassIDException>(track, ByteBuilder().i32(2).bytes, "Unknown class id: 2", "marker 2");
    expectThrows<UnknownClassIDException>(track, ByteBuilder().i32(3).bytes, "Unknown class id: 3", "marker 3");
    expectThrows<UnknownClassIDException>(track, ByteBuilder().i32(999).bytes, "Unknown class id: 999", "id 999");
    expectThrows<UnknownClassNameException>(track, ByteBuilder().i32(4).str("ostrel_test.nope").bytes,
                                            "Unknown class name: ostrel_test.nope", "unknown name");
    expectThrows<UnexpectedObjectTypeException>(track, ByteBuilder().i32(20).raw({0, 0, 0, 0, 0, 0, 0, 0}).i32(0).bytes,
                                                "", "a device where a track is expected");
    expectThrows<CannotReadAbstractObjectException>(module()->getElementClass(), ByteBuilder().i32(19).bytes, "",
                                                    "the abstract element");
}

TEST(CompactBinaryBadData, BackReferencesOutsideTheObjectsRead)
{
    ClassDefinition* track = module()->getTrackClass();
    // 1 is the track, 2 the device.
    EXPECT_NO_THROW(decode(track, trackWithOwnerReference(1), ReadOptions::DEFAULT));
    for (int32_t n : {0, -1, INT32_MIN, 3, INT32_MAX})
        expectThrows<BadObjectReferenceException>(track, trackWithOwnerReference(n), "",
                                                  ("write id " + std::to_string(n)).c_str());
    // The device is not a track.
    expectThrows<UnexpectedObjectTypeException>(track, trackWithOwnerReference(2), "", "write id of the device");
}

// A clip whose array at the given position announces count elements and
// whose data then ends.
Bytes clipWithCount(size_t arrayIndex, int32_t count)
{
    ByteBuilder b;
    b.i32(21).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (size_t i = 0; i < arrayIndex; ++i)
        b.i32(0);
    b.i32(count).raw({1, 2, 3});
    return b.bytes;
}

TEST(CompactBinaryBadData, ElementCountsAreChecked)
{
    ClassDefinition* clip = module()->getClipClass();
    const char* kinds[] = {"byte", "int16", "int32", "int64", "float", "double", "bool", "string"};
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(kinds[i]);
        expectThrows<io::SerializationException>(clip, clipWithCount(i, -1), "Negative element count: -1", "negative");
        expectThrows<io::SerializationException>(clip, clipWithCount(i, INT32_MIN),
                                                 "Negative element count: -2147483648", "most negative");
        // Far more elements than data: the read ends early without reserving
        // room for all of them.
        expectThrows<io::SerializationException>(clip, clipWithCount(i, CompactBinaryObjectInput::MAXIMUM_ELEMENTS),
                                                 "Cannot read object data: End of stream", "count at the limit");
        // Beyond the limit the array is refused before any element.
        expectThrows<io::SerializationException>(clip, clipWithCount(i, INT32_MAX),
                                                 "An array of 2147483647 elements exceeds the limit of 134217728",
                                                 "count beyond the limit");
    }
}

// A clip whose eight arrays are given as raw bytes (each its count and
// elements).
Bytes clipWithArrays(const std::vector<Bytes>& arrays)
{
    ByteBuilder b;
    b.i32(21).raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (const Bytes& array : arrays)
        b.bytes.insert(b.bytes.end(), array.begin(), array.end());
    return b.bytes;
}

// With value faults kept, a fault inside one value (whose bytes were read)
// leaves the reader in step: the object is read to its end, the fault is
// kept for the caller, and the next object reads as usual. Not kept, the
// same data raises at once.
TEST(CompactBinaryBadData, KeptValueFaultsLeaveTheStreamInStep)
{
    const Bytes empty = ByteBuilder().i32(0).bytes;
    const struct {
        const char* what;
        size_t index;
        Bytes array;
        const char* fault;
    } rows[] = {
        {"negative count", 5, ByteBuilder().i32(-3).bytes, "Negative element count: -3"},
        {"invalid ASCII", 7, ByteBuilder().i32(2).str("a").i32(1).raw({0xC3}).bytes, "Invalid ASCII byte: c3"},
    };
    ClassDefinition* clip = module()->getClipClass();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Bytes> arrays(8, empty);
        arrays[row.index] = row.array;
        Bytes bytes = clipWithArrays(arrays);
        std::vector<Bytes> good(8, empty);
        good[7] = ByteBuilder().i32(1).str("ok").bytes;
        const Bytes second = clipWithArrays(good);
        bytes.insert(bytes.end(), second.begin(), second.end());
        for (bool keep : {true, false}) {
            const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
            const SmartPtr<CompactBinaryObjectInput> input = readerOver(in, model());
            input->setKeepsValueFaults(keep);
            SmartPtr<ModelObject> out;
            if (!keep) {
                EXPECT_THROW(clip->readObject(out, input.get(), ReadOptions::DEFAULT), base::core::Exception);
                continue;
            }
            clip->readObject(out, input.get(), ReadOptions::DEFAULT);
            const SmartPtr<base::core::Exception> fault = input->takeValueFault();
            ASSERT_NE(fault, nullptr);
            EXPECT_EQ(fault->getMessage().toStdString(), row.fault);
            clip->readObject(out, input.get(), ReadOptions::DEFAULT);
            EXPECT_EQ(input->takeValueFault(), nullptr);
            ASSERT_NE(dynamic_cast<Clip*>(out.get()), nullptr);
            EXPECT_EQ(dynamic_cast<Clip*>(out.get())->getLabels(), std::vector<String>{"ok"});
        }
    }
}

// Reads an array that announces the most elements allowed over three bytes
// of data: the read fails at the end of the data, having reserved room for a
// bounded number of elements only.
template <typename T>
size_t capacityAfterHugeCount(void (CompactBinaryObjectInput::*read)(std::vector<T>&))
{
    const Bytes bytes = ByteBuilder().i32(CompactBinaryObjectInput::MAXIMUM_ELEMENTS).raw({1, 2, 3}).bytes;
    const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
    const SmartPtr<CompactBinaryObjectInput> input = readerOver(in);
    std::vector<T> out;
    EXPECT_THROW((input.get()->*read)(out), base::core::EOSException);
    return out.capacity();
}

TEST(CompactBinaryBadData, HugeCountsReserveABoundedChunk)
{
    constexpr size_t bound = 64 * 1024;
    EXPECT_LE(capacityAfterHugeCount(&CompactBinaryObjectInput::readByteArray), bound);
    EXPECT_LE(capacityAfterHugeCount(&CompactBinaryObjectInput::readInt16Array) * 2, bound);
    EXPECT_LE(capacityAfterHugeCount(&CompactBinaryObjectInput::readInt32Array) * 4, bound);
    EXPECT_LE(capacityAfterHugeCount(&CompactBinaryObjectInput::readInt64Array) * 8, bound);
    EXPECT_LE(capacityAfterHugeCount(&CompactBinaryObjectInput::readFloatArray) * 4, bound);
    EXPECT_LE(capacityAfterHugeCount(&CompactBinaryObjectInput::readDoubleArray) * 8, bound);
    EXPECT_LE(capacityAfterHugeCount(&CompactBinaryObjectInput::readStringArray) * sizeof(String), bound);
    EXPECT_LE(capacityAfterHugeCount(&CompactBinaryObjectInput::readBoolArray) / 8, bound);
}

TEST(CompactBinaryBadData, EveryTruncationIsASerializationError)
{
    for (WriteOptions* options : {WriteOptions::DEFAULT, WriteOptions::ALL_PROPERTIES}) {
        ReadOptions* readOptions =
            options == WriteOptions::DEFAULT ? ReadOptions::DEFAULT : ReadOptions::ALL_PROPERTIES;
        const Bytes bytes = encode(Graph<Project>(makeSampleProject()).get(), options);
        for (size_t n = 0; n < bytes.size(); ++n) {
            const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            SmartPtr<ModelObject> out;
            try {
                module()->getProjectClass()->readObjectFromBytes(out, prefix, readOptions);
                ADD_FAILURE() << "a prefix of " << n << " bytes was read";
            } catch (const io::SerializationException& e) {
                EXPECT_EQ(e.getMessage().toStdString().rfind("Cannot read object data: ", 0), 0u)
                    << n << ": " << e.getMessage().toStdString();
            }
            EXPECT_EQ(out, nullptr);
        }
    }
}

// The reader takes a byte vector's bytes straight from the vector; any
// other stream must read the same, and end in the same places.
TEST(CompactBinaryBadData, AnyStreamReadsAndEndsAsAByteVectorDoes)
{
    // What a read through the stream gives: the bytes written back, or the
    // message of the stream's fault.
    const auto readThrough = [](base::core::AbstractInputStream* stream, ReadOptions* options) -> std::string {
        const SmartPtr<base::core::AbstractInputStream> held(stream);
        const SmartPtr<CompactBinarySerializationFormat> format(new CompactBinarySerializationFormat(model(), options));
        const SmartPtr<io::ObjectInput> input = format->createObjectInput(stream);
        SmartPtr<ModelObject> out;
        try {
            module()->getProjectClass()->readObject(out, input.get(), options);
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(out, nullptr);
            return "fault: " + e.getMessage().toStdString();
        }
        const Graph<ModelObject> read(out);
        return hex(
            encode(read.get(), options == ReadOptions::DEFAULT ? WriteOptions::DEFAULT : WriteOptions::ALL_PROPERTIES));
    };
    for (WriteOptions* options : {WriteOptions::DEFAULT, WriteOptions::ALL_PROPERTIES}) {
        ReadOptions* readOptions =
            options == WriteOptions::DEFAULT ? ReadOptions::DEFAULT : ReadOptions::ALL_PROPERTIES;
        const Bytes bytes = encode(Graph<Project>(makeSampleProject()).get(), options);
        EXPECT_EQ(readThrough(new base::core::MemoryInputStream(bytes.data(), bytes.size()), readOptions), hex(bytes));
        for (size_t n = 0; n < bytes.size(); ++n) {
            const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            const std::string fromVector = readThrough(new base::core::VectorInputStream(prefix), readOptions);
            EXPECT_EQ(fromVector.rfind("fault: ", 0), 0u) << n;
            EXPECT_EQ(readThrough(new base::core::MemoryInputStream(prefix.data(), prefix.size()), readOptions),
                      fromVector)
                << n;
        }
    }
}

TEST(CompactBinaryBadData, StringThatIsNotTextIsASerializationError)
{
    const Bytes bytes = ByteBuilder().i32(18).i32(2).raw({'a', 0xC3}).bytes;
    expectThrows<io::SerializationException>(module()->getTrackClass(), bytes,
                                             "Cannot read object data: Invalid ASCII byte", "byte 0xC3");
}

// ---- nesting ------------------------------------------------------------------------

// depth nodes, each the next of the one before: every node is open while
// the deepest opens its children list.
Bytes nextChain(size_t depth)
{
    ByteBuilder b;
    for (size_t i = 0; i < depth; ++i)
        b.i32(4).str("compact_test.node").raw({0x3F, 0x80, 0, 0}).i32(3);
    b.i32(0);
    return b.bytes;
}

// depth nodes, each the only child of the one before: an object and a list
// per level.
Bytes childChain(size_t depth)
{
    ByteBuilder b;
    for (size_t i = 0; i < depth; ++i)
        b.i32(4).str("compact_test.node").raw({0, 0, 0, 0});
    b.i32(3).i32(0);
    for (size_t i = 1; i < depth; ++i)
        b.i32(3).i32(0);
    return b.bytes;
}

size_t chainLength(const ModelObject* node)
{
    size_t n = 0;
    for (auto* at = static_cast<const Node*>(node); at; ++n)
        at = at->getNext() ? at->getNext() : (at->mChildren.getCount() ? at->getChild(0) : nullptr);
    return n;
}

TEST(CompactBinaryNesting, DeepDataIsRefusedBeforeTheStackRunsOut)
{
    constexpr size_t limit = CompactBinaryObjectInput::MAXIMUM_NESTING;
    const struct {
        const char* what;
        Bytes bytes;
        size_t nodes;
        bool accepted;
    } cases[] = {
        {"next chain at the limit", nextChain(limit - 1), limit - 1, true},
        {"next chain beyond the limit", nextChain(limit), limit, false},
        {"children chain at the limit", childChain(limit / 2), limit / 2, true},
        {"children chain beyond the limit", childChain(limit / 2 + 1), limit / 2 + 1, false},
        {"far beyond the limit", nextChain(20 * limit), 20 * limit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.accepted) {
            const Graph<ModelObject> read = decode(nodeClass(), c.bytes, ReadOptions::DEFAULT);
            EXPECT_EQ(chainLength(read.get()), c.nodes);
            EXPECT_EQ(hex(encode(read.get(), WriteOptions::DEFAULT)), hex(c.bytes));
        } else {
            expectThrows<io::SerializationException>(nodeClass(), c.bytes, "nested deeper than 1000 levels", c.what);
        }
    }
}

// ---- mutations ----------------------------------------------------------------------

// Reads the data; a successful read must give a graph that writes and
// reads back stably.
void readMutated(ClassDefinition* cls, const Bytes& bytes, WriteOptions* write, ReadOptions* read, int& accepted)
{
    SmartPtr<ModelObject> out;
    try {
        cls->readObjectFromBytes(out, bytes, read);
    } catch (const base::core::Exception&) {
        EXPECT_EQ(out, nullptr);
        return;
    }
    ++accepted;
    const Graph<ModelObject> graph(out);
    const Bytes once = encode(out.get(), write);
    const Bytes twice = encode(decode(cls, once, read).get(), write);
    EXPECT_EQ(hex(once), hex(twice));
}

// What one read did: the error it raised (empty when none), the first
// value fault it kept, the hooks it called and the graph it read, written
// with every property.
struct ReadOutcome {
    std::string error;
    std::string kept;
    std::vector<std::string> log;
    std::string encoding;
};

// Reads with the reader's own options (each object's properties taken from
// the reader at once) or with equal ones (each property asked for), from a
// byte vector (read straight from the bytes where it can) or from another
// kind of stream (every value read by the stream).
ReadOutcome readOneWay(ClassDefinition* cls, const Bytes& bytes, ReadOptions* readerOptions, ReadOptions* readOptions,
                       bool fromVector = true, bool keepsValueFaults = false)
{
    testLog().clear();
    ReadOutcome outcome;
    const SmartPtr<base::core::AbstractInputStream> in(
        fromVector ? static_cast<base::core::AbstractInputStream*>(new base::core::VectorInputStream(bytes))
                   : new base::core::MemoryInputStream(bytes.data(), bytes.size()));
    const SmartPtr<CompactBinaryObjectInput> input(new CompactBinaryObjectInput(in.get(), model(), readerOptions));
    input->setKeepsValueFaults(keepsValueFaults);
    SmartPtr<ModelObject> out;
    try {
        cls->readObject(out, input.get(), readOptions);
    } catch (const base::core::Exception& e) {
        outcome.error = e.getMessage().toStdString();
    }
    if (const SmartPtr<base::core::Exception> fault = input->takeValueFault())
        outcome.kept = fault->getMessage().toStdString();
    const Graph<ModelObject> read(out);
    outcome.log = testLog();
    if (read.get())
        outcome.encoding = hex(encode(read.get(), WriteOptions::ALL_PROPERTIES));
    testLog().clear();
    return outcome;
}

// A document of tracks whose devices share the track before their own (back
// references to objects of the target class), whose template is a track
// read before, and a bus whose inputs must be two or three tracks.
SmartPtr<Document> makeSharingDocument()
{
    SmartPtr<Document> document = newDocument(1);
    int32_t id = 2;
    for (uint64_t t = 0; t < 3; ++t) {
        SmartPtr<Track> track = newTrack(id++);
        track->setChannelRaw(1 + static_cast<int32_t>(t));
        track->setGainRaw(0.25f);
        document->insertTrack(track.get(), t);
        Track* shared = document->getTrack(t == 0 ? 0 : t - 1);
        for (uint64_t d = 0; d < 2; ++d) {
            SmartPtr<Device> device = newDevice(id++);
            device->setLevelRaw(static_cast<double>(d) * 0.5);
            device->setOwnerTrack(shared);
            track->insertDevice(device.get(), d);
        }
    }
    document->setTemplateTrackRaw(document->getTrack(1));
    return document;
}

SmartPtr<Bus> makeTwoInputBus()
{
    SmartPtr<Bus> bus = newBus(1);
    const SmartPtr<Track> a = newTrack(2), b = newTrack(3);
    bus->inputs().appendItem(a.get());
    bus->inputs().appendItem(b.get());
    bus->setOutputRaw(a.get());
    return bus;
}

// Every way agrees on data of every kind, damaged data included, whether
// value faults are kept or raised: the same error, the same kept fault, the
// same hooks in the same order and the same values, those the data leaves
// out (set to their defaults) included.
TEST(CompactBinaryMutation, PropertiesTakenAtOnceReadAsAskedForOneByOneWhateverTheData)
{
    const Graph<Project> project = makeSampleProject();
    const Graph<Track> track = makeKickTrack();
    const Graph<Document> document = makeSharingDocument();
    const Graph<Bus> bus = makeTwoInputBus();
    const struct {
        const char* what;
        ClassDefinition* cls;
        Bytes valid;
        ReadOptions* read;
    } samples[] = {
        {"project DEFAULT", module()->getProjectClass(), encode(project.get(), WriteOptions::DEFAULT),
         ReadOptions::DEFAULT},
        {"project ALL_PROPERTIES", module()->getProjectClass(), encode(project.get(), WriteOptions::ALL_PROPERTIES),
         ReadOptions::ALL_PROPERTIES},
        {"track", module()->getTrackClass(), encode(track.get(), WriteOptions::DEFAULT), ReadOptions::DEFAULT},
        {"document", module()->getDocumentClass(), encode(document.get(), WriteOptions::DEFAULT), ReadOptions::DEFAULT},
        {"bus", module()->getBusClass(), encode(bus.get(), WriteOptions::ALL_PROPERTIES), ReadOptions::ALL_PROPERTIES},
    };
    std::mt19937 random(20261228);
    // Reads that kept a value fault, of all samples.
    int kept = 0;
    for (const auto& s : samples) {
        SCOPED_TRACE(s.what);
        int read = 0;
        for (int round = 0; round < 400; ++round) {
            Bytes bytes = s.valid;
            // Round 0 reads the data as written.
            for (int f = 0; round > 0 && f < 1 + static_cast<int>(random() % 3); ++f) {
                const size_t at = random() % bytes.size();
                bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << (random() % 8)));
            }
            if (round > 0 && random() % 4 == 0)
                bytes.resize(random() % bytes.size());
            ReadOptions equal(s.read->getPropertyFilter());
            for (const bool keeps : {false, true}) {
                const ReadOutcome taken = readOneWay(s.cls, bytes, s.read, s.read, true, keeps);
                const ReadOutcome asked = readOneWay(s.cls, bytes, s.read, &equal, true, keeps);
                const ReadOutcome streamed = readOneWay(s.cls, bytes, s.read, s.read, false, keeps);
                const ReadOutcome streamedAsked = readOneWay(s.cls, bytes, s.read, &equal, false, keeps);
                for (const ReadOutcome* other : {&asked, &streamed, &streamedAsked}) {
                    ASSERT_EQ(taken.error, other->error) << round << " keeps " << keeps;
                    ASSERT_EQ(taken.kept, other->kept) << round << " keeps " << keeps;
                    ASSERT_EQ(taken.log, other->log) << round << " keeps " << keeps;
                    ASSERT_EQ(taken.encoding, other->encoding) << round << " keeps " << keeps;
                }
                if (round == 0) {
                    EXPECT_EQ(taken.error, "");
                    EXPECT_EQ(taken.kept, "");
                }
                if (!keeps)
                    read += taken.error.empty() ? 1 : 0;
                else
                    kept += taken.kept.empty() ? 0 : 1;
            }
        }
        EXPECT_GT(read, 1);
    }
    EXPECT_GT(kept, 0);
}

// Options whose filter leaves out the track's channel, gain and volume,
// whose defaults differ from what a new track holds.
bool leavesOutTrackLevels(const PropertyDefinition* property)
{
    const String name = property->getName();
    return !property->isOptional() && name != String("channel") && name != String("gain") && name != String("volume");
}
bool writesNoTrackLevels(ModelObject*, const PropertyDefinition* property) { return leavesOutTrackLevels(property); }

TEST(CompactBinaryMutation, LeftOutPropertiesTakeTheirDefaultsEitherWay)
{
    const Graph<Track> track = makeKickTrack();
    const SmartPtr<WriteOptions> write(new WriteOptions(&writesNoTrackLevels));
    const Bytes bytes = encode(track.get(), write.get());
    const SmartPtr<ReadOptions> options(new ReadOptions(&leavesOutTrackLevels));
    const SmartPtr<ReadOptions> equal(new ReadOptions(&leavesOutTrackLevels));
    ClassDefinition* cls = module()->getTrackClass();
    const ReadOutcome taken = readOneWay(cls, bytes, options.get(), options.get());
    const ReadOutcome asked = readOneWay(cls, bytes, options.get(), equal.get());
    EXPECT_EQ(taken.error, "");
    EXPECT_EQ(asked.error, "");
    EXPECT_EQ(taken.encoding, asked.encoding);
    EXPECT_EQ(taken.log, asked.log);

    const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
    const SmartPtr<CompactBinaryObjectInput> input(new CompactBinaryObjectInput(in.get(), model(), options.get()));
    SmartPtr<ModelObject> out;
    cls->readObject(out, input.get(), options.get());
    const Graph<ModelObject> read(out);
    const auto* t = dynamic_cast<const Track*>(read.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getChannel(), 1);
    EXPECT_EQ(t->getGain(), 0.5f);
    EXPECT_EQ(t->getVolume(), 1.0);
}

// Options whose filter leaves out the clips' data and levels (which have no
// default) and that still ask for them: they are missing.
bool leavesOutClipData(const PropertyDefinition* property)
{
    const String name = property->getName();
    return !property->isOptional() && name != String("data") && name != String("levels");
}
bool writesNoClipData(ModelObject*, const PropertyDefinition* property) { return leavesOutClipData(property); }

class AskingForClipData final : public ReadOptions {
public:
    AskingForClipData() : ReadOptions(&leavesOutClipData) {}
    bool shouldReadProperty(const PropertyDefinition* property) const override { return !property->isOptional(); }
};

// Both ways agree on the missing properties: which is raised or kept first,
// and where against the end of the object (a cut just after a clip's last
// value ends the data before the clip is found incomplete), on the data as
// written, cut at every length and damaged at random.
TEST(CompactBinaryMutation, ALeftOutPropertyWithoutDefaultIsMissingEitherWay)
{
    const Graph<Project> project = makeSampleProject();
    const SmartPtr<WriteOptions> write(new WriteOptions(&writesNoClipData));
    const Bytes valid = encode(project.get(), write.get());
    const SmartPtr<ReadOptions> options(new AskingForClipData());
    const SmartPtr<ReadOptions> equal(new AskingForClipData());
    ClassDefinition* cls = module()->getProjectClass();
    std::vector<Bytes> inputs;
    for (size_t size = 0; size <= valid.size(); ++size)
        inputs.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size));
    std::mt19937 random(20261229);
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = valid;
        for (int f = 0; f < 1 + static_cast<int>(random() % 3); ++f) {
            const size_t at = random() % bytes.size();
            bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << (random() % 8)));
        }
        if (random() % 4 == 0)
            bytes.resize(random() % bytes.size());
        inputs.push_back(std::move(bytes));
    }
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "faults kept" : "faults raised");
        std::set<std::string> outcomes;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const ReadOutcome taken = readOneWay(cls, inputs[i], options.get(), options.get(), true, keep);
            const ReadOutcome asked = readOneWay(cls, inputs[i], options.get(), equal.get(), true, keep);
            ASSERT_EQ(taken.error, asked.error) << i;
            ASSERT_EQ(taken.kept, asked.kept) << i;
            ASSERT_EQ(taken.log, asked.log) << i;
            ASSERT_EQ(taken.encoding, asked.encoding) << i;
            outcomes.insert(taken.error + "|" + taken.kept);
        }
        // The data as written: the clip's data is missing, raised or kept.
        const ReadOutcome whole = readOneWay(cls, valid, options.get(), options.get(), true, keep);
        const std::string& missing = keep ? whole.kept : whole.error;
        EXPECT_NE(missing.find("data"), std::string::npos) << missing;
        EXPECT_GT(outcomes.size(), 2u);
    }
}

TEST(CompactBinaryMutation, FlippedAndCutDataRaisesAndNeverCrashes)
{
    struct Sample {
        const char* what;
        ClassDefinition* cls;
        Bytes valid;
        WriteOptions* write;
        ReadOptions* read;
    };
    const Graph<Project> project = makeSampleProject();
    const Graph<Track> track = makeKickTrack();
    const Graph<Node> nodes = makeSampleNodeTree();
    const Sample samples[] = {
        {"project DEFAULT", module()->getProjectClass(), encode(project.get(), WriteOptions::DEFAULT),
         WriteOptions::DEFAULT, ReadOptions::DEFAULT},
        {"project ALL_PROPERTIES", module()->getProjectClass(), encode(project.get(), WriteOptions::ALL_PROPERTIES),
         WriteOptions::ALL_PROPERTIES, ReadOptions::ALL_PROPERTIES},
        {"track", module()->getTrackClass(), encode(track.get(), WriteOptions::DEFAULT), WriteOptions::DEFAULT,
         ReadOptions::DEFAULT},
        {"nodes", nodeClass(), encode(nodes.get(), WriteOptions::ALL_PROPERTIES), WriteOptions::ALL_PROPERTIES,
         ReadOptions::ALL_PROPERTIES},
    };
    std::mt19937 random(20240611);
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.what);
        const Bytes& valid = s.valid;
        int accepted = 0;
        for (int round = 0; round < 1500; ++round) {
            Bytes bytes = valid;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int f = 0; f < flips; ++f) {
                const size_t at = random() % bytes.size();
                switch (random() % 3) {
                case 0: bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << (random() % 8))); break;
                case 1: bytes[at] = static_cast<uint8_t>(random()); break;
                default: bytes[at] = random() % 2 ? 0xFF : 0x00; break;
                }
            }
            if (random() % 4 == 0)
                bytes.resize(random() % bytes.size());
            readMutated(s.cls, bytes, s.write, s.read, accepted);
        }
        // Some mutations (in values) still read; most do not.
        EXPECT_GT(accepted, 0);
        EXPECT_LT(accepted, 1500);
    }
}

// ---- plans shared between readers ---------------------------------------------------

// Under the default selection every reader reads through the plans that the
// class definitions keep, made by whichever read comes first: two readers on
// two threads that both find none yet (each case runs in a process of its
// own) make them at once and read the same graphs, the ones written, also
// with options of their own that select as the default ones do, and next to
// reads of another selection (through plans of their own).
TEST(CompactBinaryShared, ReadersOnTwoThreadsThroughTheSamePlansReadTheSame)
{
    const Graph<Project> project = makeSampleProject();
    const Graph<Document> document = makeSharingDocument();
    const SmartPtr<ReadOptions> resolving(new ResolvingOptions(nullptr));
    const struct {
        ClassDefinition* cls;
        Bytes bytes;
        WriteOptions* write;
        ReadOptions* read;
    } reads[] = {
        {module()->getProjectClass(), encode(project.get(), WriteOptions::DEFAULT), WriteOptions::DEFAULT,
         ReadOptions::DEFAULT},
        {module()->getDocumentClass(), encode(document.get(), WriteOptions::DEFAULT), WriteOptions::DEFAULT,
         resolving.get()},
        {module()->getProjectClass(), encode(project.get(), WriteOptions::ALL_PROPERTIES), WriteOptions::ALL_PROPERTIES,
         ReadOptions::ALL_PROPERTIES},
    };
    constexpr int kRounds = 3;
    // Each read's graph, written as it was read.
    const auto readAll = [&reads](std::vector<std::string>& out) {
        for (int round = 0; round < kRounds; ++round) {
            for (const auto& r : reads) {
                SmartPtr<ModelObject> read;
                try {
                    r.cls->readObjectFromBytes(read, r.bytes, r.read);
                } catch (const base::core::Exception& e) {
                    out.push_back(e.getMessage().toStdString());
                    continue;
                }
                const Graph<ModelObject> graph(read);
                out.push_back(read ? hex(encode(read.get(), r.write)) : std::string("null"));
            }
        }
    };
    std::vector<std::string> encodings[2];
    onTwoThreadsAtOnce(encodings, readAll);
    EXPECT_EQ(encodings[0], encodings[1]);
    ASSERT_EQ(encodings[0].size(), kRounds * std::size(reads));
    for (size_t i = 0; i < encodings[0].size(); ++i)
        EXPECT_EQ(encodings[0][i], hex(reads[i % std::size(reads)].bytes)) << i;
}

// The default selection's plans are the class definitions' and any other
// selection's the reader's own: reads of one document's classes under each,
// one after the other, the filtered one first (each case runs in a process
// of its own, so no plan was made before), read each what its own selection
// takes: the filtered reads leave the tracks' levels at their defaults, the
// others read them from the data.
TEST(CompactBinaryShared, AFilteredReadAndADefaultReadOfOneClassEachTakeTheirOwnSelection)
{
    // The object ids are optional: only ALL_PROPERTIES reads them.
    const auto makeDocument = [](bool levels, bool ids) {
        SmartPtr<Document> document = newDocument(1);
        for (int32_t t = 0; t < 2; ++t) {
            SmartPtr<Track> track = newTrack(ids ? 2 + t : 0);
            track->setNameRaw(String(std::string("t") + std::to_string(t)));
            if (levels) {
                track->setChannelRaw(5 + t);
                track->setGainRaw(0.25f);
                track->setVolumeRaw(2.0);
            }
            track->insertDevice(newDevice(10 + t).get(), 0);
            document->insertTrack(track.get(), static_cast<uint64_t>(t));
        }
        return document;
    };
    const auto valuesOfTracks = [](const Document* document) {
        std::string values;
        for (uint64_t t = 0; t < document->getTrackCount(); ++t)
            values += valuesOf(document->getTrack(t)) + ";";
        return values;
    };
    const SmartPtr<Document> written = makeDocument(true, true);
    const std::string all = valuesOfTracks(written.get());
    const std::string withLevels = valuesOfTracks(makeDocument(true, false).get());
    const std::string withDefaultLevels = valuesOfTracks(makeDocument(false, false).get());
    ASSERT_NE(withLevels, withDefaultLevels);

    const SmartPtr<WriteOptions> writeNoLevels(new WriteOptions(&writesNoTrackLevels));
    const SmartPtr<ReadOptions> noLevels(new ReadOptions(&leavesOutTrackLevels));
    const SmartPtr<ReadOptions> likeDefault(new ReadOptions(ReadOptions::DEFAULT->getPropertyFilter()));
    const struct {
        const char* what;
        ReadOptions* read;
        Bytes bytes;
        const std::string& values;
    } rows[] = {
        {"filtered", noLevels.get(), encode(written.get(), writeNoLevels.get()), withDefaultLevels},
        {"DEFAULT", ReadOptions::DEFAULT, encode(written.get(), WriteOptions::DEFAULT), withLevels},
        {"filter of DEFAULT", likeDefault.get(), encode(written.get(), WriteOptions::DEFAULT), withLevels},
        {"ALL_PROPERTIES", ReadOptions::ALL_PROPERTIES, encode(written.get(), WriteOptions::ALL_PROPERTIES), all},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " round " + std::to_string(round));
            const Graph<ModelObject> read = decode(module()->getDocumentClass(), row.bytes, row.read);
            const auto* document = dynamic_cast<const Document*>(read.get());
            ASSERT_NE(document, nullptr);
            EXPECT_EQ(valuesOfTracks(document), row.values);
            EXPECT_EQ(document->getTrack(1)->getDevice(0)->getObjectId(),
                      row.read == ReadOptions::ALL_PROPERTIES ? 11 : 0);
        }
    }
}

// The opened class is answered to every class of the reader's model (the
// opened class, its superclasses, any other) and to none of another model,
// whatever was asked before, on two readers whose open objects share their
// plan: every class of both models asks in turn, in several orders, more
// classes than the reader keeps answers for. A read asked for by a
// superclass, then by the class, then by a class of another model (which
// resolves the class id in its own model) reads the first two and refuses
// the third.
TEST(CompactBinaryShared, TheOpenedClassIsAnsweredToTheAskersOfTheReadersModelAlone)
{
    const SmartPtr<Track> track = newTrack(3);
    track->insertDevice(newDevice(4).get(), 0);
    const Bytes bytes = encode(track.get(), WriteOptions::DEFAULT);
    std::vector<const ClassDefinition*> askers;
    for (core::Model* m : {model(), CompactTestModule::model()})
        askers.insert(askers.end(), m->getClasses().begin(), m->getClasses().end());
    const auto open = [&bytes] {
        const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(bytes));
        return SmartPtr<CompactBinaryObjectInput>(
            new CompactBinaryObjectInput(in.get(), model(), ReadOptions::DEFAULT));
    };
    const SmartPtr<CompactBinaryObjectInput> readers[] = {open(), open()};
    const CompactBinaryObjectInput::ClassPlan* plans[2];
    for (size_t r = 0; r < 2; ++r)
        plans[r] = readers[r]->openObject();
    ClassDefinition* const opened = module()->getTrackClass();
    std::mt19937 random(20261229);
    for (int round = 0; round < 4; ++round) {
        std::vector<const ClassDefinition*> order = askers;
        if (round == 1)
            std::reverse(order.begin(), order.end());
        else if (round > 1)
            std::shuffle(order.begin(), order.end(), random);
        for (size_t i = 0; i < order.size(); ++i) {
            // The second reader asks in the other direction.
            for (size_t r = 0; r < 2; ++r) {
                const ClassDefinition* asker = order[r == 0 ? i : order.size() - 1 - i];
                EXPECT_EQ(readers[r]->openedClassFor(plans[r], asker), asker->getModel() == model() ? opened : nullptr)
                    << "round " << round << " reader " << r << " asker " << asker->getQualifiedName().toStdString();
            }
        }
    }

    Bytes messages;
    for (int i = 0; i < 3; ++i)
        messages.insert(messages.end(), bytes.begin(), bytes.end());
    const SmartPtr<base::core::VectorInputStream> in(new base::core::VectorInputStream(messages));
    const SmartPtr<CompactBinaryObjectInput> input(
        new CompactBinaryObjectInput(in.get(), model(), ReadOptions::DEFAULT));
    for (ClassDefinition* asker : {static_cast<ClassDefinition*>(module()->getElementClass()), opened}) {
        SCOPED_TRACE(asker->getQualifiedName().toStdString());
        SmartPtr<ModelObject> out;
        asker->readObject(out, input.get(), ReadOptions::DEFAULT);
        const Graph<ModelObject> read(out);
        ASSERT_NE(read.get(), nullptr);
        EXPECT_EQ(read->getClassDefinition(), opened);
        EXPECT_EQ(hex(encode(read.get(), WriteOptions::DEFAULT)), hex(bytes));
    }
    SmartPtr<ModelObject> out;
    try {
        CompactTestModule::model()->getCoreModule()->getObjectClass()->readObject(out, input.get(),
                                                                                  ReadOptions::DEFAULT);
        ADD_FAILURE() << "a track was read for a class of another model";
    } catch (const UnknownClassIDException& e) {
        EXPECT_EQ(e.getClassId(), opened->getClassId());
    }
    EXPECT_EQ(out.get(), nullptr);
}

} // namespace
} // namespace ostrel::core
