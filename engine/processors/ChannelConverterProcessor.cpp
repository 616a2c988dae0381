/*
 * Maps frames of interleaved samples from one channel count to another, with a separate path where
 * a side is double precision. The constructor fixes the precision and the expected input channels
 * from the description; getProcessCallback then selects one of four block functions, and
 * mapChannels does the per-frame work for the general ones. processUpmix and processDownmix check
 * the actual input buffer again and hand over to processFloat when its channel count differs.
 * Buffer mode 0 marks a constant signal, of which only the first frame is read.
 */
#include "engine/processors/ChannelConverterProcessor.h"

#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>

namespace engine {

namespace {

bool isWideCode(uint32_t code) noexcept { return code >= 4 && code <= 7; }

uint32_t firstCode(const PortTypeList& types) noexcept { return types.size() > 0 ? types[0] : kNoPortType; }

// frames frames of inChannels samples `inStride` apart (0: one frame for
// all) into frames of outChannels samples.
template <typename In, typename Out>
void mapChannels(const In* in, size_t inStride, uint32_t inChannels, Out* out, uint32_t outChannels,
                 int32_t frames) noexcept VANTOR_NONBLOCKING
{
    using Sum = decltype(In{} + Out{});
    // A stride of 0 makes every j read the first frame again, which spreads a constant input over
    // the block.
    for (int32_t j = 0; j < frames; ++j) {
        const In* frame = in + static_cast<size_t>(j) * inStride;
        Out* target = out + static_cast<size_t>(j) * outChannels;
        if (inChannels == 1) {
            for (uint32_t c = 0; c < outChannels; ++c)
                target[c] = static_cast<Out>(frame[0]);
        } else if (outChannels == 1) {
            // Sum is double as soon as one side is double, so double input is averaged before any
            // narrowing to float. Four channels 1, 0, 0.5, 0.5 give 2 x 0.25 = 0.5.
            Sum sum = 0;
            for (uint32_t c = 0; c < inChannels; ++c)
                sum += static_cast<Sum>(frame[c]);
            target[0] = static_cast<Out>(sum * (Sum{1} / static_cast<Sum>(inChannels)));
        } else {
            // Two channels into four give L, R, 0, 0; four into two keep the first two and drop
            // the others.
            for (uint32_t c = 0; c < outChannels; ++c)
                target[c] = c < inChannels ? static_cast<Out>(frame[c]) : Out{0};
        }
    }
}

} // namespace

// Members initialise in declaration order, so mWideOutput and mInputChannels must stay declared
// ahead of the outports and mSilence, which read them. The outport of the precision not in use is
// given 0 frames. An empty inport list still counts as one channel.
ChannelConverterProcessor::ChannelConverterProcessor(const ProcessorDescription& description)
    : mInputChannels(static_cast<uint8_t>(
          std::max(description.inportTypes.size() > 0 ? description.inportTypes.channelCountAt(0) : 0u, 1u))),
      mWideInput(isWideCode(firstCode(description.inportTypes))),
      mWideOutput(isWideCode(firstCode(description.outportTypes))),
      mOutput(mWideOutput ? 0 : workFrames(description), outportChannels(description, 0)),
      mOutput64(mWideOutput ? workFrames(description) : 0, outportChannels(description, 0)),
      mSilence(silentOutport(mInputChannels))
{
}

ProcessCallback ChannelConverterProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mWideInput || mWideOutput)
        return mOutput64.buffer() != nullptr || mOutput.buffer() != nullptr
                   ? ProcessCallback::make<&ChannelConverterProcessor::processWide>(this)
                   : ProcessCallback{};
    const AudioBuffer* out = mOutput.buffer();
    if (out == nullptr)
        return {};
    if (mInputChannels == 1 && out->channels == 2)
        return ProcessCallback::make<&ChannelConverterProcessor::processUpmix>(this);
    if (mInputChannels == 2 && out->channels == 1)
        return ProcessCallback::make<&ChannelConverterProcessor::processDownmix>(this);
    return ProcessCallback::make<&ChannelConverterProcessor::processFloat>(this);
}

void ChannelConverterProcessor::processUpmix(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = floatInput();
    // The callback was chosen from the description, while the buffer read now may have another
    // channel count.
    if (in.channels != 1)
        return processFloat(time);
    AudioBuffer& out = *mOutput.buffer();
    AudioBuffer::setStereoUpmix(out, in, std::min({time->frames, in.frameCapacity, out.frameCapacity}));
}

void ChannelConverterProcessor::processDownmix(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = floatInput();
    if (in.channels != 2)
        return processFloat(time);
    AudioBuffer& out = *mOutput.buffer();
    AudioBuffer::setMonoDownmix(out, in, std::min({time->frames, in.frameCapacity, out.frameCapacity}));
}

void ChannelConverterProcessor::processFloat(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& in = floatInput();
    AudioBuffer& out = *mOutput.buffer();
    const uint32_t inChannels = std::min(in.channels, 8u);
    const uint32_t outChannels = std::min(out.channels, 8u);
    // One mapped frame stands for the whole block: a constant 1, 0, 0, 1 into mono becomes a
    // constant 0.5. The cap of 8 channels above matches the size of frame.
    if (in.mode == 0) {
        float frame[8] = {};
        mapChannels(in.samples(), 0, inChannels, frame, outChannels, 1);
        AudioBuffer::setConstantFrame(out, frame);
        return;
    }
    out.mode = static_cast<int32_t>(outChannels);
    mapChannels(in.samples(), inChannels, inChannels, out.samples(), outChannels,
                std::max(0, std::min({time->frames, in.frameCapacity, out.frameCapacity})));
}

// One silent frame wide enough for 8 channels; processWide reads it with stride 0 for any number
// of frames.
constexpr double kSilence[8] = {};

void ChannelConverterProcessor::processWide(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    int32_t frames = std::max(0, time->frames);
    // The input: samples, the distance between frames, channels.
    const float* floats = nullptr;
    // Only one of floats and doubles is assigned below; the later null check on doubles picks the
    // sample type.
    const double* doubles = nullptr;
    size_t stride = 0;
    uint32_t inChannels = mInputChannels;
    if (mWideInput) {
        const Audio64Buffer* in = mInput64.buffer();
        if (in == nullptr) {
            doubles = kSilence;
        } else {
            doubles = in->samples();
            inChannels = static_cast<uint32_t>(std::clamp(in->channels, 1, 8));
            stride = in->mode == 0 ? 0 : inChannels;
            frames = std::min(frames, in->frames);
        }
    } else {
        const AudioBuffer& in = floatInput();
        floats = in.samples();
        inChannels = std::min(in.channels, 8u);
        stride = in.mode == 0 ? 0 : inChannels;
        // A constant input is read at frame 0 only, so its capacity does not limit the block.
        if (in.mode != 0)
            frames = std::min(frames, in.frameCapacity);
    }

    if (mWideOutput) {
        Audio64Buffer& out = *mOutput64.buffer();
        const auto outChannels = static_cast<uint32_t>(out.channels);
        frames = std::min(frames, out.frames);
        // Set to per-sample even for a constant input, since every frame is written out.
        out.mode = out.channels;
        if (doubles != nullptr)
            mapChannels(doubles, stride, inChannels, out.samples(), outChannels, frames);
        else
            mapChannels(floats, stride, inChannels, out.samples(), outChannels, frames);
        return;
    }
    AudioBuffer& out = *mOutput.buffer();
    frames = std::min(frames, out.frameCapacity);
    out.mode = static_cast<int32_t>(out.channels);
    if (doubles != nullptr)
        mapChannels(doubles, stride, inChannels, out.samples(), out.channels, frames);
    else
        mapChannels(floats, stride, inChannels, out.samples(), out.channels, frames);
}

} // namespace engine
