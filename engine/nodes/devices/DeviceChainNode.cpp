/*
 * Runs a chain of devices in series. Every device, meter and the switcher is wired to one of two
 * proxy outports, and process moves those proxies forward as it walks the devices, so that each
 * device hears what the one before it produced. Ahead of the devices come the merge of preview and
 * incoming notes and the input delays; after them comes the output mute. Structural changes go
 * through reconnect, which puts the proxies back at the chain's start, and the process callback is
 * empty while nothing needs running.
 */
#include "engine/nodes/devices/DeviceChainNode.h"

#include "engine/nodes/devices/DeviceNodeSupport.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/DeviceChainMeter.h"
#include "engine/model/core/track/PreviewNotePlayer.h"
#include "engine/nodes/routing/IoBusNodes.h"
#include "engine/nodes/tracks/PreviewNotePlayerNode.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/IllegalState.h"

#include "engine/model/core/routing/SelectableAudioSource.h"

#include "base/core/object/Assert.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"

#include <utility>

namespace zrv::core {

namespace {

constexpr uint32_t kStereoCode = 1;
constexpr uint32_t kNoteCode = 12;
constexpr uint32_t kBoolCode = 25;
// Bounds every walk along forwards, so that a loop of outports ends the walk after 64 steps
// instead of hanging the audio thread.
constexpr int32_t kMaxForwards = 64;

// Whether from's forward chain reaches target (from itself included).
bool reaches(const engine::Outport* from, const engine::Outport* target) noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; from != nullptr && i < kMaxForwards; ++i, from = from->forward())
        if (from == target)
            return true;
    return false;
}

// The last outport of a forward chain.
engine::Outport* endOf(engine::Outport* port) noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; port != nullptr && port->forward() != nullptr && i < kMaxForwards; ++i)
        port = port->forward();
    return port;
}

const engine::EventBuffer<engine::NoteEvent>* notesOf(const engine::Outport* port) noexcept VANTOR_NONBLOCKING
{
    return port != nullptr ? static_cast<const engine::EventBuffer<engine::NoteEvent>*>(port->resolveBuffer())
                           : nullptr;
}

bool holdsEvents(const engine::Outport* port) noexcept VANTOR_NONBLOCKING
{
    const auto* notes = notesOf(port);
    return notes != nullptr && notes->getCount() > 0;
}

// A buffer that is not constant counts as sound; a constant one only when a
// channel is not exactly 0.
bool carriesAudio(const engine::Outport* port) noexcept VANTOR_NONBLOCKING
{
    const auto* buffer = port != nullptr ? static_cast<const engine::AudioBuffer*>(port->resolveBuffer()) : nullptr;
    if (buffer == nullptr)
        return false;
    if (!buffer->isConstant())
        return true;
    // A constant buffer is judged by its first frame alone, one sample per channel: a stereo
    // buffer holding 0 and 0.25 counts as sound.
    for (uint32_t c = 0; c < buffer->channels; ++c)
        if (buffer->samples()[c] != 0.0f)
            return true;
    return false;
}

bool invoke(const engine::Processable& p, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::invoke(p.processCallback(), time);
}

} // namespace

// All helper processors are made here, so that the audio thread never has to build one. The
// switcher waits in its store: mSwitcher stays null, and the switching steps are skipped, until a
// control source is connected.
DeviceChainNode::DeviceChainNode(DeviceChain& chain)
    : ComponentNodeWithChildren(&chain),
      mChain(chain),
      mMerge(makeOwnedProcessor<engine::NoteMergeProcessor<engine::NoteEvent>>({kNoteCode, kNoteCode}, {kNoteCode})),
      mOutputMute(makeOwnedProcessor<engine::NoteMuteProcessor>({kNoteCode, kBoolCode}, {kNoteCode})),
      mAudioDelay(makeOwnedProcessor<engine::FixedDelayProcessor>({kStereoCode}, {kStereoCode})),
      mNoteDelay(makeOwnedProcessor<engine::NotePdcDelayProcessor>({kNoteCode}, {kNoteCode})),
      mSwitcherStore(
          makeOwnedProcessor<engine::AudioSwitcherProcessor>({kStereoCode, kStereoCode, kBoolCode}, {kStereoCode}))
{
}

DeviceChainNode::~DeviceChainNode()
{
    delete mInputMeter;
    delete mPreview;
    delete mPreFxSource;
}

[[noreturn]] void DeviceChainNode::unknownChildType(std::source_location where) noexcept
{
    engine::illegalState("Unknown child type", where);
}

void DeviceChainNode::initialize()
{
    ComponentNodeWithChildren::initialize();
    // The new node is embedded and stored before the old one is released, so the member never
    // points at a released node when initialize runs again.
    releaseEmbedded(std::exchange(mInputMeter, embed<DeviceChainMeterNode>(mChain.getInputMeter(), *this, this)));
    mObserveInputEvents = mChain.getObserveInputEvents();
    mPreFxProxy.setForward(engine::silentOutport(2));
    auto* preFx = embed<engine::EngineNode>(mChain.getPreFxAudioOutputSource(), *this, nullptr);
    releaseEmbedded(std::exchange(mPreFxSource, preFx));
    // The source is given the proxy rather than a fixed port, so process can choose what it hears
    // in each block by moving the proxy's forward.
    if (auto* source = dynamic_cast<AudioSourceNode*>(mPreFxSource))
        source->setOutput(&mPreFxProxy);
    mFirstInstrument = mChain.getPositionOfFirstInstrument();
    releaseEmbedded(std::exchange(mPreview, embed<PreviewNotePlayerNode>(mChain.getPreviewNotePlayer(), *this, this)));

    mMerge->setParent(this);
    // The merge takes the preview player on inport 0 and the chain's own note input on inport 1;
    // connectInport and embeddedNodeDisposed rely on this order.
    if (mPreview != nullptr)
        mMerge->connectInport(0, mPreview->getOutport(0));
    mOutputMute->setParent(this);
    mSwitcherStore->setParent(this);
    addChildrenFromRelationship(kDeviceContainer, mChain.playbackDevicesRelationship());
    mAudioDelay->setParent(this);
    mNoteDelay->setParent(this);
    reconnect();
    refreshProcessCallback();
}

void DeviceChainNode::prepareInputDelay(int32_t samples)
{
    mAudioDelay->prepareDelay(samples);
    mNoteDelay->prepareDelay(samples);
    reconnect();
}

void DeviceChainNode::takeInputDelay(DeviceDelayArguments& delay) noexcept VANTOR_NONBLOCKING
{
    mAudioDelay->handleMessage(engine::FixedDelayProcessor::kDelayMessage, delay.audio.get());
    mNoteDelay->handleMessage(engine::NotePdcDelayProcessor::kDelayMessage, delay.notes.get());
    // getProcessCallback looks at the audio delay's callback, so the delays are refreshed before
    // reconnect reconsiders the chain.
    mAudioDelay->refreshProcessCallback();
    mNoteDelay->refreshProcessCallback();
    reconnect();
}

engine::Outport* DeviceChainNode::audioInput() const noexcept VANTOR_NONBLOCKING
{
    return mAudioIn != nullptr ? mAudioIn : engine::silentOutport(2);
}

engine::Outport* DeviceChainNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // Readers of outport 0 hold the proxy and follow its forward, which after a block leads to the
    // last audio the chain produced.
    if (index == 0)
        return &mAudioProxy;
    if (index == 1)
        return mOutputMute->getOutport(0);
    return nullptr;
}

void DeviceChainNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case 0: mAudioIn = source; break;
    case 1:
        mNoteIn = source;
        mMerge->connectInport(1, source);
        break;
    case 2:
        mControlIn = source;
        // The first control source brings the switcher into use. It stays in use afterwards: a
        // later null source only disconnects its control inport.
        if (mSwitcher == nullptr && source != nullptr)
            mSwitcher = mSwitcherStore.get();
        if (mSwitcher != nullptr) {
            mSwitcher->connectInport(2, source);
            mSwitcher->refreshProcessCallback();
        }
        break;
    case 3: mAlternativeIn = source; break;
    default: return;
    }
    reconnect();
}

// Puts both proxies back at the chain's start and wires everything to them again. It runs after
// each change of inputs, devices, delays or first instrument, so that no proxy keeps pointing at a
// device that has left or moved.
void DeviceChainNode::reconnect() noexcept VANTOR_NONBLOCKING
{
    mAudioProxy.setForward(audioInput());
    mNotesProxy.setForward(mMerge->getOutport(0));
    if (mInputMeter != nullptr) {
        mInputMeter->connectInport(0, &mAudioProxy);
        mInputMeter->connectInport(1, &mNotesProxy);
    }
    if (mSwitcher != nullptr) {
        // Without an alternative source the switcher's second input is the chain's own audio
        // input.
        mSwitcher->connectInport(1, mAlternativeIn != nullptr ? mAlternativeIn : audioInput());
        mSwitcher->connectInport(0, &mAudioProxy);
        mSwitcher->refreshProcessCallback();
    }
    for (engine::EngineNode* child : mDevices) {
        auto* device = static_cast<DeviceNode*>(child);
        // Every device gets the same two proxies. Device 2 hears device 1 only because process has
        // moved the proxies by the time device 2 runs, so the devices must run in list order.
        device->connectInport(0, &mAudioProxy);
        device->connectInport(1, &mNotesProxy);
        if (device->isEffectiveActive())
            device->refreshProcessCallback();
        if (DeviceChainMeterNode* meter = device->outputMeter()) {
            meter->connectInport(0, &mAudioProxy);
            meter->connectInport(1, &mNotesProxy);
        }
    }
    if (mPreview != nullptr)
        mPreview->refreshProcessCallback();
    mMerge->refreshProcessCallback();
    mOutputMute->refreshProcessCallback();
    refreshAndNotifyParent();
}

void DeviceChainNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Without values only the voice count message goes on, to the base class; the others read slot
    // 0 and are dropped.
    if (arguments == nullptr || arguments->getCount() == 0) {
        if (id == kVoiceCountMessage)
            ComponentNodeWithChildren::handleMessage(id, arguments);
        return;
    }
    if (id == kObserveInputEventsMessage) {
        mObserveInputEvents = arguments->getBool(0);
    } else if (id == kPositionOfFirstInstrumentMessage) {
        mFirstInstrument = arguments->getInt(0);
        reconnect();
    } else if (id == kVoiceCountMessage) {
        ComponentNodeWithChildren::handleMessage(id, arguments);
    }
}

void DeviceChainNode::processCallbackChanged(const engine::ProcessCallback& callback) noexcept VANTOR_NONBLOCKING
{
    // With an empty callback process no longer moves the proxies. They go back to the inputs, so
    // that the audio output passes the input through instead of repeating the buffer of the last
    // device that ran.
    if (callback.isEmpty()) {
        mAudioProxy.setForward(audioInput());
        mNotesProxy.setForward(mMerge->getOutport(0));
    }
}

void DeviceChainNode::activate() noexcept VANTOR_NONBLOCKING
{
    ComponentNodeWithChildren::activate();
    if (mInputMeter != nullptr)
        mInputMeter->activate();
}

void DeviceChainNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    if (mInputMeter != nullptr)
        mInputMeter->deactivate();
    ComponentNodeWithChildren::deactivate();
}

engine::ProcessCallback DeviceChainNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    const engine::ProcessCallback own = engine::ProcessCallback::make<&DeviceChainNode::process>(this);
    // One active device with a callback is enough to keep the chain running. Failing that, it runs
    // while the meter or preview player has work, an input is active, a delay still holds
    // something, or the output mute has notes held or events left in its buffer.
    for (engine::EngineNode* child : mDevices) {
        auto* device = static_cast<DeviceNode*>(child);
        if (device->isEffectiveActive() && !device->processCallback().isEmpty())
            return own;
    }
    const auto* outputNotes = notesOf(mOutputMute->getOutport(0));
    const bool needed = (mInputMeter != nullptr && !mInputMeter->processCallback().isEmpty()) ||
                        (mPreview != nullptr && !mPreview->processCallback().isEmpty()) || mAudioInputActive ||
                        mNoteInputActive || mNoteDelay->queuedEventCount() > 0 || mAudioDelay->isInputActive() ||
                        !mAudioDelay->processCallback().isEmpty() || mOutputMute->heldNotes().any() ||
                        (outputNotes != nullptr && outputNotes->getCount() > 0);
    return needed ? own : engine::ProcessCallback{};
}

void DeviceChainNode::attachSettingsNode()
{
    ComponentNodeWithChildren::attachSettingsNode();
    for (engine::EngineNode* child : mDevices)
        child->attachSettingsNode();
}

void DeviceChainNode::setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING
{
    bool& flag = index == 0 ? mAudioInputActive : mNoteInputActive;
    // An index other than 0 or 1 binds the note flag above but returns here before anything is
    // written. An unchanged flag returns too, which spares the parent a needless notification.
    if (index < 0 || index > 1 || flag == active)
        return;
    flag = active;
    refreshAndNotifyParent();
}

void DeviceChainNode::reset() noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* child : mDevices)
        static_cast<DeviceNode*>(child)->reset();
}

void DeviceChainNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // The node is being disposed elsewhere, so its pointer is only cleared; the destructor then
    // deletes null. The preview player must also leave the merge, which would otherwise keep its
    // outport as a source.
    if (&node == mInputMeter) {
        mInputMeter = nullptr;
    } else if (&node == mPreview) {
        mPreview = nullptr;
        mMerge->connectInport(0, nullptr);
    } else if (&node == mPreFxSource) {
        mPreFxSource = nullptr;
    }
    refreshAndNotifyParent();
}

NodeChildContainerBase* DeviceChainNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == kDeviceContainer ? &mDevices : nullptr;
}

void DeviceChainNode::addChild(uint32_t containerIndex, engine::EngineNode* child,
                               uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kDeviceContainer)
        unknownChildType();
    ComponentNodeWithChildren::addChild(containerIndex, child, position);
    // The flag concerns the whole chain: in the next block each active device releases its held
    // notes before it runs, as the path that notes take has changed.
    if (static_cast<DeviceNode*>(child)->passesNotes())
        mReleasePending = true;
    reconnect();
}

void DeviceChainNode::removeChild(uint32_t containerIndex, engine::EngineNode* child,
                                  uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kDeviceContainer)
        unknownChildType();
    auto* device = static_cast<DeviceNode*>(child);
    // Asked before the removal, while the device is still part of the chain. A device that holds
    // no notes leaves the others' notes alone.
    if (device->passesNotes() && device->holdsNotes())
        mReleasePending = true;
    // The proxies are members of this chain, so a device that leaves must not keep them as
    // sources.
    device->connectInport(0, nullptr);
    device->connectInport(1, nullptr);
    ComponentNodeWithChildren::removeChild(containerIndex, child, position);
    reconnect();
}

void DeviceChainNode::clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kDeviceContainer)
        unknownChildType();
    ComponentNodeWithChildren::clearChildren(containerIndex);
    reconnect();
}

void DeviceChainNode::runSwitcher(engine::BlockTimeInfo* time, bool preFx) noexcept VANTOR_NONBLOCKING
{
    // The input is the end of the proxy's forwards, not the proxy itself. The proxy is about to
    // forward to the switcher's output, and a switcher reading the proxy would then be reading
    // itself.
    mSwitcher->connectInport(0, endOf(&mAudioProxy));
    mSwitcher->refreshProcessCallback();
    (void)invoke(*mSwitcher, time);
    mAudioProxy.setForward(mSwitcher->getOutport(0));
    if (preFx)
        mPreFxProxy.setForward(mSwitcher->getOutport(0));
}

void DeviceChainNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // 1. The preview player's events of the last block are gone.
    if (mPreview != nullptr)
        (void)invoke(*mPreview, time);
    // 2. The merge.
    (void)invoke(*mMerge, time);
    // 3. The input delays.
    mAudioDelay->connectInport(0, audioInput());
    mNoteDelay->connectInport(0, mMerge->getOutport(0));
    // The delays are told of a change in input activity only, not of the same state in every
    // block.
    if (mAudioDelay->isInputActive() != mAudioInputActive)
        mAudioDelay->setInputActive(mAudioInputActive);
    if (mNoteDelay->isInputActive() != mNoteInputActive)
        mNoteDelay->setInputActive(mNoteInputActive);
    mAudioDelay->refreshProcessCallback();
    mNoteDelay->refreshProcessCallback();
    (void)invoke(*mAudioDelay, time);
    (void)invoke(*mNoteDelay, time);
    // 4, 5. The proxies and what the first device hears.
    mAudioProxy.setForward(mAudioDelay->getOutport(0));
    mNotesProxy.setForward(mNoteDelay->getOutport(0));
    // With no delay the input flag tells whether audio is present. With a delay of, say, 256
    // samples, sound can still come out after the input has stopped, so the delay's own callback
    // decides.
    bool audioPresent = mAudioDelay->getDelay() > 0 ? !mAudioDelay->processCallback().isEmpty() : mAudioInputActive;
    bool notesPresent = holdsEvents(&mNotesProxy);
    // The pre-effect tap starts each block at the undelayed input, because runSwitcher may have
    // left it on the switcher's output in the block before.
    mPreFxProxy.setForward(audioInput());
    // 6. The input meter.
    if (mInputMeter != nullptr)
        (void)invoke(*mInputMeter, time);
    // 7. The switcher before the first device.
    if (mFirstInstrument == -1 && mSwitcher != nullptr)
        runSwitcher(time, false);
    // 8. The devices.
    bool anyRan = false;
    const uint32_t count = mDevices.size();
    for (uint32_t i = 0; i < count; ++i) {
        auto* device = static_cast<DeviceNode*>(mDevices.at(i));
        if (!device->isEffectiveActive())
            continue;
        // Held notes are released before the device runs, so the release takes effect ahead of
        // this block's processing.
        if (mReleasePending)
            device->releaseHeldNotes();
        // Presence describes what the proxies lead to at this point: the chain's input for the
        // first active device, later the output of the devices before it.
        device->setInputPresence(audioPresent, notesPresent);
        if (invoke(*device, time))
            anyRan = true;
        if (device->passesNotes()) {
            engine::Outport* notes = device->getOutport(1);
            notesPresent = holdsEvents(notes);
            // A device that passes notes through may have an outport that already forwards to this
            // proxy. Pointing the proxy at it would close a loop, so the proxy stays where it is;
            // the audio side below does the same.
            if (!reaches(notes, &mNotesProxy))
                mNotesProxy.setForward(notes);
        }
        if (device->hasAudioOutput()) {
            engine::Outport* audio = device->getOutport(0);
            audioPresent = carriesAudio(audio);
            if (!reaches(audio, &mAudioProxy))
                mAudioProxy.setForward(audio);
        }
        // The switch comes right after the first instrument: with position 2 it follows the third
        // device, and later devices hear the switcher's output. Presence is then read again, since
        // the instrument's own no longer applies.
        if (static_cast<int32_t>(i) == mFirstInstrument && mSwitcher != nullptr) {
            runSwitcher(time, true);
            audioPresent = carriesAudio(mSwitcher->getOutport(0));
        }
        // The meter reads the proxies, so it must run after they have moved; it then measures this
        // device's output, or the switcher's after the first instrument.
        if (DeviceChainMeterNode* meter = device->outputMeter())
            (void)invoke(*meter, time);
    }
    // 9. The chain's note output.
    mReleasePending = false;
    // The mute is tied to the port where the notes really end, found anew in each block because
    // the last device to pass notes can change.
    mOutputMute->connectInport(0, endOf(&mNotesProxy));
    mOutputMute->refreshProcessCallback();
    (void)invoke(*mOutputMute, time);
    // 10. The velocity report.
    if (mObserveInputEvents) {
        float loudest = 0.0f;
        // Velocities come from the merged notes ahead of the delay, so a report does not wait for
        // it. A block sends at most one, the loudest: note-ons of 0.4 and 0.8 report 0.8, and a
        // block without a note-on above 0 reports nothing.
        if (const auto* merged = notesOf(mMerge->getOutport(0))) {
            for (uint16_t i = 0; i < merged->getCount(); ++i) {
                const engine::NoteEvent& event = *merged->eventAt(i);
                if (event.eventType == engine::NoteEvent::NOTE_ON && event.value > loudest)
                    loudest = event.value;
            }
        }
        if (loudest > 0.0f) {
            ++mVelocityReports;
            mLastVelocity = loudest;
            (void)postToModel(kVelocityReport, engine::Arguments::makeFloat(loudest));
        }
    }
    // 11. Idle.
    if (!anyRan) {
        // When no device ran, the chain may have become idle, so its callback is worked out again.
        // The parent hears of it only if the callback really changed.
        const engine::ProcessCallback before = processCallback();
        refreshProcessCallback();
        if (!(processCallback() == before) && getParent() != nullptr)
            getParent()->childCallbackChanged(this);
    }
}

} // namespace zrv::core
