/*
 * Passes audio from a writer to its readers through one ring per voice. The writer adds a block of
 * floats each time it runs; the reader turns a time in seconds into a 32.32 fixed-point distance
 * behind the write position and copies or interpolates from there. getProcessCallback picks the
 * read method from the ring, the mode and the kind of time input, and the process methods rely on
 * its checks. So whatever changes one of these must refresh the callback.
 */
#include "engine/model/common_atoms/buffers/BufferAtomProcessors.h"

#include "engine/model/common_atoms/buffers/BufferReaderAtom.h"
#include "engine/model/common_atoms/buffers/BufferWriterAtom.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/SincTables.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include "zorva_common_atoms/InterpolationMode.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zrv::common_atoms {

namespace {

const engine::AudioBuffer*
audioIn(const std::vector<std::unique_ptr<engine::Inport>>& inports) noexcept VANTOR_NONBLOCKING
{
    const engine::Inport* inport = inports.empty() ? nullptr : inports[0].get();
    return inport != nullptr ? static_cast<const engine::AudioInport*>(inport)->buffer() : nullptr;
}

// Channel ch of frame f of an audio buffer (held to its frames and
// channels); 0 without one.
float valueAt(const engine::AudioBuffer* buffer, int32_t f, uint32_t ch) noexcept VANTOR_NONBLOCKING
{
    if (buffer == nullptr)
        return 0.0f;
    // A one-channel time signal thus serves both channels: ch 1 gives min(1, 0) = 0.
    const uint32_t c = std::min(ch, buffer->channels - 1);
    if (buffer->isConstant())
        return buffer->samples()[c];
    // A time block shorter than the output repeats its last frame.
    const int32_t frame = std::clamp(f, 0, std::max(buffer->frameCapacity - 1, 0));
    return buffer->samples()[static_cast<ptrdiff_t>(frame) * buffer->mode + c];
}

// The 16-tap sinc read of the ring `delay` (32.32 frames) before `frame`:
// Channels floats into out.
template <int32_t Channels>
void readDelayed(const SharedAudioBuffer& ring, int64_t frame, int64_t delay, float* out) noexcept VANTOR_NONBLOCKING
{
    // The shift is done unsigned, where high bits drop off without signed overflow. Example: frame
    // 1000 and a delay of 100.25 give x = 899.75, so the phase is 0.75 x 2^32 and the whole part
    // 899.
    const int64_t x = static_cast<int64_t>(static_cast<uint64_t>(frame) << 32) - delay;
    const auto phase = static_cast<uint32_t>(static_cast<uint64_t>(x));
    // The 16 taps run from 7 frames before the whole part to 8 after it, for 899 from 892 to 907.
    // The mask folds the start into the ring, also when it is negative.
    const auto start = static_cast<uint32_t>((((x >> 32) - 7) * Channels) & ring.mask());
    const auto length = static_cast<uint32_t>(ring.capacity());
    if constexpr (Channels == 1) {
        engine::readSincInterpolatedMono(out, phase, ring.ring(), start, length);
    } else {
        // The stereo read gets its own four floats and only two are passed on, since out has room
        // for just one frame.
        float pair[4];
        engine::readSincInterpolatedStereo(pair, phase, ring.ring(), start, length);
        out[0] = pair[0];
        out[1] = pair[1];
    }
}

} // namespace

// ---- BufferWriterAtomProcessor

BufferWriterAtomProcessor::BufferWriterAtomProcessor(const engine::ProcessorDescription& description,
                                                     const engine::VoiceInfo& voice)
{
    setup(description);
    if (auto* atom = dynamic_cast<BufferWriterAtom*>(description.atom)) {
        mSamplesPerFrame = atom->samplesPerFrame();
        mBuffer = atom->bufferForVoice(voice.voiceIndex);
    }
    // The floats one full block adds to the ring: with 4 samples per frame, one channel and 64
    // frames, 256.
    if (mBuffer)
        mBlockFloats = int64_t{mSamplesPerFrame} * mBuffer->channels() * engine::workFrames(description);
}

void BufferWriterAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback BufferWriterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // process uses mBuffer without a check, so it must not be scheduled without a ring.
    if (!mBuffer)
        return {};
    return engine::ProcessCallback::make<&BufferWriterAtomProcessor::process>(this);
}

void BufferWriterAtomProcessor::activate() noexcept VANTOR_NONBLOCKING
{
    DynamicPortsProcessor::activate();
    if (mBuffer)
        mBuffer->empty(mBlockFloats);
}

void BufferWriterAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t perFrame = mSamplesPerFrame * mBuffer->channels();
    // The same count is written for sound and for silence, so the write position keeps pace with
    // time and the readers' delays stay right.
    const int64_t m = int64_t{perFrame} * std::max(time->frames, 0);
    const engine::AudioBuffer* in = audioIn(mInports);
    // A constant input has one value per channel for the whole block, so its frame capacity does
    // not matter.
    if (in == nullptr || static_cast<int32_t>(in->channels) != perFrame ||
        (!in->isConstant() && in->frameCapacity < time->frames))
        mBuffer->write(nullptr, false, m);
    else
        mBuffer->write(in->samples(), in->isConstant(), m);
}

// ---- BufferReaderAtomProcessor

BufferReaderAtomProcessor::BufferReaderAtomProcessor(const engine::ProcessorDescription& description,
                                                     const engine::VoiceInfo& voice)
    : mVoice(voice.voiceIndex)
{
    setup(description);
    if (auto* atom = dynamic_cast<BufferReaderAtom*>(description.atom)) {
        const InterpolationMode* mode = atom->getInterpolationMode();
        mMode = mode != nullptr ? mode->getValueId() : 2;
        mOversample = atom->getOversample();
        mTimeIsScalar = atom->getTimeIsScalar();
        if (BufferWriterAtom* writer = atom->getBuffer())
            mBuffer = writer->bufferForVoice(mVoice);
    }
    const int64_t n = mOversample ? 4 : 1;
    const int32_t rate = engine::processorSampleRate(description);
    // For a rate of 48000 without oversample, k is 48000 x 2^32, and a time of 0.5 s becomes 24000
    // whole samples.
    mSecondsToDelay = static_cast<float>(rate) * static_cast<float>(n) * 0x1p32f;
    // The 16 extra samples leave room for the taps ahead of the read point. With a block of 64
    // frames the minimum is 80 samples, or 4 x 64 + 16 = 272 with oversample.
    mMinimumDelay = (static_cast<int64_t>(engine::workFrames(description)) * n + 16) << 32;
}

int64_t BufferReaderAtomProcessor::delayFor(float seconds) const noexcept VANTOR_NONBLOCKING
{
    // The ring's duration bounds the time, so the product stays in range.
    const double k = static_cast<double>(mSecondsToDelay);
    // Capacity counts floats, so it is divided by the channels first: 65536 floats in stereo are
    // 32768 samples, about 0.68 s at 48000. Without a ring the limit is 0 and the result is the
    // minimum delay.
    const double longest =
        mBuffer && k > 0.0 ? static_cast<double>(mBuffer->capacity() / mBuffer->channels()) * 0x1p32 / k : 0.0;
    // NaN has to be caught before the clamp, which would let it through to the integer conversion,
    // where it is undefined.
    const double t = std::isnan(seconds) ? 0.0 : std::clamp(static_cast<double>(seconds), 0.0, longest);
    return std::max(mMinimumDelay, static_cast<int64_t>(t * k));
}

void BufferReaderAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr)
        return;
    if (id == BufferReaderAtom::kBufferMessage) {
        auto* pack = dynamic_cast<SharedBufferSetArguments*>(arguments);
        // An unusable pack leaves the current ring in place. A null entry for this voice is
        // accepted, though, and takes the ring away.
        if (pack == nullptr || mVoice < 0 || static_cast<size_t>(mVoice) >= pack->buffers.size())
            return;
        // The ring given up goes back in the pack, released on the model thread.
        mBuffer.swap(pack->buffers[static_cast<size_t>(mVoice)]);
    } else if (id == BufferReaderAtom::kForwardedInterpolationMode && arguments->getCount() > 0) {
        mMode = static_cast<int32_t>(arguments->getInt64(0));
    } else if (id == BufferReaderAtom::kForwardedOversample && arguments->getCount() > 0) {
        mOversample = arguments->getBool(0);
    } else {
        return;
    }
    // The read methods are chosen for a fixed channel count, so a mono ring replaced by a stereo
    // one needs another callback before the next block.
    refreshProcessCallback();
}

engine::ProcessCallback BufferReaderAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (!mBuffer || mOutports.empty() || !mOutports[0] || mOutports[0]->ownBuffer() == nullptr)
        return {};
    // Tested before the mode, so a separate time per channel selects the sinc read whatever mMode
    // holds.
    if (mBuffer->channels() == 2 && !mTimeIsScalar)
        return engine::ProcessCallback::make<&BufferReaderAtomProcessor::processPerChannel>(this);
    if (mMode == 0 || mMode == 1)
        return engine::ProcessCallback::make<&BufferReaderAtomProcessor::processCopy>(this);
    if (mMode != 2)
        return {};
    if (mBuffer->channels() == 2)
        return engine::ProcessCallback::make<&BufferReaderAtomProcessor::processFir<2>>(this);
    return engine::ProcessCallback::make<&BufferReaderAtomProcessor::processFir<1>>(this);
}

engine::AudioBuffer* BufferReaderAtomProcessor::output(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    auto* out = static_cast<engine::AudioBuffer*>(mOutports[0]->ownBuffer());
    const int32_t perFrame = (mOversample ? 4 : 1) * mBuffer->channels();
    // Checked in each block, because an oversample message changes the floats expected per frame
    // while the outport keeps its buffer. On a mismatch the output is silent and the caller stops.
    if (static_cast<int32_t>(out->channels) != perFrame || out->frameCapacity < frames) {
        engine::setConstantZero(*out);
        return nullptr;
    }
    // mode is the step from one frame to the next, as valueAt uses it, so it must be the full
    // channel count before separate frames are written.
    out->mode = static_cast<int32_t>(out->channels);
    return out;
}

void BufferReaderAtomProcessor::processCopy(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer* out = output(time->frames);
    if (out == nullptr)
        return;
    const SharedAudioBuffer& ring = *mBuffer;
    const int64_t c = ring.channels();
    const int64_t n = int64_t{mOversample ? 4 : 1} * time->frames; // samples per channel
    const int64_t w = delayFor(valueAt(audioIn(mInports), 0, 0)) >> 32;
    if (ring.filled() < (w - n) * c) {
        engine::setConstantZero(*out);
        return;
    }
    const float* src = ring.ring();
    const int64_t mask = ring.mask();
    // With the minimum of 80 and a block of 64, the copy covers the samples from 80 to 17 behind
    // the write position, so it stays clear of the newest ones.
    const int64_t from = ring.writePosition() - w * c;
    float* dst = out->samples();
    for (int64_t j = 0; j < n * c; ++j)
        dst[j] = src[(from + j) & mask];
}

template <int32_t Channels>
void BufferReaderAtomProcessor::processFir(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer* out = output(time->frames);
    if (out == nullptr)
        return;
    const SharedAudioBuffer& ring = *mBuffer;
    const engine::AudioBuffer* times = audioIn(mInports);
    const int32_t shift = mOversample ? 2 : 0;
    const int64_t n = int64_t{time->frames} << shift;
    // Without a time input valueAt gives 0, so the whole block is read at the minimum delay.
    const bool constantTime = times == nullptr || times->isConstant();
    int64_t delay = delayFor(valueAt(times, 0, 0));
    if (constantTime && (delay >> 32) * Channels > ring.filled()) {
        engine::setConstantZero(*out);
        return;
    }
    const int64_t first = ring.writePosition() / Channels; // the frame the writer writes next
    float* dst = out->samples();
    for (int64_t i = 0; i < n; ++i) {
        // With oversample four samples share a time frame: samples 4 to 7 use frame 1.
        if (!constantTime)
            delay = delayFor(valueAt(times, static_cast<int32_t>(i >> shift), 0));
        if ((delay >> 32) * Channels > ring.filled()) {
            for (int32_t ch = 0; ch < Channels; ++ch)
                dst[i * Channels + ch] = 0.0f;
            continue;
        }
        // The base moves on by one frame per sample, so a steady delay plays at the original speed
        // and a changing one bends the pitch.
        readDelayed<Channels>(ring, first + i, delay, dst + i * Channels);
    }
}

void BufferReaderAtomProcessor::processPerChannel(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer* out = output(time->frames);
    if (out == nullptr)
        return;
    const SharedAudioBuffer& ring = *mBuffer;
    const engine::AudioBuffer* times = audioIn(mInports);
    const int32_t shift = mOversample ? 2 : 0;
    const int64_t n = int64_t{time->frames} << shift;
    const int64_t first = ring.writePosition() / 2;
    float* dst = out->samples();
    for (int64_t i = 0; i < n; ++i) {
        // Each pass reads both channels at this channel's delay and keeps only its own, because
        // the two delays can differ.
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const int64_t delay = delayFor(valueAt(times, static_cast<int32_t>(i >> shift), ch));
            // Starts at zero, so a channel whose delay reaches past the recorded audio is silent
            // while the other can still sound.
            float frame[2] = {};
            if ((delay >> 32) * 2 < ring.filled())
                readDelayed<2>(ring, first + i, delay, frame);
            dst[2 * i + ch] = frame[ch];
        }
    }
}

} // namespace zrv::common_atoms
