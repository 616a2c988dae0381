// The state-variable filter atom's processor: one audio signal filtered as a
// lowpass, highpass, bandpass, bell, notch, shelf, allpass or cascaded
// 24 dB filter, the type read at every block from a discrete input; cutoff
// (Hz), gain (linear) and resonance arrive as audio-rate controls.
//
// Inports: 0 audio, 1 filter type (integer parameter, svf_filter_type
// values), 2 cutoff, 3 gain, 4 resonance, 5 enable (boolean parameter; the
// only one that may stay unconnected). Outport 0: audio of the
// description's channel count.
//
// The callback is one of 32 entry points, chosen when the callback is
// refreshed (parenting, messages 0 and 1): by the output layout (8
// channels, 4, 2, any other count as 1: channel 0 filtered, the others
// silent), the internal oversampling factor
// (1 to 4; outside values are held to that range) and whether the
// nonlinearity is soft_limit (hard_clip, tanh and assymetric run the plain
// entries, as none does). Every choice that would branch per sample is made
// there or once per block.
//
// Each block an entry reads the enable (an unconnected enable means on) and
// the type from the last events at ports 5 and 1. Disabled, bypass (13), a
// type that names no kernel (9, 10, negative, above 13; reported once per
// processor) and a type port without events copy the input and leave the
// state alone; types 0 to 12 run the kernel of the entry's table
// (svf/SvfKernels.h): the bell always at one sub-step, the shelves never
// limited, the cascades always limited at max(2, factor) sub-steps.
//
// The filter state is a 32-byte aligned block of kStateFloats floats whose
// layout belongs to the kernels (eight channels use all of it); it is zeroed at construction and at every
// activation, and survives changes of type, oversampling and nonlinearity.
//
// Built on the model thread; messages, activation, the callback choice and
// the entry points on the audio thread: no allocation, no locks.
#pragma once

#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"
#include "engine/model/common_atoms/filter/svf/SvfKernels.h"

#include "engine/dsp/AlignedFloatArray.h"
#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/PortSignature.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include "base/core/system/Report.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

// float(10^(decibels x 0.05)), the power in double precision.
float svfClipGain(double decibels) noexcept;

class alignas(64) SvfFilterAtomProcessor final : public engine::FixedPortsProcessor<SvfFilterAtomProcessor> {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::PortKind::code(24), engine::kFloatAudioPort,
                          engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kBooleanParameterPort},
                         6, engine::kNoPort, 6),
        engine::portRule({engine::kFloatAudioPort}, 1, engine::kNoPort, 1)};

    static constexpr uint32_t kEnableInport = 5;
    // svf_filter_nonlinearity soft_limit: the limited entry points.
    static constexpr int32_t kSoftLimit = 4;
    // svf_filter_type bypass: the input copied.
    static constexpr int32_t kBypass = 13;
    // Room for every layout's state, the eight-channel cascade's the largest.
    static constexpr uint32_t kStateFloats = 80;
    static_assert(kStateFloats == svf::kStateFloats);

    // Takes the atom's values (the model's defaults without an atom);
    // std::bad_alloc when the state cannot be allocated.
    explicit SvfFilterAtomProcessor(const engine::ProcessorDescription& description);

    // 0 internal oversampling, 1 nonlinearity (both refresh the callback), 2
    // clip gain with its reciprocal, 3 resonance mode (read per block); other
    // ids, and packs without a value, are ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Zeroes the filter state.
    void activate() noexcept VANTOR_NONBLOCKING override;
    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override
    {
        return index == kEnableInport;
    }
    // The entry point for the output layout, the factor and the soft limit;
    // empty while the outport has no buffer.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<engine::Inport*, 6> inports() noexcept VANTOR_NONBLOCKING
    {
        return {&mSignal, &mType, &mCutoff, &mGain, &mResonance, &mEnable};
    }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    // The entry points: Layout 8, 4, 2 or 1 channels, Factor 1 to 4
    // sub-steps, SoftLimit for nonlinearity soft_limit.
    template <int32_t Layout, int32_t Factor, bool SoftLimit>
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    static constexpr auto process8Ch1x = &SvfFilterAtomProcessor::process<8, 1, false>;
    static constexpr auto process8Ch1xSoftLimit = &SvfFilterAtomProcessor::process<8, 1, true>;
    static constexpr auto process8Ch2x = &SvfFilterAtomProcessor::process<8, 2, false>;
    static constexpr auto process8Ch2xSoftLimit = &SvfFilterAtomProcessor::process<8, 2, true>;
    static constexpr auto process8Ch3x = &SvfFilterAtomProcessor::process<8, 3, false>;
    static constexpr auto process8Ch3xSoftLimit = &SvfFilterAtomProcessor::process<8, 3, true>;
    static constexpr auto process8Ch4x = &SvfFilterAtomProcessor::process<8, 4, false>;
    static constexpr auto process8Ch4xSoftLimit = &SvfFilterAtomProcessor::process<8, 4, true>;
    static constexpr auto process4Ch1x = &SvfFilterAtomProcessor::process<4, 1, false>;
    static constexpr auto process4Ch1xSoftLimit = &SvfFilterAtomProcessor::process<4, 1, true>;
    static constexpr auto process4Ch2x = &SvfFilterAtomProcessor::process<4, 2, false>;
    static constexpr auto process4Ch2xSoftLimit = &SvfFilterAtomProcessor::process<4, 2, true>;
    static constexpr auto process4Ch3x = &SvfFilterAtomProcessor::process<4, 3, false>;
    static constexpr auto process4Ch3xSoftLimit = &SvfFilterAtomProcessor::process<4, 3, true>;
    static constexpr auto process4Ch4x = &SvfFilterAtomProcessor::process<4, 4, false>;
    static constexpr auto process4Ch4xSoftLimit = &SvfFilterAtomProcessor::process<4, 4, true>;
    static constexpr auto process2Ch1x = &SvfFilterAtomProcessor::process<2, 1, false>;
    static constexpr auto process2Ch1xSoftLimit = &SvfFilterAtomProcessor::process<2, 1, true>;
    static constexpr auto process2Ch2x = &SvfFilterAtomProcessor::process<2, 2, false>;
    static constexpr auto process2Ch2xSoftLimit = &SvfFilterAtomProcessor::process<2, 2, true>;
    static constexpr auto process2Ch3x = &SvfFilterAtomProcessor::process<2, 3, false>;
    static constexpr auto process2Ch3xSoftLimit = &SvfFilterAtomProcessor::process<2, 3, true>;
    static constexpr auto process2Ch4x = &SvfFilterAtomProcessor::process<2, 4, false>;
    static constexpr auto process2Ch4xSoftLimit = &SvfFilterAtomProcessor::process<2, 4, true>;
    static constexpr auto process1Ch1x = &SvfFilterAtomProcessor::process<1, 1, false>;
    static constexpr auto process1Ch1xSoftLimit = &SvfFilterAtomProcessor::process<1, 1, true>;
    static constexpr auto process1Ch2x = &SvfFilterAtomProcessor::process<1, 2, false>;
    static constexpr auto process1Ch2xSoftLimit = &SvfFilterAtomProcessor::process<1, 2, true>;
    static constexpr auto process1Ch3x = &SvfFilterAtomProcessor::process<1, 3, false>;
    static constexpr auto process1Ch3xSoftLimit = &SvfFilterAtomProcessor::process<1, 3, true>;
    static constexpr auto process1Ch4x = &SvfFilterAtomProcessor::process<1, 4, false>;
    static constexpr auto process1Ch4xSoftLimit = &SvfFilterAtomProcessor::process<1, 4, true>;

    // Whether a filter type value names a kernel: 0 to 12 but 9 and 10.
    static constexpr bool namesKernel(int32_t type) noexcept VANTOR_NONBLOCKING
    {
        return type >= 0 && type <= 12 && type != 9 && type != 10;
    }
    // The kernel the entry of (Layout, Factor, SoftLimit) runs for a filter
    // type: null for 9, 10 and values outside 0 .. 12.
    template <int32_t Layout, int32_t Factor, bool SoftLimit>
    static svf::Kernel kernelFor(int32_t type) noexcept VANTOR_NONBLOCKING;

    // ---- what the entry points and kernels read (audio thread)

    // The output layout of a channel count: 8, 4, 2, else 1.
    static constexpr int32_t layoutOf(uint32_t channels) noexcept
    {
        return channels == 8 ? 8 : channels == 4 ? 4 : channels == 2 ? 2 : 1;
    }

    // The block's frames, held to what the output holds.
    int32_t blockFrames(const engine::BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING;
    // The audio input (silence of the output's width while unconnected).
    const engine::AudioBuffer& input() const noexcept VANTOR_NONBLOCKING;
    engine::AudioBuffer& output() const noexcept VANTOR_NONBLOCKING { return *mOutport.buffer(); }
    const engine::DiscreteParameterInport& typeInport() const noexcept VANTOR_NONBLOCKING { return mType; }
    const engine::DiscreteParameterInport& enableInport() const noexcept VANTOR_NONBLOCKING { return mEnable; }
    // The controls of a block for the coefficient preparation (a constant
    // zero for an unconnected control).
    svf::Controls controls(const engine::BlockTimeInfo& time) const noexcept VANTOR_NONBLOCKING;
    // What a kernel reads and writes in a block of frames.
    svf::KernelIo kernelIo(const engine::BlockTimeInfo& time, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // The output takes the input over frames: a constant input stays
    // constant; channels the input lacks are zero.
    void copyInputToOutput(int32_t frames) noexcept VANTOR_NONBLOCKING;

    float* state() noexcept VANTOR_NONBLOCKING { return mState.data(); }
    const float* state() const noexcept VANTOR_NONBLOCKING { return mState.data(); }
    int32_t nonlinearity() const noexcept VANTOR_NONBLOCKING { return mNonlinearity; }
    int32_t resonanceMode() const noexcept VANTOR_NONBLOCKING { return mResonanceMode; }
    // As last set; the callback choice holds it to 1 .. 4.
    int32_t internalOversampling() const noexcept VANTOR_NONBLOCKING { return mInternalOversampling; }
    float clipGain() const noexcept VANTOR_NONBLOCKING { return mClipGain; }
    float reciprocalClipGain() const noexcept VANTOR_NONBLOCKING { return mReciprocalClipGain; }

private:
    template <int32_t Layout>
    engine::ProcessCallback entryFor(int32_t factor, bool softLimit) noexcept VANTOR_NONBLOCKING;
    // A type that names no kernel: copied, and reported the first time.
    void unknownType(int32_t type, int32_t frames) noexcept VANTOR_NONBLOCKING;

    engine::AudioInport mSignal;
    engine::DiscreteParameterInport mType;
    engine::AudioInport mCutoff;
    engine::AudioInport mGain;
    engine::AudioInport mResonance;
    engine::DiscreteParameterInport mEnable;
    engine::AudioOutport mOutport;
    engine::AudioOutport* mSilence;        // of the output's width
    engine::AudioOutport* mControlSilence; // mono
    int32_t mNonlinearity;
    int32_t mResonanceMode;
    int32_t mInternalOversampling;
    float mClipGain;
    float mReciprocalClipGain;
    engine::AlignedFloatArray mState;
    base::core::ReportRing& mReports;
    bool mReportedUnknownType = false;
};

} // namespace zrv::common_atoms
