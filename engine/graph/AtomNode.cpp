/*
 * Runs an atom's processors, one per voice, as a single node of the graph. New descriptions and
 * processors arrive in message packs and are swapped with the current ones, so the old objects
 * leave in the pack and are destroyed with it. Each change of processors, connections or voice
 * count then refreshes the node and notifies its parent. The callback handed out by
 * getProcessCallback depends on readiness, voice count, the enclosing module and the oversampling
 * shift, so these are brought up to date before that notification.
 */
#include "engine/graph/AtomNode.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"

#include <utility>

namespace engine {

// The derived packs add owning pointers to the base; beyond 128 bytes they would no longer be
// served by the fixed pool class.
static_assert(sizeof(VoiceCountArguments) <= Arguments::kBlockSize, "one pool block");
static_assert(sizeof(ProcessorSetArguments) <= Arguments::kBlockSize, "one pool block");

// The room is reserved while the pack is built, so that retiring processors later only moves
// pointers into existing capacity. Slot 0 carries the voice count, which handleMessage reads with
// getInt(0).
VoiceCountArguments::VoiceCountArguments(int32_t voices, size_t room) : retired(std::make_unique<ProcessorVector>())
{
    addInt(voices);
    retired->reserve(room);
}

ProcessorSetArguments::ProcessorSetArguments(std::unique_ptr<ProcessorDescription> newDescription,
                                             std::unique_ptr<ProcessorVector> newProcessors) noexcept
    : description(std::move(newDescription)), processors(std::move(newProcessors))
{
    // Reads the members, since the parameters are already moved from and null here. The slots are
    // of type POINTER, so the base destructor leaves them alone and the unique_ptr members remain
    // the only owners.
    addPointer(description.get());
    addPointer(processors.get());
}

} // namespace engine

namespace zrv::core {

// ---- AbstractAtomNode

AbstractAtomNode::~AbstractAtomNode() = default;

bool AbstractAtomNode::isAtomNode() const noexcept VANTOR_NONBLOCKING { return true; }

// The processors get the same pack one after another, so a change one of them makes to it is
// visible to the next.
void AbstractAtomNode::forwardMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    for (const auto& processor : mProcessors)
        processor->handleMessage(id, arguments);
}

VoiceStateTable* AtomModule::getVoiceStateTable() noexcept VANTOR_NONBLOCKING { return nullptr; }

void AtomModule::requestContinuousProcessing() noexcept VANTOR_NONBLOCKING {}

bool AtomModule::isTrueMono() const noexcept VANTOR_NONBLOCKING { return true; }

// Empty hook, called for each installed processor before its callback is refreshed and before it
// is given its parent.
void AbstractAtomNode::processorInstalled(engine::Processor*) noexcept VANTOR_NONBLOCKING {}

// Empty hook, called on every voice count change handled by AtomNode, even when the count stays on
// the same side of two.
void AbstractAtomNode::polyphonyChanged(bool) noexcept VANTOR_NONBLOCKING {}

void AbstractAtomNode::setParent(engine::Processable* parent) noexcept VANTOR_NONBLOCKING
{
    ComponentNode::setParent(parent);
    // The cached module is null when the enclosing container is not an AtomModule. It is looked up
    // again on each change of parent, after the base class has handled that change.
    mModule = dynamic_cast<AtomModule*>(getParentContainer());
}

// Exchanges rather than replaces: the caller ends up holding the former description and decides
// where it is freed. The oversampling shift follows the new description, and is 0 without one.
void AbstractAtomNode::swapDescription(std::unique_ptr<engine::ProcessorDescription>& description) noexcept
    VANTOR_NONBLOCKING
{
    mDescription.swap(description);
    setOversamplingShift(mDescription ? mDescription->oversamplingShift : 0);
}

void AbstractAtomNode::installProcessors(engine::ProcessorVector& incoming) noexcept VANTOR_NONBLOCKING
{
    // After the swap the incoming vector holds the former processors, so nothing is destroyed
    // here. Passing mProcessors itself skips the swap and just sets the present ones up again.
    if (&incoming != &mProcessors)
        mProcessors.swap(incoming);
    for (const auto& processor : mProcessors) {
        processorInstalled(processor.get());
        processor->refreshProcessCallback();
        processor->setParent(this);
    }
    // Fresh processors have no connections recorded by this node yet, so only a set without
    // inports can run at once. Otherwise connectVoiceInport raises mReady once the needed ports
    // are connected.
    mReady = !mProcessors.empty() && mProcessors.front()->getInportCount() == 0;
    refreshAndNotifyParent();
    if (AtomModule* module = findModuleNode())
        module->atomProcessorsInstalled(this);
}

void AbstractAtomNode::retireProcessorsPastFirst(engine::ProcessorVector* retired) noexcept VANTOR_NONBLOCKING
{
    // Works from the back so that the remaining processors keep their index, which is their voice
    // number. With four processors and room for two, voices 3 and 2 move out, and voices 0 and 1
    // stay.
    while (mProcessors.size() > 1) {
        if (retired != nullptr) {
            if (retired->size() == retired->capacity())
                return; // no room: kept, unused, until the next set
            base::core::appendWithinCapacity(*retired, std::move(mProcessors.back()));
        } else {
            // Model thread, before the node joins the graph.
            VANTOR_REALTIME_ESCAPE(MODEL_THREAD, mProcessors.back().reset(););
        }
        base::core::eraseWithinCapacity(mProcessors, mProcessors.size() - 1); // moved out or reset
    }
}

// ---- AtomNode

void AtomNode::initialize()
{
    ComponentNode::initialize();
    // A node without an atom gets no description and no processors, so its port counts are 0 and
    // its process callback is empty.
    if (mAtom == nullptr)
        return;
    std::unique_ptr<engine::ProcessorDescription> description = mAtom->describeProcessor();
    swapDescription(description);
    // An atom that wants no processor still has its description installed, so the node can report
    // its ports.
    if (mAtom->wantsProcessor()) {
        std::unique_ptr<engine::ProcessorVector> processors = mAtom->createProcessors();
        installProcessors(*processors);
    } // the old description and processors (none) go with the locals
}

void AtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    switch (id) {
    case kVoiceCountMessage:
        // Only a VoiceCountArguments pack brings a vector for retired processors. For a plain pack
        // the cast gives null, and voiceCountChanged then knows it has no room.
        if (arguments != nullptr && arguments->getCount() > 0)
            voiceCountChanged(arguments->getInt(0), [arguments]() noexcept VANTOR_NONBLOCKING {
                auto* pack = dynamic_cast<engine::VoiceCountArguments*>(arguments);
                return pack != nullptr ? pack->retired.get() : nullptr;
            }());
        return;
    case kProcessorSetMessage: {
        auto* pack = dynamic_cast<engine::ProcessorSetArguments*>(arguments);
        if (pack == nullptr || pack->processors == nullptr)
            return; // not a set this node can take over
        // Both calls swap, so afterwards the pack owns the former description and processors, and
        // they live until the pack is destroyed.
        swapDescription(pack->description);
        installProcessors(*pack->processors);
        return;
    }
    default: forwardMessage(id, arguments); return;
    }
}

void AtomNode::setVoiceCount(int32_t voices) noexcept VANTOR_NONBLOCKING { voiceCountChanged(voices, nullptr); }

void AtomNode::voiceCountChanged(int32_t voices, engine::ProcessorVector* retired) noexcept VANTOR_NONBLOCKING
{
    // The count must be set first, since the two polyphony queries below are derived from it.
    ComponentNode::setVoiceCount(voices);
    mPolyphonicInput = hasPolyphonicInput();
    mPolyphonicOutput = hasPolyphonicOutput();
    // Only a drop below two voices retires processors. Going from 8 voices to 4 keeps all eight,
    // and runningVoices limits the processing to the first four.
    if (voices < 2 && !mProcessors.empty()) {
        if (retired != nullptr) {
            retireProcessorsPastFirst(retired);
        } else if (mProcessors.size() > 1) {
            // A plain count pack on the audio thread has no room: keep them
            // unused. Without a parent the node is still being built.
            if (getParent() == nullptr)
                retireProcessorsPastFirst(nullptr);
        }
    }
    polyphonyChanged(voices > 1);
    refreshAndNotifyParent();
}

// The smaller of the voice count, taken as at least 1, and the number of processors: 8 voices with
// one processor give 1, 0 voices with three give 1, and no processors give 0.
uint32_t AtomNode::runningVoices() const noexcept VANTOR_NONBLOCKING
{
    const auto voices = static_cast<uint32_t>(getVoiceCount() > 1 ? getVoiceCount() : 1);
    return voices < mProcessors.size() ? voices : static_cast<uint32_t>(mProcessors.size());
}

engine::Outport* AtomNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return mProcessors.empty() ? nullptr : mProcessors.front()->getOutport(index);
}

// Falls back to the first processor's outport when the node is not polyphonic or the voice has no
// processor. The result is null when there are no processors at all.
engine::Outport* AtomNode::getVoiceOutport(uint32_t outport, uint32_t voice) noexcept VANTOR_NONBLOCKING
{
    if (hasPolyphonicOutput() && voice < mProcessors.size())
        return mProcessors[voice]->getOutport(outport);
    return getOutport(outport);
}

void AtomNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    for (uint32_t voice = 0; voice < mProcessors.size(); ++voice)
        connectVoiceInport(index, voice, source);
}

void AtomNode::connectVoiceInport(uint32_t inport, uint32_t voice, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (voice >= mProcessors.size())
        return;
    engine::Processor& processor = *mProcessors[voice];
    // A null source means disconnect. The processor hears of a new connection only when connect
    // succeeds, but of a disconnection each time.
    if (engine::Inport* port = processor.getInport(inport)) {
        if (source != nullptr) {
            if (port->connect(source))
                processor.inportConnected(inport);
        } else {
            port->disconnect();
            processor.inportDisconnected(inport);
        }
    }
    // Assumes ready, then looks for one inport that blocks: present, unconnected, not optional,
    // and one the processor cannot run without. This comes before the parent is notified, because
    // getProcessCallback returns an empty callback while mReady is false.
    mReady = true;
    for (uint32_t j = 0; j < processor.getInportCount(); ++j) {
        const engine::Inport* port = processor.getInport(j);
        if (port != nullptr && !port->isConnected() && !port->isOptional() && !processor.canRunWithoutInport(j)) {
            mReady = false;
            break;
        }
    }
    processor.refreshProcessCallback();
    refreshAndNotifyParent();
}

uint32_t AtomNode::getNodeInportCount() const noexcept VANTOR_NONBLOCKING
{
    return mDescription ? static_cast<uint32_t>(mDescription->inportTypes.size()) : 0;
}

uint32_t AtomNode::getNodeOutportCount() const noexcept VANTOR_NONBLOCKING
{
    return mDescription ? static_cast<uint32_t>(mDescription->outportTypes.size()) : 0;
}

uint32_t AtomNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    // The bounds test also covers a missing description: the count is then 0, so no index passes
    // and the null pointer is not followed.
    return index < getNodeInportCount() ? mDescription->inportTypes[index] : engine::kNoPortType;
}

uint32_t AtomNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index < getNodeOutportCount() ? mDescription->outportTypes[index] : engine::kNoPortType;
}

bool AtomNode::hasPolyphonicInput() const noexcept VANTOR_NONBLOCKING { return getVoiceCount() > 1; }

bool AtomNode::hasPolyphonicOutput() const noexcept VANTOR_NONBLOCKING { return getVoiceCount() > 1; }

// The node itself is activated before its voices, and deactivate goes the opposite way. Inside a
// module only the voices it reports active are touched; the others get their turn through
// activateVoice.
void AtomNode::activate() noexcept VANTOR_NONBLOCKING
{
    Processable::activate();
    const AtomModule* module = findModuleNode();
    for (uint32_t voice = 0; voice < mProcessors.size(); ++voice)
        if (module == nullptr || module->isVoiceActive(static_cast<int32_t>(voice)))
            mProcessors[voice]->activate();
}

void AtomNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    const AtomModule* module = findModuleNode();
    for (uint32_t voice = 0; voice < mProcessors.size(); ++voice)
        if (module == nullptr || module->isVoiceActive(static_cast<int32_t>(voice)))
            mProcessors[voice]->deactivate();
    Processable::deactivate();
}

void AtomNode::activateVoice(int32_t voice) noexcept VANTOR_NONBLOCKING
{
    // A node with one voice or fewer ignores per-voice calls; its processor follows activate and
    // deactivate of the whole node. A voice without a processor is ignored too.
    if (getVoiceCount() > 1 && voice >= 0 && static_cast<uint32_t>(voice) < mProcessors.size())
        mProcessors[static_cast<uint32_t>(voice)]->activate();
}

void AtomNode::deactivateVoice(int32_t voice) noexcept VANTOR_NONBLOCKING
{
    if (getVoiceCount() > 1 && voice >= 0 && static_cast<uint32_t>(voice) < mProcessors.size())
        mProcessors[static_cast<uint32_t>(voice)]->deactivate();
}

engine::ProcessCallback AtomNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (!mReady || mProcessors.empty())
        return {};
    const int32_t shift = getOversamplingShift();
    const bool polyphonicInput = hasPolyphonicInput();
    const bool polyphonicOutput = hasPolyphonicOutput();
    // The plain case returns the processor's own callback, so no node function runs in between. It
    // bypasses the voice loop and the choice of time info, hence the tests for a single voice and
    // a shift of 0.
    if (getVoiceCount() <= 1 && !polyphonicInput && !polyphonicOutput && !mNoDirect && shift == 0)
        return mProcessors.front()->processCallback();
    // Voices can be skipped only when input and output are both polyphonic and a module can say
    // which are active. In every other case all running voices are processed.
    mAllVoices = !(polyphonicInput && polyphonicOutput && findModuleNode() != nullptr);
    if (mAllVoices)
        return shift > 0 ? engine::ProcessCallback::make<&AtomNode::runAllVoicesOversampled>(this)
                         : engine::ProcessCallback::make<&AtomNode::runAllVoices>(this);
    return shift > 0 ? engine::ProcessCallback::make<&AtomNode::runActiveVoicesOversampled>(this)
                     : engine::ProcessCallback::make<&AtomNode::runActiveVoices>(this);
}

engine::BlockTimeInfo* AtomNode::oversampledTime(engine::BlockTimeInfo* time) const noexcept VANTOR_NONBLOCKING
{
    // The copies start at shift 1, so shift 1 reads index 0. The shift must be above 0, which
    // holds because getProcessCallback picks the oversampled functions only then. A missing copy
    // falls back to the normal time.
    engine::BlockTimeInfo* copy = time->oversampledCopies[getOversamplingShift() - 1];
    return copy != nullptr ? copy : time;
}

void AtomNode::runAllVoices(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const uint32_t voices = runningVoices();
    // Each processor's callback is fetched anew in every block, so a refreshed one takes effect
    // without rebuilding the node's own callback.
    for (uint32_t voice = 0; voice < voices; ++voice)
        engine::ProcessCallback::invoke(mProcessors[voice]->processCallback(), time);
}

void AtomNode::runAllVoicesOversampled(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    runAllVoices(oversampledTime(time));
}

void AtomNode::runActiveVoices(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AtomModule* module = findModuleNode();
    const uint32_t voices = runningVoices();
    for (uint32_t voice = 0; voice < voices; ++voice)
        if (module == nullptr || module->isVoiceActive(static_cast<int32_t>(voice)))
            engine::ProcessCallback::invoke(mProcessors[voice]->processCallback(), time);
}

void AtomNode::runActiveVoicesOversampled(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    runActiveVoices(oversampledTime(time));
}

} // namespace zrv::core
