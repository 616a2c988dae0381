/*
 * Keeps an atom's engine processors in step with its model. A change of ports, channel count,
 * oversampling or polyphony is stored first and then leads to updateProcessor(), provided a node
 * exists. That describes the atom, builds a new set of processors and sends it to the node as
 * messages. Derived atoms steer this through the creator, isPolyphonic(), addArguments() and
 * processorUpdated().
 */
#include "engine/model/core/Atom.h"

#include "engine/graph/NodeManager.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/model/core/ports/Port.h"

#include "zorva_core/Oversampling.h"

#include "ostrel/core/registry/ObjectClassDefinition.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <utility>

namespace zrv::core {

namespace {

// The engine port type codes of one of the atom's port lists, in order.
template <typename PortFn>
engine::PortTypeList portTypes(uint64_t count, PortFn port)
{
    engine::PortTypeList types(count);
    for (uint64_t i = 0; i < count; ++i) {
        const Port* p = port(i);
        // A null port keeps its place in the list, so that type indices still match port indices.
        types[i] = p != nullptr ? p->getEnginePortType() : engine::kNoPortType;
    }
    return types;
}

} // namespace

engine::EngineNodePtr Atom::createNode() { return std::make_unique<AtomNode>(this, this); }

// Records the polyphony at attachment, so that polyphonyChanged() rebuilds only on a real
// difference.
void Atom::nodeAttached(engine::EngineNode*) { mVoiceCount = getPolyphony(); }

void Atom::applyChannelCount(::zrv::core::ChannelCount* value) { channelCountSettingChanged(value); }

void Atom::applyOversampling(::zrv::core::Oversampling* value) { oversamplingSettingChanged(value); }

void Atom::channelCountSettingChanged(::zrv::core::ChannelCount* value)
{
    AtomBase::applyChannelCount(value);
    requestProcessorUpdate();
}

void Atom::oversamplingSettingChanged(::zrv::core::Oversampling* value)
{
    // The base stores the value before the rebuild, because describeProcessor() reads it back
    // through getOversampling().
    AtomBase::applyOversampling(value);
    requestProcessorUpdate();
}

void Atom::insertInPort(::zrv::core::Port* item, uint64_t index)
{
    AtomBase::insertInPort(item, index);
    requestProcessorUpdate();
}

void Atom::removeInPort(::zrv::core::Port* item, uint64_t index, bool deleted)
{
    AtomBase::removeInPort(item, index, deleted);
    requestProcessorUpdate();
}

void Atom::removeAllInPorts()
{
    // An empty list leaves nothing to remove, so the processors are not rebuilt for it.
    if (getInPortCount() == 0)
        return;
    AtomBase::removeAllInPorts();
    requestProcessorUpdate();
}

void Atom::insertOutPort(::zrv::core::Port* item, uint64_t index)
{
    AtomBase::insertOutPort(item, index);
    requestProcessorUpdate();
}

void Atom::removeOutPort(::zrv::core::Port* item, uint64_t index, bool deleted)
{
    AtomBase::removeOutPort(item, index, deleted);
    requestProcessorUpdate();
}

void Atom::removeAllOutPorts()
{
    if (getOutPortCount() == 0)
        return;
    AtomBase::removeAllOutPorts();
    requestProcessorUpdate();
}

void Atom::requestProcessorUpdate()
{
    if (getNode() != nullptr)
        updateProcessor();
}

void Atom::polyphonyChanged()
{
    if (getNode() != nullptr && getPolyphony() != mVoiceCount)
        updateProcessor();
}

// Sends the voice count and, if the atom has a creator, a fresh processor set. Without a node or a
// manager nothing is sent or built, but mVoiceCount is updated and processorUpdated() still runs.
void Atom::updateProcessor()
{
    const int32_t voices = getPolyphony();
    mVoiceCount = voices;
    engine::EngineNode* node = getNode();
    engine::NodeManager* manager = node != nullptr ? engine::NodeManager::forModelThread() : nullptr;
    if (manager != nullptr) {
        // Built first, so that a creator that throws leaves the node as it is.
        auto count = std::make_unique<engine::VoiceCountArguments>(voices, mBuiltProcessors);
        std::unique_ptr<engine::ProcessorSetArguments> set;
        if (wantsProcessor())
            set = std::make_unique<engine::ProcessorSetArguments>(describeProcessor(), createProcessors());
        // The transaction lives to the end of this block, so both messages are sent within it, the
        // voice count ahead of the processors.
        const engine::NodeManager::Transaction transaction(*manager);
        manager->sendMessage(node, ComponentNode::kVoiceCountMessage, std::move(count));
        if (set)
            manager->sendMessage(node, AbstractAtomNode::kProcessorSetMessage, std::move(set));
    }
    processorUpdated();
}

engine::ProcessorCreatorSingletonBase* Atom::getProcessorCreator() const { return nullptr; }

bool Atom::wantsProcessor() const { return getProcessorCreator() != nullptr; }

bool Atom::isPolyphonic() const { return true; }

// addArguments() runs once ports, oversampling and creator are filled in, so an override can read
// or adjust them. The atom is set after it and cannot be replaced there.
void Atom::describeProcessor(engine::ProcessorDescription& description)
{
    const Oversampling* oversampling = getOversampling();
    const int32_t shift = oversampling != nullptr ? oversampling->getValueId() : 0;
    description.oversamplingShift = std::clamp(shift, 0, ComponentNode::kMaximumOversamplingShift);
    description.inportTypes = portTypes(getInPortCount(), [this](uint64_t i) { return getInPort(i); });
    description.outportTypes = portTypes(getOutPortCount(), [this](uint64_t i) { return getOutPort(i); });
    description.creator = getProcessorCreator();
    addArguments(description);
    description.atom = this;
}

std::unique_ptr<engine::ProcessorDescription> Atom::describeProcessor()
{
    auto description = std::make_unique<engine::ProcessorDescription>();
    describeProcessor(*description);
    return description;
}

std::unique_ptr<engine::ProcessorVector> Atom::createProcessors()
{
    auto processors = std::make_unique<engine::ProcessorVector>();
    // This description ends with the function, so a processor must take what it needs in its
    // constructor and not keep a reference to it.
    engine::ProcessorDescription description;
    describeProcessor(description);
    if (description.creator == nullptr)
        return processors;
    // A mismatch is reported once per atom, not at each rebuild, and does not stop the build: the
    // creator is still asked for every processor.
    if (!mRefusalReported && !description.creator->accepts(description)) {
        mRefusalReported = true;
        const ostrel::core::ClassDefinition* cls = getClassDefinition();
        base::core::report(base::core::String("Ports of ") +
                           (cls != nullptr ? cls->getName() : base::core::String("atom")) +
                           base::core::String(" do not fit ") + base::core::String(description.creator->typeName()) +
                           base::core::String(": its processors stay silent"));
    }
    const int32_t polyphony = std::max(getPolyphony(), 1);
    // With polyphony 8, a polyphonic atom gets eight processors, told {8, 0} to {8, 7}. Any other
    // gets one, told {8, 0}, so a processor that handles all voices itself can size its voice
    // grid. A polyphony below 1 counts as 1.
    const int32_t voices = isPolyphonic() ? polyphony : 1;
    processors->reserve(static_cast<size_t>(voices));
    for (int32_t i = 0; i < voices; ++i)
        processors->push_back(
            std::unique_ptr<engine::Processor>(description.creator->create(description, {polyphony, i})));
    mBuiltProcessors = static_cast<uint32_t>(processors->size());
    return processors;
}

void Atom::processorUpdated() {}

void Atom::addArguments(engine::ProcessorDescription&) {}

} // namespace zrv::core
