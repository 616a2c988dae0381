// The value atom node's common part. The flags, the delay and the recorder
// are read from the atom once, while the node is built on the model thread;
// after that only messages change them. The modulation container holds the
// mapping nodes in a fixed array: adding never allocates on the audio
// thread, and a 33rd mapping is refused (reported once).
#include "engine/nodes/values/ValueAtomNode.h"

#include "engine/graph/IllegalState.h"

#include "engine/model/core/ValueAtom.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "engine/processors/ProcessorReports.h"

#include "base/core/object/Assert.h"
#include "base/core/system/Realtime.h"

#include <atomic>

namespace zrv::core {

namespace msg = value_messages;

namespace {

// Returns false and leaves the value untouched for a null or empty pack, so the caller's flag
// keeps its state.
bool boolArgument(const engine::Arguments* arguments, bool& value) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() < 1)
        return false;
    value = arguments->getBool(0);
    return true;
}

} // namespace

ValueAtomNode::ValueAtomNode(ValueAtom& atom)
    : AtomNode(&atom, &atom), mHelper(atom.getEngineSharedMemoryHelper(), *this), mAtom(atom)
{
    mFlags.manualOverride = atom.getIsManualOverride();
    // Starts as pending, as after each activate().
    mFlags.automationPending = true;
    mFlags.automationAllowed = atom.getAllowAutomation();
    mFlags.hasTrackAutomation = atom.getHasTrackAutomation();
    mFlags.playingClipAutomation = atom.getIsPlayingClipAutomation();
    mTimeAlignmentDelay = atom.getAutomationPlaybackTimeAlignmentDelay();
    // The helper node can be absent. When present, it forwards publication changes under this id,
    // which handleMessage() passes to publicationChanged().
    if (EngineSharedMemoryHelperNode* helper = mHelper.get())
        helper->setForwardMessageId(msg::kPublication);
    mRecorder = atom.lookUpRecorder();
}

ValueAtomNode::~ValueAtomNode() = default;

void ValueAtomNode::attachSettingsNode()
{
    AtomNode::attachSettingsNode();
    // The mappings arrive through addChild(), so the limit and the flag updates there hold for the
    // initial list as well.
    addChildrenFromRelationship(kModulationContainer, mAtom.getModulationMappingsRelationship());
    mPublishing = mHelper.shouldUpdate();
    if (mPublishing)
        wake();
}

// Ids handled here end here even when their pack is null or empty: the message is dropped and does
// not reach AtomNode.
void ValueAtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    bool flag = false;
    switch (id) {
    case msg::kHasTrackAutomation:
        if (boolArgument(arguments, flag))
            mFlags.hasTrackAutomation = flag;
        return;
    case msg::kRestoreAutomation: setManualOverride(false); return;
    // Nothing to do at the start of a touch; the case keeps the id from reaching AtomNode.
    case msg::kStartedAdjusting: return;
    case msg::kFinishedAdjusting: recordEndOfTouch(); return;
    case msg::kTimeAlignmentDelay:
        if (arguments != nullptr && arguments->getCount() > 0)
            timeAlignmentDelayChanged(arguments->getInt(0));
        return;
    case msg::kPublication: publicationChanged(); return;
    case msg::kRecorder:
        // A null pointer is a valid value and detaches the recorder; record() tests for it.
        if (arguments != nullptr && arguments->getCount() > 0)
            mRecorder = static_cast<AutomationRecorder*>(arguments->getPointer(0));
        return;
    case msg::kAllowAutomation:
        if (boolArgument(arguments, flag))
            mFlags.automationAllowed = flag;
        return;
    case msg::kMappingForgotten:
        // By the mapping's node wherever it is listed (or nowhere: refused).
        if (arguments != nullptr && arguments->getCount() > 0)
            if (auto* child = static_cast<engine::EngineNode*>(arguments->getPointer(0)))
                removeChild(kModulationContainer, child, kMaximumModulations);
        return;
    default: AtomNode::handleMessage(id, arguments); return;
    }
}

void ValueAtomNode::publicationChanged() noexcept VANTOR_NONBLOCKING
{
    mPublishing = mHelper.shouldUpdate();
    if (mPublishing)
        wake();
    // Called whether publishing went on or off; the version in this class does nothing.
    sharedMemoryChanged(nullptr);
}

void ValueAtomNode::activate() noexcept VANTOR_NONBLOCKING
{
    AtomNode::activate();
    mFlags.automationPending = true;
}

namespace {
// Shared by all value atom nodes. The exchange lets exactly one caller see false, and relaxed
// order is enough because no other data depends on the flag.
std::atomic<bool> gReportedTooManyModulations{false}; // once per process
} // namespace

void ValueAtomNode::addChild(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kModulationContainer || child == nullptr)
        return;
    // A refused child returns before setParent(), so this node never becomes its parent.
    if (mModulationCount == kMaximumModulations) {
        if (!gReportedTooManyModulations.exchange(true, std::memory_order_relaxed))
            engine::processorReports().enqueue("Value atom: more than 32 modulation mappings; the rest is left out");
        return;
    }
    // A position past the end appends. With 3 entries, position 1 inserts and position 7 becomes
    // 3.
    const uint32_t at = position < mModulationCount ? position : mModulationCount;
    // Runs from the top down so that no entry is overwritten before it is moved. Both arrays shift
    // together, because index i must mean the same mapping in each.
    for (uint32_t i = mModulationCount; i > at; --i) {
        mModulations[i] = mModulations[i - 1];
        mInputs[i] = mInputs[i - 1];
    }
    mModulations[at] = child;
    // Null for a child that is not a ModulationInput. It keeps its slot and counts towards
    // hasModulation, but the sums skip it.
    mInputs[at] = dynamic_cast<ModulationInput*>(child);
    ++mModulationCount;
    child->setParent(this);
    updateModulatedFlags();
}

void ValueAtomNode::removeChild(uint32_t containerIndex, engine::EngineNode* child,
                                uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kModulationContainer)
        return;
    // The entry at the position, or else the child wherever it is.
    uint32_t at = position;
    // A null child means whatever is at the position. With a child given, a mismatch starts a
    // search: if position 0 is named but the child sits at 2, entry 2 is removed. If nothing is
    // found, at stays equal to the count and the call is refused below.
    if (at >= mModulationCount || (child != nullptr && mModulations[at] != child)) {
        at = mModulationCount;
        for (uint32_t i = 0; i < mModulationCount; ++i)
            if (mModulations[i] == child)
                at = i;
    }
    if (at >= mModulationCount)
        return;
    // The parent is cleared only while it is still this node, so a child that has since been given
    // another parent keeps it.
    if (mModulations[at]->getParent() == this)
        mModulations[at]->setParent(nullptr);
    for (uint32_t i = at; i + 1 < mModulationCount; ++i) {
        mModulations[i] = mModulations[i + 1];
        mInputs[i] = mInputs[i + 1];
    }
    --mModulationCount;
    // The last slot still holds a copy of the entry that moved down, or the removed one, so it is
    // cleared.
    mModulations[mModulationCount] = nullptr;
    mInputs[mModulationCount] = nullptr;
    updateModulatedFlags();
}

void ValueAtomNode::clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kModulationContainer)
        return;
    for (uint32_t i = 0; i < mModulationCount; ++i) {
        if (mModulations[i]->getParent() == this)
            mModulations[i]->setParent(nullptr);
        mModulations[i] = nullptr;
        mInputs[i] = nullptr;
    }
    mModulationCount = 0;
    // Called once after the loop, when the count is already 0, so the flags are worked out from
    // the empty list.
    updateModulatedFlags();
}

void ValueAtomNode::onDispose() noexcept VANTOR_NONBLOCKING
{
    // Only the children's links back to this node are cut. The arrays and flags stay, and the node
    // is not woken as it would be by clearChildren().
    for (uint32_t i = 0; i < mModulationCount; ++i)
        if (mModulations[i]->getParent() == this)
            mModulations[i]->setParent(nullptr);
    AtomNode::onDispose();
}

namespace {

// sum := amount x signal for the first, += for the others.
void addModulation(engine::AudioBuffer& sum, const engine::AudioBuffer& signal, float amount, bool first,
                   int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (signal.channels != 1)
        return;
    // The first signal overwrites the buffer, so it needs no clearing beforehand. Amounts 0.5 and
    // 0.25 with signals 1 and -1 give 0.5, then 0.25.
    if (first)
        engine::AudioBuffer::setProductWithScalar(sum, signal, amount, frames);
    else
        engine::AudioBuffer::addScaled(sum, signal, amount, frames);
}

void silence(engine::AudioBuffer& sum) noexcept VANTOR_NONBLOCKING
{
    const float zero = 0.0f;
    engine::AudioBuffer::setConstantFrame(sum, &zero);
}

} // namespace

bool ValueAtomNode::sumModulation(engine::BlockTimeInfo& time, engine::AudioBuffer& sum,
                                  int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // Also tells addModulation() which signal is the first. It turns true only after a signal was
    // really added, so skipped mappings cannot leave old buffer content in the sum.
    bool any = false;
    for (uint32_t i = 0; i < mModulationCount; ++i) {
        ModulationInput* input = mInputs[i];
        // Polyphonic mappings are left to sumVoiceModulation(), so no mapping is counted in both
        // sums.
        if (input == nullptr || input->isPolyphonicModulation())
            continue;
        const engine::AudioBuffer* signal = input->getSourceSignal(time);
        if (signal == nullptr || signal->channels != 1)
            continue;
        addModulation(sum, *signal, input->getModulationAmount(), !any, frames);
        any = true;
    }
    // Without a contribution the buffer still holds its earlier content. It is silenced so that a
    // caller may use it even when the result is false.
    if (!any)
        silence(sum);
    return any;
}

// The per-voice counterpart of sumModulation(): it takes only polyphonic mappings and reads the
// signal of the given voice.
bool ValueAtomNode::sumVoiceModulation(uint32_t voice, engine::AudioBuffer& sum,
                                       int32_t frames) noexcept VANTOR_NONBLOCKING
{
    bool any = false;
    for (uint32_t i = 0; i < mModulationCount; ++i) {
        ModulationInput* input = mInputs[i];
        if (input == nullptr || !input->isPolyphonicModulation())
            continue;
        const engine::AudioBuffer* signal = input->getVoiceSignal(voice);
        if (signal == nullptr || signal->channels != 1)
            continue;
        addModulation(sum, *signal, input->getModulationAmount(), !any, frames);
        any = true;
    }
    if (!any)
        silence(sum);
    return any;
}

void ValueAtomNode::updateModulatedFlags() noexcept VANTOR_NONBLOCKING
{
    bool polyphonic = false;
    for (uint32_t i = 0; i < mModulationCount; ++i)
        if (mInputs[i] != nullptr && mInputs[i]->isPolyphonicModulation())
            polyphonic = true;
    // The hook runs only when the polyphonic state changes, and after the flag is set, so an
    // override reads the new state. hasModulation is updated later and still has its old value
    // inside the hook.
    if (polyphonic != mFlags.hasPolyphonicModulation) {
        mFlags.hasPolyphonicModulation = polyphonic;
        modulationModeChanged(getVoiceCount() > 1);
    }
    mFlags.hasModulation = mModulationCount > 0;
    // Woken on each change of the list, so that a node idle without modulation starts to follow a
    // new mapping.
    wake();
}

ValueAutomationChain* ValueAtomNode::createAutomationChain() { return nullptr; }

void ValueAtomNode::sharedMemoryChanged(void*) noexcept VANTOR_NONBLOCKING {}

bool ValueAtomNode::isStepped() const noexcept VANTOR_NONBLOCKING { return false; }

void ValueAtomNode::stepValue(int32_t, double, double, engine::NodeOwner*) noexcept VANTOR_NONBLOCKING
{
    // A class whose isStepped() returns true must override this method as well; reaching this
    // version is reported as an illegal state.
    engine::illegalState("Should be overridden if isStepped is overridden");
}

void ValueAtomNode::modulationModeChanged(bool) noexcept VANTOR_NONBLOCKING {}

void ValueAtomNode::timeAlignmentDelayChanged(int32_t delay) noexcept VANTOR_NONBLOCKING
{
    mTimeAlignmentDelay = delay;
}

void ValueAtomNode::setManualOverride(bool on) noexcept VANTOR_NONBLOCKING
{
    // While automation is not allowed the flag cannot change in either direction, and the model is
    // told only of real changes.
    if (on != mFlags.manualOverride && mFlags.automationAllowed) {
        mFlags.manualOverride = on;
        postToModel(msg::kManualOverride, engine::Arguments::makeBool(on));
        resetReportedAutomationValue();
    }
    // Recorded even if the override was already off or could not change, so each restore request
    // reaches the recorder.
    if (!on)
        record(0.0, 0.0, RecordedValueKind::overrideCleared);
}

void ValueAtomNode::setPlayingClipAutomation(bool on) noexcept VANTOR_NONBLOCKING
{
    if (on == mFlags.playingClipAutomation)
        return;
    postToModel(msg::kPlayingClipAutomation, engine::Arguments::makeBool(on));
    mFlags.playingClipAutomation = on;
}

// The kind carries the meaning here; both values are just zero.
void ValueAtomNode::recordEndOfTouch() noexcept VANTOR_NONBLOCKING { record(0.0, 0.0, RecordedValueKind::endOfTouch); }

void ValueAtomNode::record(double value, double previous, RecordedValueKind kind) noexcept VANTOR_NONBLOCKING
{
    if (mRecorder != nullptr)
        mRecorder->addRecordedAutomationValue({value, previous, getModel(), 0, kind});
}

void ValueAtomNode::wake() noexcept VANTOR_NONBLOCKING
{
    // Enabled first, so that the parent is notified when the node already counts as running.
    setDisabled(false);
    refreshAndNotifyParent();
}

} // namespace zrv::core
