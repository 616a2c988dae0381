/*
 * Filters a track's clip commands for one lane, once per block. process empties the outport, then
 * copies each playback command into a fresh event with just the fields its kind needs, and leaves
 * out the other kinds. The arrangement timeline set on the processor becomes the target of
 * arrangement starts, so it has to be set before such a command arrives.
 */
#include "engine/nodes/sequencing/TrackLaneSequencer.h"

namespace zrv::core {

TrackLaneSequencerProcessor::TrackLaneSequencerProcessor() : mOutport(kOutputType, kOutputCapacity) {}

TrackLaneSequencerProcessor::~TrackLaneSequencerProcessor() = default;

engine::Inport* TrackLaneSequencerProcessor::getInport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mInport : nullptr;
}

engine::Outport* TrackLaneSequencerProcessor::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mOutport : nullptr;
}

engine::ProcessCallback TrackLaneSequencerProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&TrackLaneSequencerProcessor::process>(this);
}

void TrackLaneSequencerProcessor::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    engine::EventBuffer<engine::ClipEvent>& out = output();
    // Cleared before the source is checked, so a missing or unfit source gives an empty block and
    // not the previous block's commands again.
    out.clear();
    const engine::EventBufferBase* in = mInport.buffer();
    // A source of another record type counts as none.
    if (in == nullptr || in->getStride() != out.getStride())
        return;
    for (uint16_t i = 0; i < in->getCount(); ++i) {
        const auto& command = *static_cast<const engine::ClipEvent*>(in->at(i));
        engine::ClipEvent forwarded;
        forwarded.time = command.time;
        forwarded.position = command.position;
        forwarded.startPosition = command.startPosition;
        forwarded.kind = command.kind;
        switch (static_cast<engine::ClipEventKind>(command.kind)) {
        case engine::ClipEventKind::Start:
            forwarded.leadIn = command.leadIn;
            forwarded.earlyMargin = command.earlyMargin;
            forwarded.target = command.target;
            break;
        case engine::ClipEventKind::Stop:
            forwarded.leadIn = command.leadIn;
            forwarded.earlyMargin = command.earlyMargin;
            break;
        case engine::ClipEventKind::ArrangementStart:
            // The track sequencer sends this command with a null target, as each lane has its own
            // timeline; it stays null if none was set.
            forwarded.target = mArrangementContent;
            forwarded.fromArrangement = 1;
            break;
        case engine::ClipEventKind::ArrangementStop:
        case engine::ClipEventKind::Locate: forwarded.fromArrangement = 1; break;
        // Inside the switch, continue acts on the loop and so skips the push below.
        default: continue; // recording, information and content commands stay here
        }
        out.push(forwarded);
    }
}

} // namespace zrv::core
