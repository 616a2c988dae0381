// The 2x resamplers: halve or double the rate of an audio signal.
//
// Each has one audio inport and one audio outport (index 0); the outport's
// buffer holds (engine block size << the description's shift) frames of the
// description's first outport code's channels (1, 2, 4 or 8). A resampler is
// driven with the time record of the higher of its two rates: with n that
// record's frames it reads or writes n frames on its high-rate side and n / 2
// on its low-rate side.
//
// - UpsamplingProcessor repeats every frame; DownsamplingProcessor keeps the
//   even frames and drops the odd ones.
// - PolyphaseUpsamplingProcessor and PolyphaseDownsamplingProcessor filter
//   through a two-branch IIR half-band filter (PolyphaseHalfbandFilter): the
//   up-sampler with order 2 of the steep design, the down-sampler with order
//   4 of it. Per section, y = (x - y1) a + x1. One 4-lane vector per section
//   carries branch A of a channel pair in lanes 0 and 1 and branch B in
//   lanes 2 and 3 (a mono signal duplicates its sample). The down-sampler
//   feeds branch A frame 2i and branch B frame 2i - 1 (carried across blocks)
//   and averages the branches; the up-sampler feeds both branches frame i and
//   writes branch A as frame 2i and branch B as frame 2i + 1. Signals of 4 and
//   8 channels run channel pair by channel pair, each pair with its own
//   filter state.
//
// A constant input (and an unconnected one, which reads as silence) is
// copied to the output as a constant, and the filter state is not touched.
// An input whose channel count differs from the outport's gives silence.
// The filter state starts at zero and lives as long as the processor.
//
// Built on the model thread; the callbacks on the audio thread.
#pragma once

#include "engine/dsp/PolyphaseHalfbandFilter.h"
#include "engine/processors/ProcessorSupport.h"

namespace engine {

// What every resampler has: audio inport 0, audio outport 0 with the
// description's first outport code's channels, the silence an unconnected
// inport reads, the rate factor (2).
template <typename X>
class ResamplerPorts : public FixedPortsProcessor<X> {
public:
    void handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING override {}
    std::array<Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mInput}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutput}; }

    int32_t rateFactor() const noexcept VANTOR_NONBLOCKING { return mRateFactor; }

protected:
    explicit ResamplerPorts(const ProcessorDescription& description)
        : mOutput(workFrames(description), outportChannels(description, 0)),
          mSilence(silentOutport(outportChannels(description, 0)))
    {
    }

    // Member on self; empty while the outport has no buffer (no engine).
    template <auto Member, typename T>
    ProcessCallback callbackOf(T* self) const noexcept VANTOR_NONBLOCKING
    {
        return mOutput.buffer() != nullptr ? ProcessCallback::make<Member>(self) : ProcessCallback{};
    }
    const AudioBuffer& input() const noexcept VANTOR_NONBLOCKING { return audioOrSilence(mInput, *mSilence); }
    AudioBuffer& output() noexcept VANTOR_NONBLOCKING { return *mOutput.buffer(); }

    AudioInport mInput;
    AudioOutport mOutput;
    AudioOutport* mSilence;
    int32_t mRateFactor = 2;
};

class alignas(64) UpsamplingProcessor : public ResamplerPorts<UpsamplingProcessor> {
public:
    explicit UpsamplingProcessor(const ProcessorDescription& description) : ResamplerPorts(description) {}

    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return callbackOf<&UpsamplingProcessor::process>(this);
    }
    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

class alignas(64) DownsamplingProcessor : public ResamplerPorts<DownsamplingProcessor> {
public:
    explicit DownsamplingProcessor(const ProcessorDescription& description) : ResamplerPorts(description) {}

    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return callbackOf<&DownsamplingProcessor::process>(this);
    }
    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // The low-rate frames for m high-rate frames: ceil(m / 2).
    static int32_t outputFrames(int32_t m) noexcept VANTOR_NONBLOCKING { return m > 0 ? (m + 1) / 2 : 0; }
};

// The filter states of the polyphase resamplers (the filter of channels 2k
// and 2k + 1 is filter k; filter 0 serves a mono signal). The constructor
// loads order 4 of the gentle design; the derived classes load their own.
class alignas(64) HalfratePolyphaseBaseProcessor : public ResamplerPorts<HalfratePolyphaseBaseProcessor> {
public:
    static constexpr uint32_t kFilters = 4;

    explicit HalfratePolyphaseBaseProcessor(const ProcessorDescription& description);

    const PolyphaseHalfbandFilter& filter(uint32_t k = 0) const noexcept VANTOR_NONBLOCKING { return mFilters[k]; }

protected:
    // Loads every channel pair's filter.
    void loadFilters(int32_t order, bool steep);

    PolyphaseHalfbandFilter mFilters[kFilters];
};

class alignas(64) PolyphaseDownsamplingProcessor : public HalfratePolyphaseBaseProcessor {
public:
    explicit PolyphaseDownsamplingProcessor(const ProcessorDescription& description);

    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return callbackOf<&PolyphaseDownsamplingProcessor::process>(this);
    }
    // Mono, stereo, or 4 and 8 channels pair by pair.
    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

class alignas(64) PolyphaseUpsamplingProcessor : public HalfratePolyphaseBaseProcessor {
public:
    explicit PolyphaseUpsamplingProcessor(const ProcessorDescription& description);

    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return callbackOf<&PolyphaseUpsamplingProcessor::process>(this);
    }
    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

} // namespace engine
