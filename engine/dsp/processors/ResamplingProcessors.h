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
#include "engine/dsp/processors/ProcessorSupport.h"

namespace engine {

// Frames of the low-rate side for m high-rate frames: ceil(m / 2).
constexpr int32_t halfRateFrames(int32_t m) noexcept { return m > 0 ? (m + 1) / 2 : 0; }

class alignas(64) UpsamplingProcessor : public FixedPortsProcessor<UpsamplingProcessor> {
public:
    explicit UpsamplingProcessor(const ProcessorDescription& description);

    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING override {}
    std::array<Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mInput}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutput}; }

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t rateFactor() const noexcept VANTOR_NONBLOCKING { return mRateFactor; }

private:
    AudioInport mInput;
    AudioOutport mOutput;
    AudioOutport* mSilence;
    int32_t mRateFactor = 2;
};

class alignas(64) DownsamplingProcessor : public FixedPortsProcessor<DownsamplingProcessor> {
public:
    explicit DownsamplingProcessor(const ProcessorDescription& description);

    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING override {}
    std::array<Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mInput}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutput}; }

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // The low-rate frames for m high-rate frames: ceil(m / 2).
    static int32_t outputFrames(int32_t m) noexcept VANTOR_NONBLOCKING { return halfRateFrames(m); }

    int32_t rateFactor() const noexcept VANTOR_NONBLOCKING { return mRateFactor; }

private:
    AudioInport mInput;
    AudioOutport mOutput;
    AudioOutport* mSilence;
    int32_t mRateFactor = 2;
};

// The ports and filter states of the polyphase resamplers. The constructor
// loads order 4 of the gentle design; the derived classes load their own.
class alignas(64) HalfratePolyphaseBaseProcessor : public FixedPortsProcessor<HalfratePolyphaseBaseProcessor> {
public:
    // One filter per channel pair: channels 2k and 2k + 1 run in filter k.
    static constexpr uint32_t kFilters = 4;

    explicit HalfratePolyphaseBaseProcessor(const ProcessorDescription& description);

    void handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING override {}
    std::array<Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mInput}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutput}; }

    // The filter of channels 2k and 2k + 1 (filter 0 serves a mono signal).
    const PolyphaseHalfbandFilter& filter(uint32_t k = 0) const noexcept VANTOR_NONBLOCKING { return mFilters[k]; }
    int32_t rateFactor() const noexcept VANTOR_NONBLOCKING { return mRateFactor; }

protected:
    // Loads every channel pair's filter.
    void loadFilters(int32_t order, bool steep);
    // The input to read (silence when unconnected) and the outport's buffer.
    const AudioBuffer& input() const noexcept VANTOR_NONBLOCKING { return audioOrSilence(mInput, *mSilence); }
    AudioBuffer& output() noexcept VANTOR_NONBLOCKING { return *mOutput.buffer(); }

    PolyphaseHalfbandFilter mFilters[kFilters];
    AudioInport mInput;
    AudioOutport mOutput;
    AudioOutport* mSilence;
    int32_t mRateFactor = 2;
};

class alignas(64) PolyphaseDownsamplingProcessor : public HalfratePolyphaseBaseProcessor {
public:
    explicit PolyphaseDownsamplingProcessor(const ProcessorDescription& description);

    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void processMono(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    // 4 and 8 channels, pair by pair.
    void processPairs(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

class alignas(64) PolyphaseUpsamplingProcessor : public HalfratePolyphaseBaseProcessor {
public:
    explicit PolyphaseUpsamplingProcessor(const ProcessorDescription& description);

    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void processMono(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processStereo(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processPairs(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

} // namespace engine
