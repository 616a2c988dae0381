// The clicks are made by rotating unit vectors in single precision, as the
// click sounds have always been made; their lengths and levels are fixed by
// the sample rate alone. The ring of waiting clicks has one writer and one
// reader, both this processor on the audio thread; one entry stays free so
// that a full ring is told apart from an empty one.
#include "engine/nodes/sequencing/MetronomeNode.h"

#include "engine/model/core/transport/Metronome.h"
#include "engine/model/engine_configuration/EngineSettings.h"
#include "engine/nodes/routing/IoBusNodes.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/FixedPoint.h"
#include "engine/graph/Ports.h"
#include "engine/io/audio/Engine.h"

#include "zorva_core/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zrv::core {

namespace {

// Multiplied in single precision, which makes 256 samples at 44.1 kHz.
constexpr float kClickSeconds = 0.0058049886f;

// The rate comes from the current engine rate, then from the running engine, then 48000. Values
// below 1, infinite or NaN are passed over, so callers can divide by the result.
double engineSampleRate() noexcept
{
    const double current = engine::currentEngineSampleRate();
    if (std::isfinite(current) && current >= 1.0)
        return current;
    const engine::Engine* running = engine::Engine::current();
    const double rate = running != nullptr ? running->getSampleRate() : 0.0;
    return std::isfinite(rate) && rate >= 1.0 ? rate : 48000.0;
}

// N samples of a square wave of frequency f that begins negative, under a
// half-cosine decay, at level dB.
void makeClick(float* out, int32_t n, double frequency, double level, double rate)
{
    // Decibels to amplitude: 0 dB gives 1, -20 dB gives 0.1.
    const auto g = static_cast<float>(std::pow(10.0, level * 0.05));
    // The angle per sample: 600 Hz at 48000 Hz is about 0.0785 radians, or 80 samples a period.
    const auto wave = static_cast<float>(2.0 * std::numbers::pi * frequency / rate);
    // The envelope turns half a circle over n samples, so e falls from 1 towards 0 and the click
    // ends without a step.
    const auto decay = static_cast<float>(std::numbers::pi / static_cast<double>(n));
    const float waveCos = std::cos(wave), waveSin = std::sin(wave);
    const float decayCos = std::cos(decay), decaySin = std::sin(decay);
    float c = 1.0f, s = 0.0f;   // the wave's unit vector
    float ec = 1.0f, es = 0.0f; // the envelope's
    for (int32_t k = 0; k < n; ++k) {
        const float e = (1.0f + ec) * 0.5f;
        out[k] = -s > 0.0f ? g * e : -g * e;
        // The new cosine waits in nc because the sine line below still needs the old c; the
        // envelope's pair does the same.
        const float nc = c * waveCos - s * waveSin;
        s = s * waveCos + c * waveSin;
        c = nc;
        const float nec = ec * decayCos - es * decaySin;
        es = es * decayCos + ec * decaySin;
        ec = nec;
    }
}

std::unique_ptr<float[]> makeClickSound(int32_t n, double frequency, double level, double rate)
{
    auto samples = std::make_unique<float[]>(static_cast<size_t>(n > 0 ? n : 1));
    makeClick(samples.get(), n, frequency, level, rate);
    return samples;
}

int32_t clickLengthAt(double rate) noexcept
{
    // At 48000 Hz this is about 278.6, truncated to 278 samples. NaN and lengths out of range give
    // 1, which keeps the division by n in makeClick valid.
    const float n = static_cast<float>(rate) * kClickSeconds;
    return n >= 1.0f && n < 1.0e6f ? static_cast<int32_t>(n) : 1;
}

} // namespace

// ---------------------------------------------------------------- processor

engine::ProcessorDescription MetronomeProcessor::describe()
{
    engine::ProcessorDescription description;
    description.outportTypes = engine::PortTypeList(1);
    description.outportTypes[0] = kOutputPortType;
    description.creator = &engine::ProcessorCreatorSingleton<MetronomeProcessor>::instance();
    return description;
}

// The sample rate is taken once, and the clicks are made here so that process only has to read
// them. Members are initialised in the order of their declaration, so mSampleRate and mClickLength
// must stay declared ahead of what reads them. The largest delay is two seconds, 96000 samples at
// 48000 Hz, capped at 8 million.
MetronomeProcessor::MetronomeProcessor(const engine::ProcessorDescription& description)
    : mSampleRate(engineSampleRate()),
      mClickLength(clickLengthAt(mSampleRate)),
      mMaximumDelay(static_cast<int32_t>(std::min(2.0 * mSampleRate, 8.0e6))),
      mBarClick(makeClickSound(mClickLength, 1200.0, 0.0, mSampleRate)),
      mBeatClick(makeClickSound(mClickLength, 600.0, 0.0, mSampleRate)),
      mTickClick(makeClickSound(mClickLength, 600.0, -20.0, mSampleRate))
{
    setup(description);
}

MetronomeProcessor::~MetronomeProcessor() = default;

uint32_t MetronomeProcessor::getOutportFrames(uint32_t, uint32_t defaultFrames)
{
    return defaultFrames > 0 ? defaultFrames : kDefaultFrames;
}

engine::AudioOutport* MetronomeProcessor::output() noexcept VANTOR_NONBLOCKING
{
    return static_cast<engine::AudioOutport*>(getOutport(0));
}

void MetronomeProcessor::setLevel(double decibels) noexcept VANTOR_NONBLOCKING
{
    // NaN leaves the gain as it was. The clamp keeps the power within 1e-20 to 1e20, which a float
    // can hold.
    if (!std::isnan(decibels))
        mLevelGain = static_cast<float>(std::pow(10.0, std::clamp(decibels, -400.0, 400.0) * 0.05));
}

void MetronomeProcessor::setAlignmentDelay(int32_t samples) noexcept VANTOR_NONBLOCKING
{
    mAlignmentDelay = std::clamp(samples, -mMaximumDelay, mMaximumDelay);
}

int32_t MetronomeProcessor::pendingClicks() const noexcept VANTOR_NONBLOCKING
{
    // Adding kRingSize keeps the difference positive after the writer has wrapped: write 1 and
    // read kRingSize - 1 give 2.
    return (mWriteIndex - mReadIndex + kRingSize) % kRingSize;
}

const float* MetronomeProcessor::click(int32_t kind) const noexcept VANTOR_NONBLOCKING
{
    switch (kind) {
    case kBarClick: return mBarClick.get();
    case kBeatClick: return mBeatClick.get();
    case kTickClick: return mTickClick.get();
    // process takes null as nothing sounding.
    default: return nullptr;
    }
}

void MetronomeProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Every message handled below reads argument 0, so one without arguments is dropped first.
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    switch (id) {
    case kEnabledMessage: setEnabled(arguments->getBool(0)); break;
    case kLevelMessage: setLevel(arguments->getDouble(0)); break;
    case kPlayTicksMessage: setPlayTicks(arguments->getBool(0)); break;
    case kAlignmentMessage: setAlignmentDelay(arguments->getInt(0)); break;
    default: break;
    }
}

engine::ProcessCallback MetronomeProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&MetronomeProcessor::process>(this);
}

void MetronomeProcessor::silence(engine::AudioBuffer& out) noexcept VANTOR_NONBLOCKING
{
    const float zeros[8] = {};
    engine::AudioBuffer::setConstantFrame(out, zeros);
}

void MetronomeProcessor::queue(const engine::BeatTick& tick) noexcept VANTOR_NONBLOCKING
{
    int32_t kind = kTickClick;
    // The first beat of a bar gets the bar click and other whole beats the beat click.
    // Subdivisions are turned away before they take a ring entry when ticks are off.
    if (tick.subBeat == 0)
        kind = tick.beat == 0 ? kBarClick : kBeatClick;
    else if (!mPlayTicks)
        return;
    const int32_t next = (mWriteIndex + 1) % kRingSize;
    // When the ring is full the new click is dropped and counted, and those already waiting stay
    // untouched.
    if (next == mReadIndex) {
        ++mDropped;
        return;
    }
    // ceil of a 32.32 sample time inside the block, as 24.8.
    const int64_t whole = (tick.sampleTime + (int64_t{1} << 32) - 1) >> 32;
    ClickEvent& event = mEvents[mWriteIndex];
    // A tick at sample 100.25 rounds up to 101 and is stored as 101 * 256 = 25856. The clamp to
    // 2^22 keeps the product at 2^30 or less, inside 32 bits.
    event.start = static_cast<int32_t>(std::clamp<int64_t>(whole, -(int64_t{1} << 22), int64_t{1} << 22) * 256);
    event.kind = kind;
    // An accent of 1 raises the click to 1.5 times its level, 0 leaves it alone.
    event.gain = 1.0f + 0.5f * tick.accent;
    mWriteIndex = next;
}

void MetronomeProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::AudioOutport* port = output();
    engine::AudioBuffer* out = port != nullptr ? port->buffer() : nullptr;
    if (out == nullptr)
        return;
    // Frames are held to the buffer's capacity, so the loop below can't write past its end.
    const int32_t frames = std::clamp(time->frames, 0, out->frameCapacity);
    const bool preRoll = time->inPreRoll != 0 && engine_configuration::settings::alwaysPlayMetronomeDuringPreRoll.load(
                                                     std::memory_order_relaxed);
    // While off or stopped, the waiting clicks and the one sounding are thrown away; otherwise
    // they would be heard late when playback resumes.
    if (!(mEnabled || preRoll) || time->playing == 0) {
        silence(*out);
        mReadIndex = mWriteIndex;
        mCurrentKind = kSilent;
        return;
    }

    // Ticks are queued before rendering so that their clicks can begin in this same block.
    for (int32_t t = 0; t < time->tickCount && time->beatTicks != nullptr; ++t)
        queue(time->beatTicks[t]);

    const auto channels = static_cast<int32_t>(out->channels);
    float* samples = out->samples();
    // A click longer than the rest of the block carries on here, since its kind, gain and position
    // are kept between calls.
    const float* sounding = click(mCurrentKind);
    for (int32_t i = 0; i < frames; ++i) {
        // Only the oldest waiting click is tested, at most one per sample. With no delay a start
        // of 100 is taken at i = 101, and a delay of 10 moves that to 111. A start of 255 in a
        // block of 256 is left over, becomes -1 and is taken at i = 0 of the next.
        if (mReadIndex != mWriteIndex && (mEvents[mReadIndex].start >> 8) < i - mAlignmentDelay) {
            const ClickEvent& event = mEvents[mReadIndex];
            mCurrentKind = event.kind;
            // The new click replaces any still sounding. Its gain is fixed here, so a level change
            // is heard from the next click on.
            mCurrentGain = event.gain * mLevelGain;
            mCurrentIndex = 0;
            sounding = click(mCurrentKind);
            mReadIndex = (mReadIndex + 1) % kRingSize;
        }
        float value = 0.0f;
        if (sounding != nullptr) {
            if (mCurrentIndex < mClickLength) {
                value = sounding[mCurrentIndex] * mCurrentGain;
                ++mCurrentIndex;
            } else {
                mCurrentKind = kSilent;
                sounding = nullptr;
            }
        }
        for (int32_t c = 0; c < channels; ++c)
            samples[i * channels + c] = value;
    }
    // The buffer now holds separate frames, so its step is the channel count.
    out->mode = channels;

    // Waiting starts are made relative to the next block: 300 becomes 44 after 256 frames. Without
    // this, clicks held back by the alignment delay would slip further each block.
    for (int32_t k = mReadIndex; k != mWriteIndex; k = (k + 1) % kRingSize)
        mEvents[k].start -= frames * 256;
}

// ---------------------------------------------------------------- node

MetronomeNode::MetronomeNode(Metronome& metronome) : ComponentNode(&metronome), mMetronome(metronome)
{
    // The processor is built through its own description, then given the metronome's present
    // settings before its callback is refreshed, so the first block already uses them.
    const engine::ProcessorDescription description = MetronomeProcessor::describe();
    engine::Processor* made = description.creator->create(description, engine::VoiceInfo{});
    mProcessor.reset(static_cast<MetronomeProcessor*>(made));
    mProcessor->setEnabled(metronome.getMetronomeEnabled());
    mProcessor->setPlayTicks(metronome.getPlayTicks());
    mProcessor->setLevel(metronome.getLevel());
    mProcessor->setAlignmentDelay(metronome.getTimeAlignmentDelay());
    mProcessor->setNode(this);
    mProcessor->refreshProcessCallback();
}

// The output source goes with the metronome, before its node: the source's
// node is deleted without a word to its object.
MetronomeNode::~MetronomeNode()
{
    // This runs before the members are destroyed, so the source node goes while the processor
    // whose port it was given still exists.
    delete mOutputNode;
    mOutputNode = nullptr;
}

void MetronomeNode::initialize()
{
    ComponentNode::initialize();
    AudioSource* source = mMetronome.getOutput();
    auto* node = source != nullptr ? dynamic_cast<AudioSourceNode*>(source->provideNode()) : nullptr;
    // A repeated call with the same node keeps it; a different or absent one first deletes the
    // node held before.
    if (node != mOutputNode) {
        engine::EngineNode::deleteEmbedded(mOutputNode);
        mOutputNode = node;
    }
    if (mOutputNode == nullptr)
        return;
    mOutputNode->setEmbedder(this);
    // The source node gets the processor's own port, which is how the clicks reach the metronome's
    // output.
    mOutputNode->setOutput(mProcessor->output());
}

void MetronomeNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // The voice count concerns the node itself; every other id goes to the processor.
    if (id == kVoiceCountMessage)
        ComponentNode::handleMessage(id, arguments);
    else
        mProcessor->handleMessage(id, arguments);
}

engine::ProcessCallback MetronomeNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // The node has no processing of its own and hands out the processor's callback, refreshed
    // first so that it is current.
    mProcessor->refreshProcessCallback();
    return mProcessor->processCallback();
}

engine::Outport* MetronomeNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? mProcessor->output() : nullptr;
}

uint32_t MetronomeNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? MetronomeProcessor::kOutputPortType : engine::kNoPortType;
}

void MetronomeNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Letting go here keeps the destructor from deleting a node that has already been disposed of.
    if (&node == mOutputNode)
        mOutputNode = nullptr;
}

} // namespace zrv::core
