// The note lane sequencer chain: it makes a track lane's clips sound.
//
// It reads the clip sequencer's player commands (ClipSequencer.h) on its
// event inport and drives four embedded pass players (ClipPassPlayer.h):
// for each of the two clip players one plays the current pass and the
// other may still finish the previous one (released notes, a crossfade, an
// audio fade-out). A note clip always plays on pass slot 0; audio clips
// alternate between the slots, the old pass stopping after the new one's
// crossfade length (or its early start). The four audio buffers are mixed
// into outport 0; the notes of all four pass players are merged in time
// order into outport 1 (a clip can play on either clip player).
//
// Commands: Start and PassStart start a pass; Stop and PassStop (without
// the crossfade flag) release the player's passes, at once and with the
// play-position indicator at -1 when the transport stopped in the block;
// StopPoint fades the passes out over the early margin. Every other kind
// is ignored.
//
// The track node calls process once per block (no parent schedules the
// chain). The delay compensation's gain delay lines are made on the model
// thread (makeDelayCompensation) and handed over in message 0; the lines
// they replace go back in the same pack, which the node manager frees on
// the model thread.
//
// Threads: construction and destruction (and the pass players' stretch
// engines) on the model thread; everything else on the audio thread.
#pragma once

#include "engine/nodes/sequencing/ClipPassPlayer.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

// Message 0's pack: a delay compensation and its four gain delay lines
// (made on the model thread); once applied, the chain's old lines.
class DelayCompensationArguments final : public engine::Arguments {
public:
    explicit DelayCompensationArguments(int32_t samples);
    ~DelayCompensationArguments() override;

    struct Lines {
        std::unique_ptr<engine::DelayLine> line[4]; // pass player (p, k) at 2p + k
    };
    int32_t samples;
    std::unique_ptr<Lines> lines; // never null
};
static_assert(sizeof(DelayCompensationArguments) <= engine::Arguments::kBlockSize, "the pack fits one pool block");

class NoteLaneSequencerChain final : public engine::EngineNode {
public:
    static constexpr int32_t kDelayCompensationMessage = 0;
    static constexpr int64_t kNone = INT64_MIN;
    static constexpr uint32_t kMergedNoteCapacity = 128;

    // frames: the engine's block size. Model thread.
    NoteLaneSequencerChain(uint32_t frames, float sampleRate,
                           const ClipPassPlayer::EngineFactory& factory = ClipPassPlayer::makeBackgroundEngine);
    ~NoteLaneSequencerChain() override;

    // 0: the mixed audio; 1: the merged notes.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING;
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    // 0: a DelayCompensationArguments pack; other ids are ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    void process(const engine::BlockTimeInfo& T) noexcept VANTOR_NONBLOCKING;

    // The pack for a delay compensation of n samples. Model thread.
    static DelayCompensationArguments* makeDelayCompensation(int32_t samples);
    // Hands n and the pack's lines to the four pass players in order; the
    // pack gets their old lines.
    void setDelayCompensation(DelayCompensationArguments& pack) noexcept VANTOR_NONBLOCKING;

    ClipPassPlayer& passPlayer(int32_t p, int32_t k) noexcept VANTOR_NONBLOCKING { return *mPassPlayers[p & 1][k & 1]; }
    int32_t currentPass(int32_t p) const noexcept VANTOR_NONBLOCKING { return mCurrentPass[p & 1]; }
    int64_t pendingStop(int32_t p, int32_t k) const noexcept VANTOR_NONBLOCKING { return mPendingStop[p & 1][k & 1]; }
    engine::AudioBuffer& audio() noexcept VANTOR_NONBLOCKING { return *mOutport.buffer(); }
    engine::EventBuffer<engine::NoteEvent>& notes() noexcept VANTOR_NONBLOCKING
    {
        return *static_cast<engine::EventBuffer<engine::NoteEvent>*>(mNotes.buffer());
    }

private:
    void startPass(const engine::BlockTimeInfo& T, const engine::ClipEvent& C, int32_t t) noexcept VANTOR_NONBLOCKING;
    void stopPlayer(const engine::BlockTimeInfo& T, const engine::ClipEvent& C, int32_t t) noexcept VANTOR_NONBLOCKING;
    void stopPoint(const engine::ClipEvent& C) noexcept VANTOR_NONBLOCKING;
    void renderRange(const engine::BlockTimeInfo& T, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING;
    void mix(const engine::BlockTimeInfo& T) noexcept VANTOR_NONBLOCKING;
    void mergeNotes() noexcept VANTOR_NONBLOCKING;

    engine::EventInport mInport;
    engine::AudioOutport mOutport;
    engine::EventOutport mNotes;
    int32_t mCurrentPass[2] = {};
    std::unique_ptr<ClipPassPlayer> mPassPlayers[2][2];
    int64_t mPendingStop[2][2] = {{kNone, kNone}, {kNone, kNone}};
    int64_t mStartPosition[2] = {};
    uint32_t mFrames;
};

} // namespace zrv::core
