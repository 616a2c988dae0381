// The processors of the LFO atoms: the LFO (seven shapes, free in hertz or
// synced in cycles per beat, computed every 64 samples with linear ramps
// between), the multiphase LFO (every 128 samples, one output per phase,
// always bipolar) and the triangle LFO (sample-accurate, bouncing between
// -1 and +1).
//
// Shapes are the values of lfo_shape: 0 sine, 1 triangle, 2 square,
// 3 ramp up, 4 ramp down, 5 sample and hold, 6 sample and slide (cubic);
// every shape is unipolar (0 .. 1, the cubic may overshoot slightly); any
// other value gives 0. The two random shapes read a RandomShapeState: six
// random points and the cubic segments through them, moved on by one point
// at every cycle.
//
// Phases are kept in [0, 1): a phase that passes a cycle either way keeps
// its fraction and moves the random points on once per cycle passed (at
// most once per point); a phase that is not finite restarts at 0. An offset
// input that makes the evaluated phase not finite counts as no offset.
//
// Built on the model thread ("Object Manager"); messages and callbacks on
// the audio thread: no allocation, no locks. The random points come from
// the process-wide generator (engine/dsp/Random.h).
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/graph/Ports.h"
#include "engine/model/common_atoms/sequencing/LfoAtomMessages.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

enum LfoShape : int32_t {
    kLfoSine = 0,
    kLfoTriangle = 1,
    kLfoSquare = 2,
    kLfoRampUp = 3,
    kLfoRampDown = 4,
    kLfoSampleAndHold = 5,
    kLfoSampleAndSlideCubic = 6,
};

// The state behind the random shapes. Indices into the points wrap modulo
// 6 and into the segments modulo 3, negative sums upwards.
struct RandomShapeState {
    static constexpr int32_t kPoints = 6;
    static constexpr int32_t kSegments = 3;

    float points[kPoints] = {};
    int32_t write = 0;                 // the slot the next point replaces: the oldest
    float segments[kSegments][4] = {}; // c3, c2, c1, c0
    int32_t segment = 0;
    int32_t shift = 0; // whole cycles the evaluated phase lies ahead

    // Six new points (write ends at 0), then the three segments from them.
    void reset() noexcept VANTOR_NONBLOCKING;
    // One new point at write; write and segment move on by one; the segment
    // two ahead is rebuilt.
    void advance() noexcept VANTOR_NONBLOCKING;

    float point(int64_t k) const noexcept VANTOR_NONBLOCKING;
    const float* segmentAt(int64_t n) const noexcept VANTOR_NONBLOCKING;

private:
    // Segment n through the points from first: y0 .. y3, from y1 at 0 to
    // y2 at 1.
    void build(int64_t n, int64_t first) noexcept VANTOR_NONBLOCKING;
};

// A new random point: the generator's integer (0 .. 32767) / 32767.
float randomPoint() noexcept VANTOR_NONBLOCKING;

// The value of a shape at phase fraction x (0 .. 1).
float evaluateLfoShape(double x, int32_t shape, const RandomShapeState& state) noexcept VANTOR_NONBLOCKING;

// LFO: inports 0 the rate (audio: hertz, or cycles per beat when synced),
// 1 the shape (ints), 2 resets (events), 3 sync and 5 "ignore the
// transport position" (booleans), 4 the phase offset in cycles (audio);
// outport 0 mono audio, per sample. Synced to a playing transport (read
// `transport_time_alignment_delay` samples late) the phase follows the beat
// position; synced while stopped, or ignoring the position, it runs at the
// tempo. A reset event restarts the phase at 0 and the 64-sample grid at its
// sample, where the output jumps; carried-over events are no resets.
class alignas(64) LfoAtomProcessor final : public engine::FixedPortsProcessor<LfoAtomProcessor> {
public:
    static constexpr int32_t kTickFrames = 64;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kIntegerValuePort,
                          engine::kEventPort | engine::kDiscreteParameterPort, engine::kBooleanParameterPort,
                          engine::kFloatAudioPort, engine::kBooleanParameterPort},
                         6),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit LfoAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override
    {
        return index >= 2 && index <= 5;
    }
    // Message 0: bipolar (a bool); 1: the alignment delay (an int32).
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    std::array<engine::Inport*, 6> inports() noexcept VANTOR_NONBLOCKING
    {
        return {&mRate, &mShape, &mReset, &mSync, &mOffset, &mIgnorePosition};
    }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOut}; }

    bool bipolar() const noexcept VANTOR_NONBLOCKING { return mBipolar; }
    int32_t alignmentDelay() const noexcept VANTOR_NONBLOCKING { return mDelay; }
    double phase() const noexcept VANTOR_NONBLOCKING { return mPhase; }
    const RandomShapeState& randomState() const noexcept VANTOR_NONBLOCKING { return mRandom; }

private:
    engine::AudioInport mRate;
    engine::DiscreteParameterInport mShape;
    engine::EventInport mReset;
    engine::DiscreteParameterInport mSync;
    engine::AudioInport mOffset;
    engine::DiscreteParameterInport mIgnorePosition;
    engine::AudioOutport mOut;

    bool mBipolar = true;
    double mPhase = 0.0;
    float mCurrent = 0.0f;
    float mStep = 0.0f;
    int32_t mDelay = 0;
    int32_t mCountdown = 0;
    RandomShapeState mRandom;
};

// Multiphase LFO: inports 0 the rate in hertz and 2 the phase offset in
// cycles (audio), 1 the shape (ints); outports 0 .. N - 1 (N up to 8)
// audio, per sample, every channel alike. Output k is displaced by k times
// the offset and has random points of its own; all move on at the same
// tick.
class alignas(64) MultiphaseLfoAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr int32_t kTickFrames = 128;
    static constexpr int32_t kMaxPhases = 8;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kIntegerValuePort, engine::kFloatAudioPort}, 3),
        engine::portRule({}, 1, engine::kFloatAudioPort, kMaxPhases)};

    explicit MultiphaseLfoAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    double phase() const noexcept VANTOR_NONBLOCKING { return mPhase; }

private:
    struct Output {
        RandomShapeState random;
        float current = 0.0f;
        float step = 0.0f;
    };

    std::array<Output, kMaxPhases> mOutputs{};
    int32_t mShapeValue = kLfoSine;
    int32_t mCountdown = 0;
    double mPhase = 0.0;
};

// Triangle LFO: inport 0 the rate in hertz (audio); outport 0 audio, per
// sample, every channel alike. Each sample moves the value by
// 2 x rate / sample rate and reflects it into [-1, 1], turning at each
// bound; a value that is not finite restarts at 0.
class alignas(64) TriangleLfoProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({engine::kFloatAudioPort}, 1),
                                                          engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit TriangleLfoProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float value() const noexcept VANTOR_NONBLOCKING { return mValue; }

private:
    float mValue = 0.0f;
    float mSlope = 0.0f; // per sample per hertz; its sign the direction
};

} // namespace zrv::common_atoms
