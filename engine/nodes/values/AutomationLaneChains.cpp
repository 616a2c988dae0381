/*
 * Runs the parts of an automation chain's block that do not depend on the value type, and writes
 * results to the value node. Commands appended to a lane's outport are read by that lane's
 * sequencer when beginRun invokes it, and the derived chain then picks up the events through
 * getLaneEvents. A derived run calls beginRun, keepAlive and endRun in that order, sharing the
 * countdown and the force flag. The drop counter and the marking switch are process-wide atomics.
 */
#include "engine/nodes/values/AutomationLaneChains.h"

#include <atomic>
#include <cstring>

namespace zrv::core {

namespace {

// Relaxed order is enough for both atomics, since no other data is published through them.
std::atomic<uint64_t> gDroppedRingEntries{0};
std::atomic<bool> gMarksWhilePlaying{false};

} // namespace

uint64_t droppedRingEntries() noexcept VANTOR_NONBLOCKING
{
    return gDroppedRingEntries.load(std::memory_order_relaxed);
}

void countDroppedRingEntry() noexcept VANTOR_NONBLOCKING
{
    gDroppedRingEntries.fetch_add(1, std::memory_order_relaxed);
}

bool marksWrittenAutomationWhilePlaying() noexcept VANTOR_NONBLOCKING
{
    return gMarksWhilePlaying.load(std::memory_order_relaxed);
}

void setMarksWrittenAutomationWhilePlaying(bool on) noexcept
{
    gMarksWhilePlaying.store(on, std::memory_order_relaxed);
}

// ---- AutomationLaneSequencerChainBase

AutomationLaneSequencerChainBase::~AutomationLaneSequencerChainBase()
{
    // The sequencers go before the outports that feed them.
    for (auto& sequencer : mSequencers)
        sequencer.reset();
}

void AutomationLaneSequencerChainBase::installSequencer(uint32_t lane,
                                                        std::unique_ptr<EventSequencerProcessor> sequencer)
{
    // Storing the sequencer first means that a lane installed again loses its old sequencer before
    // the old outport it reads from, the same order the destructor keeps.
    mSequencers[lane] = std::move(sequencer);
    mOutports[lane] = std::make_unique<engine::EventOutport>(kClipEventType, kClipEventCapacity);
    mSequencers[lane]->connectInport(0, mOutports[lane].get());
    // Refreshed only after the inport is connected, so the callback is chosen with the connection
    // in place; beginRun invokes that callback.
    mSequencers[lane]->refreshProcessCallback();
}

const engine::EventBufferBase*
AutomationLaneSequencerChainBase::getLaneEvents(uint32_t lane) const noexcept VANTOR_NONBLOCKING
{
    if (lane >= mLanes || mSequencers[lane] == nullptr)
        return nullptr;
    const engine::Outport* port = mSequencers[lane]->getOutport(0);
    // The cast does not check the record type, which is why the float chain compares the record
    // size before it reads the events as its own.
    return port != nullptr ? static_cast<const engine::EventBufferBase*>(port->resolveBuffer()) : nullptr;
}

void AutomationLaneSequencerChainBase::sendToLane(uint32_t lane,
                                                  const engine::ClipEvent& command) noexcept VANTOR_NONBLOCKING
{
    if (lane >= mLanes || mOutports[lane] == nullptr)
        return;
    // Without a buffer or a free slot the command is dropped silently. The copy is bytewise, so
    // the outport's records must be laid out as ClipEvent.
    if (engine::EventBufferBase* buffer = mOutports[lane]->buffer())
        if (void* slot = buffer->appendSlot())
            std::memcpy(slot, &command, sizeof(command));
}

void AutomationLaneSequencerChainBase::releaseSources() noexcept VANTOR_NONBLOCKING
{
    // Each leave query sets a null source on the sequencer through its concrete type. Unlike
    // changeArrangementSource, this requests no restart.
    for (uint32_t lane = 0; lane < mLanes; ++lane)
        if (mSequencers[lane] != nullptr && mQueries[lane].leave != nullptr)
            mQueries[lane].leave(*mSequencers[lane]);
    mArrangementSource = nullptr;
}

bool AutomationLaneSequencerChainBase::beginRun(engine::BlockTimeInfo& time, ValueAtomNode& node,
                                                double normalized) noexcept VANTOR_NONBLOCKING
{
    // Set before the early return, so the flag describes the current block even when the chain has
    // no source.
    mForce = time.playing != 0 || time.jumped != 0 || time.stopped != 0;
    if (mArrangementSource == nullptr && !mFinalRun)
        return false;
    const bool writing = time.writingArrangerAutomation != 0 || time.writingClipLauncherAutomation != 0;
    if (node.isTouchRecording() && !writing)
        node.setTouchRecording(false);
    if (time.automationWriteMode == 2 && time.writingArrangerAutomation != 0 && !node.isTouchRecording())
        if (AutomationRecorder* recorder = node.getRecorder()) {
            // The sequencers have not run yet, so both the value and the playing state recorded
            // here are those the previous block left.
            const RecordedValueKind kind = marksWrittenAutomationWhilePlaying() && isLanePlaying(0)
                                               ? RecordedValueKind::changeWhilePlaying
                                               : RecordedValueKind::change;
            recorder->addRecordedAutomationValue({normalized, normalized, node.getModel(), 0, kind});
        }
    for (uint32_t lane = 0; lane < mLanes; ++lane)
        if (mSequencers[lane] != nullptr)
            engine::ProcessCallback::invoke(mSequencers[lane]->processCallback(), &time);
    return true;
}

bool AutomationLaneSequencerChainBase::anySequencerMoves() const noexcept VANTOR_NONBLOCKING
{
    for (uint32_t lane = 0; lane < mLanes; ++lane) {
        const EventSequencerProcessor* sequencer = mSequencers[lane].get();
        if (sequencer == nullptr)
            continue;
        const engine::EventBufferBase* events = getLaneEvents(lane);
        // A sequencer that has just stopped still counts as moving in the block where it emits its
        // last events.
        if ((events != nullptr && events->getCount() > 0) ||
            (mQueries[lane].playing != nullptr && mQueries[lane].playing(*sequencer)))
            return true;
    }
    return false;
}

void AutomationLaneSequencerChainBase::keepAlive(bool moved, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    // With 512 frames and a delay of 100 this gives 611; endRun leaves 99, so one more block still
    // delivers the delayed tail, and then the countdown reaches 0.
    if (moved || mForce)
        mCountdown = frames + effectiveDelay(frames) - 1;
}

// Runs even when beginRun answered false, so a restart or final-run request lasts one block and
// the countdown keeps falling without a source.
void AutomationLaneSequencerChainBase::endRun(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    mArrangementRestart = false;
    mFinalRun = false;
    mCountdown = std::max(mCountdown - frames, 0);
}

// ---- automation_run

namespace automation_run {

void report(ValueAtomNode& node, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING
{
    node.postToModel(value_messages::kAutomationValue, std::move(arguments));
}

void wakeNode(ValueAtomNode& node) noexcept VANTOR_NONBLOCKING
{
    // Cleared before the refresh, so that the callback is chosen for an enabled node.
    node.setDisabled(false);
    node.refreshAndNotifyParent();
}

void publishInt(ValueAtomNode& node, int32_t value) noexcept VANTOR_NONBLOCKING
{
    if (std::byte* data = node.publishedAddress())
        std::memcpy(data + records::PublishedValue::value, &value, sizeof(value));
}

void publishFloat(ValueAtomNode& node, float value) noexcept VANTOR_NONBLOCKING
{
    if (std::byte* data = node.publishedAddress())
        std::memcpy(data + records::PublishedValue::value, &value, sizeof(value));
}

double normalizedInt(int32_t value, int32_t minimum, int32_t maximum) noexcept VANTOR_NONBLOCKING
{
    // An empty or reversed range answers 0 here, which also keeps the division below from a zero
    // divisor.
    if (maximum <= minimum)
        return 0.0;
    // Both ends are widened before subtracting, because the span of a full int32 range would
    // overflow. For example, 3 in [1, 5] gives 2 / 4 = 0.5.
    return clamp01((static_cast<double>(value) - static_cast<double>(minimum)) /
                   (static_cast<double>(maximum) - static_cast<double>(minimum)));
}

double normalizedWord(uint32_t word) noexcept VANTOR_NONBLOCKING
{
    int32_t signedWord = 0;
    // The bits are reread as signed, so a word with its top bit set is negative and clamps to 0,
    // while 0x40000000 gives about 0.5.
    std::memcpy(&signedWord, &word, sizeof(word));
    return clamp01(static_cast<double>(signedWord) * 4.656612875245797e-10);
}

} // namespace automation_run

// These match the extern template declarations in the header, which keep including files from
// instantiating the classes themselves; a declaration without its definition here can fail to
// link.
template class FloatAutomationLaneSequencerChain<DecimalValueAtomNode>;
template class FloatAutomationLaneSequencerChain<MidiParameterAtomNode>;
template class NonModulatableAutomationLaneSequencerChain<BoolAutomationEventSequencerProcessor, BooleanValueAtomNode,
                                                          3>;
template class NonModulatableAutomationLaneSequencerChain<EnumAutomationEventSequencerProcessor,
                                                          AbstractIntegerValueAtomNode, 4>;

} // namespace zrv::core
