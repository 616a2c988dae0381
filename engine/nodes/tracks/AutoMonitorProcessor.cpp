/*
 * Writes a track's monitor state to outport 0 as boolean events, with mCurrentOutput holding the
 * last value so that process adds an event only on a change. The setters store values and raise
 * flags; process acts on them at the next block and lowers them at its end. Within a block, a
 * transport start or stop comes first, then a manual value or a pending recompute, both at time 0,
 * then the clip commands at their own times.
 */
#include "engine/nodes/tracks/AutoMonitorProcessor.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"

namespace zrv::core {

AutoMonitorProcessor::AutoMonitorProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    if (auto* out = static_cast<engine::EventOutport*>(getOutport(0)))
        (void)out->pushBoolEvent(0, false);
}

engine::ProcessCallback AutoMonitorProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&AutoMonitorProcessor::process>(this);
}

void AutoMonitorProcessor::initialise(bool monitor, bool automatic, bool armed) noexcept
{
    mAutomatic = automatic;
    mArmed = armed;
    if (automatic) {
        // The output starts at the value the model holds: the first
        // decision is written and reported only where it differs.
        mCurrentOutput = monitor;
        if (auto* out = static_cast<engine::EventOutport*>(getOutport(0))) {
            // Drops the constructor's {0, false}, so the buffer holds the starting value alone.
            out->buffer()->clear();
            (void)out->pushBoolEvent(0, monitor);
        }
        mRecompute = true;
    } else {
        // Left for the first block: a true is written there, while a false needs no event because
        // the constructor's already says so.
        mManualChanged = true;
        mManualMonitor = monitor;
    }
}

void AutoMonitorProcessor::setManualMonitor(bool monitor) noexcept VANTOR_NONBLOCKING
{
    mManualMonitor = monitor;
    mManualChanged = true;
}

void AutoMonitorProcessor::setAutomatic(bool automatic) noexcept VANTOR_NONBLOCKING
{
    mAutomatic = automatic;
    mRecompute = true;
}

void AutoMonitorProcessor::setArmed(bool armed) noexcept VANTOR_NONBLOCKING
{
    // Without automatic monitoring the value is just kept; the recompute raised by setAutomatic
    // picks it up later.
    mArmed = armed;
    if (mAutomatic)
        mRecompute = true;
}

bool AutoMonitorProcessor::automaticDecision() const noexcept VANTOR_NONBLOCKING
{
    // Armed, with live input and player 0 running, gives false; the same with recording on gives
    // true.
    return mArmed && (mPlaying == 0 || !mHasAudioInput || mRecording);
}

void AutoMonitorProcessor::write(int32_t time, bool value, bool report) noexcept VANTOR_NONBLOCKING
{
    if (value == mCurrentOutput)
        return;
    // Without an outport the state and the report still follow the decision.
    if (auto* out = static_cast<engine::EventOutport*>(getOutport(0)))
        (void)out->pushBoolEvent(time, value);
    mCurrentOutput = value;
    if (report && mTrack != nullptr)
        (void)mTrack->postToModel(track_messages::kMonitorReport, engine::Arguments::makeBool(value));
}

void AutoMonitorProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    auto* out = static_cast<engine::EventOutport*>(getOutport(0));
    if (out != nullptr)
        out->keepLastEventOnly();
    mRecording = time != nullptr && time->recording != 0;
    if (time != nullptr && (time->started != 0 || time->stopped != 0) && mAutomatic)
        write(0, automaticDecision(), true);
    if (mManualChanged) {
        if (mManualMonitor != mCurrentOutput) {
            if (out != nullptr)
                (void)out->pushBoolEvent(0, mManualMonitor);
            mCurrentOutput = mManualMonitor;
        }
        mManualMonitor = false;
    } else if (mRecompute && mAutomatic) {
        write(0, automaticDecision(), true);
    }
    const auto* in = static_cast<const engine::EventInport*>(getInport(0));
    const uint16_t count = in != nullptr && in->buffer() != nullptr ? in->getEventCount() : 0;
    for (uint16_t i = 0; i < count; ++i) {
        const auto& event = *static_cast<const engine::ClipEvent*>(in->eventAt(i));
        const bool start = event.kind == static_cast<int32_t>(engine::ClipEventKind::Start);
        if (!start && event.kind != static_cast<int32_t>(engine::ClipEventKind::Stop))
            continue;
        if (event.playerIndex != 0 && event.playerIndex != 1) {
            ++mStrayPlayers;
            continue;
        }
        // One bit per player: with both running the set is 3, and stopping player 0 leaves 2, so a
        // clip still counts as playing. A repeated start changes nothing.
        const uint32_t bit = 1u << event.playerIndex;
        mPlaying = start ? mPlaying | bit : mPlaying & ~bit;
        // Decided after each command, so a stop and a start within one block each take effect at
        // their own time.
        if (mAutomatic)
            write(event.time, automaticDecision(), true);
    }
    mManualChanged = false;
    mRecompute = false;
}

} // namespace zrv::core
