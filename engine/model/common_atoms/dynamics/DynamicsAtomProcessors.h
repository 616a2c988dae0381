// The processors of the dynamics atoms: the gain computers (soft knee,
// limiter, gate, and the transfer function's own), the gain detector and
// the feedback compressor.
//
// Soft knee: inports 0 the level x, 1 the lower threshold Tl, 2 the lower
// slope Sl, 3 the lower half knee Kl, 4 the upper threshold Th, 5 the upper
// slope Sh, 6 the upper half knee Kh (decibels, per sample; mono); outport
// 0 the gain as a factor, 10^((u Sl - o Sh) / 20) with
//     u = max(0, Tl - x), or (0.25 / Kl) max(0, Kl + Tl - x)^2 below Kl,
//     o = max(0, x - Th), or (0.25 / Kh) max(0, Kh + x - Th)^2 below Kh.
// Inputs all constant give a constant gain. It runs under a
// TransferFunctionAtomNode and publishes the block's smallest and largest x
// (its whole groups of four samples) into the two floats of its helper's
// record: while the helper's should_be_updated_by_engine is set the levels
// gather until a block with the analysis-publish flag writes them (smallest
// first, relaxed 32-bit atomic stores: the user interface reads them from
// another process) and starts over; while it is clear they restart every
// block. deactivate writes (0, 0). Without a helper, or a record, nothing is
// published.
//
// Limiter: inports 0 the level, 1 the threshold (linear, per sample), 2 the
// release time (seconds, first sample); outport 0 the gain. The gain drops
// at once to threshold / max(threshold, level) and recovers towards 1 by
// r = 0.1^(1 / (release x rate)) a sample.
//
// Gain detector: inports 0 audio (1 or 2 channels; others read their first),
// 1 the attack and 2 the release time (seconds, per sample), 3 the mode (an
// integer parameter: 1 RMS, anything else peak); outport 0 the level in
// decibels (mono, as every gain computer's outport). Peak follows |x| (two channels max(|L|, |R|)), RMS x^2 (two
// channels (L^2 + R^2) / 2) through a one-pole of exp(-1 / (t x rate)),
// attack while below the level, release otherwise; the decibels of RMS are
// halved (10 log10 of the mean square).
//
// Feedback compressor: inports 0 audio, 1 the threshold (linear), 2 the
// amount (0 to 1, both per sample), 3 and 4 unread, 5 the attack and 6 the
// release time (seconds, first sample); outports 0 the compressed audio,
// 1 the gain before each sample. The gain g follows
//     amount x threshold / max(threshold, |x| g) + 1 - amount
// (two channels: (|L| + |R|) / 2 for |x|) by 0.1^(1 / (t x rate)), attack
// while the target is below g; the audio out is g^2 x. One channel, or the
// first two of more (the others silent).
//
// Times that are negative or NaN count as 0 (an immediate change); a
// threshold of 0 over a silent level gives the target 1.
//
// Built on the model thread ("Object Manager"); setParent, messages,
// activation and callbacks on the audio thread: no allocation, no locks.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zrv::core {
class EngineSharedMemoryHelperNode;
}

namespace zrv::common_atoms {

class TransferFunctionAtomAtomNode;

// The gain computers' soft-knee curve: the gain in decibels at level x.
struct SoftKnee {
    float lowerThreshold, lowerSlope, lowerKnee, upperThreshold, upperSlope, upperKnee;

    float gainDb(float x) const noexcept VANTOR_NONBLOCKING;
};

// The abstract transfer function's and gain computer's processor: the ports
// of the description and a process function that writes nothing.
class alignas(64) TransferFunctionAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    explicit TransferFunctionAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // A function that writes nothing.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

// The gate computer: a constant gain of 1 on outport 0 (an inert gate
// passes the audio), written once.
class alignas(64) GateGainComputerAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    explicit GateGainComputerAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // The empty callback: the outport keeps its constant 1.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
};

class alignas(64) DynamicsGainComputerAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr float kNoLowest = 1e6f;
    static constexpr float kNoHighest = -1e6f;
    static constexpr size_t kRecordBytes = 2 * sizeof(float);

    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort,
                          engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort,
                          engine::kFloatAudioPort},
                         7),
        engine::portRule({engine::kMonoAudioPort}, 1)};

    explicit DynamicsGainComputerAtomProcessor(const engine::ProcessorDescription& description);

    // Records the parent (a TransferFunctionAtomNode, whose helper it
    // publishes to).
    void setParent(engine::Processable* parent) noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // Writes (0, 0) to the record.
    void deactivate() noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float lowestLevel() const noexcept VANTOR_NONBLOCKING { return mLowest; }
    float highestLevel() const noexcept VANTOR_NONBLOCKING { return mHighest; }

private:
    zrv::core::EngineSharedMemoryHelperNode* helper() const noexcept VANTOR_NONBLOCKING;
    void publish(float lowest, float highest) noexcept VANTOR_NONBLOCKING;

    const TransferFunctionAtomAtomNode* mNode = nullptr; // the parent, when it is one
    float mLowest = kNoLowest;
    float mHighest = kNoHighest;
};

class alignas(64) LimiterGainComputerAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort}, 3),
        engine::portRule({engine::kMonoAudioPort}, 1)};

    explicit LimiterGainComputerAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float gain() const noexcept VANTOR_NONBLOCKING { return mGain; }

private:
    float mGain = 1.0f;
};

class alignas(64) GainDetectorAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr int32_t kRmsMode = 1;
    // Frames whose coefficients are made at once (stack blocks).
    static constexpr int32_t kChunk = 256;

    static constexpr engine::PortSignature kPortSignature{
        engine::portRule(
            {engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kDiscreteParameterPort},
            4),
        engine::portRule({engine::kMonoAudioPort}, 1)};

    explicit GainDetectorAtomProcessor(const engine::ProcessorDescription& description);

    // The mode may stay unconnected (peak).
    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override { return index == 3; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // The envelope back to 0.
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float envelope() const noexcept VANTOR_NONBLOCKING { return mEnvelope; }

private:
    float mEnvelope = 0.0f;
};

class alignas(64) FeedbackCompressorAtomProcessor final
    : public engine::FixedPortsProcessor<FeedbackCompressorAtomProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort,
                          engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort,
                          engine::kFloatAudioPort},
                         7),
        engine::portRule({engine::kFloatAudioPort, engine::kMonoAudioPort}, 2)};

    explicit FeedbackCompressorAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // processMono for a one-channel outport 0, else processStereo.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 7> inports() noexcept VANTOR_NONBLOCKING
    {
        return {&mInput, &mThreshold, &mAmount, &mUnread[0], &mUnread[1], &mAttack, &mRelease};
    }
    std::array<engine::Outport*, 2> outports() noexcept VANTOR_NONBLOCKING { return {&mOutput, &mGainOutport}; }

    void processMono(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processStereo(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float gain() const noexcept VANTOR_NONBLOCKING { return mGain; }

private:
    template <uint32_t Channels>
    void run(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;

    engine::AudioInport mInput;
    engine::AudioInport mThreshold;
    engine::AudioInport mAmount;
    engine::AudioInport mUnread[2];
    engine::AudioInport mAttack;
    engine::AudioInport mRelease;
    engine::AudioOutport mOutput;
    engine::AudioOutport mGainOutport;
    engine::AudioOutport* mSilence;
    float mGain = 1.0f;
};

} // namespace zrv::common_atoms
