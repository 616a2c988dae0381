// A Link session without a network, for tests: one timeline (beat = origin
// beat + (t - origin time) x tempo / 60 s), peers and the playing state set
// by the test as another participant would, and a clock that maps host
// nanoseconds to microseconds one to one. Alone, a requested beat is
// forced at its time; with peers, it keeps the session's phase within the
// quantum (the requested beat falls on the next quantum boundary). The
// captured state is a copy that commit writes back.
#pragma once

#include "platform/link/LinkSession.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace testing_link {

struct Timeline {
    double tempo = 120.0;
    double originBeat = 0.0;
    int64_t originTime = 0; // microseconds
    bool playing = false;

    double beatAt(int64_t t) const { return originBeat + static_cast<double>(t - originTime) * tempo / 60e6; }
    void setTempo(double bpm, int64_t at)
    {
        originBeat = beatAt(at);
        originTime = at;
        tempo = bpm;
    }
};

class FakeLinkSession final : public platform::link::LinkSession {
public:
    explicit FakeLinkSession(double bpm, std::shared_ptr<int> alive = nullptr) : mAlive(std::move(alive))
    {
        timeline.tempo = bpm;
        if (mAlive)
            ++*mAlive;
    }
    ~FakeLinkSession() override
    {
        if (mAlive)
            --*mAlive;
    }

    void enable(bool on) override { enabled = on; }
    void enableStartStopSync(bool on) override { startStopSync = on; }
    bool isStartStopSyncEnabled() const override { return startStopSync; }
    void setTempoNow(double bpm) override { timeline.setTempo(bpm, now); }

    bool isEnabled() const noexcept override { return enabled; }
    int64_t numPeers() const noexcept override { return peers; }
    int64_t hostToLinkMicros(int64_t hostNanos) const noexcept override { return hostNanos / 1000; }

    void captureAudio() noexcept override
    {
        mState = timeline;
        ++captures;
    }
    void commitAudio() noexcept override
    {
        timeline = mState;
        ++commits;
    }
    double tempo() const noexcept override { return mState.tempo; }
    void setTempo(double bpm, int64_t at) noexcept override { mState.setTempo(bpm, at); }
    double beatAtTime(int64_t t, double quantum) const noexcept override
    {
        (void)quantum;
        return mState.beatAt(t);
    }
    void requestBeatAtTime(double beat, int64_t t, double quantum) noexcept override
    {
        lastQuantum = quantum;
        double target = beat;
        if (peers > 0 && quantum > 0.0) {
            const double phase = std::fmod(std::fmod(mState.beatAt(t), quantum) + quantum, quantum);
            target = beat - (phase > 0.0 ? quantum - phase : 0.0);
        }
        mState.originBeat = target;
        mState.originTime = t;
    }
    void setIsPlaying(bool on, int64_t) noexcept override { mState.playing = on; }
    bool isPlaying() const noexcept override { return mState.playing; }

    Timeline timeline;
    bool enabled = false;
    bool startStopSync = false;
    int64_t peers = 0;
    int64_t now = 0; // Link clock of setTempoNow
    double lastQuantum = 0.0;
    int captures = 0;
    int commits = 0;

private:
    Timeline mState;
    std::shared_ptr<int> mAlive;
};

// A holder whose sessions are fakes: `made` is the last one made, `alive`
// the number not yet destroyed.
struct FakeSessions {
    FakeLinkSession* made = nullptr;
    int created = 0;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    std::shared_ptr<platform::link::SessionHolder> holder()
    {
        return std::make_shared<platform::link::SessionHolder>([this](double bpm) {
            auto session = std::make_unique<FakeLinkSession>(bpm, alive);
            made = session.get();
            ++created;
            return std::unique_ptr<platform::link::LinkSession>(std::move(session));
        });
    }
};

} // namespace testing_link
