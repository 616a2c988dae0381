// The engine's client library against a peer that has served the document
// and then sends what it must not: messages whose objects hold themselves,
// nest or share beyond reason, change the tree into something no document
// can be, or carry a value the model refuses. Each row is refused with one
// line and the link goes on: a valid change sent after it arrives, and the
// engine's mirror then equals the peer's, which applied only that change. A
// few rows that the model accepts (control characters, NaN) show that the
// mirror's JSON form still reads back. Memory and join() are checked for
// every row.

#include "HostileLink.h"

#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"
#include "testing/peer/Requests.h"

#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/StringArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"

#include "ostrel/core/io/WriteOptions.h"

#include "standin_document/Item.h"
#include "standin_document/Session.h"

#include "base/core/io/InputStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using hostile::EngineClient;
using hostile::SmartPtr;
using hostile::String;
using ostrel::core::ModelObject;
namespace build = standin::build;
using Bytes = std::vector<uint8_t>;
using Outcome = EngineClient::Outcome;

// Object ids of the sample session and member ids of its model.
constexpr int32_t kSession = 1, kDrums = 2, kBass = 3;
constexpr int32_t kName = 16, kTempo = 17, kGain = 21, kTags = 23, kItems = 25, kNotePosition = 27;
constexpr int32_t kCounts = 46, kChild = 53;

// Compact markers and class ids used below.
constexpr uint32_t kBackReference = 1, kEndOfList = 3;
constexpr uint32_t kComposite = 95, kInvoke = 39, kListValue = 52, kByteValue = 41, kUserAdded = 75;

Bytes words(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t v : values)
        standin::appendU32BE(out, v);
    return out;
}

Bytes encode(ModelObject* object)
{
    Bytes bytes;
    object->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    return bytes;
}

template <typename T>
Bytes encode(const SmartPtr<T>& object)
{
    return encode(static_cast<ModelObject*>(object.get()));
}

SmartPtr<ModelObject> newItem(int32_t id)
{
    standin::documentModel();
    SmartPtr<standin::document::Item> item = ostrel::core::make<standin::document::Item>();
    item->setObjectId(id);
    item->setLabelRaw("new");
    return SmartPtr<ModelObject>(item.get());
}

// A composite of composites nested `depth` deep whose every level holds the
// level below twice, the second time by reference: 2^depth applications of
// the innermost one from a few hundred bytes. Write ids count from 1.
Bytes doublingComposite(int depth, uint32_t id = 1)
{
    if (depth == 0)
        return words({kComposite, kEndOfList});
    Bytes out = words({kComposite});
    const Bytes inner = doublingComposite(depth - 1, id + 1);
    out.insert(out.end(), inner.begin(), inner.end());
    const Bytes rest = words({kBackReference, id + 1, kEndOfList});
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// A composite listing `count` composites, each holding the one before it by
// reference: applying one applies the whole chain before it, a chain
// `count` long, though the data nests two levels only.
Bytes chainedComposites(uint32_t count)
{
    Bytes out = words({kComposite, kComposite, kEndOfList});
    for (uint32_t i = 1; i < count; ++i) {
        const Bytes next = words({kComposite, kBackReference, i + 1, kEndOfList});
        out.insert(out.end(), next.begin(), next.end());
    }
    const Bytes end = words({kEndOfList});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// The JSON form of an item whose child holds a child ... depth levels deep.
std::string nestedItemJSON(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "{ class : \"standin_document.item(40)\", data : { \"child(53)\" : ";
    text += "null";
    for (int i = 0; i < depth; ++i)
        text += " } }";
    return text;
}

// The bytes of a message with its last `tail` bytes replaced.
Bytes patched(Bytes bytes, const Bytes& tail)
{
    std::copy(tail.begin(), tail.end(), bytes.end() - static_cast<long>(tail.size()));
    return bytes;
}

struct DocumentAttack {
    const char* name;
    // What the peer sends; `prepare`, when set, first changes both mirrors.
    std::function<Bytes()> message;
    // Empty: the model accepts the message (then `accepted` applies it to
    // the peer's mirror too); otherwise a text the one line holds.
    std::string refusal;
    std::function<SmartPtr<ModelObject>()> accepted = {};
    std::function<void(standin::DocumentPeer&)> prepare = {};
};

void PrintTo(const DocumentAttack& attack, std::ostream* out) { *out << attack.name; }

const std::vector<DocumentAttack>& attacks()
{
    static const std::vector<DocumentAttack> rows = {
        // Graphs of protocol objects that would make their application run away.
        {"CompositeHoldsItself",
         [] {
             return words({kComposite, kBackReference, 1, kEndOfList});
         },
         "holds itself"},
        {"ListValueHoldsItself",
         [] {
             return words({kInvoke, kSession, kNotePosition, kListValue, kBackReference, 2, kEndOfList, kEndOfList});
         },
         "holds itself"},
        {"CallAmongItsOwnArguments",
         [] {
             return words({kInvoke, kSession, kNotePosition, kBackReference, 1, kEndOfList});
         },
         "Refused a message from the server: "},
        {"ChainOfReferences", [] { return chainedComposites(3000); }, "held in more than twice as many places"},
        {"SharingThatDoublesEachLevel", [] { return doublingComposite(40); }, "held in more than twice as many places"},
        // Object data nested beyond the readers' bound.
        {"InsertFromJSONNestedTooDeep",
         [] { return encode(build::insertFromJSON(kSession, kItems, 0, nestedItemJSON(5000))); },
         "nested deeper than 1000 levels"},
        {"PointerFromJSONNestedTooDeep",
         [] { return encode(build::pointerFromJSON(kDrums, kChild, nestedItemJSON(5000))); },
         "nested deeper than 1000 levels"},
        // Changes that no document can hold.
        {"ChildSetToItself", [] { return encode(build::pointerToObject(kDrums, kChild, kDrums)); },
         "The object with id 2 contains the object of child"},
        {"ChildSetToTheRoot", [] { return encode(build::pointerToObject(kDrums, kChild, kSession)); },
         "The object with id 1 contains the object of child"},
        {"ChildSetToItsOwnOwner",
         [] { return encode(build::pointerToObject(60, kChild, kDrums)); },
         "The object with id 2 contains the object of child",
         {},
         [](standin::DocumentPeer& peer) {
             peer.send(build::pointerFromData(kDrums, kChild, build::objectData(newItem(60).get())).get());
         }},
        {"ChildSetToAnItemOfTheList", [] { return encode(build::pointerToObject(kDrums, kChild, kBass)); },
         "The object with id 3 is already contained elsewhere"},
        {"ItemInsertedTwice", [] { return encode(build::insertWithId(kSession, kItems, 0, kDrums)); },
         "The object with id 2 is already contained elsewhere"},
        {"InsertedIdAlreadyInUse",
         [] { return encode(build::insertFromData(kSession, kItems, 2, build::objectData(newItem(kBass).get()))); },
         "Object id 3 is already in use"},
        {"InsertedIdTwiceInItsSubtree",
         [] {
             const SmartPtr<ModelObject> item = newItem(70);
             static_cast<standin::document::Item*>(item.get())
                 ->setChildRaw(static_cast<standin::document::Item*>(newItem(70).get()));
             return encode(build::insertFromData(kSession, kItems, 2, build::objectData(item.get())));
         },
         "Object id 70 is already in use"},
        // Faults inside one value, the stream still in step.
        {"InvalidAsciiByte",
         [] {
             return patched(
                 encode(build::attribute<ostrel::protocol::StringValueChangeRequest>(kSession, kName, String("x"))),
                 {0xC3});
         },
         "Refused a message from the server: Invalid ASCII byte: c3"},
        {"NegativeArrayCount",
         [] {
             return patched(encode(build::attribute<ostrel::protocol::Int32ArrayValueChangeRequest>(
                                kDrums, kCounts, std::vector<int32_t>{})),
                            {0xFF, 0xFF, 0xFF, 0xFF});
         },
         "Refused a message from the server: Negative element count: -1"},
        {"NullUserInfo",
         [] {
             return words({kUserAdded, 0});
         },
         "Refused a message from the server: "},
        {"ByteArgumentOutOfRange",
         [] {
             return words({kInvoke, kSession, kNotePosition, kByteValue, 200, kEndOfList});
         },
         "Refused a message from the server: "},
        // Values the model takes: the JSON form must still read back.
        {"ControlCharactersInAName",
         {},
         "",
         [] {
             const char32_t text[] = {U'a', 0x01, U'\t', 0x1B, 0x1F};
             return SmartPtr<ModelObject>(
                 build::attribute<ostrel::protocol::StringValueChangeRequest>(kSession, kName, String(text, 5)).get());
         }},
        {"NaNTempo",
         {},
         "",
         [] {
             return SmartPtr<ModelObject>(build::attribute<ostrel::protocol::DoubleValueChangeRequest>(
                                              kSession, kTempo, std::numeric_limits<double>::quiet_NaN())
                                              .get());
         }},
        {"InfiniteGain",
         {},
         "",
         [] {
             return SmartPtr<ModelObject>(build::attribute<ostrel::protocol::FloatValueChangeRequest>(
                                              kSession, kGain, std::numeric_limits<float>::infinity())
                                              .get());
         }},
    };
    return rows;
}

std::string sessionName(EngineClient& client)
{
    std::string name;
    client.onModelThread(
        [&](ModelObject* root) { name = static_cast<standin::document::Session*>(root)->getName().toStdString(); });
    return name;
}

// Logs in to a peer serving the sample session.
struct ServedLink {
    standin::DocumentPeer peer{standin::makeSampleSession().get(), standin::documentModel()};
    SmartPtr<EngineClient> client = hostile::connectEngine(peer.port());

    bool loggedIn() { return client->waitFor(Outcome::LoggedIn, 15000); }
    // A valid change after the others: once it has arrived, they have been
    // dealt with.
    bool sentinelArrives()
    {
        const std::string name = "sentinel " + std::to_string(++sentinels);
        const auto sentinel =
            build::attribute<ostrel::protocol::StringValueChangeRequest>(kSession, kName, String(name));
        return peer.send(sentinel.get()) && hostile::waitFor([&] { return sessionName(*client) == name; }, 15000);
    }
    int sentinels = 0;
};

class DocumentAttacks : public testing::TestWithParam<DocumentAttack> {};

std::string rowName(const testing::TestParamInfo<DocumentAttack>& info) { return info.param.name; }

TEST_P(DocumentAttacks, AreRefusedWithOneLineAndTheLinkGoesOn)
{
    const DocumentAttack& attack = GetParam();
    ServedLink link;
    ASSERT_TRUE(link.loggedIn());
    if (attack.prepare) {
        attack.prepare(link.peer);
        ASSERT_TRUE(link.sentinelArrives());
    }
    const Bytes message = attack.message ? attack.message() : Bytes();
    const SmartPtr<ModelObject> accepted = attack.accepted ? attack.accepted() : SmartPtr<ModelObject>();
    hostile::resetHeapPeak();
    const int64_t heapBefore = hostile::heapInUse();
    std::vector<std::string> lines;
    {
        hostile::ErrorCapture errors;
        ASSERT_TRUE(accepted ? link.peer.send(accepted.get()) : link.peer.sendRaw(message));
        ASSERT_TRUE(link.sentinelArrives());
        lines = errors.lines();
    }
    EXPECT_LT(hostile::heapPeak() - heapBefore, (16 << 20) + 16 * static_cast<int64_t>(message.size()));
    EXPECT_EQ(link.client->outcomes(), std::vector<Outcome>{Outcome::LoggedIn});
    if (attack.refusal.empty()) {
        EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.front());
        EXPECT_NE(lines[0].find(attack.refusal), std::string::npos) << lines[0];
    }
    // The engine's mirror equals the peer's, and its JSON form reads back.
    const std::string json = link.client->mirrorJSON();
    EXPECT_EQ(json, link.peer.mirror().json());
    EXPECT_EQ(standin::toJSON(standin::readJSON(json, standin::documentModel()).get()), json);
    hostile::closeAndJoin(*link.client);
}

INSTANTIATE_TEST_SUITE_P(Hostile, DocumentAttacks, testing::ValuesIn(attacks()), rowName);

// Large values that the model takes cost memory in proportion to their bytes
// on the wire: the text of a string is decoded straight into its buffer, and
// the slots of an array grow as the elements arrive.
TEST(HostileMemory, LargeValuesCostInProportionToTheirBytes)
{
    // A message changing the member, whose value the bytes after the header
    // give: count elements (or characters) of the given size on the wire.
    const auto withValue = [](const SmartPtr<ModelObject>& change, uint32_t count, size_t elementBytes) {
        Bytes message = encode(change.get());
        message.resize(message.size() - 4); // the empty value's header or count
        standin::appendU32BE(message, count);
        message.resize(message.size() + size_t{count} * elementBytes, elementBytes == 1 ? 'n' : 0);
        return message;
    };
    const uint32_t longest = base::core::AbstractInputStream::MAXIMUM_STRING_UNITS;
    const struct {
        const char* name;
        Bytes message;
        std::function<uint64_t(standin::document::Session*)> received;
        uint64_t expected;
        // The heap the value may cost, in bytes per unit on the wire: four a
        // code point plus the text while it arrives; a String slot in the
        // message and one in the model, and the array's last growth.
        int64_t bytesPerUnit;
    } rows[] = {
        {"a name of the longest length",
         withValue(SmartPtr<ModelObject>(
                       build::attribute<ostrel::protocol::StringValueChangeRequest>(kSession, kName, String("")).get()),
                   longest, 1),
         [](standin::document::Session* s) { return static_cast<uint64_t>(s->getName().length()); }, longest, 5},
        {"ten million empty tags",
         withValue(SmartPtr<ModelObject>(build::attribute<ostrel::protocol::StringArrayValueChangeRequest>(
                                             kSession, kTags, std::vector<String>{})
                                             .get()),
                   10000000, 4),
         [](standin::document::Session* s) { return static_cast<uint64_t>(s->getTags().size()); }, 10000000, 18},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ServedLink link;
        ASSERT_TRUE(link.loggedIn());
        hostile::resetHeapPeak();
        const int64_t heapBefore = hostile::heapInUse();
        ASSERT_TRUE(link.peer.sendRaw(row.message));
        uint64_t received = 0;
        ASSERT_TRUE(hostile::waitFor(
            [&] {
                link.client->onModelThread([&](ModelObject* root) {
                    received = row.received(static_cast<standin::document::Session*>(root));
                });
                return received == row.expected;
            },
            30000));
        const int64_t cost = hostile::heapPeak() - heapBefore;
        std::printf("%s: %.1f MiB of heap for %.1f MiB on the wire\n", row.name, cost / 1048576.0,
                    static_cast<double>(row.message.size()) / 1048576.0);
        EXPECT_LT(cost, static_cast<int64_t>(row.expected) * row.bytesPerUnit + (8 << 20));
        hostile::closeAndJoin(*link.client);
    }
}

} // namespace
