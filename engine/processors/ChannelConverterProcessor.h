// Converts an audio signal to another channel count (and between single and
// double precision).
//
// Inport 0 has the description's first inport code, outport 0 its first
// outport code (codes 0-3 float, 4-7 double; 1, 2, 4 or 8 channels); the
// outport's buffer holds (engine block size << the description's shift)
// frames. For n, the block's frames:
// - a mono input goes to every output channel;
// - a mono output is the average of the input channels ((L + R) x 0.5 for
//   stereo);
// - otherwise channel c takes input channel c, and output channels the input
//   lacks are silent.
// Float to float keeps a constant input constant; a double-precision side
// gives per-sample output. An unconnected input reads as silence.
//
// Built on the model thread; the callbacks on the audio thread.
#pragma once

#include "engine/processors/ProcessorSupport.h"

namespace engine {

class alignas(64) ChannelConverterProcessor : public FixedPortsProcessor<ChannelConverterProcessor> {
public:
    explicit ChannelConverterProcessor(const ProcessorDescription& description);

    // Chosen when the callback is refreshed: the stereo up-mix for float 1 to
    // 2 channels, the mono down-mix for float 2 to 1, the float mapping for
    // other float counts, the wide mapping when a side is double precision.
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING override {}
    std::array<Inport*, 1> inports() noexcept VANTOR_NONBLOCKING
    {
        return {mWideInput ? static_cast<Inport*>(&mInput64) : &mInput};
    }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING
    {
        return {mWideOutput ? static_cast<Outport*>(&mOutput64) : &mOutput};
    }

    void processUpmix(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processDownmix(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processFloat(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processWide(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    uint8_t inputChannels() const noexcept VANTOR_NONBLOCKING { return mInputChannels; }
    bool hasWideInput() const noexcept VANTOR_NONBLOCKING { return mWideInput; }

private:
    const AudioBuffer& floatInput() const noexcept VANTOR_NONBLOCKING { return audioOrSilence(mInput, *mSilence); }

    uint8_t mInputChannels;
    bool mWideInput;  // inport code 4-7
    bool mWideOutput; // outport code 4-7
    AudioInport mInput;
    Audio64Inport mInput64;
    AudioOutport mOutput;
    Audio64Outport mOutput64;
    AudioOutport* mSilence;
};

} // namespace engine
