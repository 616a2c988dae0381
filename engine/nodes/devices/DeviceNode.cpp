/*
 * Runs one device in each block, with its contents as the wet path and a delayed copy of the input
 * as the dry path beside them. The enable signal moves a crossfader (audio) and a switch (notes)
 * between the two. Input and contents changes go through a full rewiring that ends by choosing the
 * wet sources again; a child's callback change repeats just that choice and marks the step list
 * for rebuilding. The block then runs enable and input mute first, the contents next, and the dry
 * delays with their switches last, since each stage reads what the one before it wrote. A small
 * meter node and the pack that carries new delay lengths complete the code.
 */
#include "engine/nodes/devices/DeviceNode.h"

#include "engine/nodes/devices/DeviceNodeSupport.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/analysis/VuMeterAtom.h"
#include "engine/model/core/devices/Device.h"
#include "engine/model/core/devices/DeviceChainMeter.h"
#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/routing/IoBusNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/NodeOwner.h"
#include "engine/processors/ProcessorSupport.h"

#include "zorva_core/DeviceEnabledValueAtom.h"
#include "zorva_core/EngineDeviceAudioSource.h"
#include "zorva_core/EngineDeviceNoteSource.h"
#include "zorva_core/ModulatorGrid.h"
#include "zorva_core/NoteLedAtom.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace zrv::core {

namespace {

// Port codes for makeOwnedProcessor, first the inports, then the outports. List order is inport
// order: the crossfader's {stereo, stereo, bool} are inport 0 (dry), 1 (wet) and 2 (enable), as
// rewire and initialize connect them.
constexpr uint32_t kStereoCode = 1;
constexpr uint32_t kNoteCode = 12;
constexpr uint32_t kBoolCode = 25;

// The node of an object, made when missing; null without an object, a node
// or a node of the expected class. Model thread.
template <typename N>
N* nodeOf(engine::NodeOwner* owner)
{
    return owner != nullptr ? dynamic_cast<N*>(owner->provideNode()) : nullptr;
}

// Both ways of setting a delay, initialize and the delay pack, go through this clamp, so the dry
// delays stay within 0 to kMaxContentsDelay: -5 becomes 0, and a larger value becomes the maximum.
int32_t heldDelay(int32_t samples) noexcept { return std::clamp(samples, 0, DeviceNode::kMaxContentsDelay); }

// Takes the callback at the time of the call, so a replaced one counts at once; the step list in
// DeviceNode, by contrast, has to be rebuilt first.
bool invoke(const engine::Processable& p, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::invoke(p.processCallback(), time);
}

} // namespace

// ---- DeviceChainMeterNode

DeviceChainMeterNode::DeviceChainMeterNode(DeviceChainMeter& meter) : ComponentNode(&meter) {}

// The parts go with the node; their objects may be gone already (a drain
// destroys the objects first).
DeviceChainMeterNode::~DeviceChainMeterNode()
{
    // A part that was not made, or that was disposed of earlier, is null here (see
    // embeddedNodeDisposed), and deleting null does nothing.
    delete mLevel;
    delete mIndicator;
}

void DeviceChainMeterNode::initialize()
{
    ComponentNode::initialize();
    auto& meter = *static_cast<DeviceChainMeter*>(getModel());
    // The new node is made and stored before the old one is released, so the member does not point
    // at a released node in between. On the first call the old value is null.
    releaseEmbedded(std::exchange(mLevel, embed<engine::EngineNode>(meter.getVuMeter(), *this, this)));
    releaseEmbedded(std::exchange(mIndicator, embed<engine::EngineNode>(meter.getNoteTriggerLed(), *this, this)));
    refreshProcessCallback();
}

void DeviceChainMeterNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    // The meter's inport picks the part, and the part takes the source at its own inport 0: notes
    // connected at 1 here arrive at 0 of the indicator. Other indexes, and a part that is missing,
    // are ignored.
    engine::EngineNode* part = index == 0 ? mLevel : index == 1 ? mIndicator : nullptr;
    if (part == nullptr)
        return;
    part->connectInport(0, source);
    // Part first, then the meter: getProcessCallback below looks at the parts' callbacks and would
    // otherwise decide on the old one.
    part->refreshProcessCallback();
    refreshProcessCallback();
}

engine::Outport* DeviceChainMeterNode::getOutport(uint32_t) noexcept VANTOR_NONBLOCKING { return nullptr; }

// Empty when neither part has anything to run. DeviceNode relies on this, because a meter with a
// callback is enough to keep the whole device running.
engine::ProcessCallback DeviceChainMeterNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    const bool level = mLevel != nullptr && !mLevel->processCallback().isEmpty();
    const bool indicator = mIndicator != nullptr && !mIndicator->processCallback().isEmpty();
    if (!level && !indicator)
        return {};
    return engine::ProcessCallback::make<&DeviceChainMeterNode::process>(this);
}

void DeviceChainMeterNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (mLevel != nullptr)
        (void)invoke(*mLevel, time);
    if (mIndicator != nullptr)
        (void)invoke(*mIndicator, time);
}

void DeviceChainMeterNode::activate() noexcept VANTOR_NONBLOCKING
{
    ComponentNode::activate();
    if (mLevel != nullptr)
        mLevel->activate();
    if (mIndicator != nullptr)
        mIndicator->activate();
}

void DeviceChainMeterNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    // Reverse of activate: the parts stop before the node that holds them.
    if (mLevel != nullptr)
        mLevel->deactivate();
    if (mIndicator != nullptr)
        mIndicator->deactivate();
    ComponentNode::deactivate();
}

void DeviceChainMeterNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Clearing the pointer keeps process from calling the disposed part and the destructor from
    // deleting it a second time.
    if (&node == mLevel)
        mLevel = nullptr;
    else if (&node == mIndicator)
        mIndicator = nullptr;
    refreshAndNotifyParent();
}

// ---- DeviceDelayArguments

DeviceDelayArguments::DeviceDelayArguments(int32_t delay)
    : audio(engine::FixedDelayProcessor::makeDelayArguments(heldDelay(delay), 2)),
      notes(engine::NotePdcDelayProcessor::makeDelayArguments(heldDelay(delay)))
{
    // The same clamped length that sized both stores is also added as an integer, so the number
    // and the stores cannot disagree.
    addInt(heldDelay(delay));
}

DeviceDelayArguments::~DeviceDelayArguments() = default;

// A member that makes the pack larger than a block of the arguments pool stops the build here.
static_assert(sizeof(DeviceDelayArguments) <= engine::Arguments::kBlockSize, "one pool block");

// ---- DeviceNode

DeviceNode::DeviceNode(Device& device)
    : ComponentNodeWithChildren(&device),
      mDevice(device),
      mInputMute(makeOwnedProcessor<engine::NoteMuteProcessor>({kNoteCode, kBoolCode}, {kNoteCode})),
      mNoteSwitch(makeOwnedProcessor<engine::NoteSwitchProcessor>({kNoteCode, kNoteCode, kBoolCode}, {kNoteCode})),
      mBypass(makeOwnedProcessor<engine::FadingAudioSwitcherProcessor>({kStereoCode, kStereoCode, kBoolCode},
                                                                       {kStereoCode})),
      mDryAudio(makeOwnedProcessor<engine::FixedDelayProcessor>({kStereoCode}, {kStereoCode})),
      mDryNotes(makeOwnedProcessor<engine::NotePdcDelayProcessor>({kNoteCode}, {kNoteCode})),
      mHasNoteOutput(device.getHasNoteOutput()),
      mHasAudioOutput(device.getHasAudioOutput()),
      mEffectiveActive(device.getEffectiveActive())
{
}

// Deletes the nodes still attached. Contents replaced through takeContents were detached there and
// are no longer reached from here.
DeviceNode::~DeviceNode()
{
    delete mContents;
    delete mEnable;
    delete mMeter;
    delete mAudioSource;
    delete mNoteSource;
    delete mGrid;
    delete mHelper;
}

void DeviceNode::initialize()
{
    ComponentNodeWithChildren::initialize();
    // Room is made now because process refills this list on the audio thread, where allocating is
    // not allowed.
    mSteps.reserve(kStepRoom);
    // The parts' nodes.
    releaseEmbedded(std::exchange(mEnable, embed<engine::EngineNode>(mDevice.getEnabled(), *this, this)));
    releaseEmbedded(std::exchange(mMeter, embed<DeviceChainMeterNode>(mDevice.getOutputMeter(), *this, nullptr)));
    releaseEmbedded(
        std::exchange(mAudioSource, embed<AudioSourceNode>(mDevice.getDeviceOutputSource(), *this, nullptr)));
    releaseEmbedded(
        std::exchange(mNoteSource, embed<NoteSourceNode>(mDevice.getDeviceNoteOutputSource(), *this, nullptr)));
    releaseEmbedded(std::exchange(mGrid, embed<engine::EngineNode>(mDevice.getModulatorGrid(), *this, this)));
    releaseEmbedded(std::exchange(
        mHelper, embed<EngineSharedMemoryHelperNode>(mDevice.getEngineSharedMemoryHelper(), *this, nullptr)));

    // The contents.
    auto* contents = nodeOf<ComponentNode>(mDevice.getDeviceContents());
    // Initializing again with the same contents node leaves it attached instead of releasing it.
    if (contents != mContents)
        releaseEmbedded(std::exchange(mContents, contents));
    if (mContents != nullptr) {
        mContents->setEmbedder(this);
        // mContents must be set by now, because activate passes the activation on to it. If this
        // node is already active nothing happens here, and process wakes the new contents in the
        // first block that needs them.
        syncActivation();
        mContents->setParent(this);
    } else if (!std::exchange(mMissingReported, true)) {
        // Reported once per node, however often initialize runs.
        base::core::report(base::core::String("Device: no contents node; only the dry path runs"));
    }

    // The enable signal drives the input note mute, the note switch and the
    // crossfader.
    engine::Outport* enable = mEnable != nullptr ? mEnable->getOutport(0) : nullptr;
    mInputMute->setParent(this);
    mInputMute->connectInport(1, enable);
    mNoteSwitch->setParent(this);
    mNoteSwitch->connectInport(2, enable);
    (void)mEnableReader.connect(enable);

    // Both sources tap the signal behind the crossfader and the note switch, so their readers get
    // what the device really puts out, the dry path included.
    if (mAudioSource != nullptr)
        mAudioSource->setOutput(mBypass->getOutport(0));
    if (mNoteSource != nullptr)
        mNoteSource->setOutput(mNoteSwitch->getOutport(0));

    // Audio and notes get the same length, so the dry path stays in step with the contents: with a
    // contents delay of 64 samples both dry copies come 64 samples late, and switching the device
    // off does not shift the signal in time.
    const int32_t delay = heldDelay(mDevice.getDeviceContentsDelay());
    mDryAudio->prepareDelay(delay);
    mDryNotes->prepareDelay(delay);

    mBypass->connectInport(2, enable);
    mBypass->setParent(this);
    mDryAudio->setParent(this);
    mDryNotes->setParent(this);
    // The dry side of the note switch is fixed here; rewireWet changes just inport 1.
    mNoteSwitch->connectInport(0, mDryNotes->getOutport(0));

    if (mEnable != nullptr)
        mEnable->refreshProcessCallback();
    if (mMeter != nullptr) {
        mMeter->refreshProcessCallback();
        mMeter->setParent(this);
    }
    // Comes after the contents, enable signal and delays are in place, since it chooses sources by
    // their state. The node's own callback follows, as it depends on the contents' callback.
    rewire();
    refreshProcessCallback();
}

engine::Outport* DeviceNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // Null means that the device has no output of this kind.
    if (index == 0)
        return mHasAudioOutput ? mBypass->getOutport(0) : nullptr;
    if (index == 1)
        return passesNotes() ? mNoteSwitch->getOutport(0) : nullptr;
    return nullptr;
}

void DeviceNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index == 0) {
        // Comparing pointers is enough: when the chain re-points its proxy during a block, the
        // outport connected here stays the same object, and no rewiring is needed.
        if (source != mAudioInput) {
            mAudioInput = source;
            rewire();
        }
        return;
    }
    if (index == 1) {
        // Notes take two ways: through the mute to the contents, and through the delay to the dry
        // side. The contents already read the mute's outport (see rewire), so refreshing their
        // callback will do.
        mInputMute->connectInport(0, source);
        mDryNotes->connectInport(0, source);
        mInputMute->refreshProcessCallback();
        mDryNotes->refreshProcessCallback();
        if (mContents != nullptr)
            mContents->refreshProcessCallback();
    }
}

engine::Outport* DeviceNode::audioInput() const noexcept VANTOR_NONBLOCKING
{
    // Without a source the device reads stereo silence, so the processors behind it are connected
    // to an outport in every case.
    return mAudioInput != nullptr ? mAudioInput : engine::silentOutport(2);
}

void DeviceNode::rewire() noexcept VANTOR_NONBLOCKING
{
    engine::Outport* input = audioInput();
    // Direct input is the dry side for a device without contents. With contents it is replaced
    // below by the delayed copy.
    mBypass->connectInport(0, input);
    if (mContents != nullptr) {
        mDryAudio->connectInport(0, input);
        mDryAudio->refreshProcessCallback();
        mBypass->connectInport(0, mDryAudio->getOutport(0));
        // The contents get their inputs and a fresh callback before rewireWet runs, because that
        // method tests their callback and outports.
        mContents->connectInport(0, input);
        mContents->connectInport(1, mInputMute->getOutport(0));
        mContents->refreshProcessCallback();
    } else {
        mBypass->connectInport(1, input);
    }
    mBypass->refreshProcessCallback();
    rewireWet();
    mStepsDirty = true;
}

// Chooses the wet side. Audio falls back to silence, notes to the delayed dry notes: an effect
// without a note output therefore has the same notes on both sides of the switch, and they pass
// whether it is enabled or not.
void DeviceNode::rewireWet() noexcept VANTOR_NONBLOCKING
{
    engine::Outport* wetAudio = engine::silentOutport(2);
    engine::Outport* wetNotes = mDryNotes->getOutport(0);
    if (mContents != nullptr) {
        engine::Outport* audio = mContents->getOutport(0);
        // Contents with an empty callback do not run, so their buffer would not be refilled;
        // silence is taken instead of old samples.
        if (mHasAudioOutput && audio != nullptr && audio->resolveBuffer() != nullptr &&
            !mContents->processCallback().isEmpty())
            wetAudio = audio;
        engine::Outport* notes = mContents->getOutport(1);
        if (mHasNoteOutput && notes != nullptr && notes->isValid())
            wetNotes = notes;
    } else {
        // Without contents both sides are the dry path.
        wetAudio = audioInput();
    }
    mBypass->connectInport(1, wetAudio);
    mBypass->refreshProcessCallback();
    mNoteSwitch->connectInport(1, wetNotes);
    mNoteSwitch->refreshProcessCallback();
}

void DeviceNode::takeContents(ComponentNode* contents) noexcept VANTOR_NONBLOCKING
{
    // The old node is detached but not deleted. Its parent is cleared just when it is still this
    // node, so that a new parent set meanwhile is kept.
    if (contents != mContents) {
        if (mContents != nullptr) {
            mContents->setEmbedder(nullptr);
            if (mContents->getParent() == this)
                mContents->setParent(nullptr);
        }
        mContents = contents;
    }
    if (mContents != nullptr) {
        mContents->setEmbedder(this);
        mContents->setParent(this);
    }
    syncActivation();
    rewire();
    refreshAndNotifyParent();
}

void DeviceNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    switch (id) {
    case kContentsMessage:
        // Null or empty arguments mean "no contents". The cast is unchecked: the sender must store
        // a ComponentNode pointer at index 0.
        takeContents(arguments != nullptr && arguments->getCount() > 0
                         ? static_cast<ComponentNode*>(arguments->getPointer(0))
                         : nullptr);
        return;
    case kContentsDelayMessage: {
        if (arguments == nullptr)
            return;
        // Unchecked as well: this message must carry a DeviceDelayArguments. Both dry delays
        // change in the same call, so audio and notes keep equal lengths.
        auto* delay = static_cast<DeviceDelayArguments*>(arguments);
        mDryAudio->handleMessage(engine::FixedDelayProcessor::kDelayMessage, delay->audio.get());
        mDryNotes->handleMessage(engine::NotePdcDelayProcessor::kDelayMessage, delay->notes.get());
        mDryAudio->refreshProcessCallback();
        mDryNotes->refreshProcessCallback();
        rewireWet();
        mStepsDirty = true;
        refreshAndNotifyParent();
        return;
    }
    case kEffectiveActiveMessage:
        if (arguments == nullptr || arguments->getCount() == 0)
            return;
        // Set before syncActivation, which compares this flag with the node's state. Held notes
        // are released first, so the request is made before the contents may be deactivated.
        mEffectiveActive = arguments->getBool(0);
        mInputMute->releaseHeldNotes();
        syncActivation();
        refreshAndNotifyParent();
        return;
    case kHasAudioOutputMessage:
    case kHasNoteOutputMessage:
        if (arguments == nullptr || arguments->getCount() == 0)
            return;
        (id == kHasAudioOutputMessage ? mHasAudioOutput : mHasNoteOutput) = arguments->getBool(0);
        rewire();
        rewireWet();
        refreshAndNotifyParent();
        return;
    default: ComponentNodeWithChildren::handleMessage(id, arguments); return;
    }
}

void DeviceNode::writeActivity(uint32_t value) noexcept VANTOR_NONBLOCKING
{
    if (mHelper == nullptr)
        return;
    std::byte* data = mHelper->dataFor(sizeof(uint32_t));
    if (data == nullptr)
        return;
    // Relaxed order suffices because the word stands alone and announces no other data. The
    // address must be aligned for a uint32_t.
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(data)).store(value, std::memory_order_relaxed);
}

void DeviceNode::processCallbackChanged(const engine::ProcessCallback& callback) noexcept VANTOR_NONBLOCKING
{
    writeActivity(callback.isEmpty() ? 0u : 1u);
}

void DeviceNode::syncActivation() noexcept VANTOR_NONBLOCKING
{
    if (mEffectiveActive && !isActive())
        activate();
    else if (!mEffectiveActive && isActive())
        deactivate();
}

void DeviceNode::activate() noexcept VANTOR_NONBLOCKING
{
    ComponentNodeWithChildren::activate();
    // The contents' state can differ from this node's, since process puts them to sleep while the
    // device is bypassed; hence the check here and in deactivate.
    if (mContents != nullptr && !mContents->isActive())
        mContents->activate();
    if (mMeter != nullptr)
        mMeter->activate();
    writeActivity(1);
}

void DeviceNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    writeActivity(0);
    if (mContents != nullptr && mContents->isActive())
        mContents->deactivate();
    if (mMeter != nullptr)
        mMeter->deactivate();
    ComponentNodeWithChildren::deactivate();
}

// The step list was filled from the children's callbacks and is now out of date. The wet source
// may change too: contents whose callback became empty are replaced by silence.
void DeviceNode::childCallbackChanged(engine::Processable*) noexcept VANTOR_NONBLOCKING
{
    mStepsDirty = true;
    rewireWet();
    refreshAndNotifyParent();
}

engine::ProcessCallback DeviceNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // Missing contents count as work, because the dry path still has to carry the input on.
    // Contents without a callback and a meter without one leave the device idle.
    const bool contents = mContents == nullptr || !mContents->processCallback().isEmpty();
    const bool meter = mMeter != nullptr && !mMeter->processCallback().isEmpty();
    if (!contents && !meter)
        return {};
    return engine::ProcessCallback::make<&DeviceNode::process>(this);
}

void DeviceNode::attachSettingsNode()
{
    ComponentNodeWithChildren::attachSettingsNode();
    if (mEnable != nullptr)
        mEnable->attachSettingsNode();
    if (mGrid != nullptr)
        mGrid->attachSettingsNode();
    if (mContents != nullptr)
        mContents->attachSettingsNode();
}

void DeviceNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node == mContents) {
        // Cleared before rewire, which then takes its branch without contents and puts the direct
        // input on both sides of the crossfader.
        mContents = nullptr;
        rewire();
    } else if (&node == mEnable) {
        mEnable = nullptr;
        // Each reader of the enable outport must let go of it before the next block, and the step
        // list still has the node's callback. Afterwards contentsMustRun falls back to "enabled".
        mInputMute->connectInport(1, nullptr);
        mNoteSwitch->connectInport(2, nullptr);
        mBypass->connectInport(2, nullptr);
        mEnableReader.disconnect();
        mStepsDirty = true;
    } else if (&node == mMeter) {
        mMeter = nullptr;
    } else if (&node == mAudioSource) {
        mAudioSource = nullptr;
    } else if (&node == mNoteSource) {
        mNoteSource = nullptr;
    } else if (&node == mGrid) {
        mGrid = nullptr;
    } else if (&node == mHelper) {
        mHelper = nullptr;
    }
    refreshAndNotifyParent();
}

void DeviceNode::reset() noexcept VANTOR_NONBLOCKING
{
    mInputMute->releaseHeldNotes();
    if (mContents != nullptr)
        mContents->reset();
}

void DeviceNode::setInputPresence(bool audio, bool notes) noexcept VANTOR_NONBLOCKING
{
    // Unchanged presence costs nothing, so the owner can call this repeatedly.
    if (audio == mAudioPresent && notes == mNotesPresent)
        return;
    mAudioPresent = audio;
    mNotesPresent = notes;
    if (mContents != nullptr) {
        mContents->setInputActive(0, audio);
        mContents->setInputActive(1, notes);
    }
    rewireWet();
    refreshAndNotifyParent();
}

void DeviceNode::releaseHeldNotes() noexcept VANTOR_NONBLOCKING { mInputMute->releaseHeldNotes(); }

// Asks the switch at the output, not the mute at the input: what counts is a note that is still
// sounding after the device.
bool DeviceNode::holdsNotes() const noexcept VANTOR_NONBLOCKING { return mNoteSwitch->heldNotes().any(); }

bool DeviceNode::contentsMustRun() const noexcept VANTOR_NONBLOCKING
{
    // New events count besides the last value: a block that switches on and off again ends as
    // disabled, yet needs the contents in between.
    const bool enableChanged = mEnableReader.isConnected() && mEnableReader.hasNewEvents();
    const bool enabled = engine::lastBoolValue(mEnableReader, true);
    bool run = false;
    if (passesNotes())
        run = run || holdsNotes() || enabled || enableChanged;
    if (mHasAudioOutput)
        run = run || !(mBypass->position() == 0.0f && !enableChanged && !enabled);
    return run;
}

void DeviceNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    writeActivity(1);
    if (mStepsDirty) {
        mStepsDirty = false;
        // The enable node goes in before the mute, which reads its signal.
        mSteps.clear();
        if (mEnable != nullptr)
            (void)mSteps.push(mEnable->processCallback());
        (void)mSteps.push(mInputMute->processCallback());
    }
    // Has to run before contentsMustRun, which looks at this block's enable events, and before the
    // contents, which read the muted notes.
    mSteps.invokeAll(time);
    if (mContents != nullptr) {
        if (contentsMustRun()) {
            if (!mContents->isActive())
                mContents->activate();
            (void)engine::ProcessCallback::invoke(mContents->processCallback(), time);
        } else if (mContents->isActive()) {
            // Contents that cannot be heard are put to sleep; the branch above wakes them before
            // their next run.
            mContents->deactivate();
        }
    }
    // The delay runs before the switch that reads it. The contents have already run, so both sides
    // belong to the same block.
    if (passesNotes()) {
        if (mDryNotes->isInputActive() != mNotesPresent)
            mDryNotes->setInputActive(mNotesPresent);
        (void)invoke(*mDryNotes, time);
        (void)invoke(*mNoteSwitch, time);
    }
    if (mHasAudioOutput) {
        // Notes alone also keep the dry audio delay's input active.
        const bool active = mAudioPresent || mNotesPresent;
        if (mDryAudio->isInputActive() != active)
            mDryAudio->setInputActive(active);
        (void)invoke(*mDryAudio, time);
        (void)invoke(*mBypass, time);
    }
}

} // namespace zrv::core
