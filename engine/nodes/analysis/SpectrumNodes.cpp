/*
 * Turns audio or finished spectra into shared-memory records for display: a ring of min/max
 * points, or one power per frequency bin. A process call returns early when its input or a record
 * of the right size is missing. The analyser builds on the readout node and shares its FFT order
 * and frame counter, but computes its own spectra: samples fill a frame, the full frame is
 * windowed, transformed and smoothed, and its tail is kept as the start of the next. Its working
 * buffers are allocated at construction, so processing only reuses them.
 */
#include "engine/nodes/analysis/SpectrumNodes.h"

#include "engine/nodes/analysis/AnalysisRecords.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/analysis/ScopeObserverComponent.h"
#include "engine/model/core/analysis/SpectrumAnalyserComponent.h"

#include "engine/dsp/WindowTable.h"

#include "zorva_core/FftOrder.h"
#include "zorva_core/SpectrumReadoutComponent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::core {

// ---- ScopeObserverComponentNode

ScopeObserverComponentNode::ScopeObserverComponentNode(ScopeObserverComponent& component)
    : ComponentNode(&component), mHelper(component.getEngineAnalysisHelper(), *this)
{
    mInports.add(0);
}

ScopeObserverComponentNode::~ScopeObserverComponentNode() = default;

void ScopeObserverComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Whether the helper wants updates decides if getProcessCallback returns a callback or an
    // empty one, so the change has to be passed on to the parent.
    if (id == EngineAnalysisHelperNode::kShouldUpdateMessage)
        refreshAndNotifyParent();
    else
        ComponentNode::handleMessage(id, arguments);
}

void ScopeObserverComponentNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (engine::Inport* port = mInports.at(index)) {
        port->connect(source);
        refreshAndNotifyParent();
    }
}

void ScopeObserverComponentNode::connectVoiceInport(uint32_t inport, uint32_t,
                                                    engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    // The voice number is ignored: all voices address the same inport.
    connectInport(inport, source);
}

engine::ProcessCallback ScopeObserverComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (!mHelper.shouldUpdate() || !mInports.isConnected(0))
        return {};
    return engine::ProcessCallback::make<&ScopeObserverComponentNode::process>(this);
}

void ScopeObserverComponentNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const engine::AudioBuffer* input = mInports.audio(0);
    std::byte* data = mHelper.dataFor(records::ScopeObserver::bytes);
    if (input == nullptr || data == nullptr)
        return;
    // Computed once, from the sample rate of the first block that gets this far. 0 marks it as not
    // yet computed, hence the minimum of 1.
    if (mSamplesPerPoint == 0)
        mSamplesPerPoint = std::max(1, static_cast<int32_t>(time->sampleRate / kPointsPerSecond));
    for (int32_t j = 0; j < time->frames; ++j) {
        const float x = sampleOf(*input, j, 0);
        // The very first sample sets both extremes; otherwise the fields' starting values would
        // count as signal.
        if (!mStarted) {
            mMin = x;
            mMax = x;
            mStarted = true;
        }
        mMin = std::min(mMin, x);
        mMax = std::max(mMax, x);
        if (++mCount < mSamplesPerPoint)
            continue;
        // A point takes 8 bytes, the minimum as a float and the maximum 4 bytes after it.
        const size_t point = records::ScopeObserver::points + static_cast<size_t>(mWriteIndex) * 8;
        records::storeFloat(data, point, mMin);
        records::storeFloat(data, point + 4, mMax);
        mWriteIndex = (mWriteIndex + 1) % records::ScopeObserver::pointCount;
        // Stored after the pair, so the index names the slot to be written next; once the ring has
        // filled, that slot holds the oldest point.
        records::storeInt(data, records::ScopeObserver::writeIndex, mWriteIndex);
        mCount = 0; // the sample that ended the point opens the next one
        // Sharing the boundary sample makes the ranges of neighbouring points touch, so a steep
        // step leaves no gap. It is not counted again: the next point still waits for
        // mSamplesPerPoint new samples.
        mMin = mMax = x;
    }
}

// ---- SpectrumReadoutComponentNode

namespace {

// An atom with no order, or one that defers to its parent, gets 10, which means 1024 samples and
// 512 bins.
int32_t readoutOrder(const SpectrumReadoutComponent& atom)
{
    const FftOrder* order = atom.getFftOrder();
    const int32_t value = order != nullptr && order != FftOrder::parent() ? order->getValueId() : 10;
    return std::clamp(value, kMinimumSpectrumOrder, kMaximumSpectrumOrder);
}

} // namespace

SpectrumReadoutComponentNode::SpectrumReadoutComponentNode(SpectrumReadoutComponent& atom)
    : SpectrumReadoutComponentNode(atom, readoutOrder(atom))
{
    mInports.add(engine::kCustomEventPortFlag | 8);
}

// Adds no inport, which lets the derived analyser make its inport 0 an audio one while the public
// constructor adds an event port there.
SpectrumReadoutComponentNode::SpectrumReadoutComponentNode(SpectrumReadoutComponent& atom, int32_t order)
    : SharedMemoryAnalysisAtomNode(atom), mFftOrder(order)
{
}

engine::ProcessCallback SpectrumReadoutComponentNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&SpectrumReadoutComponentNode::process>(this);
}

void SpectrumReadoutComponentNode::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    const engine::EventInport* input = mInports.events(0);
    const int32_t bins = (1 << mFftOrder) / 2;
    std::byte* data = recordFor(records::Spectrum::bytesFor(bins));
    if (input == nullptr || data == nullptr)
        return;
    const uint16_t count = input->getEventCount();
    for (uint16_t i = 0; i < count; ++i) {
        const float* spectrum = nullptr;
        // The event carries a pointer, not the spectrum itself, so the floats must still be alive
        // when this runs. It is copied bytewise because offset 4 need not be aligned for a
        // pointer.
        std::memcpy(&spectrum, static_cast<const std::byte*>(input->eventAt(i)) + 4, sizeof spectrum);
        if (spectrum == nullptr)
            continue;
        // Counts spectra, not blocks. Several events in one block overwrite the same bins, so the
        // last one remains while the counter has moved on by their number.
        records::storeInt(data, records::Spectrum::frameCounter, mFrameCounter++);
        for (int32_t k = 0; k < bins; ++k) {
            const float re = spectrum[2 * k];
            const float im = spectrum[2 * k + 1];
            // Squared magnitude of an interleaved pair, so 3 and 4 give 25. Nothing is scaled or
            // smoothed here, unlike in the analyser.
            records::storeFloat(data, records::Spectrum::powers + static_cast<size_t>(k) * 4, re * re + im * im);
        }
    }
}

// ---- SpectrumAnalyserComponentNode

namespace {

// The window of value `window` and FFT order `order` in the process table:
// the rectangular one for an id that names no window (1, outside the
// table); null without the table.
const float* analyserWindow(int32_t window, int32_t order) noexcept VANTOR_NONBLOCKING
{
    const float* table = window != 1 ? engine::windowFor(window, order) : nullptr;
    return table != nullptr ? table : engine::windowFor(0, order);
}

} // namespace

// The order comes from the base, which is built first. For order 10 the frame holds 1024 samples
// and the spectrum 1026 floats, room for 513 complex pairs. make_unique zeroes the arrays, so
// smoothing starts from silence.
SpectrumAnalyserComponentNode::SpectrumAnalyserComponentNode(SpectrumAnalyserComponent& atom)
    : SpectrumReadoutComponentNode(atom, atom.findFftOrder()),
      mSize(1 << mFftOrder),
      mWindow(analyserWindow(atom.windowValue(), mFftOrder)),
      mFft(std::make_unique<platform::signal::RealFft>(mFftOrder)),
      mFrame(std::make_unique<float[]>(static_cast<size_t>(mSize))),
      mWindowed(std::make_unique<float[]>(static_cast<size_t>(mSize))),
      mSpectrum(std::make_unique<float[]>(static_cast<size_t>(mSize) + 2)),
      mSmoothed(std::make_unique<float[]>(static_cast<size_t>(mSize / 2)))
{
    mInports.add(0);
    setOverlap(atom.getOverlap());
}

SpectrumAnalyserComponentNode::~SpectrumAnalyserComponentNode() = default;

void SpectrumAnalyserComponentNode::setOverlap(double overlap) noexcept VANTOR_NONBLOCKING
{
    // NaN has to be caught before the clamp, which would let it through to the integer conversion
    // below.
    mOverlap = std::isfinite(overlap) ? std::clamp(overlap, 0.0, 0.9) : 0.0;
    // At size 1024 an overlap of 0.5 retains 512 samples and 0.9 retains 921. Staying below mSize
    // guarantees that each frame takes in at least one new sample; otherwise the loop in process
    // would never advance.
    mRetained = std::min(static_cast<int32_t>(mSize * mOverlap), mSize - 1);
}

void SpectrumAnalyserComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == spectrum_analyser_messages::kWindowMessage) {
        // Takes effect with the next analysed frame; the samples already collected are stored
        // unwindowed and stay usable. A message without arguments changes nothing.
        if (arguments != nullptr && arguments->getCount() >= 1)
            mWindow = analyserWindow(arguments->getInt(0), mFftOrder);
    } else if (id == spectrum_analyser_messages::kOverlapMessage) {
        if (arguments != nullptr && arguments->getCount() >= 1)
            setOverlap(arguments->getDouble(0));
    } else {
        SpectrumReadoutComponentNode::handleMessage(id, arguments);
    }
}

engine::ProcessCallback SpectrumAnalyserComponentNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&SpectrumAnalyserComponentNode::process>(this);
}

void SpectrumAnalyserComponentNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const engine::AudioBuffer* input = mInports.audio(0);
    std::byte* data = recordFor(records::Spectrum::bytesFor(mSize / 2));
    if (input == nullptr || data == nullptr)
        return;
    for (int32_t j = 0; j < time->frames;) {
        // Takes whichever ends first, the block or the frame, so one block may complete several
        // frames. With size 1024, 512 retained and a block of 600, the first pass takes 512 and
        // analyses, the second takes 88 and leaves mFill at 600.
        const int32_t n = std::min(time->frames - j, mSize - mFill);
        for (int32_t k = 0; k < n; ++k)
            mFrame[static_cast<size_t>(mFill + k)] = sampleOf(*input, j + k, 0);
        mFill += n;
        j += n;
        if (mFill < mSize)
            break;
        analyse(data);
        // Moves the newest mRetained samples to the front. Above an overlap of one half source and
        // target overlap, which memmove allows and memcpy does not.
        std::memmove(mFrame.get(), mFrame.get() + (mSize - mRetained), static_cast<size_t>(mRetained) * sizeof(float));
        mFill = mRetained;
    }
}

void SpectrumAnalyserComponentNode::analyse(std::byte* data) noexcept VANTOR_NONBLOCKING
{
    float* windowed = mWindowed.get();
    const float* frame = mFrame.get();
    // The result goes to a separate buffer because process still needs the raw frame for its
    // retained tail. Without a window table the frame is copied unchanged.
    if (mWindow != nullptr)
        for (int32_t j = 0; j < mSize; ++j)
            windowed[j] = frame[j] * mWindow[j];
    else
        std::memcpy(windowed, frame, static_cast<size_t>(mSize) * sizeof(float));
    mFft->forward(windowed, mSpectrum.get());
    records::storeInt(data, records::Spectrum::frameCounter, mFrameCounter++);
    // The smoothing runs on the node's copy (a loop the compiler vectorises);
    // the record gets relaxed word stores of the result.
    const float scale = 1.0f / (static_cast<float>(mSize) * static_cast<float>(mSize));
    // The overlap doubles as the smoothing weight: 0 shows each frame alone, and 0.9 lets a new
    // frame contribute only a tenth.
    const auto keep = static_cast<float>(mOverlap);
    const float* spectrum = mSpectrum.get();
    float* smoothed = mSmoothed.get();
    // The pair at half the sample rate is left out, matching the mSize / 2 values for which the
    // record was requested.
    const int32_t bins = mSize / 2;
    for (int32_t k = 0; k < bins; ++k) {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        // With size 1024 a raw power of 262144 scales to 0.25. At an overlap of 0.5, starting from
        // 0, the bin shows 0.125 after one such frame and 0.1875 after two.
        smoothed[k] = (re * re + im * im) * scale * (1.0f - keep) + smoothed[k] * keep;
    }
    for (int32_t k = 0; k < bins; ++k)
        records::storeFloat(data, records::Spectrum::powers + static_cast<size_t>(k) * 4, smoothed[k]);
}

} // namespace zrv::core
