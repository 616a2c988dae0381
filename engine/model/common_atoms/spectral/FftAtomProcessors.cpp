/*
 * Turns audio into spectrum events and spectrum events back into audio, with two processors that
 * meet only in the frame format and the event record. On the FFT side, process() gathers samples
 * across blocks and calls transformFrame() whenever a frame is full, which fills the next ring
 * slot and appends an event pointing at it. On the IFFT side, process() walks the events in turn,
 * writing the current frame up to an event before takeFrame() overlap-adds the new one. The
 * constructors fix order, plan and buffer sizes, while messages replace just the window and the
 * overlap.
 */
#include "engine/model/common_atoms/spectral/FftAtomProcessors.h"

#include "engine/model/common_atoms/spectral/FftAtom.h"
#include "engine/model/common_atoms/spectral/IfftAtom.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/WindowTable.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/Ports.h"
#include "engine/graph/SilentProcessor.h"
#include "engine/processors/ProcessorReports.h"
#include "engine/processors/ProcessorSupport.h"

#include "zorva_core/WindowFunction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::common_atoms {

namespace {

// A missing atom or an unset window gives id 0, which the header defines as Rectangular.
int32_t windowIdOf(const AbstractFftAtom* atom)
{
    const ::zrv::core::WindowFunction* window = atom != nullptr ? atom->getWindowFunction() : nullptr;
    return window != nullptr ? window->getValueId() : 0;
}

// The order sizes every buffer through 1 << order and selects the window table, so a value outside
// 6 ... kWindowMaxOrder is replaced by the fallback of 10 (N = 1024) instead of being clamped to
// the nearest limit.
int32_t orderOf(const AbstractFftAtom* atom)
{
    const int32_t order = atom != nullptr ? atom->getFftOrder() : kFallbackFftOrder;
    return order >= 6 && order <= engine::kWindowMaxOrder ? order : kFallbackFftOrder;
}

// Null when the description's atom is absent or of another class; windowIdOf() and orderOf() both
// accept that.
AbstractFftAtom* fftAtomOf(const engine::ProcessorDescription& description)
{
    return dynamic_cast<AbstractFftAtom*>(description.atom);
}

// Frames in the ring: every event of the longest block at the shortest hop
// the overlap allows, and one more.
int32_t ringFrames(int32_t size, const engine::ProcessorDescription& description)
{
    // Uses the largest overlap, not the atom's present one, because a later message may raise the
    // overlap while the ring keeps its size. For N = 1024 the overlap is int(921.6) = 921 samples
    // and the hop 103.
    const int32_t hop = size - overlapSamples(size, kMaximumOverlap);
    const int32_t block = std::max<int32_t>(static_cast<int32_t>(engine::workFrames(description)), 1);
    // Rounds up, then adds one. A block of 128 at hop 103 gives (128 + 102) / 103 + 1 = 3 frames.
    return (block + hop - 1) / hop + 1;
}

std::unique_ptr<float[]> zeroedFloats(int32_t n) { return std::make_unique<float[]>(static_cast<size_t>(n)); }

} // namespace

// The window id arrives unchecked from atoms and messages, so it is held to the table's range
// here, the one place where both processors look up a window.
const float* fftWindow(int32_t windowId, int32_t order) noexcept VANTOR_NONBLOCKING
{
    const int32_t id = windowId >= 0 && windowId < engine::kWindowTypes ? windowId : 0;
    return engine::windowFor(id, order);
}

int32_t overlapSamples(int32_t size, double overlap) noexcept VANTOR_NONBLOCKING
{
    // NaN needs its own test: std::clamp would pass it through, and converting it to an integer is
    // undefined. For N = 64 and overlap 0.9 the result is int(57.6) = 57, a hop of 7. The result
    // stays below N, so after each transform process() has room for at least one new sample.
    const double held = std::isnan(overlap) ? 0.0 : std::clamp(overlap, 0.0, kMaximumOverlap);
    return std::min(static_cast<int32_t>(static_cast<double>(size) * held), size - 1);
}

// The stride is the header plus 2N + 2 floats rounded up to a multiple of 4: for N = 64, 130
// becomes 132, and with 4 header floats 136. The size of mFloats is computed from mCount and
// mStride, so those members must stay declared before it.
SpectrumFrameRing::SpectrumFrameRing(int32_t size, int32_t count)
    : mSize(size),
      mCount(std::max(count, 1)),
      mStride(kHeaderFloats + ((2 * size + 2 + 3) & ~3)),
      mFloats(zeroedFloats(mCount * mStride))
{
    // N goes into the last header float of each slot, directly before the frame, where
    // spectrumFrameSize() looks. It is written once, as next() hands out pointers behind it and
    // the transforms write only the frame.
    for (int32_t i = 0; i < mCount; ++i)
        std::memcpy(mFloats.get() + static_cast<ptrdiff_t>(i) * mStride + kHeaderFloats - 1, &mSize, sizeof mSize);
}

// ---- FftAtomProcessor

FftAtomProcessor::FftAtomProcessor(const engine::ProcessorDescription& description)
    : mOrder(orderOf(fftAtomOf(description))),
      mSize(1 << mOrder),
      mFft(std::make_unique<platform::signal::RealFft>(mOrder, platform::signal::RealFft::Planning::Estimate)),
      mFrame(zeroedFloats(mSize)),
      mWindowed(zeroedFloats(mSize)),
      mFrames(mSize, ringFrames(mSize, description))
{
    setup(description);
    const AbstractFftAtom* atom = fftAtomOf(description);
    mWindow = fftWindow(windowIdOf(atom), mOrder);
    // Only FftAtom has an overlap; with another atom class or none, mOverlap keeps its 0.
    if (const auto* fft = dynamic_cast<const FftAtom*>(atom))
        mOverlap = std::isnan(fft->getOverlap()) ? 0.0 : std::clamp(fft->getOverlap(), 0.0, kMaximumOverlap);
    // Qualified because the member overlapSamples() hides the free function of the same name.
    mOverlapSamples = zrv::common_atoms::overlapSamples(mSize, mOverlap);
    // mEvents stays null unless outport 0 is declared as a spectrum port and really is an event
    // outport with a buffer. The type in the description comes from FftAtom::addArguments().
    if (!mOutports.empty() && description.outportTypes[0] == kSpectrumEventType)
        if (auto* out = dynamic_cast<engine::EventOutport*>(mOutports[0].get()); out != nullptr && out->buffer())
            mEvents = out->buffer();
    // One event per ring frame is the most a block can produce, so appending on the audio thread
    // fits in this reserve.
    if (mEvents != nullptr)
        mEvents->reserve(static_cast<uint32_t>(mFrames.count()));
}

FftAtomProcessor::~FftAtomProcessor() = default;

// A new window or overlap is first used by the next transformFrame(). The samples already gathered
// and mFill are left alone, so the frame in progress goes on filling to N.
void FftAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    if (id == AbstractFftAtom::kWindowMessage) {
        mWindow = fftWindow(arguments->getInt(0), mOrder);
    } else if (id == AbstractFftAtom::kOverlapMessage) {
        const double overlap = arguments->getDouble(0);
        mOverlap = std::isnan(overlap) ? 0.0 : std::clamp(overlap, 0.0, kMaximumOverlap);
        mOverlapSamples = zrv::common_atoms::overlapSamples(mSize, mOverlap);
    }
}

// process() uses mEvents without a check, so the empty callback returned here is what keeps it
// from running without an event buffer.
engine::ProcessCallback FftAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mEvents == nullptr)
        return {};
    return engine::ProcessCallback::make<&FftAtomProcessor::process>(this);
}

void FftAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Drops the previous block's events, whose frames may be overwritten during this one.
    mEvents->clear();
    const auto* inport = static_cast<const engine::AudioInport*>(mInports[0].get());
    const engine::AudioBuffer* in = inport != nullptr ? inport->buffer() : nullptr;
    const int32_t frames = time->frames;
    int32_t t = 0;
    while (t < frames) {
        // Tested before filling, so a frame completed by a block's last sample is transformed at
        // position 0 of the next block. With N = 64, blocks of 64 and no overlap, the first block
        // emits nothing and the second emits one event at time 0.
        if (mFill == mSize)
            transformFrame(t);
        const int32_t n = std::min(frames - t, mSize - mFill);
        float* dst = mFrame.get() + mFill;
        if (in == nullptr) {
            // A missing input counts as silence and still advances mFill, so spectra keep coming
            // at the same hop.
            std::fill_n(dst, n, 0.0f);
        } else if (in->isConstant()) {
            // A constant buffer is read through its first sample alone.
            std::fill_n(dst, n, in->samples()[0]);
        } else if (in->mode == 1 && t + n <= in->frameCapacity) {
            // The straight copy needs one float per frame and the whole stretch inside the buffer;
            // all else takes the per-sample path.
            std::memcpy(dst, in->samples() + t, static_cast<size_t>(n) * sizeof(float));
        } else {
            // Channel 0 of wider frames; past the buffer's frames the last
            // one holds.
            const float* src = in->samples();
            const int32_t stride = in->mode;
            for (int32_t i = 0; i < n; ++i)
                dst[i] = src[static_cast<ptrdiff_t>(std::min(t + i, in->frameCapacity - 1)) * stride];
        }
        mFill += n;
        t += n;
    }
}

void FftAtomProcessor::transformFrame(int32_t t) noexcept VANTOR_NONBLOCKING
{
    const int32_t n = mSize;
    const float* __restrict src = mFrame.get();
    float* __restrict windowed = mWindowed.get();
    // The transform is linear: the 1/N goes in with the window.
    const float scale = 1.0f / static_cast<float>(n);
    if (const float* __restrict window = mWindow; window != nullptr)
        for (int32_t i = 0; i < n; ++i)
            windowed[i] = src[i] * window[i] * scale;
    else
        for (int32_t i = 0; i < n; ++i)
            windowed[i] = src[i] * scale;

    float* spectrum = mFrames.next();
    // Fills the first N + 2 floats of the slot; the loop below derives the rest from them.
    mFft->forward(windowed, spectrum); // bins 0 ... N/2
    // Bins N/2 + 1 ... N - 1: the conjugates of bins N/2 - 1 ... 1.
    for (int32_t k = n / 2 + 1; k < n; ++k) {
        // For N = 64, bin 33 is taken from bin 31 and bin 63 from bin 1. Sources lie below N/2, so
        // no bin is read that this loop has written.
        spectrum[2 * k] = spectrum[2 * (n - k)];
        spectrum[2 * k + 1] = -spectrum[2 * (n - k) + 1];
    }
    (void)appendSpectrumEvent(*mEvents, t << 8, spectrum);

    // The last h samples become the start of the next frame, so its event follows N - h samples
    // later: 32 for N = 64 and h = 32. Source and target overlap once h exceeds N/2, hence
    // memmove.
    const int32_t h = mOverlapSamples;
    if (h > 0)
        std::memmove(mFrame.get(), mFrame.get() + (n - h), static_cast<size_t>(h) * sizeof(float));
    mFill = h;
}

// ---- IfftAtomProcessor

IfftAtomProcessor::IfftAtomProcessor(const engine::ProcessorDescription& description)
    : mOrder(orderOf(fftAtomOf(description))),
      mSize(1 << mOrder),
      mFft(std::make_unique<platform::signal::RealFft>(mOrder, platform::signal::RealFft::Planning::Estimate)),
      mBuffers{zeroedFloats(mSize), zeroedFloats(mSize)}
{
    setup(description);
    // Both buffers start zeroed with the read position at 0, which makes the output before the
    // first event silent without a special case.
    mWindow = fftWindow(windowIdOf(fftAtomOf(description)), mOrder);
}

IfftAtomProcessor::~IfftAtomProcessor() = default;

// The window is applied in takeFrame(), so the frame being played keeps the one it was made with.
void IfftAtomProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == AbstractFftAtom::kWindowMessage && arguments != nullptr && arguments->getCount() > 0)
        mWindow = fftWindow(arguments->getInt(0), mOrder);
}

engine::ProcessCallback IfftAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mOutports.empty() || mOutports[0] == nullptr || mOutports[0]->ownBuffer() == nullptr) {
        engine::clearOutports(*this);
        return {};
    }
    return engine::ProcessCallback::make<&IfftAtomProcessor::process>(this);
}

void IfftAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    auto& out = *static_cast<engine::AudioBuffer*>(mOutports[0]->ownBuffer());
    const uint32_t channels = out.channels;
    // Declares the buffer as interleaved with all channels, matching the layout writeStretch()
    // writes.
    out.mode = static_cast<int32_t>(channels);
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    // The graph connects spectrum outports only (the nodes' port types); a
    // buffer of another record size is not read.
    const engine::Inport* inport = mInports.empty() ? nullptr : mInports[0].get();
    const auto* events = inport != nullptr && inport->isConnected()
                             ? static_cast<const engine::EventInport*>(inport)->buffer()
                             : nullptr;
    int32_t c = 0;
    if (events != nullptr && events->getStride() == kSpectrumEventStride) {
        for (uint16_t i = 0; i < events->getCount(); ++i) {
            const SpectrumEvent event = readSpectrumEvent(events->at(i));
            // Event times are 24.8 fixed point: 10240 >> 8 is sample 40. Clamping to [c, frames]
            // keeps the output moving forward, so an event earlier than its predecessor acts at
            // the predecessor's position and a late one at the block's end.
            const int32_t d = std::clamp(event.time >> 8, c, frames);
            // Must precede takeFrame(), which replaces the current frame and resets the read
            // position this stretch depends on.
            writeStretch(out.samples(), channels, c, d);
            takeFrame(event.frame);
            c = d;
        }
    }
    writeStretch(out.samples(), channels, c, frames);
}

void IfftAtomProcessor::writeStretch(float* out, uint32_t channels, int32_t from,
                                     int32_t to) noexcept VANTOR_NONBLOCKING
{
    const float* current = mBuffers[mCurrent].get();
    // mReadPosition never passes mSize, so this is not negative. With N = 64, position 50 and a
    // stretch of 32, 14 samples are copied and 18 zeros follow.
    const int32_t taken = std::min(to - from, mSize - mReadPosition);
    if (channels == 1) {
        std::memcpy(out + from, current + mReadPosition, static_cast<size_t>(taken) * sizeof(float));
        std::fill(out + from + taken, out + to, 0.0f);
    } else {
        for (int32_t i = from; i < to; ++i) {
            const float v = i - from < taken ? current[mReadPosition + i - from] : 0.0f;
            for (uint32_t ch = 0; ch < channels; ++ch)
                out[static_cast<ptrdiff_t>(i) * channels + ch] = v;
        }
    }
    mReadPosition += taken;
}

void IfftAtomProcessor::takeFrame(const float* spectrum) noexcept VANTOR_NONBLOCKING
{
    const int32_t n = mSize;
    const float* __restrict current = mBuffers[mCurrent].get();
    float* __restrict next = mBuffers[1 - mCurrent].get();
    // The plan and buffers are fixed to N, so the header word is checked before any bin is read.
    if (spectrum != nullptr && spectrumFrameSize(spectrum) == n) {
        mFft->inverse(spectrum, next); // scaled by 1/N: the factor N undoes it
        const float scale = static_cast<float>(n);
        if (const float* __restrict window = mWindow; window != nullptr)
            for (int32_t i = 0; i < n; ++i)
                next[i] *= window[i] * scale;
        else
            for (int32_t i = 0; i < n; ++i)
                next[i] *= scale;
    } else {
        // Only the new frame is silent: the tail of the current one is still added below and plays
        // out.
        std::fill_n(next, n, 0.0f);
        if (!mMismatchReported) {
            mMismatchReported = true;
            (void)engine::reportWithNumber(engine::processorReports(),
                                           "IFFT atom: a spectrum frame of another size is silence; size ",
                                           spectrum != nullptr ? spectrumFrameSize(spectrum) : 0);
        }
    }
    // Adds what has not been played yet. At N = 64 and position 32, samples 32 ... 63 land on 0
    // ... 31 of the new frame. Two events at the same position sum completely, as nothing of the
    // first has been read.
    for (int32_t i = mReadPosition; i < n; ++i)
        next[i - mReadPosition] += current[i];
    // The swap waits until the tail is added, since the old buffer becomes the target of the next
    // inverse transform.
    mCurrent = 1 - mCurrent;
    mReadPosition = 0;
}

} // namespace zrv::common_atoms
