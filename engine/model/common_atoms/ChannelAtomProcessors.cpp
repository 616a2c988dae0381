/*
 * Computes blocks of audio for mute, channel packing and unpacking, input selection, stereo width
 * and velocity gain. Each getProcessCallback checks the output buffers and gives an empty callback
 * when one is null, which is why the process methods here dereference their outputs without a
 * test. Samples are addressed through a buffer's mode, the step from one frame to the next: 0 for
 * a constant block of one frame, the channel count for per-sample data. A process must therefore
 * leave its output's mode in agreement with what it wrote. The helpers at the top handle inputs
 * and outputs whose channel counts differ.
 */
#include "engine/model/common_atoms/ChannelAtomProcessors.h"

#include "engine/model/common_atoms/channel/MuteAtom.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/SilentProcessor.h"

#include "platform/signal/VectorMath.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace zrv::common_atoms {

using engine::AudioBuffer;

namespace {

// Sample (frame, channel) of a buffer, constant or per-sample; 0 for a
// channel the buffer lacks.
inline float sampleOf(const AudioBuffer& buffer, int32_t frame, uint32_t channel) noexcept VANTOR_NONBLOCKING
{
    if (channel >= buffer.channels)
        return 0.0f;
    // With mode 0 every frame index lands on the first frame, so a constant block needs no branch.
    // Frame 5, channel 1 of a per-sample stereo block is sample 5 * 2 + 1 = 11.
    return buffer.samples()[static_cast<ptrdiff_t>(frame) * buffer.mode + channel];
}

// Makes out a constant block of one frame.
inline void setConstant(AudioBuffer& out, const float* frame) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer::setConstantFrame(out, frame);
}

// The buffer of an audio inport, or null when it reads nothing.
inline const AudioBuffer* audioOf(const engine::Inport* inport) noexcept VANTOR_NONBLOCKING
{
    // The cast is unchecked: pass only ports that the port signature declares as audio.
    return inport != nullptr ? static_cast<const engine::AudioInport*>(inport)->buffer() : nullptr;
}

// The outport's own work buffer, or null when there is no port or no buffer. The cast is unchecked
// here too, so the port must be an audio one.
inline AudioBuffer* ownAudio(engine::Outport* outport) noexcept VANTOR_NONBLOCKING
{
    return outport != nullptr ? static_cast<AudioBuffer*>(outport->ownBuffer()) : nullptr;
}

// frames [from, to) of out take the frames of in (channels it lacks zero),
// or zero for a null in.
void copyFrames(AudioBuffer& out, const AudioBuffer* in, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    // Writes per-sample frames and leaves out.mode alone; the caller sets it once the whole block
    // is filled, so several calls can build one block from different inputs.
    const uint32_t channels = out.channels;
    float* o = out.samples();
    for (int32_t i = from; i < to; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            o[static_cast<ptrdiff_t>(i) * channels + c] = in != nullptr ? sampleOf(*in, i, c) : 0.0f;
}

// out takes the signal of in, constant or per-sample, over out's channels.
void takeSignal(AudioBuffer& out, const AudioBuffer& in, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (in.channels == out.channels) {
        AudioBuffer::copyFrom(out, in, frames);
    } else if (in.isConstant()) {
        // One value per output channel, so out.channels must not exceed 8.
        float frame[8];
        for (uint32_t c = 0; c < out.channels; ++c)
            frame[c] = sampleOf(in, 0, c);
        setConstant(out, frame);
    } else {
        // Channels are matched by index, not spread: a mono input into a stereo output fills
        // channel 0 and leaves channel 1 at zero.
        copyFrames(out, &in, 0, frames);
        out.mode = static_cast<int32_t>(out.channels);
    }
}

} // namespace

// ---- MuteAtomProcessor

MuteAtomProcessor::MuteAtomProcessor(const engine::ProcessorDescription& description) : MuteProcessor(description)
{
    // The cast gives null for another kind of atom or for none, and the base class then keeps its
    // own invert setting.
    if (const auto* atom = dynamic_cast<const MuteAtom*>(description.atom))
        setInverted(atom->getInvert());
}

engine::ProcessCallback MuteAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (getOutport(0)->resolveBuffer() == nullptr)
        return {};
    // The routine is the base class's, so the callback is bound to this object as a MuteProcessor.
    return engine::ProcessCallback::make<&MuteProcessor::process>(static_cast<MuteProcessor*>(this));
}

// ---- InterleaveProcessor

InterleaveProcessor::InterleaveProcessor(const engine::ProcessorDescription& description) { setup(description); }

// Messages have no effect: the output depends on the inports alone.
void InterleaveProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback InterleaveProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (ownAudio(getOutport(0)) == nullptr) {
        engine::clearOutports(*this);
        return {};
    }
    return engine::ProcessCallback::make<&InterleaveProcessor::process>(this);
}

// Tries the paths from cheapest to most general: all inputs constant, two mono inputs, four or
// eight mono inputs, then a strided copy that takes any mix. Each of the first three returns, so
// exactly one path writes the block.
void InterleaveProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *ownAudio(getOutport(0));
    const uint32_t channels = out.channels;
    const int32_t frames = time->frames;
    // Indexed by output channel, which limits the outport to eight channels.
    std::array<const AudioBuffer*, 8> in{};
    bool constant = true;
    for (uint32_t j = 0; j < channels; ++j) {
        // The outport may have more channels than there are inports: with four channels and three
        // inports, in[3] stays null and channel 3 becomes zero.
        in[j] = j < getInportCount() ? audioOf(getInport(j)) : nullptr;
        // A null input counts as constant, so a processor with nothing connected gives a constant
        // zero frame instead of a block of zeros.
        constant = constant && (in[j] == nullptr || in[j]->isConstant());
    }
    if (constant) {
        float frame[8] = {};
        for (uint32_t j = 0; j < channels; ++j)
            frame[j] = in[j] != nullptr ? in[j]->samples()[0] : 0.0f;
        setConstant(out, frame);
        return;
    }
    // The paths below all write per-sample frames, so the mode is set once for them.
    out.mode = static_cast<int32_t>(channels);
    float* o = out.samples();
    // Mode 1 means consecutive mono samples, which the four-wide loads need. A constant input
    // (mode 0) next to a per-sample one goes to the general loop.
    if (channels == 2 && in[0] != nullptr && in[1] != nullptr && in[0]->mode == 1 && in[1]->mode == 1) {
        // Four frames at a time; buffers hold whole groups of four.
        const float* l = in[0]->samples();
        const float* r = in[1]->samples();
        for (int32_t i = 0; i < frames; i += 4) {
            const __m128 a = _mm_loadu_ps(l + i);
            const __m128 b = _mm_loadu_ps(r + i);
            // From a = l0 l1 l2 l3 and b = r0 r1 r2 r3 the low unpack makes l0 r0 l1 r1 and the
            // high one l2 r2 l3 r3, which is the interleaved order.
            _mm_storeu_ps(o + 2 * i, _mm_unpacklo_ps(a, b));
            _mm_storeu_ps(o + 2 * i + 4, _mm_unpackhi_ps(a, b));
        }
        return;
    }
    bool monoPerSample = channels >= 4;
    for (uint32_t j = 0; j < channels; ++j)
        monoPerSample = monoPerSample && in[j] != nullptr && in[j]->mode == 1;
    if (monoPerSample) {
        // Four or eight channels: 4 x 4 transposes, four frames at a time
        // (whole groups: the buffer has no room past its last frame), the
        // rest frame by frame.
        const int32_t whole = frames & ~3;
        for (int32_t i = 0; i < whole; i += 4) {
            // One pass covers channels g to g + 3, so the channel count must be a multiple of
            // four. With eight channels the pass at g = 4 fills the upper half of each frame.
            for (uint32_t g = 0; g < channels; g += 4) {
                __m128 r0 = _mm_loadu_ps(in[g]->samples() + i);
                __m128 r1 = _mm_loadu_ps(in[g + 1]->samples() + i);
                __m128 r2 = _mm_loadu_ps(in[g + 2]->samples() + i);
                __m128 r3 = _mm_loadu_ps(in[g + 3]->samples() + i);
                // Before the transpose r0 holds four frames of channel g; after it, frame i of
                // channels g to g + 3. The four stores are therefore one frame, or channels
                // floats, apart.
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                float* frame = o + static_cast<ptrdiff_t>(i) * channels + g;
                _mm_storeu_ps(frame, r0);
                _mm_storeu_ps(frame + channels, r1);
                _mm_storeu_ps(frame + 2 * channels, r2);
                _mm_storeu_ps(frame + 3 * channels, r3);
            }
        }
        // With 10 frames whole is 8, and this loop writes frames 8 and 9.
        for (int32_t i = whole; i < frames; ++i)
            for (uint32_t j = 0; j < channels; ++j)
                o[static_cast<ptrdiff_t>(i) * channels + j] = in[j]->samples()[i];
        return;
    }
    for (uint32_t j = 0; j < channels; ++j) {
        // The block is per-sample by now, so a channel without input must be zeroed in full;
        // skipping it would leave old samples in the buffer.
        if (in[j] == nullptr) {
            for (int32_t i = 0; i < frames; ++i)
                o[static_cast<ptrdiff_t>(i) * channels + j] = 0.0f;
            continue;
        }
        const float* s = in[j]->samples();
        // Stride 0 repeats a constant input's first value, 1 walks a mono input, and 2 takes the
        // first channel of a stereo one.
        const ptrdiff_t stride = in[j]->mode;
        for (int32_t i = 0; i < frames; ++i)
            o[static_cast<ptrdiff_t>(i) * channels + j] = s[i * stride];
    }
}

// ---- DeinterleaveProcessor

DeinterleaveProcessor::DeinterleaveProcessor(const engine::ProcessorDescription& description) { setup(description); }

void DeinterleaveProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback DeinterleaveProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // A single outport without a buffer stops the whole processor, because process dereferences
    // all of them.
    for (uint32_t j = 0; j < getOutportCount(); ++j) {
        if (ownAudio(getOutport(j)) == nullptr) {
            engine::clearOutports(*this);
            return {};
        }
    }
    return engine::ProcessCallback::make<&DeinterleaveProcessor::process>(this);
}

void DeinterleaveProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer* in = audioOf(getInport(0));
    const int32_t frames = time->frames;
    const uint32_t outputs = getOutportCount();
    if (in == nullptr || in->isConstant()) {
        for (uint32_t j = 0; j < outputs; ++j) {
            AudioBuffer& out = *ownAudio(getOutport(j));
            // A constant stereo input (0.2, 0.7) gives outport 0 the value 0.2, outport 1 the
            // value 0.7, and further outports zero.
            const float value = in != nullptr && j < in->channels ? in->samples()[j] : 0.0f;
            // Filled eight times because an outport may itself have up to eight channels, all of
            // which take the same value.
            const float frame[8] = {value, value, value, value, value, value, value, value};
            setConstant(out, frame);
        }
        return;
    }
    const float* s = in->samples();
    const uint32_t channels = in->channels;
    // Only the first two outports must be mono here; later ones have no input channel and are set
    // to zero below.
    if (channels == 2 && outputs >= 2 && ownAudio(getOutport(0))->channels == 1 &&
        ownAudio(getOutport(1))->channels == 1) {
        // Eight floats (four frames) into two groups of four: 4-float shuffles.
        float* l = ownAudio(getOutport(0))->samples();
        float* r = ownAudio(getOutport(1))->samples();
        for (int32_t i = 0; i < frames; i += 4) {
            const __m128 a = _mm_loadu_ps(s + 2 * i);
            const __m128 b = _mm_loadu_ps(s + 2 * i + 4);
            // Here a = l0 r0 l1 r1 and b = l2 r2 l3 r3. Lanes 0 and 2 of each give l0 l1 l2 l3,
            // lanes 1 and 3 give r0 r1 r2 r3.
            _mm_storeu_ps(l + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(r + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
        ownAudio(getOutport(0))->mode = 1;
        ownAudio(getOutport(1))->mode = 1;
        for (uint32_t j = 2; j < outputs; ++j) {
            const float zero[8] = {};
            setConstant(*ownAudio(getOutport(j)), zero);
        }
        return;
    }
    // Each transpose stores through four output pointers, so every input channel needs an outport.
    // With fewer outports the general loop runs and the surplus channels are dropped.
    bool monoOutputs = channels >= 4 && outputs >= channels;
    // The test of monoOutputs in the loop condition also keeps j within the outports: it is
    // already false when there are fewer outports than channels.
    for (uint32_t j = 0; monoOutputs && j < channels; ++j)
        monoOutputs = ownAudio(getOutport(j))->channels == 1;
    if (monoOutputs) {
        // Four or eight channels into mono outports: 4 x 4 transposes over
        // whole groups of four frames, the rest frame by frame.
        std::array<float*, 8> o{};
        for (uint32_t j = 0; j < channels; ++j)
            o[j] = ownAudio(getOutport(j))->samples();
        const int32_t whole = frames & ~3;
        for (int32_t i = 0; i < whole; i += 4) {
            for (uint32_t g = 0; g < channels; g += 4) {
                const float* frame = s + static_cast<ptrdiff_t>(i) * channels + g;
                __m128 r0 = _mm_loadu_ps(frame);
                __m128 r1 = _mm_loadu_ps(frame + channels);
                __m128 r2 = _mm_loadu_ps(frame + 2 * channels);
                __m128 r3 = _mm_loadu_ps(frame + 3 * channels);
                // The reverse of the interleave step: the rows enter as four frames and leave as
                // four channels, so r0 ends up with frames i to i + 3 of channel g.
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_storeu_ps(o[g] + i, r0);
                _mm_storeu_ps(o[g + 1] + i, r1);
                _mm_storeu_ps(o[g + 2] + i, r2);
                _mm_storeu_ps(o[g + 3] + i, r3);
            }
        }
        for (int32_t i = whole; i < frames; ++i)
            for (uint32_t j = 0; j < channels; ++j)
                o[j][i] = s[static_cast<ptrdiff_t>(i) * channels + j];
        for (uint32_t j = 0; j < outputs; ++j) {
            if (j < channels) {
                ownAudio(getOutport(j))->mode = 1;
            } else {
                const float zero[8] = {};
                setConstant(*ownAudio(getOutport(j)), zero);
            }
        }
        return;
    }
    for (uint32_t j = 0; j < outputs; ++j) {
        AudioBuffer& out = *ownAudio(getOutport(j));
        if (j >= channels) {
            const float zero[8] = {};
            setConstant(out, zero);
            continue;
        }
        // An outport wider than one channel gets the input channel on all its channels. Four
        // channels into two stereo outports put channel 0 on both sides of the first and channel 1
        // on both sides of the second.
        const uint32_t width = out.channels;
        out.mode = static_cast<int32_t>(width);
        float* o = out.samples();
        for (int32_t i = 0; i < frames; ++i) {
            const float v = s[static_cast<ptrdiff_t>(i) * channels + j];
            for (uint32_t c = 0; c < width; ++c)
                o[static_cast<ptrdiff_t>(i) * width + c] = v;
        }
    }
}

// ---- MultiplexerAtomProcessor

MultiplexerAtomProcessor::MultiplexerAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

void MultiplexerAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback MultiplexerAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (ownAudio(getOutport(0)) == nullptr) {
        engine::clearOutports(*this);
        return {};
    }
    return engine::ProcessCallback::make<&MultiplexerAtomProcessor::process>(this);
}

const AudioBuffer* MultiplexerAtomProcessor::selected(int32_t v) const noexcept VANTOR_NONBLOCKING
{
    // Inport 0 is the selector and does not count. With three inports there are two inputs: value
    // 1 reads mInports[2], and value 2 is out of range and gives null.
    const int32_t inputs = static_cast<int32_t>(mInports.size()) - 1;
    if (v < 0 || v >= inputs)
        return nullptr;
    return audioOf(mInports[static_cast<size_t>(v) + 1].get());
}

void MultiplexerAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *ownAudio(getOutport(0));
    const auto& selector = static_cast<const engine::EventInport&>(*mInports[0]);
    const uint16_t count = selector.getEventCount();
    // The cast relies on inport 0 being an integer event port, as the port signature declares.
    auto valueAt = [&](uint16_t k) noexcept VANTOR_NONBLOCKING {
        return static_cast<const engine::IntEvent*>(selector.eventAt(k))->value;
    };
    if (!selector.hasNewEvents()) {
        // Without new events the last one in the buffer still holds, so its value selects the
        // input for the whole block. An empty buffer selects silence.
        const AudioBuffer* in = count > 0 ? selected(valueAt(static_cast<uint16_t>(count - 1))) : nullptr;
        if (in == nullptr) {
            const float zero[8] = {};
            setConstant(out, zero);
        } else {
            takeSignal(out, *in, time->frames);
        }
        return;
    }
    // Each event's value holds from its sample to the next event's.
    const int32_t frames = time->frames;
    int32_t value = -1; // before the first event of a block that carries none
    int32_t from = 0;
    // Each pass copies the stretch that ends at event k with the value in force before it. In a
    // block of 64 frames with value 1 at frame 0 and value 0 at frame 40, the pass for k = 1
    // copies frames 0 to 39 from input 1, and the call after the loop copies 40 to 63 from input
    // 0.
    for (uint16_t k = 0; k < count; ++k) {
        // The shift drops the low eight bits of the event time to give a frame index, so 2600
        // becomes 10. The clamp keeps the copy inside the block.
        const int32_t at = std::clamp(selector.buffer()->timeAt(k) >> 8, 0, frames);
        // Events on the same frame copy nothing between them, so the last one wins, and from never
        // moves back.
        if (at > from) {
            copyFrames(out, selected(value), from, at);
            from = at;
        }
        // Must follow the copy, which still needs the previous value.
        value = valueAt(k);
    }
    copyFrames(out, selected(value), from, frames);
    // The block was pieced together frame by frame, so it is per-sample even when the selected
    // inputs were constant.
    out.mode = static_cast<int32_t>(out.channels);
}

// ---- StereoWidthAtomProcessor

StereoWidthAtomProcessor::StereoWidthAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), engine::outportChannels(description, 0)),
      mSilence(engine::silentOutport(engine::outportChannels(description, 0)))
{
}

void StereoWidthAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback StereoWidthAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutport.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&StereoWidthAtomProcessor::process>(this);
}

void StereoWidthAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& x = engine::audioOrSilence(mSignal, *mSilence);
    const AudioBuffer& w = engine::audioOrSilence(mWidth, *mSilence);
    AudioBuffer& out = *mOutport.buffer();
    const uint32_t channels = out.channels;
    // A zero signal has no sum and no difference, so the width, even a varying one, cannot matter.
    if (engine::isSilentConstant(x)) {
        engine::setConstantZero(out);
        return;
    }
    // One channel forms no pair, and the pair loop below would write nothing.
    if (channels == 1) {
        takeSignal(out, x, time->frames);
        return;
    }
    // Both inputs must be constant for one frame to stand for the block; a varying width over a
    // constant signal still needs every frame.
    const bool constant = x.isConstant() && w.isConstant();
    const int32_t frames = constant ? 1 : time->frames;
    float* o = out.samples();
    const float* ws = w.samples();
    const ptrdiff_t wStride = w.mode;
    // Direct indexing with a step of two holds only for a per-sample stereo signal; constant or
    // mismatched signals go through sampleOf in the other branch.
    if (x.channels == channels && x.mode != 0 && channels == 2) {
        const float* s = x.samples();
        for (int32_t i = 0; i < frames; ++i) {
            const float l = s[2 * i];
            const float r = s[2 * i + 1];
            const float m = (l + r) * 0.5f;
            // With l = 0.8, r = 0.2 and width 0.5, m is 0.5 and d is 0.15, giving 0.65 and 0.35.
            // Width 1 restores the input, and width 0 puts m on both sides.
            const float d = (l - r) * ws[i * wStride] * 0.5f;
            o[2 * i] = m + d;
            o[2 * i + 1] = m - d;
        }
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            const float width = ws[i * wStride];
            // The width applies to each pair on its own: four channels are handled as (0, 1) and
            // (2, 3).
            for (uint32_t c = 0; c + 1 < channels; c += 2) {
                const float l = sampleOf(x, x.isConstant() ? 0 : i, c);
                const float r = sampleOf(x, x.isConstant() ? 0 : i, c + 1);
                const float m = (l + r) * 0.5f;
                const float d = (l - r) * width * 0.5f;
                o[static_cast<ptrdiff_t>(i) * channels + c] = m + d;
                o[static_cast<ptrdiff_t>(i) * channels + c + 1] = m - d;
            }
        }
    }
    if (constant) {
        float frame[8];
        // The frame was computed in out's own samples, so it is copied aside before setConstant
        // writes that same buffer.
        std::copy(o, o + channels, frame);
        setConstant(out, frame);
    } else {
        out.mode = static_cast<int32_t>(channels);
    }
}

// ---- VelocityAmpMultiplierAtomProcessor

VelocityAmpMultiplierAtomProcessor::VelocityAmpMultiplierAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), engine::outportChannels(description, 0)),
      mGain(engine::workFrames(description), 1),
      mSilence(engine::silentOutport(engine::outportChannels(description, 0)))
{
}

void VelocityAmpMultiplierAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback VelocityAmpMultiplierAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutport.buffer() == nullptr)
        return {};
    return engine::ProcessCallback::make<&VelocityAmpMultiplierAtomProcessor::process>(this);
}

void VelocityAmpMultiplierAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer& x = engine::audioOrSilence(mSignal, *mSilence);
    const AudioBuffer& v = engine::audioOrSilence(mVelocity, *mSilence);
    const AudioBuffer& r = engine::audioOrSilence(mRange, *mSilence);
    AudioBuffer& out = *mOutport.buffer();
    const int32_t frames = time->frames;
    if (v.isConstant() && r.isConstant()) {
        // Velocity 0.5 with a range of 12 gives -0.5 * 12 * 0.1151 = -0.69, and its exponential is
        // about 0.5, or -6 dB.
        float g = (v.samples()[0] - 1.0f) * r.samples()[0] * kDecibelsToNepers;
        platform::signal::vectorExp(&g, &g, 1);
        // With equal channel counts the product goes straight to out. Otherwise the signal is
        // first fitted to out's channels and then scaled in place.
        if (x.channels == out.channels) {
            AudioBuffer::setProductWithScalar(out, x, g, frames);
        } else {
            takeSignal(out, x, frames);
            AudioBuffer::setProductWithScalar(out, out, g, frames);
        }
        return;
    }
    // The gain per frame, as one mono block.
    AudioBuffer& gain = *mGain.buffer();
    float* g = gain.samples();
    const float* vs = v.samples();
    const float* rs = r.samples();
    const ptrdiff_t vStride = v.mode;
    const ptrdiff_t rStride = r.mode;
    // The strides let one input vary while the other stays constant at stride 0. g holds exponents
    // here and becomes gains only after vectorExp has run over it in place.
    for (int32_t i = 0; i < frames; ++i)
        g[i] = (vs[i * vStride] - 1.0f) * rs[i * rStride] * kDecibelsToNepers;
    platform::signal::vectorExp(g, g, frames);
    // Marks the gain as per-sample mono before the product below reads it.
    gain.mode = 1;
    if (x.channels == out.channels) {
        AudioBuffer::setProductMultiMono(out, x, gain, frames);
    } else {
        takeSignal(out, x, frames);
        AudioBuffer::setProductMultiMono(out, out, gain, frames);
    }
}

} // namespace zrv::common_atoms
