// Four-pole ladder filters modelled on the transistor ladder.
//
// Cutoff (a pitch in semitones, 69 = 440 Hz, held to 160) and resonance
// (0 to 1 for the full range) are audio-rate inputs, so every sample gets
// its own stage coefficient g, feedback r and input gain s
// (computeCoefficients); constant inputs give constant coefficients,
// computed once.
//
// MoogFilterProcessor: inports audio, cutoff, resonance. Per sample and
// channel, with sigma(u) = u - u^3 / 3456 after holding u to +-12 (so the
// first stage never exceeds 11.5):
//     in = s x - r (y1 + y2)
//     z1 = sigma(z1 + g (in - z1)); z2 += g (z1 - z2); z3 += g (z2 - z3)
//     y = y1 + g (z3 - y1); y2 = y1; y1 = y
// 1, 2, 4 or 8 channels run in the lanes of one or two 4-lane groups; any
// other count writes no samples.
//
// MultimodeFilterProcessor: inports audio, cutoff, resonance and five mix
// weights m0 to m4 (one-channel signals). The saturation sits on the input,
// u = sigma(s x - r (y1 + y2)), the four stages are plain one-poles, and the
// output is m0 u + m1 z1 + m2 z2 + m3 z3 + m4 y. Two output channels run in
// two lanes; any other count filters channel 0 only.
//
// The ladder state persists across blocks and starts at zero; nothing
// resets it. Every input is read with its own stride, so a constant buffer
// gives its value to every sample.
//
// Built on the thread that builds the graph (the coefficient scratch is
// made there); the callbacks and handleMessage on the audio thread.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstdint>

namespace engine {

// The state of one group of up to four channels, one lane per channel.
struct LadderState {
    using Lanes = float __attribute__((vector_size(16)));
    Lanes z1{};
    Lanes z2{};
    Lanes z3{};
    Lanes y1{}; // the last output
    Lanes y2{}; // the output before it
};

// g, r and s of a block: one-channel buffers, constant when both inputs are.
struct LadderCoefficients {
    const AudioBuffer& g;
    const AudioBuffer& r;
    const AudioBuffer& s;
};

// The ladders' shared part: the audio, cutoff and resonance inports (0 to
// 2), the outport, the coefficient scratch and one group's state.
class LadderFilterProcessor : public Processor {
public:
    // The largest magnitude the saturation lets through: sigma(12).
    static constexpr float kSaturationLimit = 11.5f;

    explicit LadderFilterProcessor(const ProcessorDescription& description);

    // The coefficients of the block's frames (held to the scratch) from the
    // cutoff and resonance buffers (channel 0 of each). Audio thread.
    LadderCoefficients computeCoefficients(const BlockTimeInfo& time, const AudioBuffer& cutoff,
                                           const AudioBuffer& resonance) noexcept VANTOR_NONBLOCKING;

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t channelCount() const noexcept VANTOR_NONBLOCKING { return mChannels; }
    const LadderState& ladderState() const noexcept VANTOR_NONBLOCKING { return mState; }

protected:
    // Inports 0 to 2; null for any other index.
    Inport* ladderInport(uint32_t index) noexcept VANTOR_NONBLOCKING;
    // Frames of the block that the output and the scratch can hold.
    int32_t blockFrames(const BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING;
    // The input, or silence of the processor's channels.
    const AudioBuffer& input() const noexcept VANTOR_NONBLOCKING { return audioOrSilence(mSignal, *mSilence); }
    // computeCoefficients of the connected cutoff and resonance (silence
    // where unconnected).
    LadderCoefficients blockCoefficients(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;

    uint32_t mChannels;
    LadderState mState;
    AudioOutport mOutport;
    AudioOutport* mMonoSilence; // for unconnected one-channel inputs

private:
    AudioInport mSignal;
    AudioInport mCutoff;
    AudioInport mResonance;
    AudioOutport* mSilence;
    AudioBufferPtr mG;
    AudioBufferPtr mR;
    AudioBufferPtr mS;
};

class alignas(64) MoogFilterProcessor : public LadderFilterProcessor {
public:
    explicit MoogFilterProcessor(const ProcessorDescription& description);

    Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override { return ladderInport(index); }
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override { return 3; }
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // Group 0 holds channels 0 to 3, group 1 channels 4 to 7.
    const LadderState& groupState(int32_t group) const noexcept VANTOR_NONBLOCKING { return mGroups[group & 1]; }

private:
    std::array<LadderState, 2> mGroups{};
};

class alignas(64) MultimodeFilterProcessor : public LadderFilterProcessor {
public:
    static constexpr uint32_t kWeights = 5;

    explicit MultimodeFilterProcessor(const ProcessorDescription& description);

    // 0 to 2 as the ladder's, 3 to 7 the weights.
    Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override { return 3 + kWeights; }
    // The stereo callback for a two-channel output, else the mono one.
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processMono(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    template <uint32_t Lanes>
    void process(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;

    std::array<AudioInport, kWeights> mWeights;
};

} // namespace engine
