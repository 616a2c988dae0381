/*
 * Puts an Ableton Link session behind the LinkSession interface and manages its life while another
 * thread may be using it. SessionHolder owns the current session and publishes a plain pointer to
 * it in the atomic mSession once it is set up. Switching off withdraws the pointer and parks the
 * session in mRetired instead of destroying it; releaseRetired destroys it later. On the audio
 * side, captureAudio refreshes the session's own copy of the state, the calls after it read or
 * change that copy, and commitAudio hands it back to Link.
 */
#include "platform/link/LinkSession.h"

#include "base/core/system/Clock.h"
#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <ableton/Link.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace platform::link {

namespace {

// Link's monotonic platform clock.
struct EngineLinkClock {
    std::chrono::microseconds micros() const { return ableton::link::platform::Clock{}.micros(); }
};

using std::chrono::microseconds;

// Link's audio session calls are its real-time API (the captured state is a
// copy; capture and commit go through its lock-free buffers); they carry no
// mark of their own.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wfunction-effects"
#endif

class AbletonLinkSession final : public LinkSession {
public:
    // The first capture gives tempo() and the other state calls something valid before
    // captureAudio has run.
    explicit AbletonLinkSession(double bpm) : mLink(bpm), mState(mLink.captureAppSessionState()) {}
    ~AbletonLinkSession() override { mLink.enable(false); }

    void enable(bool enabled) override { mLink.enable(enabled); }
    void enableStartStopSync(bool enabled) override { mLink.enableStartStopSync(enabled); }
    bool isStartStopSyncEnabled() const override { return mLink.isStartStopSyncEnabled(); }
    void setTempoNow(double bpm) override
    {
        // Uses a local copy and Link's application-side calls, so the audio copy in mState is
        // untouched and shows the new tempo only after a later captureAudio.
        auto state = mLink.captureAppSessionState();
        state.setTempo(bpm, mLink.clock().micros());
        mLink.commitAppSessionState(state);
    }

    bool isEnabled() const noexcept VANTOR_NONBLOCKING override { return mLink.isEnabled(); }
    int64_t numPeers() const noexcept VANTOR_NONBLOCKING override { return static_cast<int64_t>(mLink.numPeers()); }
    int64_t hostToLinkMicros(int64_t hostNanos) const noexcept VANTOR_NONBLOCKING override
    {
        // Both wall-clock values wrap alike as int64; their difference does
        // not.
        const uint64_t wall = base::core::currentTimeNanos(true);
        // The unsigned subtraction may wrap, and reading the result as signed gives the true
        // offset: a host time 5000 ns ahead gives +5000, so 5 microseconds are added to Link's
        // present time, and a past time subtracts.
        const int64_t sinceWall = static_cast<int64_t>(static_cast<uint64_t>(hostNanos) - wall);
        return static_cast<int64_t>(mLink.clock().micros().count()) + sinceWall / 1000;
    }

    // Replaces the whole copy, so changes that were not committed before this call are lost.
    void captureAudio() noexcept VANTOR_NONBLOCKING override { mState = mLink.captureAudioSessionState(); }
    void commitAudio() noexcept VANTOR_NONBLOCKING override { mLink.commitAudioSessionState(mState); }
    double tempo() const noexcept VANTOR_NONBLOCKING override { return mState.tempo(); }
    void setTempo(double bpm, int64_t atMicros) noexcept VANTOR_NONBLOCKING override
    {
        mState.setTempo(bpm, microseconds(atMicros));
    }
    double beatAtTime(int64_t micros, double quantum) const noexcept VANTOR_NONBLOCKING override
    {
        return mState.beatAtTime(microseconds(micros), quantum);
    }
    void requestBeatAtTime(double beat, int64_t micros, double quantum) noexcept VANTOR_NONBLOCKING override
    {
        mState.requestBeatAtTime(beat, microseconds(micros), quantum);
    }
    void setIsPlaying(bool playing, int64_t atMicros) noexcept VANTOR_NONBLOCKING override
    {
        mState.setIsPlaying(playing, microseconds(atMicros));
    }
    bool isPlaying() const noexcept VANTOR_NONBLOCKING override { return mState.isPlaying(); }

private:
    // Must be declared before mState, whose first value is captured from it.
    ableton::BasicLink<EngineLinkClock> mLink;
    ableton::BasicLink<EngineLinkClock>::SessionState mState;
};

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

} // namespace

std::unique_ptr<LinkSession> makeLinkSession(double bpm) { return std::make_unique<AbletonLinkSession>(bpm); }

SessionHolder::SessionHolder(Factory factory) : mFactory(std::move(factory)) {}

SessionHolder::~SessionHolder()
{
    // Withdraws the pointer before any session is destroyed.
    mSession.store(nullptr, std::memory_order_release);
    mOwned.reset();
    mRetired.clear();
}

void SessionHolder::enable(double bpm, bool startStopSync)
{
    if (mOwned != nullptr) {
        // With peers connected the tempo is shared, so bpm is ignored; it is applied only while
        // this session is alone.
        if (mOwned->numPeers() == 0)
            mOwned->setTempoNow(bpm);
    } else {
        try {
            // An empty factory gives no session; like a factory that throws, this leaves nothing
            // published, and a later call tries again.
            mOwned = mFactory ? mFactory(bpm) : nullptr;
        } catch (const std::exception& e) {
            base::core::report(base::core::String("link: the session cannot be created: ") +
                               base::core::String(e.what()));
            mOwned.reset();
        }
        if (mOwned == nullptr)
            return;
    }
    // Set before the session is enabled, so that it joins with the wanted setting.
    mOwned->enableStartStopSync(startStopSync);
    if (!mOwned->isEnabled())
        mOwned->enable(true);
    // Published last: a thread that loads the pointer with acquire order sees a session that is
    // fully set up.
    mSession.store(mOwned.get(), std::memory_order_release);
}

void SessionHolder::setStartStopSync(bool enabled)
{
    // Without a session the setting is not remembered; enable takes it as an argument instead.
    if (mOwned != nullptr)
        mOwned->enableStartStopSync(enabled);
}

LinkSession* SessionHolder::switchOff()
{
    if (mOwned == nullptr)
        return nullptr;
    mSession.store(nullptr, std::memory_order_release);
    mOwned->enable(false);
    // Taken before the move empties mOwned. The caller can pass this pointer to releaseRetired,
    // and the next enable makes a new session.
    LinkSession* retired = mOwned.get();
    mRetired.push_back(std::move(mOwned));
    return retired;
}

void SessionHolder::releaseRetired(const void* session)
{
    // Compares addresses only and never reads through the argument, so an unknown or already
    // released pointer has no effect.
    for (auto it = mRetired.begin(); it != mRetired.end(); ++it)
        if (it->get() == session) {
            mRetired.erase(it);
            // The erase invalidates the iterator, so the loop must not go on.
            return;
        }
}

} // namespace platform::link
