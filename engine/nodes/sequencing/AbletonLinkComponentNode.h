// The Ableton Link component's node: the transport's view of the Link
// session (TransportLinkSession). Once per block, while the transport
// follows Link, syncTransportToLink captures the audio session state,
// applies the play-state and tempo requests, commits, and derives the
// block's per-sample Link beat positions and tempi.
//
// Positions: the block starts at the previous block's end while playing,
// else at Link's beat of the block's first sample. The end is the predicted
// end (the block advanced at the session's tempo) pulled toward Link's end: the
// phase error is smoothed (error / 100 + 0.99 x the previous one), an error
// below 0.01 beat is ignored, and beyond that the weight of Link's end grows
// with the square of the excess (full at 0.11 beat). The block is then
// spread evenly from start to end; the tempo follows from the step.
//
// Session: the node reads the holder's current session (SessionHolder,
// platform/link/LinkSession.h). Without one (switched off, or never
// enabled) the block keeps the last tempo and nothing is posted. The model
// thread creates, enables and switches the session off; the node resets on
// messages 3 and 4 and answers message 4 with kSessionReleased.
//
// Messages and reports: AbletonLinkComponentMessages.h.
//
// Threads: construction and initialize on the model thread; the rest on the
// audio thread, where nothing allocates, locks or blocks.
#pragma once

#include "engine/nodes/sequencing/TransportSources.h"

#include "engine/graph/ComponentNode.h"
#include "engine/graph/EngineNode.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace platform::link {
class SessionHolder;
class LinkSession;
} // namespace platform::link

namespace zrv::core {

class alignas(64) AbletonLinkComponentNode final : public ComponentNode,
                                                   public TransportLinkSession,
                                                   public engine::NodeEmbedder {
public:
    static constexpr int32_t kMaxFrames = 1024;
    static constexpr double kInitialTempo = 110.0;
    static constexpr double kDeadZone = 0.01; // beats

    // tempoAtom: the component's tempo value atom (its node is made and
    // held as a child by initialize), or null. Model thread.
    AbletonLinkComponentNode(engine::NodeOwner* component, std::shared_ptr<platform::link::SessionHolder> holder,
                             bool startStopSync, engine::NodeOwner* tempoAtom) noexcept;
    ~AbletonLinkComponentNode() override;
    void initialize() override;

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void reset() noexcept VANTOR_NONBLOCKING override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    // --- TransportLinkSession
    void syncTransportToLink(const engine::BlockTimeInfo& engineTime, int32_t latency,
                             const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING override;
    bool isSessionEnabled() const noexcept VANTOR_NONBLOCKING override;
    const int64_t* linkPositions() const noexcept VANTOR_NONBLOCKING override { return mLinkPositions; }
    const double* linkTempo() const noexcept VANTOR_NONBLOCKING override { return mLinkTempo; }
    double sessionTempo() const noexcept VANTOR_NONBLOCKING override { return mSessionTempo; }
    int32_t linkPlayState() const noexcept VANTOR_NONBLOCKING override { return mPlayState; }
    void setLinkPlayState(int32_t state) noexcept VANTOR_NONBLOCKING override { mPlayState = state; }

    // For tests and the status record.
    double phaseError() const noexcept VANTOR_NONBLOCKING { return mPhaseError; }
    int64_t blockStartBeat() const noexcept VANTOR_NONBLOCKING { return mBlockStartBeat; }
    int64_t linkEndBeat() const noexcept VANTOR_NONBLOCKING { return mLinkEndBeat; }
    int64_t blockTime() const noexcept VANTOR_NONBLOCKING { return mBlockTime; }
    bool startStopSync() const noexcept VANTOR_NONBLOCKING { return mStartStopSync; }
    engine::EngineNode* tempoValueNode() const noexcept VANTOR_NONBLOCKING { return mTempoValueNode; }

private:
    void post(int32_t kind, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING;
    void keepTempo(int32_t frames) noexcept VANTOR_NONBLOCKING;

    engine::EngineNode* mTempoValueNode = nullptr;
    engine::NodeOwner* mTempoAtom = nullptr;
    std::shared_ptr<platform::link::SessionHolder> mSession;
    int64_t mLinkPositions[kMaxFrames + 1] = {};
    double mLinkTempo[kMaxFrames] = {};
    double mSessionTempo = kInitialTempo;
    int64_t mBlockStartBeat = 0;
    int64_t mLastPeerCount = 0;
    bool mTempoRequestPending = false;
    bool mStartStopSync = false;
    bool mSessionPlaying = false;
    double mRequestedTempo = kInitialTempo;
    double mPhaseError = 0.0;
    int32_t mPlayState = kIdle;
    int32_t mLastFrames = 0;
    int64_t mLinkEndBeat = 0;
    int64_t mBlockTime = 0;
};

} // namespace zrv::core
