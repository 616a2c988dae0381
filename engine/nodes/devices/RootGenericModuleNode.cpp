// Who owns what: the component nodes belong to the containers 0-2 of the
// modules that hold them (container 3 only lists them); the converters and
// constant outports the wiring uses belong to the node (mConverters,
// mConstants) and were built on the model thread (mStock); what the node no
// longer uses waits in mRetired until the next rewire message carries it
// back. Nothing is allocated or freed here on the audio thread.
//
// A late pool worker may still hold a section's task after the section ended
// (it finds no index left, and never touches the node): a task is reset for
// a new section only once every run owed by the pool has returned (owed; a
// section whose task is still owed runs on the audio thread instead), and is
// freed by whoever lets go of it last, the node or that worker.
#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "engine/nodes/devices/ComponentSettingsNode.h"

#include "engine/model/core/devices/DeviceContents.h"
#include "engine/model/core/devices/RootGenericModule.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/io/audio/Engine.h"
#include "engine/processors/OutportConverter.h"
#include "engine/processors/ProcessorReports.h"

#include "zorva_core/RootGenericModuleProcessingStrategy.h"

#include "base/core/object/Assert.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zrv::core {

namespace {

// How long a section's thread sleeps at most before it looks again.
constexpr int64_t kSectionSleepNanos = 200000;

// The voice-parallel section's only sleep, on the semaphore its last voice
// releases. Bounded: it is taken only after this thread has run voices until
// none was left to take, so every voice still running runs on a pool worker,
// whose end releases the unit; and for at most kSectionSleepNanos at a time.
// Answers whether the unit was taken.
bool sleepForLastVoice(base::core::Semaphore& done) noexcept VANTOR_NONBLOCKING
{
    bool taken = false;
    // The bounded sleep above: the real-time test kit counts it.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, taken = done.waitForNanos(kSectionSleepNanos););
    return taken;
}

} // namespace

// Takes over both packs. After kRewireMessage has swapped them with the node's own, this object
// holds the node's old stock and what it retired, so both leave the audio thread with the message.
RewireArguments::RewireArguments(std::unique_ptr<wiring::WiringStock> newStock,
                                 std::unique_ptr<wiring::WiringStock> retiredRoom)
    : stock(std::move(newStock)), retired(std::move(retiredRoom))
{
}

// The message object has to fit one block of the pool that arguments come from, so a member added
// to it must keep within that size.
static_assert(sizeof(RewireArguments) <= engine::Arguments::kBlockSize, "one pool block");

// The entry a pool worker takes. The audio thread calls VoiceFor::run directly in runSection and
// so leaves owed alone: owed counts pool runs only.
bool RootGenericModuleNode::SectionTask::run()
{
    VoiceFor::run();
    // This comes after the voices, because once owed reads 0 the audio thread may reset the task.
    // The release pairs with the acquire load in runParallelVoices.
    owed.fetch_sub(1, std::memory_order_release);
    return true; // the pool drops its reference of this run
}

// Sets up a node of one voice with a threshold of -96 dB, which is 10^(-4.8), about 0.0000158 as
// an amplitude. Every list that the audio thread appends to gets its room here.
RootGenericModuleNode::RootGenericModuleNode(engine::NodeOwner* module)
    : GenericModuleNode(module),
      mStock(std::make_unique<wiring::WiringStock>()),
      mRetired(std::make_unique<wiring::WiringStock>()),
      mVoices(*this, 1),
      mReports(engine::processorReports()),
      mThreshold(std::pow(10.0f, -96.0f * 0.05f))
{
    // The three step lists are indexed alike and must have equal room: pushStep tests the capacity
    // of mSteps alone before it appends to all three.
    mSteps.reserve(kStepRoom);
    mStepNodes.reserve(kStepRoom);
    mParallel.reserve(kStepRoom);
    mConverters.reserve(kHeldRoom);
    mConstants.reserve(kHeldRoom);
    // retireUnused moves entries only while there is spare capacity, so without this room nothing
    // could be retired before the first rewire message brings another pack.
    mRetired->converters.reserve(kHeldRoom);
    mRetired->constants.reserve(kHeldRoom);
    // All tasks release the same semaphore. That works because sections run one after the other:
    // runSection returns only once it has taken the unit of its own section.
    for (base::core::SmartPtr<SectionTask>& task : mTasks)
        task.reset(new SectionTask(this, &mSectionDone));
    // Turns the default seconds into samples. process does so again as soon as a block brings
    // another sample rate.
    setTimeoutSeconds(mTimeoutSeconds);
    // The empty port first: its first lookup makes it, which the
    // non-blocking proxy functions must not do (initialize's edits of the
    // proxy lists reach them already).
    mNoteInputProxy.setForward(engine::EventOutport::emptyPort());
    mAudioInputProxy.setForward(&mSilence);
}

RootGenericModuleNode::~RootGenericModuleNode() = default;

// ---- ports

engine::Outport* RootGenericModuleNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // Hands out the node's own forwarding proxy, not the port inside the graph, so whoever
    // connects to it keeps a valid address while pointOutputProxies changes the target. Without a
    // proxy-out of that kind there is no outport.
    if (index == 0)
        return mAudioProxyOut != nullptr ? &mAudioOutputProxy : nullptr;
    if (index == 1)
        return mNoteProxyOut != nullptr ? &mNoteOutputProxy : nullptr;
    return nullptr;
}

// A new source needs no rewire: connectGraph ties the proxy-ins to the node's input proxies, so
// pointing those elsewhere is enough. A null source selects silence or the empty event port.
void RootGenericModuleNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index == 0) {
        mAudioInput = source;
        mAudioInputProxy.setForward(source != nullptr ? source : &mSilence);
    } else if (index == 1) {
        mNoteInput = source;
        mNoteInputProxy.setForward(source != nullptr ? source : engine::EventOutport::emptyPort());
    } else {
        notImplemented();
    }
}

// ---- building

void RootGenericModuleNode::initialize()
{
    GenericModuleNode::initialize();
    auto* model = dynamic_cast<RootGenericModule*>(module());
    if (model != nullptr) {
        addChildrenFromRelationship(kExecutionList, model->componentsToExecuteRelationship());
        setThresholdDecibels(model->getSleepLevelThreshold());
        setTimeoutSeconds(model->getSleepLevelTimeout());
        if (const RootGenericModuleProcessingStrategy* strategy = model->getProcessingStrategy())
            mStrategy = strategy->getValueId();
        // What the first wiring needs, while the node is still the model
        // thread's.
        mStock = model->buildStock();
    }
    // findProxies must come first, since pointOutputProxies reads the members it sets.
    findProxies();
    pointOutputProxies();
}

// Builds a first step list. A module that may not sleep, or whose threshold turns sleeping off, is
// also woken here.
void RootGenericModuleNode::attachSettingsNode()
{
    GenericModuleNode::attachSettingsNode();
    rebuildStepList();
    if (mThreshold <= kSleepOff || !canSleep())
        wake();
}

void RootGenericModuleNode::updateVoiceCount()
{
    if (auto* model = dynamic_cast<RootGenericModule*>(module()))
        setVoiceCount(model->getVoiceCount());
}

// The base class's count and the size of mVoices have to stay equal: isVoiceActive decides by the
// first and then asks the second.
void RootGenericModuleNode::setVoiceCount(int32_t voices) noexcept VANTOR_NONBLOCKING
{
    GenericModuleNode::setVoiceCount(voices);
    mVoices.resize(voices);
}

// Converts decibels to a linear amplitude, which outputIsSilent compares with sample values: 0
// gives 1.0 and -20 gives 0.1.
void RootGenericModuleNode::setThresholdDecibels(double decibels) noexcept VANTOR_NONBLOCKING
{
    mThreshold = static_cast<float>(std::pow(10.0, decibels * 0.05));
}

// Keeps the seconds as well as the samples, so that a later change of rate can work them out
// again. At 48000 Hz, 2.5 seconds become 120000 samples.
void RootGenericModuleNode::setTimeoutSeconds(double seconds) noexcept VANTOR_NONBLOCKING
{
    mTimeoutSeconds = seconds;
    double rate = mSampleRate;
    // Before a block has told the rate, the engine's rate is used, or 48000 if the engine has none
    // either.
    if (rate <= 0.0)
        rate = engine::Engine::sampleRateInt() > 0 ? engine::Engine::sampleRateInt() : 48000.0;
    const double samples = rate * seconds;
    // The negated comparison also sends NaN to 0. Large values stop at INT32_MAX, because
    // converting a double outside the int32_t range is undefined.
    mTimeoutSamples = !(samples > 0.0) ? 0 : samples >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(samples);
}

// ---- messages

void RootGenericModuleNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    switch (id) {
    case kRewireMessage:
        // The swaps only exchange pointers, so nothing is freed here. Converters and constants
        // already in use were moved out of the stock into mConverters and mConstants, and so
        // survive the exchange.
        if (auto* pack = dynamic_cast<RewireArguments*>(arguments)) {
            if (pack->stock != nullptr)
                mStock.swap(pack->stock);
            if (pack->retired != nullptr)
                mRetired.swap(pack->retired);
        }
        // Runs whatever the payload was: a rewire without packs connects the graph again from the
        // stock the node already has.
        markStepListDirty();
        return;
    case kWakeMessage: wake(); return;
    case kThresholdMessage:
        if (arguments != nullptr && arguments->getCount() > 0) {
            setThresholdDecibels(arguments->getDouble(0));
            // detectSleep runs only from process, which a sleeping module does not reach, so a
            // module that may no longer sleep has to be woken here.
            if (mThreshold <= kSleepOff)
                wake();
        }
        return;
    case kTimeoutMessage:
        if (arguments != nullptr && arguments->getCount() > 0)
            setTimeoutSeconds(arguments->getDouble(0));
        return;
    case kStrategyMessage:
        if (arguments != nullptr && arguments->getCount() > 0)
            mStrategy = arguments->getInt(0);
        return;
    case kVoiceCountMessage: GenericModuleNode::handleMessage(id, arguments); return;
    default:
        // Ids unknown to this class go to the subclass. One it does not claim either is an illegal
        // state.
        if (handleDeviceMessage(id, arguments))
            return;
        BASE_ILLEGAL_STATE("bad message id");
    }
}

bool RootGenericModuleNode::handleDeviceMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING
{
    return false;
}

// ---- activation, voices, wake

void RootGenericModuleNode::activate() noexcept VANTOR_NONBLOCKING
{
    // The order matters: the module counts as active first, then the buffers are cleared, and only
    // then do the nodes start, so none of them begins on old samples. Nodes already active are not
    // activated twice.
    Processable::activate();
    reset();
    for (engine::EngineNode* node : mExecution)
        if (!node->isActive())
            node->activate();
    // Leaves the wiring to the next process call, which connects the graph and rebuilds the step
    // list before it runs a step.
    markStepListDirty();
}

void RootGenericModuleNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    Processable::deactivate();
    // Voices are freed while the nodes are still active; the nodes are deactivated after that.
    mVoices.freeAll();
    for (engine::EngineNode* node : mExecution)
        node->deactivate();
    markStepListDirty();
}

// Passes the voice to every executed node, polyphonic or not; each node decides what the voice
// means to it.
void RootGenericModuleNode::startVoice(int32_t voice) noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* node : mExecution)
        node->activateVoice(voice);
}

void RootGenericModuleNode::stopVoice(int32_t voice) noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* node : mExecution)
        node->deactivateVoice(voice);
}

bool RootGenericModuleNode::isVoiceActive(int32_t voice) const noexcept VANTOR_NONBLOCKING
{
    // A module of one voice always runs it.
    if (getVoiceCount() <= 1)
        return voice == 0;
    return mVoices.getState(voice) != 0;
}

void RootGenericModuleNode::atomProcessorsInstalled(engine::EngineNode*) noexcept VANTOR_NONBLOCKING
{
    // Asks for the whole wiring, not just the step list as childCallbackChanged does, so that
    // connectGraph fetches the nodes' voice outports afresh.
    markStepListDirty();
}

// Keeps the module from sleeping from now on: detectSleep returns at once while mContinuous is
// set. The request then goes on to the base class.
void RootGenericModuleNode::requestContinuousProcessing() noexcept VANTOR_NONBLOCKING
{
    mContinuous = true;
    // A running countdown is cancelled here because wake acts only on a module that is already
    // asleep.
    if (mSleepState == kCountingDown) {
        mSleepState = kAwake;
        mCountdown = 0;
    }
    wake();
    if (!isActive())
        activate();
    refreshAndNotifyParent();
    GenericModuleNode::requestContinuousProcessing();
}

void RootGenericModuleNode::reset() noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* node : mExecution)
        node->clearAllBuffers();
}

// Brings a sleeping module back and then wakes the parents, even if this module was awake already:
// a module cannot run inside a parent that sleeps.
void RootGenericModuleNode::wake() noexcept VANTOR_NONBLOCKING
{
    if (mSleepState == kAsleep) {
        // The state has to change before activate, which ends in markStepListDirty. That function
        // calls wake for a module still asleep, so the two would call each other without end.
        mSleepState = kAwake;
        mCountdown = 0;
        if (!isActive())
            activate();
        refreshAndNotifyParent();
    }
    if (auto* parent = dynamic_cast<RootGenericModuleNode*>(getParentNode()))
        parent->wake();
}

void RootGenericModuleNode::setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING
{
    if (index == 0)
        mAudioInputActive = active;
    else if (index == 1)
        mNoteInputActive = active;
    // Only activity wakes the module. When both inputs go quiet nothing happens here, and
    // detectSleep starts counting after the next block.
    if (mAudioInputActive || mNoteInputActive)
        wake();
}

void RootGenericModuleNode::markStepListDirty() noexcept VANTOR_NONBLOCKING
{
    // Only a flag is set, so several edits between two blocks lead to a single rewire in process.
    mRewirePending = true;
    refreshAndNotifyParent();
    // The rewire happens inside process, so a module without a callback would never get to it. It
    // is therefore woken if asleep, or activated if merely inactive.
    if (processCallback().isEmpty()) {
        if (mSleepState == kAsleep)
            wake();
        else if (!isActive())
            activate();
    }
}

// A changed callback leaves the connections valid, so this asks for a new step list without the
// cost of connectGraph.
void RootGenericModuleNode::childCallbackChanged(engine::Processable*) noexcept VANTOR_NONBLOCKING
{
    mStepListDirty = true;
    refreshAndNotifyParent();
}

engine::ProcessCallback RootGenericModuleNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // A pending rewire counts as work, since an empty step list may only mean that the graph is
    // not wired yet. A module that cannot sleep has its callback in every state.
    if (!canSleep() || (mSleepState != kAsleep && (!mSteps.empty() || mRewirePending)))
        return engine::ProcessCallback::make<&RootGenericModuleNode::process>(this);
    return {};
}

bool RootGenericModuleNode::isTrueMono() const noexcept VANTOR_NONBLOCKING { return true; }

// ---- containers

NodeChildContainerBase* RootGenericModuleNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == kExecutionList ? &mExecution : moduleContainer(index);
}

bool RootGenericModuleNode::adoptsChildrenOf(uint32_t containerIndex, engine::EngineNode*,
                                             uint32_t) noexcept VANTOR_NONBLOCKING
{
    // The execution list lists nodes that containers 0-2 of some module own.
    return containerIndex != kExecutionList;
}

void RootGenericModuleNode::insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                                                uint32_t position) noexcept VANTOR_NONBLOCKING
{
    GenericModuleNode::insertIntoContainer(containerIndex, child, position);
    // Proxy edits take effect on the output proxies at once and do not wait for the next block,
    // unlike edits of the execution list.
    if (containerIndex == kProxyInPorts || containerIndex == kProxyOutPorts) {
        proxiesChanged();
        return;
    }
    if (containerIndex != kExecutionList)
        return;
    // Executed components run under this module: it is their atom module.
    child->setParent(this);
    markStepListDirty();
}

void RootGenericModuleNode::removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                                                uint32_t position) noexcept VANTOR_NONBLOCKING
{
    GenericModuleNode::removeFromContainer(containerIndex, child, position);
    if (containerIndex == kProxyInPorts || containerIndex == kProxyOutPorts)
        proxiesChanged();
    else if (containerIndex == kExecutionList)
        markStepListDirty();
}

void RootGenericModuleNode::clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    GenericModuleNode::clearContainer(containerIndex);
    if (containerIndex == kProxyInPorts || containerIndex == kProxyOutPorts)
        proxiesChanged();
    else if (containerIndex == kExecutionList)
        markStepListDirty();
}

void RootGenericModuleNode::proxiesChanged() noexcept VANTOR_NONBLOCKING
{
    // A removed proxy's node is disposed of after this edit: nothing may
    // point into it by then, the output proxies included.
    findProxies();
    // Follows findProxies, so the output proxies let go of a removed node right here; the
    // connections inside the graph follow with the rewire.
    pointOutputProxies();
    markStepListDirty();
}

bool RootGenericModuleNode::hasRecord(const engine::EngineNode* node) const noexcept VANTOR_NONBLOCKING
{
    // indexOf gives an index below size() only for a node in the list. Null is never a record.
    return node != nullptr && mExecution.indexOf(node) < mExecution.size();
}

bool RootGenericModuleNode::anyPolyphonic() const noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* node : mExecution) {
        const auto* component = dynamic_cast<const ComponentNode*>(node);
        if (component != nullptr && component->getVoiceCount() > 1)
            return true;
    }
    return false;
}

// ---- wiring

void RootGenericModuleNode::findProxies() noexcept VANTOR_NONBLOCKING
{
    // By the proxies' types, the first of each kind: a list may hold a
    // notes proxy alone, or the notes before the audio.
    mAudioProxyIn = nullptr;
    mNoteProxyIn = nullptr;
    // Type 0 or 1 is audio and 12 is notes. A proxy-in made for a port of type 14 also answers 12
    // and is found as the notes proxy.
    for (engine::EngineNode* port : *moduleContainer(kProxyInPorts)) {
        const uint32_t type = port->getNodeOutportType(0);
        if ((type == 0 || type == 1) && mAudioProxyIn == nullptr)
            mAudioProxyIn = port;
        else if (type == 12 && mNoteProxyIn == nullptr)
            mNoteProxyIn = port;
    }
    mAudioProxyOut = nullptr;
    mNoteProxyOut = nullptr;
    for (engine::EngineNode* port : *moduleContainer(kProxyOutPorts)) {
        uint32_t type = port->getNodeOutportType(0);
        // A proxy-out that names no outport type is judged by its inport instead.
        if (type == engine::kNoPortType)
            type = port->getNodeInportType(0);
        if ((type == 0 || type == 1) && mAudioProxyOut == nullptr)
            mAudioProxyOut = port;
        else if (type == 12 && mNoteProxyOut == nullptr)
            mNoteProxyOut = port;
    }
}

// Points the module's outports at the proxy-outs found last. With no proxy, or a proxy without an
// outport, they read silence or the empty event port, so neither is left without a target.
void RootGenericModuleNode::pointOutputProxies() noexcept VANTOR_NONBLOCKING
{
    engine::Outport* audio = mAudioProxyOut != nullptr ? mAudioProxyOut->getOutport(0) : nullptr;
    mAudioOutputProxy.setForward(audio != nullptr ? audio : &mSilence);
    engine::Outport* notes = mNoteProxyOut != nullptr ? mNoteProxyOut->getOutport(0) : nullptr;
    mNoteOutputProxy.setForward(notes != nullptr ? notes : engine::EventOutport::emptyPort());
}

// Finds the constant outport for an unconnected inport: first among those in use, then in the
// stock, from which it is moved. The key holds node, inport, type and value, so a changed value
// needs another constant.
engine::Outport* RootGenericModuleNode::takeConstant(const wiring::ConstantKey& key) noexcept VANTOR_NONBLOCKING
{
    for (wiring::ConstantEntry& entry : mConstants)
        if (entry.key == key) {
            // Marks the entry for this rewire; retireUnused removes those left unmarked.
            entry.used = true;
            return entry.port.get();
        }
    if (mConstants.size() < mConstants.capacity())
        for (wiring::ConstantEntry& entry : mStock->constants)
            if (entry.port != nullptr && entry.key == key) {
                // Moving empties the stock's entry, and the null test in the search passes over it
                // from then on.
                base::core::appendWithinCapacity(mConstants, std::move(entry)); // room checked above
                mConstants.back().used = true;
                return mConstants.back().port.get();
            }
    // The flag is shared by the wiring and step list reports, so a condition that lasts is not
    // queued again with every rewire.
    if (!mWiringReported) {
        mWiringReported = true;
        mReports.enqueue("Root module: an unconnected inport has no constant built for it, "
                         "left unconnected");
    }
    return nullptr;
}

// Finds or takes the converter between a source and an inport. The key has no destination node, so
// inports that want the same outport and voice in the same type, shift and quality share one
// converter, which then runs once a block.
engine::Outport* RootGenericModuleNode::resolveSource(const wiring::InportFacts& facts, engine::EngineNode& source,
                                                      uint32_t sourceVoice) noexcept VANTOR_NONBLOCKING
{
    engine::Outport* outport = source.getVoiceOutport(facts.outport, sourceVoice);
    const wiring::ConverterKey key{
        &source, facts.outport, sourceVoice, facts.destinationType, facts.destinationShift, facts.highQuality};
    wiring::ConverterEntry* found = nullptr;
    for (wiring::ConverterEntry& entry : mConverters)
        if (entry.key == key) {
            found = &entry;
            break;
        }
    if (found == nullptr && mConverters.size() < mConverters.capacity())
        for (wiring::ConverterEntry& entry : mStock->converters)
            if (entry.converter != nullptr && entry.key == key) {
                base::core::appendWithinCapacity(mConverters, std::move(entry)); // room checked above
                found = &mConverters.back();
                break;
            }
    if (found == nullptr) {
        if (!mWiringReported) {
            mWiringReported = true;
            mReports.enqueue("Root module: a connection has no converter built for it, "
                             "left unconnected");
        }
        return nullptr;
    }
    found->used = true;
    // The key names the source node and an outport number, not the outport itself, so a converter
    // kept from an earlier wiring may still point at a port the node has since replaced.
    found->converter->rebindSource(outport);
    return found->converter->getOutport(0);
}

void RootGenericModuleNode::connectInportOf(engine::EngineNode& node, uint32_t inport, const wiring::VoiceFeed& feed,
                                            const wiring::InportFacts& facts) noexcept VANTOR_NONBLOCKING
{
    // Null stays the answer for Disconnect and for a converter or constant that was not built, and
    // the inport is then connected to nothing. Skip returns earlier and leaves the inport's
    // connection untouched.
    engine::Outport* port = nullptr;
    // The source is one of this module's records (see connectGraph).
    auto* source = const_cast<engine::EngineNode*>(facts.source);
    switch (feed.feed) {
    case wiring::Feed::Skip: return;
    case wiring::Feed::Disconnect: break;
    case wiring::Feed::Direct: port = source->getVoiceOutport(facts.outport, feed.sourceVoice); break;
    case wiring::Feed::Converter: port = resolveSource(facts, *source, feed.sourceVoice); break;
    case wiring::Feed::Constant:
        port = takeConstant({&node, inport, facts.destinationType, facts.unconnectedValue});
        break;
    }
    // A negative voice addresses the inport as a whole. Voice 2, say, connects only that voice's
    // input through connectVoiceInport.
    if (feed.voice < 0)
        node.connectInport(inport, port);
    else
        node.connectVoiceInport(inport, static_cast<uint32_t>(feed.voice), port);
}

wiring::InportFacts RootGenericModuleNode::inportFacts(engine::EngineNode& node,
                                                       uint32_t inport) const noexcept VANTOR_NONBLOCKING
{
    wiring::InportFacts facts;
    auto* component = dynamic_cast<ComponentNode*>(&node);
    auto* settings =
        component != nullptr ? dynamic_cast<ComponentSettingsNode*>(component->getSettingsNode()) : nullptr;
    // Without settings, or for an inport they do not cover, the default facts are returned.
    if (settings == nullptr || inport >= settings->getInportCount())
        return facts;
    const ComponentSettingsNode::InportConnection& connection = settings->getInport(inport);
    facts.destinationType = node.getNodeInportType(inport);
    facts.destinationShift = component->getOversamplingShift();
    facts.destinationPolyphonic = node.hasPolyphonicInput();
    facts.highQuality = connection.highQuality;
    facts.unconnectedValue = connection.unconnectedValue;
    // A source outside the execution list is treated as no source: facts.source stays unset and
    // the inport gets its unconnected value. connectGraph compares this with the settings to
    // report the case.
    if (connection.source != nullptr && hasRecord(connection.source)) {
        engine::EngineNode* source = connection.source;
        const auto* sourceComponent = dynamic_cast<const ComponentNode*>(source);
        facts.source = source;
        facts.sourceHasRecord = true;
        // A negative outport number is read as 0, because the cast to unsigned would otherwise
        // turn it into a huge index.
        facts.outport = static_cast<uint32_t>(std::max(connection.outport, 0));
        facts.sourceType = source->getNodeOutportType(facts.outport);
        facts.sourceShift = sourceComponent != nullptr ? sourceComponent->getOversamplingShift() : 0;
        facts.sourcePolyphonic = source->hasPolyphonicOutput();
    }
    return facts;
}

// Connects every inport anew by marking and sweeping: all converters and constants start as
// unused, the ones the connections ask for are marked, and the rest are retired at the end. What
// stays in use is kept as it is and not built again.
void RootGenericModuleNode::connectGraph() noexcept VANTOR_NONBLOCKING
{
    for (wiring::ConverterEntry& entry : mConverters)
        entry.used = false;
    for (wiring::ConstantEntry& entry : mConstants)
        entry.used = false;
    findProxies();
    // The proxy-ins are tied to the node's own input proxies, not to the outer source, which may
    // change at any time through connectInport.
    if (mAudioProxyIn != nullptr && mAudioProxyIn->getNodeInportCount() > 0)
        mAudioProxyIn->connectInport(0, &mAudioInputProxy);
    if (mNoteProxyIn != nullptr && mNoteProxyIn->getNodeInportCount() > 0)
        mNoteProxyIn->connectInport(0, &mNoteInputProxy);

    const int32_t voices = getVoiceCount();
    for (engine::EngineNode* node : mExecution) {
        auto* component = dynamic_cast<ComponentNode*>(node);
        auto* settings =
            component != nullptr ? dynamic_cast<ComponentSettingsNode*>(component->getSettingsNode()) : nullptr;
        // The proxy-ins read the device's inputs, whatever their settings say.
        if (settings == nullptr || node == mAudioProxyIn || node == mNoteProxyIn)
            continue;
        // The settings and the node may disagree about the number of inports; only those known to
        // both are connected.
        const uint32_t inports = std::min(settings->getInportCount(), node->getNodeInportCount());
        for (uint32_t i = 0; i < inports; ++i) {
            const wiring::InportFacts facts = inportFacts(*node, i);
            if (facts.source == nullptr && settings->getInport(i).source != nullptr && !mWiringReported) {
                mWiringReported = true;
                mReports.enqueue("Root module: an inport's source is not executed by the module, "
                                 "the inport reads its unconnected value");
            }
            wiring::planInport(facts, voices, [&](const wiring::VoiceFeed& feed) noexcept VANTOR_NONBLOCKING {
                connectInportOf(*node, i, feed, facts);
            });
        }
        node->refreshProcessCallback();
    }
    // Runs after all inports have been connected, when the new wiring no longer needs the entries
    // left unmarked.
    retireUnused();
    pointOutputProxies();
}

// Moves unmarked entries to mRetired, where they wait for the next rewire message. An entry that
// finds no room stays in its list and is tried again at the next rewire.
void RootGenericModuleNode::retireUnused() noexcept VANTOR_NONBLOCKING
{
    // Counts down because erasing entry i shifts the ones behind it. With three entries i is 2, 1,
    // 0, and an erased entry 1 moves only entry 2, which was already seen.
    for (size_t i = mConverters.size(); i-- > 0;) {
        std::vector<wiring::ConverterEntry>& retired = mRetired->converters;
        if (mConverters[i].used || retired.size() == retired.capacity())
            continue; // in use, or no room to retire it: kept for now
        base::core::appendWithinCapacity(retired, std::move(mConverters[i]));
        base::core::eraseWithinCapacity(mConverters, i); // moved out above
    }
    for (size_t i = mConstants.size(); i-- > 0;) {
        std::vector<wiring::ConstantEntry>& retired = mRetired->constants;
        if (mConstants[i].used || retired.size() == retired.capacity())
            continue;
        base::core::appendWithinCapacity(retired, std::move(mConstants[i]));
        base::core::eraseWithinCapacity(mConstants, i); // moved out above
    }
}

// ---- step list

void RootGenericModuleNode::pushStep(const engine::ProcessCallback& callback, engine::EngineNode* node,
                                     bool parallel) noexcept VANTOR_NONBLOCKING
{
    if (mSteps.size() == mSteps.capacity()) {
        if (!mWiringReported) {
            mWiringReported = true;
            mReports.enqueue("Root module: more steps than the step list holds, left out");
        }
        return;
    }
    // The three lists are reserved alike.
    base::core::appendWithinCapacity(mSteps, callback);
    // The node is null for a converter's step. processVoice never meets such an entry, since
    // converter steps are pushed as not parallel.
    base::core::appendWithinCapacity(mStepNodes, node);
    base::core::appendWithinCapacity(mParallel, static_cast<uint8_t>(parallel ? 1 : 0));
}

// Lists the callbacks in the order of the execution list, each node followed by the converters
// that read from it, so a later node gets this block's converted values. If A feeds B through a
// converter, the steps are A, converter, B.
void RootGenericModuleNode::rebuildStepList() noexcept VANTOR_NONBLOCKING
{
    mSteps.clear();
    mStepNodes.clear();
    mParallel.clear();
    for (engine::EngineNode* node : mExecution) {
        node->refreshProcessCallback();
        const engine::ProcessCallback& callback = node->processCallback();
        if (!callback.isEmpty()) {
            const auto* atom = dynamic_cast<const AbstractAtomNode*>(node);
            // A step can be split by voice only if its node is an atom with several voices and
            // several processors; all others run whole on the audio thread.
            pushStep(callback, node, atom != nullptr && atom->getVoiceCount() > 1 && atom->getProcessorCount() > 1);
        } else if (node != mAudioProxyIn) {
            // A node without a callback gets no steps, and neither do its converters. The audio
            // proxy-in is the exception: it has no callback either, but its samples change with
            // each block and must be converted each time.
            continue;
        }
        for (wiring::ConverterEntry& entry : mConverters) {
            if (entry.key.source != node)
                continue;
            entry.converter->refreshProcessCallback();
            if (!entry.converter->processCallback().isEmpty())
                pushStep(entry.converter->processCallback(), nullptr, false);
        }
    }
    mStepListDirty = false;
    if (anyPolyphonic())
        wake();
    refreshAndNotifyParent();
}

// ---- processing

base::core::ThreadPool* RootGenericModuleNode::workerPool() const noexcept VANTOR_NONBLOCKING
{
    if (mPool != nullptr)
        return mPool;
    engine::Engine* engine = engine::Engine::current();
    return engine != nullptr ? engine->getAudioPool() : nullptr;
}

// Runs one block: first pending changes of rate, rendering state and wiring, then the steps, and
// finally the sleep check on the output just made.
void RootGenericModuleNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // processVoice reads the block's time from this member, on pool workers too. It is valid only
    // until the end of this call.
    mTime = time;
    if (mSampleRate != time->sampleRate && time->sampleRate > 0.0) {
        mSampleRate = time->sampleRate;
        setTimeoutSeconds(mTimeoutSeconds);
    }
    // Must come before mRewirePending is read: activate sets that flag, and the restarted nodes
    // are then wired in this same block.
    if (time->renderingChanged) {
        deactivate();
        activate();
    }
    const bool rewired = mRewirePending;
    if (rewired) {
        connectGraph();
        rebuildStepList();
    } else if (mStepListDirty) {
        rebuildStepList();
    }
    if (rewired) {
        // Converters of components that do not run yet still hand on what
        // their sources hold.
        for (engine::EngineNode* node : mExecution) {
            // These two cases already have their converters in the step list, which runs them
            // below; running them here too would convert twice.
            if (!node->processCallback().isEmpty() || node == mAudioProxyIn)
                continue;
            for (wiring::ConverterEntry& entry : mConverters)
                if (entry.key.source == node) {
                    entry.converter->refreshProcessCallback();
                    engine::ProcessCallback::invoke(entry.converter->processCallback(), time);
                }
        }
        mRewirePending = false;
    }
    if (mStrategy == kParallelVoices)
        runParallelVoices(time);
    else
        runStraight(time); // "parallel_components" runs as "straight"
    if (canSleep())
        detectSleep(*time);
    mTime = nullptr;
}

void RootGenericModuleNode::runStraight(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    for (const engine::ProcessCallback& step : mSteps)
        engine::ProcessCallback::invoke(step, time);
}

// Walks the step list and gathers neighbouring parallel steps into sections. With the flags 0 1 1
// 0, step 0 runs here, steps 1 and 2 form one section in which each voice runs both in order, and
// step 3 starts after all voices are done.
void RootGenericModuleNode::runParallelVoices(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const auto count = static_cast<uint32_t>(mSteps.size());
    int32_t sections = 0;
    uint32_t s = 0;
    while (s < count) {
        // With fewer than two allocated voices there is nothing to share out, so even a parallel
        // step runs whole on this thread.
        if (mParallel[s] == 0 || mVoices.getAllocatedCount() < 2) {
            engine::ProcessCallback::invoke(mSteps[s], time);
            ++s;
            continue;
        }
        uint32_t end = s;
        while (end < count && mParallel[end] != 0)
            ++end;
        // A task that a worker of an earlier block still returns from is not
        // reset under it: that section runs here, as past the eighth.
        // The tasks are taken in turn across blocks, so that one is reused
        // only eight sections later.
        const int32_t task = mNextTask;
        // Acquire pairs with the release in SectionTask::run, so a count of 0 means that the
        // workers' runs are finished. mNextTask moves on only when its task is used.
        if (sections < kMaxSections && mTasks[task]->owed.load(std::memory_order_acquire) == 0) {
            mNextTask = (task + 1) % kMaxSections;
            ++sections;
            runSection(s, task);
            ++mPoolSections;
        } else {
            for (uint32_t i = s; i < end; ++i)
                engine::ProcessCallback::invoke(mSteps[i], time);
            ++mInlineSections;
        }
        s = end;
    }
}

// Shares the allocated voices among this thread and pool workers, and returns only when all of
// them are done.
void RootGenericModuleNode::runSection(uint32_t first, int32_t taskIndex) noexcept VANTOR_NONBLOCKING
{
    SectionTask& task = *mTasks[taskIndex];
    const int32_t voices = mVoices.getAllocatedCount();
    // The first step and the reset must precede enqueue, since a worker may start as soon as the
    // task is in the queue.
    mSectionFirstStep = first;
    task.reset(voices);
    base::core::ThreadPool* pool = workerPool();
    const int32_t threads = pool != nullptr ? pool->getThreadCount() : 1;
    // This thread counts as one of the workers, so one run fewer is pushed: three voices, with
    // neither other limit lower, make two runs. Without a pool the count is 1 and nothing is
    // pushed.
    const int32_t workers = std::min({voices, kMaxWorkers, threads});
    int32_t pushed = 0;
    for (; pool != nullptr && pushed < workers - 1; ++pushed) {
        // owed is raised before enqueue because a worker may finish before enqueue returns, and
        // its decrement must find the run already counted. A refused run is taken back, and the
        // voices are left to the threads already at work.
        task.owed.fetch_add(1, std::memory_order_relaxed);
        if (!pool->enqueue(&task)) {
            task.owed.fetch_sub(1, std::memory_order_relaxed);
            break;
        }
    }
    if (pushed > 0) {
        pool->wakeWorkers(pushed);
    }
    // This thread runs voices until none is left to take.
    task.VoiceFor::run();
    // The thread that finished the last voice releases the semaphore: spin
    // briefly, then sleep in slices.
    for (int i = 0; i < 256; ++i) {
        // The unit has to be taken even when this thread ran every voice itself: left behind, it
        // would end the wait of the next section too early.
        if (mSectionDone.tryWait())
            return;
        _mm_pause();
    }
    while (!sleepForLastVoice(mSectionDone)) {}
}

// Runs all steps of the current section for one voice. It may run on several threads at once, each
// with its own k.
void RootGenericModuleNode::processVoice(int32_t k) noexcept VANTOR_NONBLOCKING
{
    // k is a position among the allocated voices, not a voice number: with voices 0 and 3
    // allocated, k = 1 means voice 3.
    const auto voice = static_cast<uint32_t>(mVoices.getAllocated(k));
    const auto count = static_cast<uint32_t>(mSteps.size());
    // Stops at the first step that is not parallel, which is the same end runParallelVoices found
    // for the section.
    for (uint32_t s = mSectionFirstStep; s < count && mParallel[s] != 0; ++s) {
        // The static cast holds because rebuildStepList marks a step as parallel only after a
        // dynamic cast to AbstractAtomNode succeeded.
        auto* atom = static_cast<AbstractAtomNode*>(mStepNodes[s]);
        engine::Processor* processor = atom->getProcessor(voice);
        if (processor == nullptr)
            continue;
        engine::BlockTimeInfo* time = mTime;
        // Shift 1 uses copy 0, shift 2 copy 1, and so on. Where the block has no such copy, the
        // voice runs with the plain block time.
        if (const int32_t shift = atom->getOversamplingShift(); shift > 0 && time->oversampledCopies[shift - 1])
            time = time->oversampledCopies[shift - 1];
        engine::ProcessCallback::invoke(processor->processCallback(), time);
    }
}

// ---- sleep

bool RootGenericModuleNode::outputIsSilent(int32_t frames) const noexcept VANTOR_NONBLOCKING
{
    const auto* buffer = static_cast<const engine::AudioBuffer*>(mAudioOutputProxy.resolveBuffer());
    if (buffer == nullptr)
        return true;
    const float* samples = buffer->samples();
    // A constant buffer is judged by one value per channel. For 512 stereo frames that means 2
    // values, not 1024; the frame count is also kept within the buffer's capacity.
    const int64_t values =
        static_cast<int64_t>(buffer->isConstant() ? 1 : std::min(frames, buffer->frameCapacity)) * buffer->channels;
    for (int64_t i = 0; i < values; ++i)
        if (!(std::fabs(samples[i]) <= mThreshold)) // a NaN counts as sound
            return false;
    return true;
}

// Moves between awake, counting down and asleep, one step per block at most. Silence must last for
// the whole timeout, and a single block with sound in between starts it over.
void RootGenericModuleNode::detectSleep(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    // A module that puts out notes stays awake because its audio says nothing about them. Active
    // inputs and allocated voices likewise mean there is still work.
    if (mContinuous || mNoteProxyOut != nullptr || mAudioInputActive || mNoteInputActive ||
        mVoices.getAllocatedCount() > 0)
        return;
    const bool silent = mThreshold > kSleepOff && outputIsSilent(time.frames);
    if (mSleepState == kAwake && silent) {
        mSleepState = kCountingDown;
        // The block that starts the countdown is not deducted. With a timeout of 1000 samples and
        // blocks of 512, the next blocks leave 488 and then -24, so the module sleeps at the end
        // of the third silent block.
        mCountdown = mTimeoutSamples;
        refreshAndNotifyParent();
    } else if (mSleepState == kCountingDown && silent) {
        mCountdown -= time.frames;
        if (mCountdown <= 0) {
            if (anyPolyphonic()) {
                // A module with a polyphonic component does not sleep; it returns to awake, and
                // the next silent block starts a new countdown.
                mSleepState = kAwake;
                mCountdown = 0;
            } else {
                // deactivate comes before the change of state because it ends in
                // markStepListDirty, which would wake a module already marked asleep. The rewire
                // it leaves pending is done in the first block after waking.
                deactivate();
                mSleepState = kAsleep;
            }
            refreshAndNotifyParent();
        }
    } else if (mSleepState == kCountingDown) {
        mSleepState = kAwake;
        mCountdown = 0;
        refreshAndNotifyParent();
    }
}

// ---- device contents

DeviceContentsNode::DeviceContentsNode(engine::NodeOwner* contents) : RootGenericModuleNode(contents)
{
    // Contents that are null, or whose model object is not a DeviceContents, leave mTrueMono at
    // its default.
    if (auto* model = contents != nullptr ? dynamic_cast<DeviceContents*>(contents->getModelObject()) : nullptr)
        mTrueMono = model->getTrueMono();
}

// Answers true for both ids even when the payload is missing or empty, so handleMessage does not
// treat a known message as an illegal state; the value then stays as it was.
bool DeviceContentsNode::handleDeviceMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == kTrueMonoMessage) {
        if (arguments != nullptr && arguments->getCount() > 0)
            mTrueMono = arguments->getBool(0);
        return true;
    }
    if (id == kAllocatedVoicesMessage) {
        if (arguments != nullptr && arguments->getCount() > 0)
            setVoiceCount(arguments->getInt(0));
        return true;
    }
    return false;
}

} // namespace zrv::core
