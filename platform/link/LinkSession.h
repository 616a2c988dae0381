// The Link session behind an interface of our own, and the holder that the
// Link component and its node share. This folder is the only one that
// includes the Link and asio headers (LinkSession.cpp).
//
// Link's clock is its monotonic platform clock (EngineLinkClock); block host
// times are wall-clock nanoseconds since 1601, which may step, so
// hostToLinkMicros maps one into the other by the offset of the two clocks,
// read when it is called (once per block).
//
// Threads: creating, enabling, the application-side tempo, the start/stop
// synchronisation switch and destroying are not real-time safe in Link and
// run on the model thread. The audio thread only reads the holder's current
// session, captures and commits the audio session state, and reads the peer
// count and the enabled flag.
#pragma once

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::link {

class LinkSession {
public:
    virtual ~LinkSession() = default;

    // --- model thread -------------------------------------------------------
    virtual void enable(bool enabled) = 0;
    virtual void enableStartStopSync(bool enabled) = 0;
    virtual bool isStartStopSyncEnabled() const = 0;
    // The session's tempo through the application-side state, committed at
    // Link's clock now.
    virtual void setTempoNow(double bpm) = 0;

    // --- any thread ---------------------------------------------------------
    virtual bool isEnabled() const noexcept VANTOR_NONBLOCKING = 0;
    virtual int64_t numPeers() const noexcept VANTOR_NONBLOCKING = 0;
    // A host time (wall-clock nanoseconds since 1601) as Link clock
    // microseconds.
    virtual int64_t hostToLinkMicros(int64_t hostNanos) const noexcept VANTOR_NONBLOCKING = 0;

    // --- audio thread: one captured audio session state ---------------------
    // Captures the state (it respects the quantum when there are peers).
    virtual void captureAudio() noexcept VANTOR_NONBLOCKING = 0;
    virtual void commitAudio() noexcept VANTOR_NONBLOCKING = 0;
    // On the captured state; times are Link clock microseconds.
    virtual double tempo() const noexcept VANTOR_NONBLOCKING = 0;
    virtual void setTempo(double bpm, int64_t atMicros) noexcept VANTOR_NONBLOCKING = 0;
    virtual double beatAtTime(int64_t micros, double quantum) const noexcept VANTOR_NONBLOCKING = 0;
    virtual void requestBeatAtTime(double beat, int64_t micros, double quantum) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setIsPlaying(bool playing, int64_t atMicros) noexcept VANTOR_NONBLOCKING = 0;
    virtual bool isPlaying() const noexcept VANTOR_NONBLOCKING = 0;
};

// A Link session (ableton::BasicLink<EngineLinkClock>) created with the
// tempo, not enabled.
std::unique_ptr<LinkSession> makeLinkSession(double bpm);

// The session of one Link component: at most one current session, which
// the audio thread reads through an atomic pointer, and the sessions
// switched off that the audio thread may still see until the node says it
// let go (releaseRetired). Made, used and destroyed on the model thread but
// for session(); destroyed only when no audio thread reads it any more.
class SessionHolder {
public:
    using Factory = std::function<std::unique_ptr<LinkSession>(double bpm)>;

    explicit SessionHolder(Factory factory = &makeLinkSession);
    ~SessionHolder();
    SessionHolder(const SessionHolder&) = delete;
    SessionHolder& operator=(const SessionHolder&) = delete;

    // With a session: alone, it takes the tempo; with peers it keeps the
    // session's. Without one, a session is created with the tempo. Then its
    // start/stop synchronisation is switched to startStopSync and it is
    // enabled. A session that cannot be created is logged; none is current.
    void enable(double bpm, bool startStopSync);
    // The current session's start/stop synchronisation; nothing without one.
    void setStartStopSync(bool enabled);
    // The current session is disabled, no longer current, and kept until
    // releaseRetired names it; null when there was none.
    LinkSession* switchOff();
    // Destroys a session that switchOff returned (unknown ones are ignored).
    void releaseRetired(const void* session);
    size_t retiredCount() const { return mRetired.size(); }
    LinkSession* currentOnModelThread() const { return mOwned.get(); }

    // The current session or null. Any thread.
    LinkSession* session() const noexcept VANTOR_NONBLOCKING { return mSession.load(std::memory_order_acquire); }

private:
    Factory mFactory;
    std::atomic<LinkSession*> mSession{nullptr};
    std::unique_ptr<LinkSession> mOwned;
    std::vector<std::unique_ptr<LinkSession>> mRetired;
};

} // namespace platform::link
