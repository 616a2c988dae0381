/*
 * Turns the Link session's beat clock into per-sample positions and tempi for one block, and
 * carries requests and reports between the two sides. handleMessage runs between blocks and leaves
 * tempo and start requests in members; syncTransportToLink picks them up in the next block that
 * has an enabled session. The play state links the steps: a start request becomes kStarting, and
 * kPlaying once the block reaches beat 0. While playing, the stored end of one block is the start
 * of the next, so positions stay continuous.
 */
#include "engine/nodes/sequencing/AbletonLinkComponentNode.h"

#include "engine/nodes/sequencing/AbletonLinkComponentMessages.h"
#include "engine/nodes/sequencing/MusicalTime.h"

#include "engine/graph/FixedPoint.h"
#include "engine/graph/NodeOwner.h"

#include "platform/link/LinkSession.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zrv::core {

namespace {

// A position before beat 0, so reset leaves no entry that could pass for a started session.
constexpr int64_t kNoBeat = -engine::kOneBeat;
constexpr double kBeatScale = 4294967296.0; // 2^32

// The clamp keeps the product inside int64_t: 1e9 beats times 2^32 is about 4.29e18, below the
// limit of about 9.22e18.
int64_t beatTime(double beats) noexcept VANTOR_NONBLOCKING
{
    return engine::truncateToInt64(std::clamp(beats, -1e9, 1e9) * kBeatScale);
}

} // namespace

AbletonLinkComponentNode::AbletonLinkComponentNode(engine::NodeOwner* component,
                                                   std::shared_ptr<platform::link::SessionHolder> holder,
                                                   bool startStopSync, engine::NodeOwner* tempoAtom) noexcept
    : ComponentNode(component), mTempoAtom(tempoAtom), mSession(std::move(holder)), mStartStopSync(startStopSync)
{
    reset();
}

// The tempo atom goes with the component, before its node.
AbletonLinkComponentNode::~AbletonLinkComponentNode()
{
    delete mTempoValueNode;
    mTempoValueNode = nullptr;
}

void AbletonLinkComponentNode::initialize()
{
    ComponentNode::initialize();
    engine::EngineNode* node = mTempoAtom != nullptr ? mTempoAtom->provideNode() : nullptr;
    // A repeated initialize that gets the same node keeps it; a different node replaces the old
    // one, which is deleted first.
    if (node != mTempoValueNode) {
        engine::EngineNode::deleteEmbedded(mTempoValueNode);
        mTempoValueNode = node;
    }
    if (mTempoValueNode != nullptr)
        mTempoValueNode->setEmbedder(this);
}

void AbletonLinkComponentNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Forgetting a node disposed elsewhere keeps the destructor from deleting it a second time.
    if (&node == mTempoValueNode)
        mTempoValueNode = nullptr;
}

// Also runs on enable and disable. A pending tempo request and the start/stop flag survive it, and
// mLastFrames may stay stale because it is read only in kPlaying.
void AbletonLinkComponentNode::reset() noexcept VANTOR_NONBLOCKING
{
    mPlayState = kIdle;
    mSessionTempo = kInitialTempo;
    std::fill(std::begin(mLinkPositions), std::end(mLinkPositions), kNoBeat);
    std::fill(std::begin(mLinkTempo), std::end(mLinkTempo), mSessionTempo);
}

void AbletonLinkComponentNode::post(int32_t kind, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING
{
    if (getModel() != nullptr)
        postToModel(kind, std::move(arguments));
}

void AbletonLinkComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    namespace m = link_messages;
    switch (id) {
    case m::kSetTempo: {
        double tempo = 0.0;
        // A tempo that is not finite is dropped. Of several requests before a synced block, the
        // last one wins.
        if (m::readDouble(arguments, tempo) && std::isfinite(tempo)) {
            mRequestedTempo = tempo;
            mTempoRequestPending = true;
        }
        return;
    }
    case m::kRequestStart: mPlayState = kStartRequested; return;
    case m::kEnable:
        mLastPeerCount = 0;
        mPhaseError = 0.0;
        reset();
        return;
    case m::kDisable: {
        mLastPeerCount = 0;
        mSessionPlaying = false;
        reset();
        // Blocks read the holder's session only inside syncTransportToLink,
        // which does not run while messages are applied; from here on they
        // see the holder's null.
        if (void* session = m::readPointer(arguments))
            post(m::kSessionReleased, m::sessionPack(session));
        return;
    }
    case m::kStartStopSync: {
        bool value = false;
        if (m::readBool(arguments, value))
            mStartStopSync = value;
        return;
    }
    default: ComponentNode::handleMessage(id, arguments); return;
    }
}

bool AbletonLinkComponentNode::isSessionEnabled() const noexcept VANTOR_NONBLOCKING
{
    const platform::link::LinkSession* session = mSession != nullptr ? mSession->session() : nullptr;
    return session != nullptr && session->isEnabled();
}

// Fills the tempi only; the positions keep the values of the last synced block.
void AbletonLinkComponentNode::keepTempo(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    std::fill(mLinkTempo, mLinkTempo + frames, mSessionTempo);
}

void AbletonLinkComponentNode::syncTransportToLink(const engine::BlockTimeInfo& engineTime, int32_t latency,
                                                   const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING
{
    namespace m = link_messages;
    const int32_t n = std::clamp(engineTime.frames, 0, kMaxFrames);
    const double rate = engineTime.sampleRate;
    platform::link::LinkSession* session = mSession != nullptr ? mSession->session() : nullptr;
    // Written as a negation so that a NaN rate also ends here; rateInt below is then at least 1
    // and can divide. Requests stay pending across such blocks.
    if (session == nullptr || !session->isEnabled() || n == 0 || !(rate >= 1.0)) {
        keepTempo(n);
        return;
    }

    // Times in Link clock microseconds.
    const int64_t rateInt = static_cast<int64_t>(rate);
    // Host times wrap (nanoseconds since 1601 pass 2^63): only their
    // differences to the wall clock count.
    const int64_t bufferNanos =
        engine::wrappingAdd(static_cast<int64_t>(engineTime.hostOffset) * 1000000000 / rateInt, engineTime.hostTime);
    const int64_t bufferTime = session->hostToLinkMicros(bufferNanos);
    const double q = linkQuantumFromTimeSignature(entry);
    // Truncated to whole nanoseconds: 48000 Hz gives 20833, so a latency of 480 samples adds 9999
    // microseconds to t0.
    const int64_t period = static_cast<int64_t>(static_cast<uint64_t>(1e9 / rate)); // nanoseconds
    const int64_t t0 = static_cast<int64_t>(latency) * period / 1000 + bufferTime;
    mBlockTime = t0;

    session->captureAudio();
    // Maps beat 0 to the block's first sample for quantum q. Link may place it later, in which
    // case the beats read below are negative until it arrives.
    if (mPlayState == kStartRequested) {
        mPlayState = kStarting;
        if (mStartStopSync)
            session->setIsPlaying(true, t0);
        session->requestBeatAtTime(0.0, t0, q);
    } else if (mPlayState == kIdle && mStartStopSync && mSessionPlaying) {
        // mSessionPlaying is what the previous synced block saw, so an idle transport stops a
        // session that was playing then.
        session->setIsPlaying(false, t0);
    }
    if (mTempoRequestPending) {
        session->setTempo(mRequestedTempo, t0);
        mTempoRequestPending = false;
    }
    session->commitAudio();

    // Entry mLastFrames is the exact end of the previous block. Reading Link's beat here instead
    // would make the positions jump by the current phase error.
    if (mPlayState == kPlaying && mLastFrames > 0) {
        mBlockStartBeat = mLinkPositions[mLastFrames];
    } else {
        mBlockStartBeat = beatTime(session->beatAtTime(t0, q));
        mPhaseError = 0.0;
    }
    mLinkEndBeat = beatTime(session->beatAtTime(t0 + static_cast<int64_t>(n) * period / 1000, q));
    // The prediction advances at the session's tempo: at the tempo derived
    // from the last block instead, the pull would feed its own correction
    // back and swing without bound.
    const double linkTempo = std::clamp(session->tempo(), 1.0, 999.0);
    const int64_t predicted = engine::wrappingAdd(
        engine::truncateToInt64(static_cast<double>(n) * (1.0 / rate) * linkTempo * kBeatScale / 60.0),
        mBlockStartBeat);

    const double error = static_cast<double>(engine::wrappingSubtract(mLinkEndBeat, predicted)) / kBeatScale;
    mPhaseError = error / 100.0 + 0.99 * mPhaseError;
    if (!std::isfinite(mPhaseError))
        mPhaseError = 0.0;
    // With a smoothed error of 0.06 beat, x is 0.05 and w is 100 x 0.0025 = 0.25: the end moves a
    // quarter of the way from the prediction to Link's.
    const double x = std::max(std::fabs(mPhaseError) - kDeadZone, 0.0);
    const double w = std::min(100.0 * x * x, 1.0);
    int64_t end =
        engine::truncateToInt64((1.0 - w) * static_cast<double>(predicted) + w * static_cast<double>(mLinkEndBeat));
    // INT64_MIN is taken as no usable result, and the unpulled prediction stands in.
    if (end == INT64_MIN)
        end = predicted;

    // The division drops up to n - 1 units of 2^-32 beat. Entry n stores the end itself, so this
    // loss does not add up over blocks.
    const int64_t step = engine::wrappingSubtract(end, mBlockStartBeat) / n;
    const double tempo = static_cast<double>(step) * 60.0 / kBeatScale * rate;
    for (int32_t i = 0; i < n; ++i) {
        mLinkPositions[i] = engine::wrappingAdd(mBlockStartBeat, static_cast<int64_t>(i) * step);
        mLinkTempo[i] = tempo;
    }
    mLinkPositions[n] = end;
    mSessionTempo = tempo;
    mLastFrames = n;

    // Tests the last sample, not the first: a block that crosses beat 0 already counts as playing.
    if (mPlayState == kStarting && mLinkPositions[n - 1] >= 0)
        mPlayState = kPlaying;

    // The count starts from 0 after enabling, so a session without peers posts nothing until one
    // joins.
    const int64_t peers = session->numPeers();
    if (peers != mLastPeerCount) {
        mLastPeerCount = peers;
        post(m::kNumPeers, m::peersPack(peers));
    }
    if (mStartStopSync) {
        const bool playing = session->isPlaying();
        if (playing != mSessionPlaying) {
            // A start is reported only to an idle transport; one that is starting or playing
            // caused it or already runs. The new state is stored in either case, so a change is
            // handled once.
            if (!playing)
                post(m::kStop, nullptr);
            else if (mPlayState == kIdle)
                post(m::kStart, nullptr);
            mSessionPlaying = playing;
        }
    }
}

} // namespace zrv::core
