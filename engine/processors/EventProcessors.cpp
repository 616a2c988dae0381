/*
 * Turns event streams into other event streams or into audio, one block per call of a process
 * callback. The constructors check the port codes before they build the ports, and the unchecked
 * casts in the process methods rest on that check. Event times count 1/256 of a sample, so a shift
 * by 8 gives the frame and the low byte the fraction. The switch keeps nothing between blocks,
 * while the timer carries its phase and the impulse generator its tail position, so their blocks
 * must run in order.
 */
#include "engine/processors/EventProcessors.h"

#include "engine/dsp/SincTables.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace engine {

namespace {

constexpr uint32_t kTriggerCode = 8;
constexpr uint32_t kFloatCode = 9;
constexpr uint32_t kBoolCode = 25;

// The casts hold because the constructors of both users accept outport 0 with the trigger code
// alone.
EventBuffer<Event>& triggers(Outport& port) noexcept VANTOR_NONBLOCKING
{
    return *static_cast<EventBuffer<Event>*>(static_cast<EventOutport&>(port).buffer());
}

} // namespace

// ---- EventSwitchProcessor

EventSwitchProcessor::EventSwitchProcessor(const ProcessorDescription& description)
{
    if (!hasPortCodes(description.inportTypes, {kTriggerCode, kBoolCode}) ||
        !hasPortCodes(description.outportTypes, {kTriggerCode}))
        throw std::invalid_argument("An event switch takes triggers and a boolean, and gives triggers");
    setup(description);
}

void EventSwitchProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback EventSwitchProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&EventSwitchProcessor::process>(this);
}

void EventSwitchProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    EventBuffer<Event>& out = triggers(*mOutports[0]);
    out.clear();
    const auto& data = static_cast<const EventInport&>(*mInports[0]);
    const auto& control = static_cast<const EventInport&>(*mInports[1]);
    const uint16_t controls = control.getEventCount();
    const uint16_t count = data.getEventCount();
    if (controls == 0)
        return;
    // With one control event its time does not matter: it also rules the data events that come
    // before it.
    if (controls == 1) {
        if (static_cast<const BoolEvent*>(control.eventAt(0))->value == 0)
            return;
        for (uint16_t i = 0; i < count; ++i)
            (void)out.push(Event{static_cast<const Event*>(data.eventAt(i))->time});
        return;
    }
    for (uint16_t i = 0; i < count; ++i) {
        const int32_t time = static_cast<const Event*>(data.eventAt(i))->time;
        // Clearing the low byte compares at the start of the sample: a data event at 848 (sample
        // 3.3125) is looked up at 768. A negative index, for a data event ahead of the control
        // events, becomes 0.
        const int32_t index = std::max(indexOfEventAt(control, time & ~0xff), 0);
        if (static_cast<const BoolEvent*>(control.eventAt(static_cast<uint16_t>(index)))->value != 0)
            (void)out.push(Event{time});
    }
}

// ---- TimerProcessor

TimerProcessor::TimerProcessor(const ProcessorDescription& description)
{
    if (!hasPortCodes(description.inportTypes, {0}) || !hasPortCodes(description.outportTypes, {kTriggerCode}))
        throw std::invalid_argument("A timer takes a mono pitch and gives triggers");
    setup(description);
}

void TimerProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback TimerProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&TimerProcessor::process>(this);
}

double TimerProcessor::emit(double phase, double f, double limit, int32_t offset,
                            double rate) noexcept VANTOR_NONBLOCKING
{
    // Written as a negation so that a NaN phase also leaves here instead of reaching the count
    // below.
    if (!(phase < limit))
        return phase;
    // The number of events, then only as many pushes as the buffer takes.
    const double events = std::ceil((limit - phase) / rate);
    EventBuffer<Event>& out = triggers(*mOutports[0]);
    // Bounding the count first keeps the loop short even when a very high pitch asks for millions
    // of events.
    const double room = static_cast<double>(EventBufferBase::kMaxCapacity - out.getCount());
    const double written = std::min(events, room);
    int64_t j = 0;
    for (; j < static_cast<int64_t>(written); ++j) {
        // Dividing the phase by f gives samples from the start of the span, offset moves it to the
        // span's place in the block, and x 256 makes the time stamp.
        const double at = (phase + static_cast<double>(j) * rate) / f + offset;
        if (!out.push(Event{static_cast<int32_t>(at * 256.0)}))
            break;
    }
    // Counts both the events cut off by the room and those after a refused push. The phase below
    // still advances by the full number, which keeps later events on their grid.
    mDropped += static_cast<uint64_t>(events - static_cast<double>(j));
    const double next = phase + events * rate;
    // With very many events the sum loses the period's remainder: keep the
    // phase a remainder within one period past the limit.
    return next - limit < rate ? next : limit + std::fmod(next - limit, rate);
}

void TimerProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Cleared before the early return, so a missing pitch leaves no events of the previous block
    // behind.
    triggers(*mOutports[0]).clear();
    const int32_t frames = time->frames;
    const double rate = time->sampleRate;
    const AudioBuffer* pitch = static_cast<const AudioInport&>(*mInports[0]).buffer();
    if (pitch == nullptr || !(rate > 0.0))
        return;
    // A pitch that gives no finite positive frequency answers 0; the callers then emit nothing and
    // leave the phase where it is.
    const auto frequency = [](float x) {
        const double f = 440.0 * std::exp2((static_cast<double>(x) - 69.0) / 12.0);
        return std::isfinite(f) && f > 0.0 ? f : 0.0;
    };
    double phase = static_cast<double>(mPhase);
    if (pitch->isConstant()) {
        // The phase is the number of samples to the next event times f, and events lie one sample
        // rate apart. At 48000 Hz, pitch 69 and 64 frames the limit is 28160: an event falls at 0,
        // the phase goes to 48000 and 19840 is kept. The next block's event then falls at 19840 /
        // 440 = 45.09, which is 109.09 samples after the first.
        const double f = frequency(pitch->samples()[0]);
        if (f > 0.0)
            phase = emit(phase, f, frames * f, 0, rate) - frames * f;
    } else {
        const int32_t limit = std::min(frames, pitch->frameCapacity);
        // Each sample is a span of its own with limit f. Because the phase is scaled by f, a
        // change of pitch keeps the share of the period already passed.
        for (int32_t i = 0; i < limit; ++i) {
            const double f = frequency(pitch->samples()[static_cast<ptrdiff_t>(i) * pitch->mode]);
            if (f > 0.0)
                phase = emit(phase, f, f, i, rate) - f;
        }
    }
    mPhase = static_cast<float>(phase);
}

// ---- BandlimitedImpulseProcessor

BandlimitedImpulseProcessor::BandlimitedImpulseProcessor(const ProcessorDescription& description)
{
    if (!hasPortCodes(description.inportTypes, {kFloatCode}) || description.outportTypes.size() != 1 ||
        description.outportTypes[0] > 1)
        throw std::invalid_argument("An impulse generator takes float events and gives one or two channels");
    setup(description);
}

void BandlimitedImpulseProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback BandlimitedImpulseProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&BandlimitedImpulseProcessor::process>(this);
}

uint32_t BandlimitedImpulseProcessor::getOutportFrames(uint32_t, uint32_t defaultFrames)
{
    // An impulse in the last frame of the block reaches 15 frames further, so 16 extra frames hold
    // every tap.
    return defaultFrames + kTail;
}

void BandlimitedImpulseProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *static_cast<AudioOutport&>(*mOutports[0]).buffer();
    const auto& amplitudes = static_cast<const EventInport&>(*mInports[0]);
    const uint16_t count = amplitudes.getEventCount();
    const float* table = sincInterpolationTable();
    // A null table takes this exit too, and the tail is then given up with the events.
    if ((count == 0 && mCarriedSamples == 0) || table == nullptr) {
        setConstantZero(out);
        mCarriedSamples = 0;
        return;
    }
    const auto channels = static_cast<int32_t>(out.channels);
    // The tail's frames are taken off the capacity first, since the fills and taps below write
    // past the block.
    const int32_t frames = std::clamp(time->frames, 0, out.frameCapacity - kTail);
    float* samples = out.samples();
    out.mode = channels;
    // mCarriedSamples is the index where the previous tail begins in this same buffer, so the
    // buffer must keep its contents between blocks. Source and target overlap when the last block
    // was shorter than the tail, hence memmove; the rest is cleared afterwards because the taps
    // are added.
    if (mCarriedSamples != 0) {
        std::memmove(samples, samples + mCarriedSamples, sizeof(float) * static_cast<size_t>(kTail * channels));
        std::fill_n(samples + kTail * channels, frames * channels, 0.0f);
    } else {
        std::fill_n(samples, (frames + kTail) * channels, 0.0f);
    }
    for (uint16_t i = 0; i < count; ++i) {
        const auto* event = static_cast<const FloatEvent*>(amplitudes.eventAt(i));
        const int32_t frame = event->time >> 8;
        if (event->time < 0 || frame >= frames)
            continue;
        // A time of 640 is frame 2 with fraction 128, so row 128 is laid down from frame 2 on.
        const float* taps = table + static_cast<ptrdiff_t>(event->time & 255) * kSincRowFloats;
        float* at = samples + static_cast<ptrdiff_t>(frame) * channels;
        for (int32_t j = 0; j < kSincTaps; ++j) {
            const float value = event->value * taps[j];
            for (int32_t c = 0; c < channels; ++c)
                at[j * channels + c] += value;
        }
    }
    // Tells the next block where the tail starts, which is right behind this block's frames.
    mCarriedSamples = channels * frames;
}

} // namespace engine
