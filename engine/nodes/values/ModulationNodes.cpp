// The source and the mapping nodes point at each other without owning:
// the node manager disposes of either on its own, and each disposal clears
// the other's pointer on the audio thread before the node is deleted. A
// mapping's delay line is made on the model thread and only swapped here.
#include "engine/nodes/values/ModulationNodes.h"

#include "engine/model/core/devices/DeviceModulationMapping.h"
#include "engine/model/core/devices/ModulationSourceAtom.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/processors/ProcessorReports.h"
#include "engine/processors/ProcessorSupport.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace zrv::core {

// ---- ModulationSourceAtomProcessor

engine::Outport* ModulationSourceAtomProcessor::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // Looked up at each call, so a new connection shows without any update here. Readers that take
    // outport 0 get the upstream outport itself, and voiceSignal therefore resolves the upstream
    // buffer.
    if (index == 0)
        if (engine::Inport* inport = getInport(0); inport != nullptr && inport->isConnected())
            return inport->source();
    return DynamicPortsProcessor::getOutport(index);
}

bool ModulationSourceAtomProcessor::canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING { return true; }

void ModulationSourceAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

// ---- ModulationSourceAtomNode

ModulationSourceAtomNode::ModulationSourceAtomNode(ModulationSourceAtom& atom)
    : AtomNode(&atom, &atom), mAtom(atom), mSum(kSumFrames, 1)
{
}

// The mapping nodes still listed are those of the atom's own mappings,
// whose objects go with it (their nodes are not disposed on their own
// then): deleted here, as a parent node deletes its children's.
ModulationSourceAtomNode::~ModulationSourceAtomNode()
{
    // A mapping disposed on its own has already left this list through removeChild, so it is not
    // deleted a second time here.
    for (uint32_t i = 0; i < mMappingCount; ++i)
        delete mMappings[i];
}

void ModulationSourceAtomNode::attachSettingsNode()
{
    AtomNode::attachSettingsNode();
    addChildrenFromRelationship(kMappingContainer, mAtom.getMappingsRelationship());
}

namespace {
std::atomic<bool> gReportedTooManyMappings{false}; // once per process
} // namespace

void ModulationSourceAtomNode::addChild(uint32_t containerIndex, engine::EngineNode* child,
                                        uint32_t position) noexcept VANTOR_NONBLOCKING
{
    // The cast also turns a null child into null, so one test refuses null, foreign node types and
    // other containers.
    auto* mapping = dynamic_cast<DeviceModulationMappingNode*>(child);
    if (containerIndex != kMappingContainer || mapping == nullptr)
        return;
    // A 65th mapping is dropped before setSource, so it gets no source from this node.
    if (mMappingCount == kMaximumMappings) {
        // exchange returns the old flag, so one caller alone sees false and reports. Relaxed order
        // is enough because the flag guards no other data.
        if (!gReportedTooManyMappings.exchange(true, std::memory_order_relaxed))
            engine::processorReports().enqueue("Modulation source: more than 64 mappings; the rest is left out");
        return;
    }
    // A position past the end appends. The shift runs from the end so that no entry is overwritten
    // before it is copied: inserting X at 1 into A, B, C moves C to 3 and B to 2, giving A, X, B,
    // C. The full check above keeps the top slot inside the array.
    const uint32_t at = std::min(position, mMappingCount);
    for (uint32_t i = mMappingCount; i > at; --i)
        mMappings[i] = mMappings[i - 1];
    mMappings[at] = mapping;
    ++mMappingCount;
    mapping->setSource(this);
}

void ModulationSourceAtomNode::removeChild(uint32_t containerIndex, engine::EngineNode* child,
                                           uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kMappingContainer)
        return;
    // The position is only a first guess: when it is out of range or holds another child, the list
    // is searched by pointer. The count stands for not found. A null child with a valid position
    // removes whatever is there.
    uint32_t at = position;
    if (at >= mMappingCount || (child != nullptr && mMappings[at] != child)) {
        at = mMappingCount;
        for (uint32_t i = 0; i < mMappingCount; ++i)
            if (mMappings[i] == child)
                at = i;
    }
    if (at >= mMappingCount)
        return;
    // Cleared only while it still points here, since another source may have taken the mapping
    // over in the meantime.
    if (mMappings[at]->getSource() == this)
        mMappings[at]->setSource(nullptr);
    for (uint32_t i = at; i + 1 < mMappingCount; ++i)
        mMappings[i] = mMappings[i + 1];
    // The shift leaves the last entry twice; the decrement and the null drop the copy.
    mMappings[--mMappingCount] = nullptr;
}

void ModulationSourceAtomNode::clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kMappingContainer)
        return;
    // The nodes are unlinked, not deleted, and with the count at 0 the destructor no longer
    // deletes them either.
    for (uint32_t i = 0; i < mMappingCount; ++i) {
        if (mMappings[i]->getSource() == this)
            mMappings[i]->setSource(nullptr);
        mMappings[i] = nullptr;
    }
    mMappingCount = 0;
}

void ModulationSourceAtomNode::onDispose() noexcept VANTOR_NONBLOCKING
{
    // sourceDisposed leaves this list untouched, so the loop can walk it directly and the
    // destructor still finds the mappings to delete.
    for (uint32_t i = 0; i < mMappingCount; ++i)
        mMappings[i]->sourceDisposed(this);
    AtomNode::onDispose();
}

engine::Outport* ModulationSourceAtomNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    if (isPolyphonic())
        return index == 0 ? &mSum : nullptr;
    return AtomNode::getOutport(index);
}

void ModulationSourceAtomNode::sumVoices(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    // Several mappings may read one source in a block; the first call does the sum and the others
    // reuse it.
    if (mLastSummed == time.blockCounter)
        return;
    mLastSummed = time.blockCounter;
    // Silence is written first, so the return without a module and a block without playing voices
    // both leave a valid buffer instead of the previous block's sum.
    engine::AudioBuffer& sum = *mSum.buffer();
    const float zero = 0.0f;
    engine::AudioBuffer::setConstantFrame(sum, &zero);
    const AtomModule* module = findModuleNode();
    if (module == nullptr)
        return;
    const int32_t frames = std::clamp(time.frames, 0, kSumFrames);
    const auto voices = static_cast<uint32_t>(getVoiceCount());
    int32_t count = 0;
    for (uint32_t voice = 0; voice < voices && voice < getProcessorCount(); ++voice) {
        if (!module->isVoiceActive(static_cast<int32_t>(voice)))
            continue;
        const engine::AudioBuffer* signal = voiceSignal(voice);
        // A voice without a mono signal is skipped and not counted, so it does not lower the
        // average.
        if (signal == nullptr || signal->channels != 1)
            continue;
        // The first voice replaces the silence and the later ones are added to it.
        if (count == 0)
            engine::AudioBuffer::copyFrom(sum, *signal, frames);
        else
            engine::AudioBuffer::add(sum, *signal, frames);
        ++count;
    }
    // Voices at 0.9, 0.3 and 0.6 add up to 1.8 and come out as 0.6. A single voice is already its
    // own average.
    if (count > 1)
        engine::AudioBuffer::multiplyScalarInPlace(sum, 1.0f / static_cast<float>(count), frames);
}

const engine::AudioBuffer* ModulationSourceAtomNode::signal(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (isPolyphonic()) {
        sumVoices(time);
        return mSum.buffer();
    }
    return voiceSignal(0);
}

const engine::AudioBuffer* ModulationSourceAtomNode::voiceSignal(uint32_t voice) noexcept VANTOR_NONBLOCKING
{
    engine::Processor* processor = getProcessor(voice);
    // Asking the processor for its outport, not a stored buffer, lets a pass-through processor
    // answer with the outport connected to it.
    engine::Outport* outport = processor != nullptr ? processor->getOutport(0) : nullptr;
    return outport != nullptr ? static_cast<const engine::AudioBuffer*>(outport->resolveBuffer()) : nullptr;
}

// ---- DelayLineArguments

DelayLineArguments::DelayLineArguments(int32_t delay, std::unique_ptr<engine::FixedDelayProcessor> delayLine)
    : line(std::move(delayLine))
{
    // The delay also gives the pack its one argument; handleMessage drops packs with none, even
    // when they carry a line.
    addInt(delay);
}

DelayLineArguments::~DelayLineArguments() = default;

static_assert(sizeof(DelayLineArguments) <= engine::Arguments::kBlockSize, "a delay pack fits one pool block");

// ---- DeviceModulationMappingNode

DeviceModulationMappingNode::DeviceModulationMappingNode(DeviceModulationMapping& mapping)
    : EngineObjectNode(&mapping),
      mAmount(static_cast<float>(mapping.getAmount())),
      mPolyphonic(mapping.getIsPolyphonic()),
      mDelay(makeDelayLine(mapping.getRelativeDelay()))
{
}

DeviceModulationMappingNode::~DeviceModulationMappingNode() = default;

// Null means no delay: getSourceSignal then returns the source's signal as it is. The line
// allocates, which is why it is built here and reaches the node inside a pack.
std::unique_ptr<engine::FixedDelayProcessor> DeviceModulationMappingNode::makeDelayLine(int32_t delay)
{
    if (delay <= 0 || engine::currentEngineBlockSize() <= 0)
        return nullptr; // no line (nor a block to size it by)
    const engine::ProcessorDescription description = engine::describeProcessor(
        &engine::ProcessorCreatorSingleton<engine::FixedDelayProcessor>::instance(), {0}, {0});
    auto line = std::make_unique<engine::FixedDelayProcessor>(description);
    line->prepareDelay(delay);
    line->setInputActive(true);
    return line;
}

std::unique_ptr<DelayLineArguments> DeviceModulationMappingNode::makeDelayArguments(int32_t delay)
{
    return std::make_unique<DelayLineArguments>(delay, makeDelayLine(delay));
}

void DeviceModulationMappingNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    switch (id) {
    case device_modulation_mapping_messages::kAmountMessage:
        mAmount = static_cast<float>(arguments->getDouble(0));
        return;
    case device_modulation_mapping_messages::kDelayMessage:
        // Any other pack type leaves the present line in place.
        if (auto* pack = dynamic_cast<DelayLineArguments*>(arguments)) {
            mDelay.swap(pack->line); // the old line goes back with the pack
            // Forces getSourceSignal to connect the new line. With the old pointer kept, an
            // unchanged mono signal would look already connected.
            mLastSource = nullptr;
        }
        return;
    case device_modulation_mapping_messages::kPolyphonicMessage:
        mPolyphonic = arguments->getBool(0);
        mLastSource = nullptr;
        // mPolyphonic is written before this call, so that the value node's recomputation finds
        // the new flag.
        if (auto* value = dynamic_cast<ValueAtomNode*>(getParent()))
            value->updateModulatedFlags();
        return;
    default: return;
    }
}

void DeviceModulationMappingNode::leaveValue() noexcept VANTOR_NONBLOCKING
{
    if (auto* value = dynamic_cast<ValueAtomNode*>(getParent()))
        value->removeChild(ValueAtomNode::kModulationContainer, this, ValueAtomNode::kMaximumModulations);
    // The parent is read again after removeChild, so it is cleared whether or not that call did
    // so, and also when it is not a value node.
    if (getParent() != nullptr)
        setParent(nullptr);
}

void DeviceModulationMappingNode::onDispose() noexcept VANTOR_NONBLOCKING
{
    leaveValue();
    // The position lies past every valid index, so removeChild searches by pointer. It also resets
    // mSource through setSource.
    if (mSource != nullptr)
        mSource->removeChild(ModulationSourceAtomNode::kMappingContainer, this,
                             ModulationSourceAtomNode::kMaximumMappings);
    EngineObjectNode::onDispose();
}

void DeviceModulationMappingNode::sourceDisposed(ModulationSourceAtomNode* source) noexcept VANTOR_NONBLOCKING
{
    // A mapping that has moved to another source ignores the disposal of its former one.
    if (mSource != source)
        return;
    leaveValue(); // the source's deletion takes this node with it
    setSource(nullptr);
}

void DeviceModulationMappingNode::setSource(ModulationSourceAtomNode* source) noexcept VANTOR_NONBLOCKING
{
    mSource = source;
    // A buffer of the new source could match the remembered pointer; forgetting it makes a delay
    // line connect afresh.
    mLastSource = nullptr;
}

const engine::AudioBuffer*
DeviceModulationMappingNode::getSourceSignal(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (mSource == nullptr)
        return nullptr;
    // This must come before the delay line runs: for a polyphonic source it fills the sum buffer
    // that outport 0 offers.
    const engine::AudioBuffer* signal = mSource->signal(time);
    if (mDelay == nullptr || signal == nullptr)
        return signal;
    engine::Outport* outport = mSource->getOutport(0);
    // A mono source is reconnected only when its buffer changed, as after a new upstream
    // connection. A polyphonic one is reconnected at every call.
    if (signal != mLastSource || mSource->isPolyphonic()) {
        mLastSource = signal;
        mDelay->connectInport(0, outport);
    }
    // There is no block counter test here as in sumVoices, so each call runs the line again; a
    // reader should ask once per block.
    mDelay->process(&time);
    const engine::Outport* delayed = mDelay->getOutport(0);
    return delayed != nullptr ? static_cast<const engine::AudioBuffer*>(delayed->resolveBuffer()) : nullptr;
}

const engine::AudioBuffer* DeviceModulationMappingNode::getVoiceSignal(uint32_t voice) noexcept VANTOR_NONBLOCKING
{
    // Single voices bypass the delay line, which is mono and fed only by getSourceSignal.
    return mSource != nullptr ? mSource->voiceSignal(voice) : nullptr;
}

} // namespace zrv::core
