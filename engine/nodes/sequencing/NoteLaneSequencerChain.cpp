/*
 * Turns the clip events of one inport into a stereo mix and one time-ordered note stream, using
 * two players of two passes each. A block is cut at the event times: renderRange brings the four
 * passes up to an event, then the event changes their state. Within a player the passes can
 * alternate, so an outgoing clip sounds on beside its successor until its countdown in
 * mPendingStop runs out, which may take several blocks. After the last range, mix sums the audio
 * and mergeNotes gathers the notes.
 */
#include "engine/nodes/sequencing/NoteLaneSequencerChain.h"

#include "engine/nodes/sequencing/MusicalTime.h"

#include <algorithm>

namespace zrv::core {

namespace {

constexpr double kBeatScale = 0x1p-32;

} // namespace

DelayCompensationArguments::DelayCompensationArguments(int32_t n) : samples(n), lines(std::make_unique<Lines>())
{
    for (auto& line : lines->line)
        line = ClipPassPlayer::makeDelayLine(n);
}

DelayCompensationArguments::~DelayCompensationArguments() = default;

NoteLaneSequencerChain::NoteLaneSequencerChain(uint32_t frames, float sampleRate,
                                               const ClipPassPlayer::EngineFactory& factory)
    : mOutport(frames, 2), mNotes(ClipPassPlayer::kNoteType, kMergedNoteCapacity), mFrames(frames)
{
    for (auto& player : mPassPlayers)
        for (auto& pass : player)
            pass = std::make_unique<ClipPassPlayer>(frames, sampleRate, factory);
}

NoteLaneSequencerChain::~NoteLaneSequencerChain()
{
    // Reverse order of construction: [1][1], [1][0], [0][1], [0][0].
    for (int32_t i = 3; i >= 0; --i)
        mPassPlayers[i >> 1][i & 1].reset();
}

engine::Outport* NoteLaneSequencerChain::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    if (index == 0)
        return &mOutport;
    return index == 1 ? &mNotes : nullptr;
}

engine::Inport* NoteLaneSequencerChain::getInport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mInport : nullptr;
}

void NoteLaneSequencerChain::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (index == 0)
        (void)mInport.connect(source);
}

void NoteLaneSequencerChain::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kDelayCompensationMessage)
        return;
    if (auto* pack = dynamic_cast<DelayCompensationArguments*>(arguments))
        setDelayCompensation(*pack);
}

DelayCompensationArguments* NoteLaneSequencerChain::makeDelayCompensation(int32_t samples)
{
    return new DelayCompensationArguments(samples);
}

void NoteLaneSequencerChain::setDelayCompensation(DelayCompensationArguments& pack) noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < 4; ++i)
        mPassPlayers[i >> 1][i & 1]->setDelayCompensation(pack.samples, pack.lines->line[i]);
}

// ---- process

constexpr float kZero[8] = {};

void NoteLaneSequencerChain::process(const engine::BlockTimeInfo& T) noexcept VANTOR_NONBLOCKING
{
    if (T.stopped != 0)
        engine::AudioBuffer::setConstantFrame(audio(), kZero);
    notes().clear();
    // A source of another record type counts as none.
    if (!mInport.isConnected() || mInport.buffer() == nullptr ||
        mInport.buffer()->getStride() != sizeof(engine::ClipEvent))
        return;
    for (auto& player : mPassPlayers)
        for (auto& pass : player)
            pass->beginBlock(T);

    // Times inside a block count 1/256 of a frame: a 512-frame block ends at 131,072.
    const int32_t end = T.frames << 8;
    int32_t at = 0;
    const uint16_t count = mInport.getEventCount();
    for (uint16_t i = 0; i < count; ++i) {
        const auto& C = *static_cast<const engine::ClipEvent*>(mInport.eventAt(i));
        // An event outside the block is pulled to its nearest edge. One that lies before the point
        // already rendered acts at that point, since rendering cannot go back.
        const int32_t t = std::clamp(C.time, 0, end);
        if (t > at) {
            renderRange(T, at, t);
            at = t;
        }
        switch (static_cast<engine::ClipEventKind>(C.kind)) {
        case engine::ClipEventKind::Start:
        case engine::ClipEventKind::PassStart: startPass(T, C, at); break;
        case engine::ClipEventKind::Stop:
        case engine::ClipEventKind::PassStop: stopPlayer(T, C, at); break;
        case engine::ClipEventKind::StopPoint: stopPoint(C); break;
        default: break;
        }
    }
    renderRange(T, at, end);

    for (auto& player : mPassPlayers) {
        for (auto& pass : player) {
            pass->endBlock(T);
            // The mix adds all four buffers without asking which passes played, so a pass that
            // played no audio must be silent by then.
            if (!pass->audioPlayed())
                engine::AudioBuffer::setConstantFrame(pass->audio(), kZero);
        }
    }
    mix(T);
    mergeNotes();
}

void NoteLaneSequencerChain::mix(const engine::BlockTimeInfo& T) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = std::min(T.frames, static_cast<int32_t>(mFrames));
    engine::AudioBuffer& out = audio();
    engine::AudioBuffer::setSumStereo(out, passPlayer(0, 0).audio(), passPlayer(0, 1).audio(), frames);
    engine::AudioBuffer::setSumStereo(out, out, passPlayer(1, 0).audio(), frames);
    engine::AudioBuffer::setSumStereo(out, out, passPlayer(1, 1).audio(), frames);
    for (auto& player : mPassPlayers)
        for (auto& pass : player)
            engine::AudioBuffer::setConstantFrame(pass->audio(), kZero);
}

void NoteLaneSequencerChain::mergeNotes() noexcept VANTOR_NONBLOCKING
{
    engine::EventBuffer<engine::NoteEvent>& merged = notes();
    for (auto& player : mPassPlayers) {
        for (auto& pass : player) {
            const auto& source = pass->notes();
            for (uint16_t i = 0; i < source.getCount(); ++i)
                (void)merged.push(*source.eventAt(i));
        }
    }
    // The notes were appended pass by pass, so times jump back wherever one pass ends and the next
    // begins.
    merged.sortByTime();
}

// ---- commands

void NoteLaneSequencerChain::startPass(const engine::BlockTimeInfo& T, const engine::ClipEvent& C,
                                       int32_t t) noexcept VANTOR_NONBLOCKING
{
    // The target is a node; anything but a note clip with a content node is
    // ignored.
    auto* K =
        C.target != nullptr ? dynamic_cast<NoteClipEventNode*>(static_cast<engine::EngineNode*>(C.target)) : nullptr;
    if (K == nullptr || dynamic_cast<NoteClipContentTimelineNode*>(K->contentNode()) == nullptr)
        return;
    const int32_t p = C.playerIndex & 1;
    const int32_t k = mCurrentPass[p];
    ClipPassPlayer& X = *mPassPlayers[p][k];
    // An idle current pass, or a clip that plays instrument notes, takes pass 0 and sets no
    // countdown. Otherwise the new clip goes to the other pass and the current one keeps sounding
    // for a while.
    if ((!X.playsClip() && !X.playsAnything()) || K->playsInstrumentNotes()) {
        mCurrentPass[p] = 0;
        mPassPlayers[p][0]->mShowsPosition = true;
    } else {
        const bool hadClip = X.playsClip();
        if (hadClip) {
            // A model value: out of range it saturates, NaN counts as none.
            const double shift = K->fadeInTime();
            // The countdown is in 32.32 beats. Without a fade, a fadeInTime of -0.5 lets the old
            // clip run half a beat longer (2^31), while a positive one is held to 0 and stops it
            // at the start of the next range.
            mPendingStop[p][k] = C.fadeLength > 0 ? C.fadeLength : std::max<int64_t>(beatTimeFromBeats(-shift, 0), 0);
        }
        mCurrentPass[p] = 1 - k;
        // While the old clip still plays it keeps the position display; renderRange hands the
        // display over when that clip stops.
        mPassPlayers[p][1 - k]->mShowsPosition = !hadClip;
    }
    ClipPassPlayer& Y = *mPassPlayers[p][mCurrentPass[p]];
    ClipPassPlayer& Z = *mPassPlayers[p][1 - mCurrentPass[p]];

    const int64_t transport = T.beatPositionAt(t >> 8);
    const int64_t f = C.fromArrangement != 0 ? transport - K->start() : 0;
    if (static_cast<engine::ClipEventKind>(C.kind) == engine::ClipEventKind::Start)
        mStartPosition[p] = C.position;
    int64_t d = C.position - mStartPosition[p];
    // A pass that starts after the loop wrapped lies before the start position. Started at beat 7
    // in a loop from 0 to 8, a pass at beat 1 gives -6 + 8 = 2 beats elapsed.
    if (d < 0 && T.loopOn != 0)
        d += T.loopEnd - T.loopStart;

    Y.startAt(T, K, t, C.position, C.startPosition, f, C.fromArrangement != 0);

    Y.mCrossfadeGain = 1.0f;
    Y.mCrossfadeSlope = 0.0f;
    Y.mMarginGain = 1.0f;
    Y.mMarginSlope = 0.0f;
    // Inside the early margin the pass starts partway up the ramp. With a margin of half a beat
    // and a quarter beat elapsed, the slope is 2 per beat and the gain 0.25 * 2 = 0.5.
    if (C.earlyMargin > 0 && d - C.leadIn < C.earlyMargin) {
        Y.mMarginSlope = static_cast<float>(0x1p32 / static_cast<double>(C.earlyMargin));
        Y.mMarginGain = static_cast<float>(static_cast<double>(d - C.leadIn) * kBeatScale) * Y.mMarginSlope;
    }
    if (C.fadeLength > 0) {
        const auto slope = static_cast<float>(0x1p32 / static_cast<double>(C.fadeLength));
        Y.mCrossfadeGain = 0.0f;
        Y.mCrossfadeSlope = slope;
        if (Z.playsClip()) {
            Z.mCrossfadeGain = 1.0f;
            Z.mCrossfadeSlope = -slope;
        }
    }
    // A falling margin ramp on the other pass belongs to a stop that is already under way, so the
    // new pass joins it at the same gain instead of starting at full level.
    if (Z.playsClip() && (Z.mMarginGain != 1.0f || Z.mMarginSlope != 0.0f) && Z.mMarginSlope < 0.0f) {
        Y.mMarginGain = Z.mMarginGain;
        Y.mMarginSlope = Z.mMarginSlope;
    }
}

void NoteLaneSequencerChain::stopPlayer(const engine::BlockTimeInfo& T, const engine::ClipEvent& C,
                                        int32_t t) noexcept VANTOR_NONBLOCKING
{
    const int32_t p = C.playerIndex & 1;
    if (C.passFlag == 0) {
        const bool keep = !(C.fromArrangement == 1 && C.reserved == 0);
        for (int32_t k = 0; k < 2; ++k) {
            ClipPassPlayer& X = *mPassPlayers[p][k];
            if (!X.playsClip())
                continue;
            X.release(T, t, keep);
            mPendingStop[p][k] = kNone;
        }
    }
    // With the transport stopped, both passes end at once whatever passFlag says, and the player
    // starts over from pass 0. Dropping the countdown keeps an old stop from hitting a later clip.
    if (T.stopped != 0) {
        for (int32_t k = 0; k < 2; ++k) {
            ClipPassPlayer& X = *mPassPlayers[p][k];
            if (!X.playsClip())
                continue;
            X.stopNow(T, t, true);
            X.writeIndicator(-1.0f);
            X.reset();
            mPendingStop[p][k] = kNone;
        }
        mCurrentPass[p] = 0;
    }
}

void NoteLaneSequencerChain::stopPoint(const engine::ClipEvent& C) noexcept VANTOR_NONBLOCKING
{
    const int32_t p = C.playerIndex & 1;
    if (C.earlyMargin <= 0 || -C.leadIn >= C.earlyMargin)
        return;
    for (auto& pass : mPassPlayers[p]) {
        if (!pass->playsClip())
            continue;
        pass->mMarginSlope = static_cast<float>(-0x1p32 / static_cast<double>(C.earlyMargin));
        // -leadIn is how far into the margin the stop already is. With a margin of one beat and a
        // leadIn of -0.25 beat, the slope is -1 and the gain starts at 0.75. Both passes of the
        // player get the ramp if they play a clip.
        pass->mMarginGain = static_cast<float>(static_cast<double>(-C.leadIn) * kBeatScale) * pass->mMarginSlope + 1.0f;
    }
}

void NoteLaneSequencerChain::renderRange(const engine::BlockTimeInfo& T, int32_t from,
                                         int32_t to) noexcept VANTOR_NONBLOCKING
{
    if (to <= from)
        return;
    // d reaches only to the start of the last frame, D to the end of the range. A countdown that
    // ends within the last frame is therefore carried over as zero or less, and the stop falls at
    // the start of the next range.
    const int64_t d = T.beatsBetween(from, std::max(to - 256, from));
    const int64_t D = T.beatsBetween(from, to);
    for (int32_t p = 0; p < 2; ++p) {
        for (int32_t k = 0; k < 2; ++k) {
            ClipPassPlayer& X = *mPassPlayers[p][k];
            int64_t& pending = mPendingStop[p][k];
            if (!X.playsClip() || pending == kNone) {
                X.render(T, from, to);
                continue;
            }
            if (pending > d) {
                X.render(T, from, to);
                pending -= D;
                continue;
            }
            // The range is split at the stop: the pass renders up to w, is stopped and reset
            // there, and then renders the rest without its clip.
            const int32_t w = pending <= 0 ? from : std::clamp(T.offsetOfBeat(pending, from, to), from, to);
            X.render(T, from, w);
            ClipPassPlayer& other = *mPassPlayers[p][1 - k];
            const bool showed = X.mShowsPosition;
            if (other.playsClip()) {
                X.mShowsPosition = false;
                other.mShowsPosition = true;
            }
            pending = kNone;
            X.stopNow(T, w, false);
            // Still true only when no other clip took over the display, so the indicator is set to
            // -1 just when nothing is left to show.
            if (showed && X.mShowsPosition)
                X.writeIndicator(-1.0f);
            X.reset();
            X.render(T, w, to);
        }
    }
}

} // namespace zrv::core
