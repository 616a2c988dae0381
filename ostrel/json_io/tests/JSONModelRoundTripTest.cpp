// Model documents through the JSON writer and back.
#include "ostrel/json_io/JSONSerializationFormat.h"
#include "ostrel/json_io/JSONStreamingObjectInput.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"

#include "testing/ostrel_model/CompactSamples.h"
#include "testing/ostrel_model/TestObjects.h"

#include "base/core/io/Streams.h"

#include "gtest/gtest.h"

#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

using base::core::SmartPtr;
using base::core::String;
namespace schema = ostrel::test_schema;

namespace {

std::string jsonOf(ostrel::core::ModelObject* object, ostrel::core::WriteOptions* options)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, &ostrel::json_io::JSONSerializationFormat::getInstance(), options);
    return std::string(bytes.begin(), bytes.end());
}

SmartPtr<ostrel::core::ModelObject> readJson(const std::string& text, ostrel::core::ReadOptions* options)
{
    SmartPtr<ostrel::core::ModelObject> out;
    schema::module()->getDocumentClass()->readObjectFromBytes(out, std::vector<uint8_t>(text.begin(), text.end()),
                                                              &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                                              options);
    return out;
}

SmartPtr<schema::Document> richDocument()
{
    SmartPtr<schema::Document> document = schema::newDocument(1);
    SmartPtr<schema::Track> lead = schema::newTrack(2);
    SmartPtr<schema::Track> bass = schema::newTrack(3);
    document->insertTrack(lead.get(), 0);
    document->insertTrack(bass.get(), 1);
    lead->setNameRaw(String("\xF0\x9F\x98\x80 \xC4\x81\"\\"));
    lead->setGainRaw(1.0f / 3);
    lead->setVolumeRaw(0.1);
    lead->setPositionRaw((int64_t{1} << 53) + 1);
    lead->setChannelRaw(7);
    SmartPtr<schema::Clip> clip = schema::newClip(4);
    clip->setCurveRaw({1.0f / 3, -0.0f, 1e-40f, std::numeric_limits<float>::infinity()});
    clip->setWeightsRaw({0.1, 6.02214076e23, 5e-324, -std::numeric_limits<double>::infinity()});
    clip->setLabelsRaw({String("a\tb"), String("\xF0\x9F\x8E\xB5")});
    clip->setDataRaw({1, -2, 127});
    clip->setFlagsRaw({true, false, true});
    lead->insertClip(clip.get(), 0);
    SmartPtr<schema::Device> device = schema::newDevice(5);
    device->setLevelRaw(1.0 / 3);
    lead->insertDevice(device.get(), 0);
    document->setSelectedTrack(bass.get());
    document->insertMarkedTrack(lead.get(), 0);
    return document;
}

TEST(JSONModelRoundTrip, DocumentsReadBackToTheSameText)
{
    for (auto* options : {ostrel::core::WriteOptions::DEFAULT, ostrel::core::WriteOptions::ALL_PROPERTIES}) {
        SmartPtr<schema::Document> document = richDocument();
        const std::string first = jsonOf(document.get(), options);
        SmartPtr<ostrel::core::ModelObject> copy = readJson(first, ostrel::core::ReadOptions::ALL_PROPERTIES);
        ASSERT_TRUE(copy);
        EXPECT_EQ(jsonOf(copy.get(), options), first);
    }
}

// JSON can leave a property out, so an empty optional target that may not
// be null is not written as the null its reader refuses.
TEST(JSONModelRoundTrip, AnEmptyOptionalTargetIsLeftOutAndReadsBack)
{
    const SmartPtr<schema::Bus> bus = schema::newBus(1);
    const SmartPtr<schema::Track> a = schema::newTrack(2), b = schema::newTrack(3), out = schema::newTrack(4);
    bus->inputs().appendItem(a.get());
    bus->inputs().appendItem(b.get());
    bus->setOutputRaw(out.get());
    const std::string text = jsonOf(bus.get(), ostrel::core::WriteOptions::ALL_PROPERTIES);
    EXPECT_EQ(text.find("spare"), std::string::npos) << text;

    SmartPtr<ostrel::core::ModelObject> read;
    schema::module()->getBusClass()->readObjectFromBytes(read, std::vector<uint8_t>(text.begin(), text.end()),
                                                         &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                                         ostrel::core::ReadOptions::ALL_PROPERTIES);
    auto* copy = dynamic_cast<schema::Bus*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getOutput(), nullptr);
    EXPECT_EQ(copy->getSpare(), nullptr);
    EXPECT_EQ(jsonOf(copy, ostrel::core::WriteOptions::ALL_PROPERTIES), text);

    copy->setSpareRaw(copy->getOutput());
    EXPECT_NE(jsonOf(copy, ostrel::core::WriteOptions::ALL_PROPERTIES).find("spare"), std::string::npos);
}

TEST(JSONModelRoundTrip, RealsAndAstralTextAreExact)
{
    SmartPtr<schema::Document> document = richDocument();
    SmartPtr<ostrel::core::ModelObject> read = readJson(
        jsonOf(document.get(), ostrel::core::WriteOptions::ALL_PROPERTIES), ostrel::core::ReadOptions::ALL_PROPERTIES);
    auto* copy = dynamic_cast<schema::Document*>(read.get());
    ASSERT_NE(copy, nullptr);
    schema::Track* lead = copy->getTrack(0);
    EXPECT_EQ(lead->getName(), String("\xF0\x9F\x98\x80 \xC4\x81\"\\"));
    EXPECT_EQ(lead->getGain(), 1.0f / 3);
    EXPECT_EQ(lead->getVolume(), 0.1);
    EXPECT_EQ(lead->getPosition(), (int64_t{1} << 53) + 1);
    const auto* clip = static_cast<schema::Clip*>(lead->clips().getItem(0));
    const auto* original = static_cast<schema::Clip*>(document->getTrack(0)->clips().getItem(0));
    ASSERT_EQ(clip->getCurve().size(), original->getCurve().size());
    for (size_t i = 0; i < clip->getCurve().size(); ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(clip->getCurve()[i]), std::bit_cast<uint32_t>(original->getCurve()[i])) << i;
    for (size_t i = 0; i < clip->getWeights().size(); ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>(clip->getWeights()[i]), std::bit_cast<uint64_t>(original->getWeights()[i]))
            << i;
    EXPECT_EQ(clip->getLabels(), original->getLabels());
    EXPECT_EQ(copy->getSelectedTrack(), copy->getTrack(1));
}

} // namespace

namespace {

// A device of the given property text, read from bytes in memory.
double levelReadFrom(const std::string& property)
{
    const std::string text = "{ class : \"ostrel_test.device(20)\", data : { " + property + " } }";
    SmartPtr<ostrel::core::ModelObject> out;
    schema::module()->getDeviceClass()->readObjectFromBytes(out, std::vector<uint8_t>(text.begin(), text.end()),
                                                            &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                                            ostrel::core::ReadOptions::DEFAULT);
    return static_cast<schema::Device*>(out.get())->getLevel();
}

} // namespace

// The writer's keys name a property by id, which the reader resolves in the
// class at once; every other key form finds the property as before, and a
// key of an unknown id is skipped.
TEST(JSONModelRoundTrip, PropertyKeysFindTheirProperty)
{
    const struct {
        const char* property;
        double level;
    } cases[] = {
        {"\"level(60)\" : 0.25", 0.25}, {"level : 0.25", 0.25},          {"\"(60)\" : 0.25", 0.25},
        {"\"60\" : 0.25", 0.25},        {"\"other(60)\" : 0.25", 0.25},  {"\"level(999)\" : 0.25", 0.0},
        {"\"level(0)\" : 0.25", 0.25},  {"\"level(060)\" : 0.25", 0.25}, {"\"nested(62)\" : [ ]", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(levelReadFrom(c.property), c.level) << c.property;
    EXPECT_THROW(levelReadFrom("\"level(2147483648)\" : 0.25"), base::core::NumberFormatException);
    EXPECT_THROW(levelReadFrom("\"level(60)\" 0.25"), ostrel::json_io::UnexpectedTokenException);
}

// An id resolves in the class of the object it stands in: the same key in
// objects of another class that has no such id is skipped there, however
// the keys alternate.
TEST(JSONModelRoundTrip, AKeyIdResolvesInItsOwnClass)
{
    const std::string text = "{ class : \"ostrel_test.track(18)\", data : { \"devices(29)\" : [\n"
                             "{ class : \"ostrel_test.device(20)\", data : { \"gain(24)\" : 0.75, "
                             "\"level(60)\" : 0.25 } },\n"
                             "{ class : \"ostrel_test.device(20)\", data : { \"level(60)\" : 0.5, "
                             "\"gain(24)\" : 0.125 } } ],\n"
                             "\"level(60)\" : 0.75, \"gain(24)\" : 0.25 } }";
    SmartPtr<ostrel::core::ModelObject> out;
    schema::module()->getTrackClass()->readObjectFromBytes(out, std::vector<uint8_t>(text.begin(), text.end()),
                                                           &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                                           ostrel::core::ReadOptions::DEFAULT);
    auto* track = dynamic_cast<schema::Track*>(out.get());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getGain(), 0.25f);
    ASSERT_EQ(track->devices().getCount(), 2u);
    EXPECT_EQ(static_cast<schema::Device*>(track->devices().getItem(0))->getLevel(), 0.25);
    EXPECT_EQ(static_cast<schema::Device*>(track->devices().getItem(1))->getLevel(), 0.5);
}

// A property of an unknown id is skipped, whatever its value holds: here a
// track whose device points back to it, a cycle of counted references that
// the read breaks (the leak checker would name the objects that stayed).
TEST(JSONModelRoundTrip, ASkippedTreeWithABackReferenceIsFreed)
{
    const std::string text =
        "{ class : \"ostrel_test.document(17)\", data : {\n"
        "\"UUID(15)\" : \"00000000-0000-0000-0000-000000000000\",\n"
        "\"other(999)\" : { class : \"ostrel_test.track(18)\", data : { \"devices(29)\" : [\n"
        "{ class : \"ostrel_test.device(20)\", data : { \"owner_track(61)\" : { object_ref : 2 } } } ] "
        "} },\n"
        "\"tracks(40)\" : [ { class : \"ostrel_test.track(18)\", data : { \"name(20)\" : \"kept\" } } ] "
        "} }";
    const SmartPtr<ostrel::core::ModelObject> out = readJson(text, ostrel::core::ReadOptions::DEFAULT);
    auto* document = dynamic_cast<schema::Document*>(out.get());
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->getTrackCount(), 1u);
    EXPECT_EQ(document->getTrack(0)->getName().toStdString(), "kept");
}

// A skipped track that the result still reaches through a shared reference
// keeps its tree whole, and so does a skipped track reached only through
// that one; a skipped track the result cannot reach is still freed.
TEST(JSONModelRoundTrip, ASkippedTreeTheResultReachesKeepsItsSharedTargets)
{
    // Objects: document 1, skipped tracks 2 (A), 4 (B) and 6 (C) with a
    // device each, the kept track 8 and its device 9, which refers to B.
    const std::string text =
        "{ class : \"ostrel_test.document(17)\", data : {\n"
        "\"UUID(15)\" : \"00000000-0000-0000-0000-000000000000\",\n"
        "\"a(999)\" : { class : \"ostrel_test.track(18)\", data : { \"devices(29)\" : [\n"
        "{ class : \"ostrel_test.device(20)\", data : { \"owner_track(61)\" : { object_ref : 2 } } } ] } },\n"
        "\"b(998)\" : { class : \"ostrel_test.track(18)\", data : { \"devices(29)\" : [\n"
        "{ class : \"ostrel_test.device(20)\", data : { \"owner_track(61)\" : { object_ref : 2 } } } ] } },\n"
        "\"c(997)\" : { class : \"ostrel_test.track(18)\", data : { \"devices(29)\" : [\n"
        "{ class : \"ostrel_test.device(20)\", data : { \"owner_track(61)\" : { object_ref : 6 } } } ] } },\n"
        "\"tracks(40)\" : [ { class : \"ostrel_test.track(18)\", data : { \"name(20)\" : \"kept\",\n"
        "\"devices(29)\" : [ { class : \"ostrel_test.device(20)\", data : { \"owner_track(61)\" : { object_ref : 4 "
        "} } } ] } } ] } }";
    const ostrel::compact_samples::Graph<ostrel::core::ModelObject> out(
        readJson(text, ostrel::core::ReadOptions::DEFAULT));
    auto* document = dynamic_cast<schema::Document*>(out.get());
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->getTrackCount(), 1u);
    schema::Track* const kept = document->getTrack(0);
    ASSERT_EQ(kept->getDeviceCount(), 1u);
    schema::Track* const b = kept->getDevice(0)->getOwnerTrack();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, kept);
    ASSERT_EQ(b->getDeviceCount(), 1u);
    schema::Track* const a = b->getDevice(0)->getOwnerTrack();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    ASSERT_EQ(a->getDeviceCount(), 1u);
    EXPECT_EQ(a->getDevice(0)->getOwnerTrack(), a);
}

namespace {

// A read of text as a document: the objects written back, or the refusal,
// its type, message and causes (the scanner's with their positions).
std::string outcomeOfRead(const std::string& text, bool bytesInMemory)
{
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    SmartPtr<base::core::AbstractInputStream> stream;
    if (bytesInMemory)
        stream = SmartPtr<base::core::AbstractInputStream>(
            new base::core::VectorInputStream(bytes, &base::core::TextEncoding::utf8()));
    else
        stream = SmartPtr<base::core::AbstractInputStream>(new base::core::MemoryInputStream(text.data(), text.size()));
    try {
        SmartPtr<ostrel::json_io::JSONStreamingObjectInput> input(
            new ostrel::json_io::JSONStreamingObjectInput(stream));
        SmartPtr<ostrel::core::ModelObject> out;
        schema::module()->getDocumentClass()->readObject(out, input.get(), ostrel::core::ReadOptions::DEFAULT);
        return out ? jsonOf(out.get(), ostrel::core::WriteOptions::DEFAULT) : "no object";
    } catch (const base::core::Exception& e) {
        std::string refusal = typeid(e).name();
        for (const base::core::Exception* cause = &e; cause; cause = cause->getCause())
            refusal += ": " + cause->getMessage().toStdString();
        return refusal;
    }
}

} // namespace

// Bytes in memory take the reader's one-step paths (object headers, keys with
// their colon, references, closing braces) where a stream goes token by
// token: the writer's text, every prefix of it and every one-byte change of
// it read alike, to the same objects or the same refusal with the same
// positions. The layouts vary the blanks that the one steps pass.
TEST(JSONModelRoundTrip, BytesInMemoryReadAsAnyStreamEvenWhenCutOrChanged)
{
    const std::string written = jsonOf(richDocument().get(), ostrel::core::WriteOptions::DEFAULT);
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string out;
        for (const char c : written)
            out += from.find(c) != std::string::npos ? to : std::string(1, c);
        return out;
    };
    const std::string layouts[] = {written, replaced("\t", "  "), replaced("\n", "\r\n"), replaced("\t\n", " ")};
    for (const std::string& text : layouts) {
        ASSERT_EQ(outcomeOfRead(text, true), written);
        // The other layouts change only what the one steps pass over.
        const std::string changes = &text == &layouts[0] ? std::string("x\" }\xC3") : std::string("x");
        for (size_t i = 0; i < text.size(); ++i) {
            SCOPED_TRACE(i);
            const std::string cut = text.substr(0, i);
            ASSERT_EQ(outcomeOfRead(cut, true), outcomeOfRead(cut, false));
            for (const char c : changes) {
                std::string changed = text;
                changed[i] = c;
                ASSERT_EQ(outcomeOfRead(changed, true), outcomeOfRead(changed, false)) << changed;
            }
        }
    }
}

namespace {

// body with each "$name(id)" spelled as the writer spells a key ("name(id)"),
// as another key of the same id ("k(id)") or as the bare name.
std::string spelled(const std::string& body, int form)
{
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '$') {
            out += body[i];
            continue;
        }
        const size_t open = body.find('(', i);
        const size_t close = body.find(')', open);
        const std::string name = body.substr(i + 1, open - i - 1);
        const std::string id = body.substr(open + 1, close - open - 1);
        out += form == 0 ? "\"" + name + "(" + id + ")\"" : form == 1 ? "\"k(" + id + ")\"" : name;
        i = close;
    }
    return out;
}

std::string documentOfTracks(const std::string& tracks)
{
    return "{ class : \"ostrel_test.document(17)\", data : {\n"
           "\"UUID(15)\" : \"00000000-0000-0000-0000-000000000000\", \"tracks(40)\" : [ " +
           tracks + " ] } }";
}

std::string track(const std::string& body) { return "{ class : \"ostrel_test.track(18)\", data : { " + body + " } }"; }

std::string device(const std::string& body)
{
    return "{ class : \"ostrel_test.device(20)\", data : { " + body + " } }";
}

} // namespace

// The reader matches the writer's keys against each class's properties in
// order, expecting the key that followed last time; a key in another order,
// repeated, unknown or left out takes the way by id or by name. Each body
// reads alike with its keys as the writer spells them, as another key of the
// same id and as bare names, to the same objects or the same refusal, and
// from bytes in memory as from a stream; a reordered body reads as its
// writer's order does.
TEST(JSONModelRoundTrip, KeysInAnyOrderReadAsTheWritersOrder)
{
    const std::string inOrder = "$name(20) : \"a\", $channel(22) : 3, $gain(24) : 0.25, $volume(25) : 1.5";
    const std::string withDevices =
        track("$name(20) : \"d\", $devices(29) : [ " +
              device("$level(60) : 0.5, $nested(62) : [ " + device("$level(60) : 0.125") + " ]") + ", " +
              device("$level(60) : 0.75") + " ]");
    const struct {
        std::string text;
        std::string sameAs;  // a text that reads to the same outcome, or empty
        const char* refusal; // part of the refusal's type name, or null
    } cases[] = {
        {track(inOrder), "", nullptr},
        {track("$volume(25) : 1.5, $gain(24) : 0.25, $channel(22) : 3, $name(20) : \"a\""), track(inOrder), nullptr},
        {track("$channel(22) : 3, $name(20) : \"a\", $volume(25) : 1.5, $gain(24) : 0.25"), track(inOrder), nullptr},
        // Keys left out: their defaults; a later object of the class gives
        // them again after the plan learnt the shorter order.
        {track("$name(20) : \"a\", $gain(24) : 0.25") + ", " + track(inOrder) + ", " + track("$gain(24) : 0.25"), "",
         nullptr},
        {track(""), "", nullptr},
        // A repeated key: the last value stays.
        {track("$channel(22) : 7, $name(20) : \"a\", $channel(22) : 3, $gain(24) : 0.25, $volume(25) : 1.5"),
         track(inOrder), nullptr},
        // Unknown keys between and after the known ones are skipped.
        {track("$name(20) : \"a\", \"other(999)\" : 5, $channel(22) : 3, other : \"x\", $gain(24) : 0.25, "
               "\"x(998)\" : { class : \"ostrel_test.device(20)\", data : { } }, $volume(25) : 1.5, \"y(997)\" : 1"),
         track(inOrder), nullptr},
        {track("\"z(996)\" : { class : \"ostrel_test.nothing(99)\", data : { \"a(1)\" : 1 } }, " + inOrder),
         track(inOrder), nullptr},
        // Objects of one class nested in each other, keys in both orders.
        {withDevices, "", nullptr},
        {track("$devices(29) : [ " +
               device("$nested(62) : [ " + device("$level(60) : 0.125") + " ], $level(60) : 0.5") + ", " +
               device("$level(60) : 0.75") + " ], $name(20) : \"d\""),
         withDevices, nullptr},
        // Refusals, wherever the key stands.
        {track("$gain(24) : 0.25, $channel(22) : 99"), "", "ValueOutOfRangeException"},
        {track("$name(20) : \"a\", $gain(24) : \"loud\""), "", "CannotConvertTypeException"},
        {track("$gain(24) : 0.25, $name(20) \"a\""), "", "UnexpectedTokenException"},
        {track("$devices(29) : [ { class : \"ostrel_test.nothing(99)\", data : { } } ]"), "",
         "UnknownClassIDException"},
        {track("$name(20) : \"a\", $channel(22) : 3,, $gain(24) : 0.25"), "", "UnexpectedTokenException"},
    };
    for (const auto& c : cases) {
        const std::string writers = outcomeOfRead(documentOfTracks(spelled(c.text, 0)), true);
        SCOPED_TRACE(spelled(c.text, 0));
        if (c.refusal) {
            EXPECT_NE(writers.find(c.refusal), std::string::npos) << writers;
            EXPECT_EQ(writers.find("\"tracks(40)\""), std::string::npos) << writers;
        } else {
            EXPECT_NE(writers.find("\"tracks(40)\""), std::string::npos) << writers;
        }
        if (!c.sameAs.empty()) {
            EXPECT_EQ(writers, outcomeOfRead(documentOfTracks(spelled(c.sameAs, 0)), true));
        }
        // The spellings move the refusals' positions.
        const auto unplaced = [](const std::string& outcome) { return outcome.substr(0, outcome.find(" at line ")); };
        for (int form = 0; form < 3; ++form) {
            const std::string text = documentOfTracks(spelled(c.text, form));
            const std::string inMemory = outcomeOfRead(text, true);
            EXPECT_EQ(unplaced(inMemory), unplaced(writers)) << text;
            EXPECT_EQ(outcomeOfRead(text, false), inMemory) << text;
        }
    }
}
