// A transport of a test's own for the atoms that follow it late (step
// sequencer, LFOs): it fills a block time record of its own for each block,
// per-sample positions, steps, cumulative positions, the beats advanced,
// the playing flag, the tempo and a time signature, and pushes every sample
// into rotating history rings (beat positions, flags, steps, beat counts,
// tempi) as the transport node does. Changes are scheduled by absolute sample.
//
//     TransportRig transport(48000.0, 120.0);
//     transport.playAt(0, true);
//     transport.jumpAt(1000, beats(10.1));
//     BlockTimeInfo& time = transport.block(256);  // samples 0 .. 255
//     ProcessCallback::invoke(processor.processCallback(), &time);
#pragma once

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/FixedPoint.h"
#include "engine/graph/TimeSignature.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace transport_rig {

// Beats as 32.32.
inline int64_t beats(double b) { return static_cast<int64_t>(b * 4294967296.0); }

class TransportRig {
public:
    TransportRig(double sampleRate, double tempo, int32_t ringSize = 8192)
        : mSampleRate(sampleRate),
          mTempo(tempo),
          mPositionRing(static_cast<size_t>(ringSize)),
          mFlagRing(static_cast<size_t>(ringSize)),
          mStepRing(static_cast<size_t>(ringSize)),
          mCountRing(static_cast<size_t>(ringSize)),
          mTempoRing(static_cast<size_t>(ringSize))
    {
        mStep = static_cast<int64_t>(tempo / 60.0 / sampleRate * 4294967296.0);
    }

    // From absolute sample s on the transport plays (the flag 2 at s when it
    // starts) or stops (the flag 4 at s).
    void playAt(int64_t s, bool playing) { mPlays[s] = playing; }
    // At absolute sample s the position becomes `to`, with the flag 2.
    void jumpAt(int64_t s, int64_t to) { mJumps[s] = to; }
    // Extra flag bits at absolute sample s.
    void flagAt(int64_t s, uint8_t flags) { mFlags[s] |= flags; }

    // The record of the next block of `frames` samples.
    engine::BlockTimeInfo& block(int32_t frames)
    {
        mPositions.assign(static_cast<size_t>(frames), 0);
        mSteps.assign(static_cast<size_t>(frames), 0);
        mCumulative.assign(static_cast<size_t>(frames) + 1, 0);
        const bool playingAtStart = mPlaying;
        int64_t advanced = 0;
        for (int32_t i = 0; i < frames; ++i) {
            const int64_t s = mSample + i;
            uint8_t flags = 0;
            if (auto play = mPlays.find(s); play != mPlays.end()) {
                if (play->second && !mPlaying)
                    flags |= engine::kTransportStartedFlag;
                if (!play->second && mPlaying)
                    flags |= engine::kTransportStoppedFlag;
                mPlaying = play->second;
            }
            if (auto jump = mJumps.find(s); jump != mJumps.end()) {
                mPosition = jump->second;
                flags |= engine::kTransportJumpFlag;
            }
            if (auto extra = mFlags.find(s); extra != mFlags.end())
                flags |= extra->second;
            if (mPlaying)
                flags |= engine::kTransportPlayingFlag;
            const int64_t step = mPlaying ? mStep : 0;
            const auto k = static_cast<size_t>(i);
            mPositions[k] = mPosition;
            mSteps[k] = step;
            mCumulative[k] = advanced;
            mNewest = (mNewest + 1) % static_cast<int32_t>(mPositionRing.size());
            const auto n = static_cast<size_t>(mNewest);
            mPositionRing[n] = mPosition;
            mFlagRing[n] = flags;
            mStepRing[n] = step;
            mCountRing[n] = mCount;
            mTempoRing[n] = mTempo;
            mPosition += step;
            mCount += step;
            advanced += step;
        }
        mCumulative[static_cast<size_t>(frames)] = advanced;
        mSample += frames;

        engine::BlockTimeInfo& t = mTime;
        t.clear();
        t.frames = frames;
        t.framesReciprocal = frames > 0 ? 1.0f / static_cast<float>(frames) : 0.0f;
        t.sampleRate = mSampleRate;
        t.sampleRateReciprocal = 1.0 / mSampleRate;
        t.tempo = &mTempo;
        t.secondsPerBeat = 60.0 / mTempo;
        t.playing = playingAtStart ? 1 : 0;
        t.position = mPositions.empty() ? mPosition : mPositions[0];
        t.positions = mPositions.data();
        t.steps = mSteps.data();
        t.cumulativePositions = mCumulative.data();
        t.beatsAdvanced = advanced;
        t.beatsPerSample = mStep;
        t.shuffleRate = mGrooveRate;
        t.shuffleAmount = mGrooveAmount;
        t.blockCounter = ++mBlocks;
        const auto size = static_cast<int32_t>(mPositionRing.size());
        t.positionHistory = {mNewest, size, mPositionRing.data()};
        t.flagHistory = {mNewest, size, mFlagRing.data()};
        t.stepHistory = {mNewest, size, mStepRing.data()};
        t.beatCountHistory = {mNewest, size, mCountRing.data()};
        t.tempoHistory = {mNewest, size, mTempoRing.data()};
        if (mSignature != engine::TimeSignature::kDefault) {
            mSignatures.assign(static_cast<size_t>(frames), engine::TimeSignatureEntry{0, mSignature, 0, 0, false});
            t.timeSignatures = mSignatures.data();
        }
        return t;
    }

    void groove(double rate, double amount)
    {
        mGrooveRate = rate;
        mGrooveAmount = amount;
    }
    // The time-signature word of every sample from the next block on (the
    // default 4/4 leaves the record without a table).
    void timeSignature(uint32_t word) { mSignature = word; }
    // The absolute sample the next block starts at.
    int64_t sample() const { return mSample; }
    // The beat position of the block's sample i (after block()).
    int64_t positionAt(int32_t i) const { return mPositions.at(static_cast<size_t>(i)); }
    int64_t beatsPerSample() const { return mStep; }

private:
    double mSampleRate;
    double mTempo;
    int64_t mStep = 0;
    int64_t mPosition = 0;
    int64_t mCount = 0;
    int64_t mSample = 0;
    int64_t mBlocks = 0;
    bool mPlaying = false;
    double mGrooveRate = 0.0;
    double mGrooveAmount = 0.0;
    std::map<int64_t, bool> mPlays;
    std::map<int64_t, int64_t> mJumps;
    std::map<int64_t, uint8_t> mFlags;
    std::vector<int64_t> mPositions;
    std::vector<int64_t> mSteps;
    std::vector<int64_t> mCumulative;
    std::vector<int64_t> mPositionRing;
    std::vector<uint8_t> mFlagRing;
    std::vector<int64_t> mStepRing;
    std::vector<int64_t> mCountRing;
    std::vector<double> mTempoRing;
    std::vector<engine::TimeSignatureEntry> mSignatures;
    uint32_t mSignature = engine::TimeSignature::kDefault;
    int32_t mNewest = -1;
    engine::BlockTimeInfo mTime;
};

} // namespace transport_rig
