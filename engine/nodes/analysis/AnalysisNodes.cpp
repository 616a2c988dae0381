/*
 * Carries the update flag and the shared record from a helper's node to the atom node that writes
 * the values. Messages change both: the flag is stored in the helper node and forwarded to its
 * parent, while a record is swapped with the one in the message pack. The atom node derives its
 * process callback from the flag and its inports, so a change to either is followed by a refresh.
 * Writers obtain their memory through recordFor and must handle null. Attaching the settings node
 * comes before any of this, as it links helper and atom node.
 */
#include "engine/nodes/analysis/AnalysisNodes.h"

#include "engine/model/core/analysis/AnalysisAtom.h"
#include "engine/model/core/analysis/EngineAnalysisHelper.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "engine/processors/ProcessorReports.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace zrv::core {

// ---- SharedRecordArguments

SharedRecordArguments::SharedRecordArguments(base::core::SmartPtr<SharedRecord> shared) noexcept
    : record(shared.release())
{
    // Reads the member, not the parameter, which release() has emptied by now. Slot 0 is filled
    // even without a record, with null.
    addPointer(record != nullptr ? record->data() : nullptr);
}

// Drops whichever record the pack holds at this point: the old one after an exchange, or the new
// one if no node took it.
SharedRecordArguments::~SharedRecordArguments()
{
    if (record != nullptr)
        record->decrementRefCount(); // model thread: may clear the header
}

// ---- EngineAnalysisHelperNode

EngineAnalysisHelperNode::EngineAnalysisHelperNode(EngineAnalysisHelper& helper) noexcept
    : EngineObjectNode(&helper), mShouldUpdate(helper.getShouldBeUpdatedByEngine())
{
}

void EngineAnalysisHelperNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Other ids and packs without a value are dropped here, neither stored nor forwarded.
    if (id != kShouldUpdateMessage || arguments == nullptr || arguments->getCount() < 1)
        return;
    mShouldUpdate = arguments->getBool(0);
    // The own flag is set before forwarding, so a parent that asks shouldUpdate() while handling
    // the message sees the new value.
    if (mForwardMessageId != kNoForward)
        if (engine::EngineNode* parent = getParentNode())
            parent->handleMessage(mForwardMessageId, arguments);
}

// ---- EngineSharedMemoryHelperNode

EngineSharedMemoryHelperNode::EngineSharedMemoryHelperNode(EngineSharedMemoryHelper& helper)
    : EngineAnalysisHelperNode(helper)
{
    if (SharedRecord* record = helper.resolveAddress()) {
        // The node's own reference, separate from the helper's. It is given back by the destructor
        // or, after an exchange, by the pack.
        record->incrementRefCount();
        take(record);
    }
}

// Releases the record held last, which need not be the one taken in the constructor.
EngineSharedMemoryHelperNode::~EngineSharedMemoryHelperNode()
{
    if (mRecord != nullptr)
        mRecord->decrementRefCount();
}

// Caches what the record offers so that dataFor need not touch the record itself. It changes no
// reference count: the caller has already arranged the reference for the new record and dealt with
// the old one.
void EngineSharedMemoryHelperNode::take(SharedRecord* record) noexcept VANTOR_NONBLOCKING
{
    mRecord = record;
    mData = record != nullptr ? record->data() : nullptr;
    mDataBytes = record != nullptr ? record->dataBytes() : 0;
    mHandle = record != nullptr ? record->handle() : kNoSharedMemoryHandle;
    // Lets a short record be reported again after each exchange, once per record taken.
    mShortReported.store(false, std::memory_order_relaxed);
}

void EngineSharedMemoryHelperNode::reportShort(size_t bytes) const noexcept VANTOR_NONBLOCKING
{
    // "Shared-memory handle H: its record of N bytes is shorter than the M
    // to write; nothing is written"
    char line[base::core::ReportRing::TEXT_BYTES];
    // The line is built in a stack buffer without allocating, as this runs on the audio thread.
    // The position at never passes end: text that does not fit is cut.
    char* at = line;
    char* const end = line + sizeof line;
    const auto text = [&](std::string_view part) noexcept VANTOR_NONBLOCKING {
        // With 10 bytes left and a part of 22, only the first 10 are copied, and later parts copy
        // none.
        const size_t n = std::min(part.size(), static_cast<size_t>(end - at));
        at = std::copy_n(part.data(), n, at);
    };
    const auto number = [&](int64_t value) noexcept VANTOR_NONBLOCKING {
        at = engine::formatDecimal(at, end, value); // a full line keeps what it had
    };
    text("Shared-memory handle ");
    number(mHandle);
    text(": its record of ");
    number(mDataBytes);
    text(" bytes is shorter than the ");
    number(static_cast<int64_t>(bytes));
    text(" to write; nothing is written");
    // The length is passed explicitly, as the line has no terminating zero.
    engine::processorReports().enqueue(std::string_view(line, static_cast<size_t>(at - line)));
}

void EngineSharedMemoryHelperNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kRecordMessage) {
        EngineAnalysisHelperNode::handleMessage(id, arguments);
        return;
    }
    // The cast tells a record pack from any other pack sent under this id; without it the record
    // member could not be reached. A null pack fails the cast too.
    auto* exchange = dynamic_cast<SharedRecordArguments*>(arguments);
    if (exchange == nullptr)
        return;
    // A swap of two pointers, each keeping its one reference. The old record must go into the pack
    // before take overwrites mRecord, or its reference would be lost. No count is decremented
    // here, so the last release cannot happen on the audio thread.
    SharedRecord* incoming = exchange->record;
    exchange->record = mRecord; // released with the pack, on the model thread
    take(incoming);
}

// ---- EmbeddedHelperNode

EmbeddedHelperNode::EmbeddedHelperNode(EngineSharedMemoryHelper* helper, engine::EngineNode& owner)
{
    if (helper == nullptr)
        return;
    // The node is built completely, record included, before the helper learns of it.
    mNode = std::make_unique<EngineSharedMemoryHelperNode>(*helper);
    helper->setNode(mNode.get());
    // Marks the node as owned here, by mNode, so that the helper does not dispose of it as well.
    helper->setNodeHeldByOwner(true);
    mNode->setParent(&owner);
    // The owner receives the flag under the same id, 0, and has to handle it as such.
    mNode->setForwardMessageId(EngineAnalysisHelperNode::kShouldUpdateMessage);
}

// Deleting mNode also releases the record reference it holds.
EmbeddedHelperNode::~EmbeddedHelperNode() = default;

// ---- AnalysisInports

void AnalysisInports::add(uint32_t code)
{
    // Ports and codes grow together: index i in mTypes describes the port at i in mPorts, and the
    // casts further down depend on it.
    mPorts.push_back(engine::createInportForType(code));
    mTypes.push_back(code);
}

// Adjusts from the end only, so remaining ports keep their type and connection. With 3 ports, a
// resize to 5 with code 8 appends two of code 8 and leaves the first three as they were, whatever
// their codes.
void AnalysisInports::resize(size_t count, uint32_t code)
{
    while (mPorts.size() > count) {
        mPorts.pop_back();
        mTypes.pop_back();
    }
    while (mPorts.size() < count)
        add(code);
}

const engine::AudioBuffer* AnalysisInports::audio(size_t index) const noexcept VANTOR_NONBLOCKING
{
    // Codes 0 to 3 are the audio ones, and the unchecked cast below relies on that. setType must
    // therefore not move a port to another class.
    if (index >= mPorts.size() || mTypes[index] > 3)
        return nullptr;
    return static_cast<const engine::AudioInport*>(mPorts[index].get())->buffer();
}

const engine::EventInport* AnalysisInports::events(size_t index) const noexcept VANTOR_NONBLOCKING
{
    const uint32_t code = index < mTypes.size() ? mTypes[index] : engine::kNoPortType;
    // Event ports have a code from 8 to 28 or carry the custom event flag; the cast below holds
    // for these alone.
    const bool events = (code >= 8 && code <= 28) || (code & engine::kCustomEventPortFlag) != 0;
    if (!events || !mPorts[index]->isConnected())
        return nullptr;
    return static_cast<const engine::EventInport*>(mPorts[index].get());
}

// ---- AnalysisAtomNode

AnalysisAtomNode::AnalysisAtomNode(AnalysisAtom& atom) noexcept
    : ComponentNode(&atom),
      mShouldUpdate(atom.getEngineAnalysisHelper() != nullptr &&
                    atom.getEngineAnalysisHelper()->getShouldBeUpdatedByEngine()),
      mKeepModuleActive(mShouldUpdate),
      mAnalysisDelay(atom.getAbsoluteDelayRelativeToInput())
{
}

AnalysisAtomNode::~AnalysisAtomNode() = default;

// The base attaches the settings node first; the casts then find out what it is. With a plain
// helper mShared stays null and recordFor yields null. Without a helper both are null and the
// flags from the constructor stand.
void AnalysisAtomNode::attachSettingsNode()
{
    ComponentNode::attachSettingsNode();
    mHelper = dynamic_cast<EngineAnalysisHelperNode*>(getSettingsNode());
    mShared = dynamic_cast<EngineSharedMemoryHelperNode*>(mHelper);
    if (mHelper == nullptr)
        return;
    if (auto* helper = dynamic_cast<EngineAnalysisHelper*>(mHelper->getModel()))
        helper->setNodeHeldByOwner(true);
    mHelper->setParent(this);
    mHelper->setForwardMessageId(kShouldUpdateMessage);
    // Taken from the node, so that both start with the same value; from here on forwarded messages
    // keep them equal.
    mShouldUpdate = mHelper->shouldUpdate();
    mKeepModuleActive = mShouldUpdate;
}

void AnalysisAtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    const bool hasValue = arguments != nullptr && arguments->getCount() > 0;
    if (id == kShouldUpdateMessage) {
        if (!hasValue)
            return;
        mShouldUpdate = arguments->getBool(0);
        mKeepModuleActive = mShouldUpdate;
        // The flag decides whether there is a callback, so it has to be set before the refresh. A
        // new delay below needs none, as getProcessCallback does not read it.
        refreshAndNotifyParent();
    } else if (id == kAnalysisDelayMessage) {
        if (hasValue)
            mAnalysisDelay = arguments->getInt(0);
    } else {
        ComponentNode::handleMessage(id, arguments);
    }
}

// The voice is ignored, so voices 0 and 5 of inport 1 both land on port 1. An override that gives
// voices their own ports must return indexes into mInports.
size_t AnalysisAtomNode::voiceInportIndex(uint32_t inport, uint32_t) const noexcept VANTOR_NONBLOCKING
{
    return inport;
}

void AnalysisAtomNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    connectVoiceInport(index, 0, source);
}

void AnalysisAtomNode::connectVoiceInport(uint32_t inport, uint32_t voice,
                                          engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    // An index past the last port gives null and the connection is ignored.
    engine::Inport* port = mInports.at(voiceInportIndex(inport, voice));
    if (port == nullptr)
        return;
    port->connect(source);
    // Connecting or disconnecting may change inputsReady and with it the callback.
    refreshAndNotifyParent();
}

uint32_t AnalysisAtomNode::getNodeInportCount() const noexcept VANTOR_NONBLOCKING
{
    return static_cast<uint32_t>(mInports.size());
}

uint32_t AnalysisAtomNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return mInports.type(index);
}

bool AnalysisAtomNode::inputsReady() const noexcept VANTOR_NONBLOCKING
{
    // True without any inports, so such a node depends on the flag alone.
    for (size_t i = 0; i < mInports.size(); ++i)
        if (!mInports.isConnected(i))
            return false;
    return true;
}

engine::ProcessCallback AnalysisAtomNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // An empty callback means the node does not run; processCallbackChanged answers it with the
    // idle values.
    if (!mShouldUpdate || !inputsReady())
        return {};
    return runningCallback();
}

void AnalysisAtomNode::processCallbackChanged(const engine::ProcessCallback& callback) noexcept VANTOR_NONBLOCKING
{
    if (callback.isEmpty())
        writeIdle();
}

void AnalysisAtomNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    ComponentNode::deactivate();
    // Written whatever the callback was before. An override of writeIdle must bear being called
    // again after the callback has already gone.
    writeIdle();
}

void AnalysisAtomNode::writeIdle() noexcept VANTOR_NONBLOCKING {}

std::byte* AnalysisAtomNode::recordFor(size_t bytes) const noexcept VANTOR_NONBLOCKING
{
    // Null has three causes: no shared-memory helper, no record, or a record shorter than bytes.
    // Callers ask with the full size of what they write.
    return mShared != nullptr ? mShared->dataFor(bytes) : nullptr;
}

} // namespace zrv::core
