// Applying received requests to a mirrored document: every change kind and
// its sync_ form, list edits, composites, user events and incoming calls,
// the protocol values' model values, and the requests that are refused,
// reported in one line and leave the document as it was.

#include "apply_test/ApplyTestModule.h"
#include "apply_test/Colour.h"
#include "apply_test/GadgetClass.h"
#include "apply_test/Part.h"
#include "apply_test/PartClass.h"
#include "ostrel/protocol/tests/fixture/Gadget.h"

#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/ProtocolModel.h"
#include "ostrel/protocol/requests/BoolArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/ByteArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/DeleteItemChangeRequest.h"
#include "ostrel/protocol/requests/DoubleArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/EnumValueChangeRequest.h"
#include "ostrel/protocol/requests/ErrorValue.h"
#include "ostrel/protocol/requests/FloatArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatValueChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemFromDataChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemFromJSONDataChangeRequest.h"
#include "ostrel/protocol/requests/InsertItemWithIdChangeRequest.h"
#include "ostrel/protocol/requests/Int16ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/requests/ReleaseItemForMoveChangeRequest.h"
#include "ostrel/protocol/requests/RemoveAllItemsChangeRequest.h"
#include "ostrel/protocol/requests/RemoveItemChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueFromDataChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueFromJSONDataChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToNullChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToObjectChangeRequest.h"
#include "ostrel/protocol/requests/StringArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"
#include "ostrel/protocol/requests/UUIDValueChangeRequest.h"
#include "ostrel/protocol/requests/UserAddedEvent.h"
#include "ostrel/protocol/requests/UserInfo.h"
#include "ostrel/protocol/requests/UserRemovedEvent.h"
#include "ostrel/protocol/values/BoolArrayProtocolValue.h"
#include "ostrel/protocol/values/BoolProtocolValue.h"
#include "ostrel/protocol/values/ByteArrayProtocolValue.h"
#include "ostrel/protocol/values/ByteProtocolValue.h"
#include "ostrel/protocol/values/DoubleArrayProtocolValue.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/EnumValueProtocolValue.h"
#include "ostrel/protocol/values/FloatArrayProtocolValue.h"
#include "ostrel/protocol/values/FloatProtocolValue.h"
#include "ostrel/protocol/values/Int16ArrayProtocolValue.h"
#include "ostrel/protocol/values/Int16ProtocolValue.h"
#include "ostrel/protocol/values/Int32ArrayProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/Int64ArrayProtocolValue.h"
#include "ostrel/protocol/values/Int64ProtocolValue.h"
#include "ostrel/protocol/values/ListProtocolValue.h"
#include "ostrel/protocol/values/NullProtocolValue.h"
#include "ostrel/protocol/values/ObjectProtocolValue.h"
#include "ostrel/protocol/values/PointerProtocolValue.h"
#include "ostrel/protocol/values/StringArrayProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"
#include "ostrel/protocol/values/UUIDProtocolValue.h"
#include "ostrel/protocol/values/VoidProtocolValue.h"
#include "ostrel_protocol/SyncBoolArrayValueChangeRequest.h"
#include "ostrel_protocol/SyncBoolValueChangeRequest.h"
#include "ostrel_protocol/SyncByteArrayValueChangeRequest.h"
#include "ostrel_protocol/SyncDoubleArrayValueChangeRequest.h"
#include "ostrel_protocol/SyncDoubleValueChangeRequest.h"
#include "ostrel_protocol/SyncEnumValueChangeRequest.h"
#include "ostrel_protocol/SyncFloatArrayValueChangeRequest.h"
#include "ostrel_protocol/SyncFloatValueChangeRequest.h"
#include "ostrel_protocol/SyncInt16ArrayValueChangeRequest.h"
#include "ostrel_protocol/SyncInt32ArrayValueChangeRequest.h"
#include "ostrel_protocol/SyncInt32ValueChangeRequest.h"
#include "ostrel_protocol/SyncInt64ArrayValueChangeRequest.h"
#include "ostrel_protocol/SyncInt64ValueChangeRequest.h"
#include "ostrel_protocol/SyncInvokeOperationRequest.h"
#include "ostrel_protocol/SyncSetPointerValueToNullChangeRequest.h"
#include "ostrel_protocol/SyncSetPointerValueToObjectChangeRequest.h"
#include "ostrel_protocol/SyncStringArrayValueChangeRequest.h"
#include "ostrel_protocol/SyncStringValueChangeRequest.h"
#include "ostrel_protocol/SyncUUIDValueChangeRequest.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/User.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/json_io/JSONSerializationFormat.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Boxed.h"
#include "base/core/system/UUID.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using namespace ostrel::protocol;
using applytest::Colour;
using applytest::Gadget;
using applytest::Part;

// Object ids. The fixture's parts take 10 to 13 and single tests use 2, 30 to 32, 40 and 50. The
// ids 77 and 99 stay unused, as the tests send them as ids that nothing has.
constexpr int32_t kGadget = 1;
constexpr int32_t kLoose = 20;

// Member ids of the fixture.
constexpr int32_t kFlag = 20, kCount = 21, kSmall = 22, kBig = 23, kGain = 24, kLevel = 25, kTitle = 26, kColour = 27,
                  kTag = 28, kData = 29, kFlags = 30, kSteps = 31, kInts = 32, kLongs = 33, kCurve = 34, kWeights = 35,
                  kNames = 36, kSerial = 37, kMain = 40, kSlot = 41, kSpare = 42, kParts = 43, kFixedParts = 44,
                  kTrigger = 50, kReset = 51;

// The result of modelOfModule is dropped: the call is made for its effect, ahead of instance(),
// whose class definitions and model the helpers then use.
applytest::ApplyTestModule* fixture()
{
    ostrel::core::modelOfModule<applytest::ApplyTestModule>();
    return applytest::ApplyTestModule::instance();
}

// Makes an object through its class definition, as the fixture classes are reached by definition
// and not by constructor. The caller names the C++ type, and the static cast trusts that it fits
// cls.
template <typename T>
SmartPtr<T> instance(ostrel::core::ClassDefinition* cls, int32_t id)
{
    const SmartPtr<T> object = base::core::staticPointerCast<T>(cls->makeInstance());
    // Each attribute gets its default, so every object starts from the same values. The attribute
    // test relies on that when it checks that a change is not yet visible.
    for (ostrel::core::AttributeDefinition* attribute : cls->getAttributes())
        attribute->setToDefault(object.get());
    object->setObjectId(id);
    return object;
}

// Callers often pass part(...).get() straight on. The temporary pointer lives until the end of
// that full expression, so whatever receives the part has to take its own hold on it.
SmartPtr<Part> part(int32_t id, const char* name)
{
    const SmartPtr<Part> p = instance<Part>(fixture()->getPartClass(), id);
    p->setNameRaw(name);
    return p;
}

// Reaches for the protocol model before the first protocol object is made, so no test has to set
// it up itself.
template <typename T>
SmartPtr<T> make()
{
    ProtocolModel::getInstance();
    const SmartPtr<T> object = ostrel::core::make<T>();
    return object;
}

// A change request of class T for the member of the object.
template <typename T>
SmartPtr<T> change(int32_t memberId, int32_t objectId = kGadget)
{
    // Requests about attributes carry a property id, those about lists a relationship id. The
    // requires test picks the setter that T has, and the branch not taken is discarded at compile
    // time, so one helper serves both families.
    const SmartPtr<T> request = make<T>();
    request->setObjectIdAttributeRaw(objectId);
    if constexpr (requires { request->setPropertyIdRaw(memberId); })
        request->setPropertyIdRaw(memberId);
    else
        request->setRelationshipIdRaw(memberId);
    return request;
}

// Builds a request that carries its new value directly. T may be a plain class or its sync_ form,
// and the result is typed as Request, so both fit in one table of cases.
template <typename T, typename V>
SmartPtr<Request> valueChange(int32_t memberId, const V& value)
{
    const SmartPtr<T> request = change<T>(memberId);
    request->setValueRaw(value);
    // A second SmartPtr is made from the raw pointer while the first still holds the request,
    // which needs a count that both share.
    return SmartPtr<Request>(request.get());
}

// The counterpart for requests that carry a whole object: V is a byte vector for the compact
// encoding and a String for JSON.
template <typename T, typename V>
SmartPtr<Request> valueChangeData(int32_t memberId, const V& data)
{
    const SmartPtr<T> request = change<T>(memberId);
    request->setObjectDataRaw(data);
    return SmartPtr<Request>(request.get());
}

// Wraps a model value in the protocol value class T, for use as a call argument or for a direct
// conversion.
template <typename T, typename V>
SmartPtr<ProtocolValue> value(const V& v)
{
    const SmartPtr<T> made = make<T>();
    made->setValueRaw(v);
    return SmartPtr<ProtocolValue>(made.get());
}

// Only the id is stored. It is looked up when the value is converted, so a test can also make a
// pointer to an object that does not exist.
SmartPtr<ProtocolValue> pointerTo(int32_t id)
{
    const SmartPtr<PointerProtocolValue> made = make<PointerProtocolValue>();
    made->setPointerIdRaw(id);
    return SmartPtr<ProtocolValue>(made.get());
}

// Neither the enumeration's name nor the id is checked by this helper, which lets the refusal test
// name an enumeration or a value that the model lacks.
SmartPtr<ProtocolValue> enumValue(const char* name, int32_t id)
{
    return SmartPtr<ProtocolValue>(EnumValueProtocolValue::create(name, id).get());
}

// Builds a call on the gadget. The arguments are not compared with the operation's parameters
// here, so calls with too few or wrong arguments can be built as well.
SmartPtr<Request> invocation(int32_t operationId, const std::vector<SmartPtr<ProtocolValue>>& arguments,
                             bool sync = false)
{
    // Both arms of the conditional must have one type, so the sync_ request is first wrapped as
    // its base.
    const SmartPtr<InvokeOperationRequest> request =
        sync ? SmartPtr<InvokeOperationRequest>(make<SyncInvokeOperationRequest>().get())
             : make<InvokeOperationRequest>();
    request->setObjectIdAttributeRaw(kGadget);
    request->setOperationIdRaw(operationId);
    // Inserting at the current count appends, which keeps the arguments in the order given.
    for (const SmartPtr<ProtocolValue>& argument : arguments)
        request->insertArgument(argument.get(), request->getArgumentCount());
    return SmartPtr<Request>(request.get());
}

// Encodes an object in the default format. It serves both as the payload of requests that carry an
// object and as a comparable picture of the gadget.
std::vector<int8_t> compactBytes(ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    // The object data attribute holds signed bytes, so each byte is converted: 0xC8, which is 200,
    // becomes -56.
    return {bytes.begin(), bytes.end()};
}

// Encodes through the same writer call as compactBytes, with the JSON format given explicitly, and
// returns text because the JSON requests carry a String.
String jsonText(ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, &ostrel::json_io::JSONSerializationFormat::getInstance(),
                         ostrel::core::WriteOptions::DEFAULT);
    return String(std::string(bytes.begin(), bytes.end()).c_str());
}

// What the test writes to the error stream while f runs.
std::string errorsOf(const std::function<void()>& f)
{
    // Flushed before the capture begins, so that text still buffered from earlier does not count
    // as output of f.
    base::core::getErrorStream().flush();
    ::testing::internal::CaptureStderr();
    f();
    // Flushed again before the capture ends, or buffered text would be missing from the result.
    // GoogleTest allows one stderr capture at a time, so f must not call errorsOf itself.
    base::core::getErrorStream().flush();
    return ::testing::internal::GetCapturedStderr();
}

// The side that mirrors the fixture document: objects by id from its
// manager (and loose objects that are not in the tree), users made as plain
// users, responses applied as the link applies them, replies noted in order.
class ApplyContext final : public ClientOrServer {
public:
    // Loose objects are tried first, so an entry there wins over a document object with the same
    // id. Without a manager, an id that is not loose gives null.
    ModelObject* findObject(int32_t objectId) override
    {
        const auto it = mLoose.find(objectId);
        if (it != mLoose.end())
            return it->second.get();
        return mManager ? mManager->findObject(objectId) : nullptr;
    }
    ostrel::core::ReadOptions* getReadOptions() override { return ostrel::core::ReadOptions::DEFAULT; }
    ostrel::core::Model* getModel() override { return fixture()->getModel(); }
    // The tests only apply incoming requests and drop the results of calls, so no model value has
    // to be turned into a protocol value.
    SmartPtr<ProtocolValue> toProtocolValue(Object*) override { return nullptr; }
    ostrel::core::ObjectManager* getObjectManager() const override { return mManager; }
    // User events take their user from here, which leaves the choice of the user class to the side
    // that applies them.
    SmartPtr<ostrel::core::User> makeUser(const String& name, int32_t userId) override
    {
        return SmartPtr<ostrel::core::User>(new ostrel::core::User(name, userId));
    }
    // A request is applied with its failures caught and reported. A protocol value is taken as a
    // reply and converted first; that conversion runs outside applyReceivedRequest, so its
    // exceptions would reach the caller. Other objects are ignored.
    void processResponse(ModelObject* object) override
    {
        if (auto* request = dynamic_cast<Request*>(object))
            applyReceivedRequest(request, this);
        else if (auto* answer = dynamic_cast<ProtocolValue*>(object))
            receiveReply(answer->toModelValue(this));
    }
    // The event is noted before the callback runs, so a callback finds the reply already in the
    // list. A null reply is noted as "reply null".
    void receiveReply(SmartPtr<Object> reply) override
    {
        mEvents.push_back("reply " + (reply ? reply->toString().toStdString() : std::string("null")));
        if (mOnReply)
            mOnReply();
    }

    // Not owned: the fixture holds the manager and sets this once the document is in place.
    ostrel::core::ObjectManager* mManager = nullptr;
    // Owns its objects, so a loose object lives as long as its entry even when nothing in the
    // document holds it.
    std::map<int32_t, SmartPtr<ModelObject>> mLoose;
    // Only receiveReply writes here, so an empty list shows that no reply arrived. The tests never
    // clear it.
    std::vector<std::string> mEvents;
    // Empty unless a test sets it to look at the document at the moment a reply arrives.
    std::function<void()> mOnReply;
};

// A gadget (1) with the parts 10, 11 and 12 in its list and 13 in its slot,
// under a manager bound to a thread that is never
// started; part 20 is known to the side but not in the document.
class ApplyTest : public ::testing::Test {
protected:
    // The member initialisers have already made the gadget, the manager and the context; the body
    // fills the document and then links the three.
    ApplyTest()
    {
// GCC 12 at -O3 reports a false overlap in "literal" + std::string&&
// (-Wrestrict, GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
        // The current count as the index appends each part, so the list reads p10, p11, p12 and
        // each name shows its part's id.
        for (int32_t id : {10, 11, 12})
            mGadget->insertPart(part(id, ("p" + std::to_string(id)).c_str()).get(), mGadget->getPartCount());
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        mGadget->setSlot(part(13, "p13").get());
        // The parts are in place before the gadget becomes the manager's root, so the tests start
        // from a finished document, and ids such as 12 are found through the manager.
        mManager->setRootObjectOnThread(mGadget.get(), &mThread);
        mContext.mManager = mManager.get();
        // Reachable by id but held by no relationship, so it can be inserted or set as a target
        // without leaving another holder first.
        mContext.mLoose[kLoose] = part(kLoose, "loose");
    }

    // Applies the request as the link does and answers what was reported.
    std::string deliver(Request* request)
    {
        // An empty answer means that nothing was reported. Failures come back as text and not as
        // exceptions, since processResponse applies requests through applyReceivedRequest.
        return errorsOf([&] { mContext.processResponse(request); });
    }

    // Equal bytes mean that nothing the gadget writes has changed, parts included. Calls and
    // replies are not covered, so tests look at mCalls and mEvents for those.
    std::vector<int8_t> snapshot() { return compactBytes(mGadget.get()); }

    // Names in list order, so one comparison checks the content and the position of every part.
    std::vector<std::string> partNames()
    {
        std::vector<std::string> names;
        for (uint64_t i = 0; i < mGadget->getPartCount(); ++i)
            names.push_back(mGadget->getPart(i)->getName().toStdString());
        return names;
    }

    // Members are destroyed in reverse order of declaration: the context with its raw manager
    // pointer goes first, and this thread goes last, after the manager that is bound to it.
    ostrel::core::EventDrivenThread mThread{"apply test model", 4};
    SmartPtr<Gadget> mGadget = instance<Gadget>(fixture()->getGadgetClass(), kGadget);
    SmartPtr<ostrel::core::DefaultObjectManager> mManager{new ostrel::core::DefaultObjectManager()};
    ApplyContext mContext;
};

// Runs each kind of attribute change twice, plain and sync, and expects the same effect on the
// model; the two forms differ only in isSync().
TEST_F(ApplyTest, EveryAttributeChangeAndItsSyncFormSetsTheAttribute)
{
    const base::core::UUID tag = base::core::UUID::fromString("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    // The requests are factories, so each run builds its own. The applied check must be false for
    // a gadget with default values, or a change that does nothing would go unnoticed.
    struct Case {
        const char* name;
        std::function<SmartPtr<Request>()> plain;
        std::function<SmartPtr<Request>()> sync;
        std::function<bool(Gadget*)> applied;
    };
    // The values probe more than the plain path. An int32 change also serves the narrower field,
    // where -100 fits; 1 << 40 needs more than 32 bits; 1.0 is accepted for the gain while the
    // refusal test sends 2.0; the title holds a letter outside ASCII; and the signed values -56
    // and -2 show that the sign is kept.
    const std::vector<Case> cases{
        {"bool", [] { return valueChange<BoolValueChangeRequest>(kFlag, true); },
         [] { return valueChange<SyncBoolValueChangeRequest>(kFlag, true); }, [](Gadget* g) { return g->getFlag(); }},
        {"int32", [] { return valueChange<Int32ValueChangeRequest>(kCount, -1000); },
         [] { return valueChange<SyncInt32ValueChangeRequest>(kCount, -1000); },
         [](Gadget* g) { return g->getCount() == -1000; }},
        {"narrow int32", [] { return valueChange<Int32ValueChangeRequest>(kSmall, -100); },
         [] { return valueChange<SyncInt32ValueChangeRequest>(kSmall, -100); },
         [](Gadget* g) { return g->getSmall() == -100; }},
        {"int64", [] { return valueChange<Int64ValueChangeRequest>(kBig, int64_t{1} << 40); },
         [] { return valueChange<SyncInt64ValueChangeRequest>(kBig, int64_t{1} << 40); },
         [](Gadget* g) { return g->getBig() == int64_t{1} << 40; }},
        {"float", [] { return valueChange<FloatValueChangeRequest>(kGain, 1.0f); },
         [] { return valueChange<SyncFloatValueChangeRequest>(kGain, 1.0f); },
         [](Gadget* g) { return g->getGain() == 1.0f; }},
        {"double", [] { return valueChange<DoubleValueChangeRequest>(kLevel, -2.5); },
         [] { return valueChange<SyncDoubleValueChangeRequest>(kLevel, -2.5); },
         [](Gadget* g) { return g->getLevel() == -2.5; }},
        {"string", [] { return valueChange<StringValueChangeRequest>(kTitle, String("höhe")); },
         [] { return valueChange<SyncStringValueChangeRequest>(kTitle, String("höhe")); },
         [](Gadget* g) { return g->getTitle() == String("höhe"); }},
        {"UUID", [&] { return valueChange<UUIDValueChangeRequest>(kTag, tag); },
         [&] { return valueChange<SyncUUIDValueChangeRequest>(kTag, tag); },
         [&](Gadget* g) { return g->getTag() == tag; }},
        {"enum",
         [] {
             // An enumeration change carries the id of the value and not a value attribute, so
             // valueChange does not fit and the request is filled by hand. Id 7 is blue.
             const SmartPtr<EnumValueChangeRequest> r = change<EnumValueChangeRequest>(kColour);
             r->setEnumValueIdRaw(7);
             return SmartPtr<Request>(r.get());
         },
         [] {
             // The sync_ class has the same setter, as it builds on the plain request.
             const SmartPtr<SyncEnumValueChangeRequest> r = change<SyncEnumValueChangeRequest>(kColour);
             r->setEnumValueIdRaw(7);
             return SmartPtr<Request>(r.get());
         },
         [](Gadget* g) { return g->getColour() == Colour::blue(); }},
        {"byte array",
         [] {
             return valueChange<ByteArrayValueChangeRequest>(kData, std::vector<int8_t>{-56, 0, 7});
         },
         [] {
             return valueChange<SyncByteArrayValueChangeRequest>(kData, std::vector<int8_t>{-56, 0, 7});
         },
         [](Gadget* g) {
             // The braced list stands in a lambda and not in a macro argument, so its commas need
             // no extra parentheses.
             return g->getData() == std::vector<int8_t>{-56, 0, 7};
         }},
        {"bool array",
         [] {
             return valueChange<BoolArrayValueChangeRequest>(kFlags, std::vector<bool>{true, false});
         },
         [] {
             return valueChange<SyncBoolArrayValueChangeRequest>(kFlags, std::vector<bool>{true, false});
         },
         [](Gadget* g) {
             return g->getFlags() == std::vector<bool>{true, false};
         }},
        {"int16 array",
         [] {
             return valueChange<Int16ArrayValueChangeRequest>(kSteps, std::vector<int16_t>{-2, 3});
         },
         [] {
             return valueChange<SyncInt16ArrayValueChangeRequest>(kSteps, std::vector<int16_t>{-2, 3});
         },
         [](Gadget* g) {
             return g->getSteps() == std::vector<int16_t>{-2, 3};
         }},
        {"int32 array",
         [] {
             return valueChange<Int32ArrayValueChangeRequest>(kInts, std::vector<int32_t>{1, 2, 3});
         },
         [] {
             return valueChange<SyncInt32ArrayValueChangeRequest>(kInts, std::vector<int32_t>{1, 2, 3});
         },
         [](Gadget* g) {
             return g->getInts() == std::vector<int32_t>{1, 2, 3};
         }},
        {"int64 array", [] { return valueChange<Int64ArrayValueChangeRequest>(kLongs, std::vector<int64_t>{-1}); },
         [] { return valueChange<SyncInt64ArrayValueChangeRequest>(kLongs, std::vector<int64_t>{-1}); },
         [](Gadget* g) { return g->getLongs() == std::vector<int64_t>{-1}; }},
        {"float array", [] { return valueChange<FloatArrayValueChangeRequest>(kCurve, std::vector<float>{0.5f}); },
         [] { return valueChange<SyncFloatArrayValueChangeRequest>(kCurve, std::vector<float>{0.5f}); },
         [](Gadget* g) { return g->getCurve() == std::vector<float>{0.5f}; }},
        {"double array",
         [] {
             return valueChange<DoubleArrayValueChangeRequest>(kWeights, std::vector<double>{0.25, 4});
         },
         [] {
             return valueChange<SyncDoubleArrayValueChangeRequest>(kWeights, std::vector<double>{0.25, 4});
         },
         [](Gadget* g) {
             return g->getWeights() == std::vector<double>{0.25, 4};
         }},
        {"string array",
         [] {
             return valueChange<StringArrayValueChangeRequest>(kNames, std::vector<String>{"a", ""});
         },
         [] {
             return valueChange<SyncStringArrayValueChangeRequest>(kNames, std::vector<String>{"a", ""});
         },
         [](Gadget* g) {
             return g->getNames() == std::vector<String>{"a", ""};
         }},
    };
    for (const Case& c : cases) {
        for (const bool sync : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sync ? " (sync)" : ""));
            // A new gadget for every run: with a shared one, the value set by the plain request
            // would still be there and the sync run would prove nothing.
            const SmartPtr<Gadget> fresh = instance<Gadget>(fixture()->getGadgetClass(), 2);
            // Replaces the gadget of the run before, whose last reference may go with it. Being
            // loose, it is found by id although the manager does not know it.
            mContext.mLoose[2] = fresh;
            const SmartPtr<Request> request = sync ? c.sync() : c.plain();
            // The helpers address the document's gadget, id 1, so the request is turned to the new
            // one. The cast holds because every case builds an object change request.
            static_cast<ObjectChangeRequest*>(request.get())->setObjectIdAttributeRaw(2);
            EXPECT_EQ(request->isSync(), sync);
            // Ends the test at once if the expected value is already there, since the check after
            // delivery would then mean nothing.
            ASSERT_FALSE(c.applied(fresh.get()));
            EXPECT_EQ(deliver(request.get()), "");
            EXPECT_TRUE(c.applied(fresh.get()));
            // The list is not cleared between runs, so a reply to any earlier case would show here
            // too.
            EXPECT_TRUE(mContext.mEvents.empty()) << "nothing answers a change";
        }
    }
}

// Covers the sources of a new target: an existing object by id, an object in compact bytes, one in
// JSON, and null. The release for a move follows at the end.
TEST_F(ApplyTest, PointerChangesSetReleaseAndClearTheTarget)
{
    // The encoded part is a temporary that is gone after this statement, so a target named "from
    // data" can only have been made from the bytes.
    const std::vector<int8_t> data = compactBytes(part(30, "from data").get());
    const String json = jsonText(part(31, "from json").get());
    // The expected text is the new target's name, which differs by source and so tells where the
    // target came from.
    struct Case {
        const char* name;
        std::function<SmartPtr<Request>()> request;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"to object",
         [] {
             const SmartPtr<SetPointerValueToObjectChangeRequest> r =
                 change<SetPointerValueToObjectChangeRequest>(kMain);
             // The loose part can be set here as it has no holder in the document.
             r->setToObjectIdRaw(kLoose);
             return SmartPtr<Request>(r.get());
         },
         "loose"},
        {"sync to object",
         [] {
             const SmartPtr<SyncSetPointerValueToObjectChangeRequest> r =
                 change<SyncSetPointerValueToObjectChangeRequest>(kMain);
             r->setToObjectIdRaw(kLoose);
             return SmartPtr<Request>(r.get());
         },
         "loose"},
        {"from data", [&] { return valueChangeData<SetPointerValueFromDataChangeRequest>(kMain, data); }, "from data"},
        {"from JSON", [&] { return valueChangeData<SetPointerValueFromJSONDataChangeRequest>(kMain, json); },
         "from json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the target of the case before. This matters most for the two cases that use the
        // loose part: the second would otherwise find it already set, and the part would still
        // have a holder.
        mGadget->setMain(nullptr);
        EXPECT_EQ(deliver(c.request().get()), "");
        // Stops before the name is read through a null pointer.
        ASSERT_NE(mGadget->getMain(), nullptr);
        EXPECT_EQ(mGadget->getMain()->getName().toStdString(), c.expected);
    }

    for (const bool sync : {false, true}) {
        // Each round needs a target of its own, as clearing an empty property would pass without
        // doing anything.
        mGadget->setMain(part(32, "again").get());
        // The two requests have different types, so each is wrapped as a Request for the
        // conditional.
        const SmartPtr<Request> clear =
            sync ? SmartPtr<Request>(change<SyncSetPointerValueToNullChangeRequest>(kMain).get())
                 : SmartPtr<Request>(change<SetPointerValueToNullChangeRequest>(kMain).get());
        EXPECT_EQ(deliver(clear.get()), "");
        EXPECT_EQ(mGadget->getMain(), nullptr) << sync;
    }

    // The manager's sets of released and deleted objects are read while the changes are open, so
    // the request is delivered between beginChanges and endChanges.
    mManager->beginChanges();
    // Taken before delivery, since the property gives null afterwards and the part is needed as
    // the key for both sets.
    Part* slot = mGadget->getSlot();
    EXPECT_EQ(deliver(change<ReleaseItemForMoveChangeRequest>(kSlot).get()), "");
    EXPECT_EQ(mGadget->getSlot(), nullptr);
    // An object released for a move must be in the released set and absent from the deleted one;
    // checking one set alone would not tell the two outcomes apart.
    EXPECT_EQ(mManager->getReleasedObjects().count(SmartPtr<ModelObject>(slot)), 1u) << "released, not deleted";
    EXPECT_EQ(mManager->getDeletedObjects().count(SmartPtr<ModelObject>(slot)), 0u);
    mManager->endChanges();
}

// Follows one list through a chain of edits, so each expected list builds on the one before and
// the steps cannot be reordered.
TEST_F(ApplyTest, ListEditsInsertAtTheIndexAndRemoveWithOrWithoutDeleting)
{
    const SmartPtr<InsertItemWithIdChangeRequest> withId = change<InsertItemWithIdChangeRequest>(kParts);
    withId->setObjectIdToInsertRaw(kLoose);
    // Index 1 puts the item before the one now there: p10, p11, p12 becomes p10, loose, p11, p12.
    withId->setInsertIndexRaw(1);
    EXPECT_EQ(deliver(withId.get()), "");
    EXPECT_EQ(partNames(), (std::vector<std::string>{"p10", "loose", "p11", "p12"}));

    const SmartPtr<InsertItemFromDataChangeRequest> fromData = change<InsertItemFromDataChangeRequest>(kParts);
    fromData->setObjectDataRaw(compactBytes(part(30, "data").get()));
    // Index 0 moves every item up by one, which makes the list five items long.
    fromData->setInsertIndexRaw(0);
    EXPECT_EQ(deliver(fromData.get()), "");
    const SmartPtr<InsertItemFromJSONDataChangeRequest> fromJSON = change<InsertItemFromJSONDataChangeRequest>(kParts);
    fromJSON->setObjectDataRaw(jsonText(part(31, "json").get()));
    // Five items are in the list, so 5 is one past the last and the highest index an insertion
    // accepts: the item is appended.
    fromJSON->setInsertIndexRaw(5);
    EXPECT_EQ(deliver(fromJSON.get()), "");
    EXPECT_EQ(partNames(), (std::vector<std::string>{"data", "p10", "loose", "p11", "p12", "json"}));

    // The same index removed, then deleted: only the second is deleted.
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "delete" : "remove");
        mManager->beginChanges();
        // The item differs in each round. The first removes "loose" at index 2, which moves p11
        // there, and the second deletes p11.
        Part* item = mGadget->getPart(2);
        // Delivered as the base request type: the two differ in deletesItem(), while the index is
        // set and checked the same way.
        const SmartPtr<RemoveItemChangeRequest> remove =
            deleting ? SmartPtr<RemoveItemChangeRequest>(change<DeleteItemChangeRequest>(kParts).get())
                     : change<RemoveItemChangeRequest>(kParts);
        remove->setIndexToRemoveRaw(2);
        EXPECT_EQ(deliver(remove.get()), "");
        // The item count is the answer expected for a part that is not in the list.
        EXPECT_EQ(mGadget->indexOfPart(item), mGadget->getPartCount());
        // The two sets exclude each other: a plain removal puts the item among the released
        // objects, a deletion among the deleted ones.
        EXPECT_EQ(mManager->getDeletedObjects().count(SmartPtr<ModelObject>(item)), deleting ? 1u : 0u);
        EXPECT_EQ(mManager->getReleasedObjects().count(SmartPtr<ModelObject>(item)), deleting ? 0u : 1u);
        mManager->endChanges();
    }
    // Of the six names, "loose" went in the first round and p11 in the second.
    EXPECT_EQ(partNames(), (std::vector<std::string>{"data", "p10", "p12", "json"}));

    EXPECT_EQ(deliver(change<RemoveAllItemsChangeRequest>(kParts).get()), "");
    EXPECT_EQ(mGadget->getPartCount(), 0u);
    // Part 10 was still in the list until now, so its absence from the manager comes from this
    // request.
    EXPECT_EQ(mManager->findObject(10), nullptr) << "removing all deletes the items";
}

// The composite mixes a valid change, a refused one, an error value and another valid change. The
// order is proved by looking at the document when the reply arrives, not only at the end.
TEST_F(ApplyTest, CompositeItemsRunInOrderAndAnErrorValueEndsTheWaitingCallWithNull)
{
    std::vector<int32_t> countAtReply;
    // Reads the count during the reply. It would be 6 if the later change ran before the error
    // value, and not yet 5 if the earlier one had not run.
    mContext.mOnReply = [&] { countAtReply.push_back(mGadget->getCount()); };
    const SmartPtr<CompositeRequest> composite = CompositeRequest::create();
    composite->insertRequest(valueChange<Int32ValueChangeRequest>(kCount, 5).get(), 0);
    // Out of range for the count, which already refuses 1001, so this item fails between two that
    // succeed.
    composite->insertRequest(valueChange<Int32ValueChangeRequest>(kCount, 99999).get(), 1);
    composite->insertRequest(make<ErrorValue>().get(), 2);
    composite->insertRequest(valueChange<Int32ValueChangeRequest>(kCount, 6).get(), 3);
    const std::string errors = deliver(composite.get());
    // The error value gives one reply, and that reply is null. None of the attribute changes adds
    // another.
    EXPECT_EQ(mContext.mEvents, std::vector<std::string>{"reply null"});
    EXPECT_EQ(countAtReply, std::vector<int32_t>{5}) << "the change before the error value is applied first";
    // The last item comes after both the refused change and the error value, so 6 shows that
    // neither ended the composite.
    EXPECT_EQ(mGadget->getCount(), 6) << "a refused item does not stop the items after it";
    // The failure of the inner item is still reported, recognised by the value that was refused.
    EXPECT_NE(errors.find("99999"), std::string::npos) << errors;
}

// Two users share id 4 on purpose, which makes it visible that a removal takes the first match and
// leaves the second.
TEST_F(ApplyTest, UserEventsAddAndRemoveTheFirstUserWithTheId)
{
    // The event must hold the user info itself, as the local pointer to it ends when the lambda
    // returns.
    const auto added = [](const char* name, int32_t id) {
        const SmartPtr<UserInfo> info = make<UserInfo>();
        info->setUserNameRaw(name);
        info->setUserIdRaw(id);
        const SmartPtr<UserAddedEvent> event = make<UserAddedEvent>();
        event->setUserInfoRaw(info.get());
        return event;
    };
    const auto removed = [](int32_t id) {
        const SmartPtr<UserRemovedEvent> event = make<UserRemovedEvent>();
        event->setUserIdRaw(id);
        return event;
    };
    // Name and id in the manager's order, read anew at each call, so the checks see additions,
    // removals and order together.
    const auto users = [&] {
        std::vector<std::string> out;
        for (const SmartPtr<ostrel::core::User>& user : mManager->getUsers())
            out.push_back(user->getName().toStdString() + " " + std::to_string(user->getUserId()));
        return out;
    };
    EXPECT_EQ(deliver(added("ann", 4).get()), "");
    EXPECT_EQ(deliver(added("bob", 5).get()), "");
    // The same id a second time is no error: the user is added again at the end.
    EXPECT_EQ(deliver(added("ann again", 4).get()), "");
    EXPECT_EQ(users(), (std::vector<std::string>{"ann 4", "bob 5", "ann again 4"}));

    // No user has id 9. That counts as nothing to do and not as a failure, so nothing is reported
    // either.
    EXPECT_EQ(deliver(removed(9).get()), "");
    EXPECT_EQ(users(), (std::vector<std::string>{"ann 4", "bob 5", "ann again 4"})) << "an unknown id removes nothing";
    EXPECT_EQ(deliver(removed(4).get()), "");
    // The first "ann" is gone and "ann again" with the same id stays.
    EXPECT_EQ(users(), (std::vector<std::string>{"bob 5", "ann again 4"}));

    // The event is made without its user info, which must give a report and leave the users as
    // they are.
    EXPECT_NE(deliver(make<UserAddedEvent>().get()), "") << "an event without a user is reported";
    EXPECT_EQ(users(), (std::vector<std::string>{"bob 5", "ann again 4"}));
}

// Each call on the gadget is noted as text in mCalls, so the converted arguments can be compared
// in order.
TEST_F(ApplyTest, IncomingCallsConvertTheArgumentsInOrderAndDropTheResult)
{
    for (const bool sync : {false, true}) {
        // One argument of each sort: a number, a pointer that becomes part 11, an enumeration
        // value that becomes blue, a list of doubles and a string.
        const SmartPtr<Request> call = invocation(
            kTrigger,
            {value<Int32ProtocolValue>(int32_t{5}), pointerTo(11), enumValue("apply_test.colour", 7),
             value<DoubleArrayProtocolValue>(std::vector<double>{0.5, 2}), value<StringProtocolValue>(String("x"))},
            sync);
        EXPECT_EQ(deliver(call.get()), "");
    }
    // The null value stands where the pointer was, so the operation gets no part and notes "null".
    // The empty double list gives empty brackets.
    EXPECT_EQ(deliver(invocation(kTrigger, {value<Int32ProtocolValue>(int32_t{-1}), make<NullProtocolValue>(),
                                            enumValue("apply_test.colour", 1),
                                            value<DoubleArrayProtocolValue>(std::vector<double>{}),
                                            value<StringProtocolValue>(String(""))})
                          .get()),
              "");
    // A call without arguments, for an operation that takes none.
    EXPECT_EQ(deliver(invocation(kReset, {}).get()), "");
    // The first two entries are equal because the sync call runs just like the plain one. Doubles
    // appear with six decimals and a semicolon after each, so 0.5 and 2 read 0.500000;2.000000;
    // inside the brackets.
    EXPECT_EQ(mGadget->mCalls, (std::vector<std::string>{"trigger 5 p11 blue [0.500000;2.000000;] x",
                                                         "trigger 5 p11 blue [0.500000;2.000000;] x",
                                                         "trigger -1 null red [] ", "reset"}));
    // The context would note any reply in mEvents, so the empty list shows that the result of the
    // operation is dropped.
    EXPECT_TRUE(mContext.mEvents.empty()) << "nothing answers a call, also a sync one";
}

// Converts protocol values directly, without a request around them, and checks both the type of
// the box and its content.
TEST_F(ApplyTest, ProtocolValuesGiveTheirModelValues)
{
    using namespace base::core;
    // Returns a SmartPtr that keeps the result alive. Where a check uses it as a temporary, it
    // lasts until the end of that statement.
    const auto of = [&](ProtocolValue* v) { return v->toModelValue(&mContext); };

    // Compared by pointer: the two truth values are shared objects, so a newly made box with the
    // same content would fail.
    EXPECT_EQ(of(value<BoolProtocolValue>(true).get()).get(), BoolObject::trueObject());
    EXPECT_EQ(of(value<BoolProtocolValue>(false).get()).get(), BoolObject::falseObject());
    // The protocol value stores the byte in an int32, while the model value is an 8-bit box. The
    // bit pattern of -56 is 0xC8, as 200 - 256 = -56.
    const SmartPtr<Object> byte = of(value<ByteProtocolValue>(int32_t{-56}).get());
    // Guards the static_cast below: with a box of another type, the test ends here.
    ASSERT_NE(dynamic_cast<Int8*>(byte.get()), nullptr);
    EXPECT_EQ(static_cast<uint8_t>(static_cast<Int8*>(byte.get())->getValue()), 0xC8);
    // Also sent as an int32; the model value must be the 16-bit box and not an Int32.
    const SmartPtr<Object> shortValue = of(value<Int16ProtocolValue>(int32_t{-2}).get());
    ASSERT_NE(dynamic_cast<Int16*>(shortValue.get()), nullptr);
    EXPECT_EQ(static_cast<Int16*>(shortValue.get())->getValue(), -2);
    EXPECT_EQ(dynamic_cast<Int32*>(of(value<Int32ProtocolValue>(int32_t{-7}).get()).get())->getValue(), -7);
    // 1 << 50 does not fit in 32 bits, so a conversion that narrowed the value would be noticed.
    EXPECT_EQ(dynamic_cast<Int64*>(of(value<Int64ProtocolValue>(int64_t{1} << 50).get()).get())->getValue(),
              int64_t{1} << 50);
    // 0.5 and -0.25 have exact binary forms, so comparing for equality is sound here.
    EXPECT_EQ(dynamic_cast<Float*>(of(value<FloatProtocolValue>(0.5f).get()).get())->getValue(), 0.5f);
    EXPECT_EQ(dynamic_cast<Double*>(of(value<DoubleProtocolValue>(-0.25).get()).get())->getValue(), -0.25);
    EXPECT_EQ(dynamic_cast<Value<String>*>(of(value<StringProtocolValue>(String("s")).get()).get())->getValue(),
              String("s"));
    const UUID uuid = UUID::fromString("00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(dynamic_cast<Value<UUID>*>(of(value<UUIDProtocolValue>(uuid).get()).get())->getValue(), uuid);

    // Signed bytes arrive and the model's byte vector is unsigned, so -56 must come out as 0xC8
    // and 1 unchanged.
    EXPECT_EQ(
        dynamic_cast<Vector<unsigned char>*>(of(value<ByteArrayProtocolValue>(std::vector<int8_t>{-56, 1}).get()).get())
            ->getValues(),
        (std::vector<unsigned char>{0xC8, 1}));
    EXPECT_EQ(dynamic_cast<Vector<bool>*>(of(value<BoolArrayProtocolValue>(std::vector<bool>{true}).get()).get())
                  ->getValues(),
              std::vector<bool>{true});
    EXPECT_EQ(dynamic_cast<Vector<int16_t>*>(of(value<Int16ArrayProtocolValue>(std::vector<int16_t>{-3}).get()).get())
                  ->getValues(),
              std::vector<int16_t>{-3});
    // The extra parentheses around the expected vector keep the preprocessor from splitting the
    // macro's arguments at the comma inside the braces.
    EXPECT_EQ(dynamic_cast<Vector<int32_t>*>(of(value<Int32ArrayProtocolValue>(std::vector<int32_t>{4, 5}).get()).get())
                  ->getValues(),
              (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(dynamic_cast<Vector<int64_t>*>(of(value<Int64ArrayProtocolValue>(std::vector<int64_t>{6}).get()).get())
                  ->getValues(),
              std::vector<int64_t>{6});
    EXPECT_EQ(dynamic_cast<Vector<float>*>(of(value<FloatArrayProtocolValue>(std::vector<float>{0.5f}).get()).get())
                  ->getValues(),
              std::vector<float>{0.5f});
    EXPECT_EQ(dynamic_cast<Vector<double>*>(of(value<DoubleArrayProtocolValue>(std::vector<double>{1.5}).get()).get())
                  ->getValues(),
              std::vector<double>{1.5});
    EXPECT_EQ(dynamic_cast<Vector<String>*>(of(value<StringArrayProtocolValue>(std::vector<String>{"t"}).get()).get())
                  ->getValues(),
              std::vector<String>{"t"});

    // Null and void are different protocol values, yet both give a null model value.
    EXPECT_EQ(of(make<NullProtocolValue>().get()).get(), nullptr);
    EXPECT_EQ(of(make<VoidProtocolValue>().get()).get(), nullptr);
    // The pointer gives the mirrored object itself, the same one the manager finds, and not a
    // copy.
    EXPECT_EQ(of(pointerTo(12).get()).get(), mManager->findObject(12));
    // The pair of enumeration name and id leads to the shared constant, so the check compares
    // pointers.
    EXPECT_EQ(of(enumValue("apply_test.colour", 2).get()).get(), Colour::green());

    // An object value carries a whole encoded object. The result is a new part made from the
    // bytes, with no need for the document to know id 40.
    const SmartPtr<ObjectProtocolValue> object = make<ObjectProtocolValue>();
    object->setObjectDataRaw(compactBytes(part(40, "carried").get()));
    const SmartPtr<Object> decoded = of(object.get());
    ASSERT_NE(dynamic_cast<Part*>(decoded.get()), nullptr);
    EXPECT_EQ(static_cast<Part*>(decoded.get())->getName().toStdString(), "carried");

    // A list keeps its order and a null item in its place.
    const SmartPtr<ListProtocolValue> list = ListProtocolValue::create();
    list->insertValue(value<Int32ProtocolValue>(int32_t{1}).get(), 0);
    list->insertValue(make<NullProtocolValue>().get(), 1);
    // A pointer inside a list is resolved like one on its own, when the list is converted.
    list->insertValue(pointerTo(10).get(), 2);
    const SmartPtr<Object> converted = of(list.get());
    auto* items = dynamic_cast<Vector<SmartPtr<Object>>*>(converted.get());
    ASSERT_NE(items, nullptr);
    // Three items, so the null was not dropped; the test stops here before it indexes into a
    // shorter vector.
    ASSERT_EQ(items->getValues().size(), 3u);
    EXPECT_EQ(dynamic_cast<Int32*>(items->getValues()[0].get())->getValue(), 1);
    EXPECT_EQ(items->getValues()[1].get(), nullptr);
    EXPECT_EQ(items->getValues()[2].get(), mManager->findObject(10));

    // A pointer to an object the side lacks is reported and gives null.
    SmartPtr<Object> missing;
    // The whole output is compared, so exactly one line may appear. The result is assigned inside
    // the lambda because errorsOf takes a function that returns nothing.
    EXPECT_EQ(errorsOf([&] { missing = of(pointerTo(99).get()); }), "No object found with id 99\n");
    EXPECT_EQ(missing.get(), nullptr);
}

// Requests that name what the document lacks, or changes the member refuses:
// each is reported in one line with its text and changes nothing.
TEST_F(ApplyTest, RefusedRequestsAreReportedAndChangeNothing)
{
    // The object id is a parameter only for the case of the unknown object; the other cases
    // address the gadget.
    const auto int32Change = [](int32_t memberId, int32_t v, int32_t objectId = kGadget) {
        const SmartPtr<Int32ValueChangeRequest> r = change<Int32ValueChangeRequest>(memberId, objectId);
        r->setValueRaw(v);
        return SmartPtr<Request>(r.get());
    };
    const auto insertWithId = [](int32_t memberId, int32_t itemId, int32_t index) {
        const SmartPtr<InsertItemWithIdChangeRequest> r = change<InsertItemWithIdChangeRequest>(memberId);
        r->setObjectIdToInsertRaw(itemId);
        r->setInsertIndexRaw(index);
        return SmartPtr<Request>(r.get());
    };
    // Plain removal and deletion share the index check, so the table sends one bad index through
    // each.
    const auto removeAt = [](int32_t index, bool deleting) {
        const SmartPtr<RemoveItemChangeRequest> r =
            deleting ? SmartPtr<RemoveItemChangeRequest>(change<DeleteItemChangeRequest>(kParts).get())
                     : change<RemoveItemChangeRequest>(kParts);
        r->setIndexToRemoveRaw(index);
        return SmartPtr<Request>(r.get());
    };
    const auto pointerChange = [](int32_t memberId, int32_t target) {
        const SmartPtr<SetPointerValueToObjectChangeRequest> r = change<SetPointerValueToObjectChangeRequest>(memberId);
        r->setToObjectIdRaw(target);
        return SmartPtr<Request>(r.get());
    };
    const auto enumChange = [](int32_t memberId, int32_t id) {
        const SmartPtr<EnumValueChangeRequest> r = change<EnumValueChangeRequest>(memberId);
        r->setEnumValueIdRaw(id);
        return SmartPtr<Request>(r.get());
    };
    const auto objectValue = [](std::vector<int8_t> data) {
        const SmartPtr<ObjectProtocolValue> v = make<ObjectProtocolValue>();
        v->setObjectDataRaw(data);
        return SmartPtr<ProtocolValue>(v.get());
    };
    // Varies the part and the colour and keeps the other three arguments valid, so a refusal can
    // only come from the two that are passed in.
    const auto triggerWith = [&](SmartPtr<ProtocolValue> source, SmartPtr<ProtocolValue> colour) {
        return invocation(kTrigger, {value<Int32ProtocolValue>(int32_t{1}), source, colour,
                                     value<DoubleArrayProtocolValue>(std::vector<double>{}),
                                     value<StringProtocolValue>(String(""))});
    };
    // Well-formed bytes that lose their last two, so the decoder starts on real data and runs out
    // of input. The same bytes serve as a pointer target and as a call argument.
    std::vector<int8_t> truncated = compactBytes(part(50, "cut").get());
    truncated.resize(truncated.size() - 2);

    // Ready requests are enough here, not factories as in the attribute test, because each one is
    // delivered once.
    struct Case {
        const char* name;
        SmartPtr<Request> request;
        std::vector<std::string> expected; // texts that the line holds
    };
    // The list holds 3 items, so an insertion at 3 would be valid and 4 is the first refused
    // index, while for a removal 3 is already outside. The range cases use a count of 1001, a
    // narrow field of 200, a gain of 2.0 and a gain that is not a number. The wrong-kind cases
    // name a member that exists but does not suit the request. The last two calls fail on their
    // arguments, where only the start of the line is checked.
    const std::vector<Case> cases{
        {"unknown object",
         int32Change(kCount, 3, 99),
         {"Unsupported operation: No object with id 99 exists on the client. Change request: ",
          "objectId = 99 attributeId = 21"}},
        {"unknown member",
         int32Change(99, 3),
         {"Unsupported operation: No member with id 99 exists on the client for an object of type "
          "apply_test.gadget. Change request: ",
          "objectId = 1 attributeId = 99"}},
        {"unknown list", insertWithId(98, kLoose, 0), {"No member with id 98 exists on the client"}},
        {"insert beyond the end", insertWithId(kParts, kLoose, 4), {"Index 4 lies outside the parts list of 3 items"}},
        {"negative insert index", insertWithId(kParts, kLoose, -1), {"Index -1 lies outside"}},
        {"remove beyond the end", removeAt(3, false), {"Index 3 lies outside the parts list of 3 items"}},
        {"delete at a negative index", removeAt(-1, true), {"Index -1 lies outside"}},
        {"unknown item",
         insertWithId(kParts, 77, 0),
         {"No object with id 77 found to insert into 1-many relationship"}},
        {"unknown target", pointerChange(kMain, 77), {"Object with id 77 not found"}},
        {"truncated data",
         valueChangeData<SetPointerValueFromDataChangeRequest>(kMain, truncated),
         {"Could not deserialize object from data sent by server: "}},
        {"undecodable JSON",
         valueChangeData<InsertItemFromJSONDataChangeRequest>(kParts, String("{ class : ")),
         {"Could not deserialize object from data sent by server: "}},
        {"unknown enumeration value",
         enumChange(kColour, 99),
         {"The enumeration apply_test.colour has no value with id 99. Change request: "}},
        {"count above the maximum", int32Change(kCount, 1001), {"1001", "attributeId = 21"}},
        {"narrow field out of range", int32Change(kSmall, 200), {"200", "attributeId = 22"}},
        {"gain above the maximum", valueChange<FloatValueChangeRequest>(kGain, 2.0f), {"attributeId = 24"}},
        {"gain not a number", valueChange<FloatValueChangeRequest>(kGain, std::nanf("")), {"attributeId = 24"}},
        {"fixed attribute", int32Change(kSerial, 5), {"The serial member is not changed by the user interface"}},
        {"fixed one-to-one", pointerChange(kSpare, kLoose), {"The spare member is not changed"}},
        {"fixed list", insertWithId(kFixedParts, kLoose, 0), {"The fixed_parts member is not changed"}},
        {"bool change at a float",
         valueChange<BoolValueChangeRequest>(kGain, true),
         {"A change of the wrong kind for the gain member"}},
        {"int32 change at a string", int32Change(kTitle, 1), {"wrong kind for the title member"}},
        {"attribute change at a relationship", int32Change(kMain, 1), {"wrong kind for the main member"}},
        {"pointer change at a list", pointerChange(kParts, kLoose), {"wrong kind for the parts member"}},
        {"list edit at a one-to-one", insertWithId(kMain, kLoose, 0), {"wrong kind for the main member"}},
        {"release of a one-to-one that is not movable",
         change<ReleaseItemForMoveChangeRequest>(kMain),
         {"wrong kind for the main member"}},
        {"call of an unknown member", invocation(97, {}), {"No member with id 97 exists on the client"}},
        {"call of an attribute", invocation(kCount, {}), {"The member with id 21", "is not an operation"}},
        {"unknown enumeration",
         triggerWith(make<NullProtocolValue>(), enumValue("apply_test.shade", 1)),
         {"No enumeration named apply_test.shade exists on the client"}},
        {"unknown value of an enumeration",
         triggerWith(make<NullProtocolValue>(), enumValue("apply_test.colour", 3)),
         {"The enumeration apply_test.colour has no value with id 3"}},
        {"undecodable object argument",
         triggerWith(objectValue(truncated), enumValue("apply_test.colour", 1)),
         {"Could not read object value sent by server: "}},
        {"argument of the wrong kind",
         triggerWith(value<StringProtocolValue>(String("no part")), enumValue("apply_test.colour", 1)),
         {"Could not apply "}},
        {"too few arguments", invocation(kTrigger, {value<Int32ProtocolValue>(int32_t{1})}), {"Could not apply "}},
    };
    // Taken once for the whole table, so a change left behind by one case also shows in the cases
    // after it.
    const std::vector<int8_t> before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string errors = deliver(c.request.get());
        // Needed for the next check: with an empty text, size() - 1 wraps round to npos, which is
        // also what find returns, and the comparison would pass.
        ASSERT_FALSE(errors.empty());
        // The first line break must be the last character, which allows exactly one line.
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
        // Only fragments are compared, so the rest of the line may change without breaking the
        // test.
        for (const std::string& text : c.expected)
            EXPECT_NE(errors.find(text), std::string::npos) << text << " in " << errors;
        // Compared after every case, so the trace names the request that changed the document.
        EXPECT_EQ(snapshot(), before);
        // A refused call must not have reached the operation, not even one whose first arguments
        // were valid.
        EXPECT_TRUE(mGadget->mCalls.empty());
        // A refusal is only reported on the error stream; no reply may arrive for it.
        EXPECT_TRUE(mContext.mEvents.empty());
    }
}

} // namespace
