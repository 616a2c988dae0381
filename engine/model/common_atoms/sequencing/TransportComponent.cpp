/*
 * Publishes the block's transport as event and audio outports, looked up a set number of samples
 * back. On the model side a property change is stored first and then posted to the node, where
 * handleMessage updates the delay or the precision. The precision decides three things that must
 * agree: which outport objects getOutport hands out, which types are reported, and which
 * instantiation of process the callback runs. Each block, process bounds the frame count and the
 * delay once, lets processEvents write the event ports with them, and then fills the audio ports
 * sample by sample.
 */
#include "engine/model/common_atoms/sequencing/TransportComponent.h"

#include "engine/model/core/devices/RootGenericModule.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/FixedPoint.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/graph/TimeSignature.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace zrv::common_atoms {

// ---------------------------------------------------------------- model

engine::EngineNodePtr TransportComponent::createNode() { return std::make_unique<TransportComponentNode>(*this); }

void TransportComponent::applyAbsoluteDelay(int32_t value)
{
    // Stored before it is posted, so a node made later finds the same value in initialize().
    TransportComponentBase::applyAbsoluteDelay(value);
    sendMessageToNode(kDelayMessage, engine::Arguments::makeInt(value));
}

void TransportComponent::applyUseDoublePrecisionBeattime(bool value)
{
    TransportComponentBase::applyUseDoublePrecisionBeattime(value);
    // Without a node there is nothing to switch or rewire; the stored value is enough, since the
    // node's constructor reads it.
    engine::NodeManager* manager = getNode() != nullptr ? engine::NodeManager::forModelThread() : nullptr;
    if (manager == nullptr)
        return;
    // One transaction: the node switches its beat outputs before the module
    // rewires, so the wiring reads the new outports and their types.
    const engine::NodeManager::Transaction transaction(*manager);
    sendMessageToNode(kPrecisionMessage, engine::Arguments::makeBool(value));
    if (::zrv::core::RootGenericModule* root = ::zrv::core::RootGenericModule::enclosing(getParent()))
        root->requestRewire();
}

std::unique_ptr<engine::ProcessorDescription> TransportComponent::describeProcessor()
{
    auto description = std::make_unique<engine::ProcessorDescription>();
    description->outportTypes = engine::PortTypeList(TransportComponentNode::kPortCount);
    // Uses the same static function as the node, but with the stored precision, so the description
    // is right even before the node has handled its message.
    for (uint32_t i = 0; i < TransportComponentNode::kPortCount; ++i)
        description->outportTypes[i] = TransportComponentNode::outportType(i, getUseDoublePrecisionBeattime());
    return description;
}

// ---------------------------------------------------------------- node

namespace {

// 2^-32, a power of two, so scaling a double by it adds no rounding: 6442450944 becomes 1.5 beats.
constexpr double kTransportBeatScale = 1.0 / 4294967296.0;

// The delayed entry of block sample i, or null without a history.
template <typename T>
const T* delayed(const engine::TransportHistoryRing<T>& ring, int32_t frames, int32_t i,
                 int32_t delay) noexcept VANTOR_NONBLOCKING
{
    return ring.lookBack(frames, i, delay);
}

// p lagging behind by the groove's shuffle, in beats.
double groovedBeats(int64_t p, double rate, double amount) noexcept VANTOR_NONBLOCKING
{
    const double x = static_cast<double>(p) * kTransportBeatScale;
    // trunc gives a negative fraction for negative positions; the cosine is even, so the shift is
    // the same as for the positive fraction.
    const double f = x - std::trunc(x);
    // 268435456 is 2^28, a sixteenth of a beat. At position 0.25 with rate 2 and amount 1 the
    // cosine is -1, the shift is 2^29 or 0.125 beat, and the result is 0.125. With amount 0 the
    // plain position comes out.
    const double shift = (268435456.0 - std::cos(2.0 * std::numbers::pi * f * rate) * 268435456.0) * amount;
    return static_cast<double>(engine::wrappingSubtract(p, engine::truncateToInt64(shift))) * kTransportBeatScale;
}

double barLength(const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING
{
    const engine::TimeSignature signature{entry.word};
    const int32_t denominator = signature.denominator();
    // Starting with 4.0 keeps the division in floating point: 6/8 gives 3.0 and 7/8 gives 3.5. A
    // denominator that is not positive is treated as a bar of four quarter notes.
    return denominator > 0 ? 4.0 * signature.numerator() / denominator : 4.0;
}

} // namespace

TransportComponentNode::TransportComponentNode(TransportComponent& component)
    : ComponentNode(&component), mComponent(component)
{
    for (auto& port : mFloatBeats)
        port = std::make_unique<engine::AudioOutport>(kFrames, 1);
    for (auto& port : mDoubleBeats)
        port = std::make_unique<engine::Audio64Outport>(kFrames, 1);
    // Read directly, because a precision set before the node existed was never posted as a
    // message.
    mDoublePrecision = component.getUseDoublePrecisionBeattime();
}

TransportComponentNode::~TransportComponentNode() = default;

void TransportComponentNode::initialize()
{
    ComponentNode::initialize();
    // Taken over unbounded; process holds it to the history's length in each block.
    mDelay = mComponent.getAbsoluteDelay();
}

// Maps a port number to its index in mFloatBeats and mDoubleBeats, for example port 6 to slot 2,
// and answers -1 for ports whose type does not depend on the precision.
int32_t TransportComponentNode::beatSlot(uint32_t port) noexcept VANTOR_NONBLOCKING
{
    for (int32_t k = 0; k < 5; ++k)
        if (kBeatPorts[k] == port)
            return k;
    return -1;
}

engine::Outport* TransportComponentNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case kPlaying: return &mPlaying;
    case kBeatsPerSample: return &mBeatsPerSample;
    case kTempo: return &mTempo;
    case kGridLines: return &mGridLines;
    case kInPreRoll: return &mInPreRoll;
    default: break;
    }
    const int32_t slot = beatSlot(index);
    if (slot < 0)
        return nullptr;
    // The same index yields a different object after a precision change, so a pointer fetched
    // earlier then refers to the set that is no longer written. That is why the model side asks
    // for a rewire along with the message.
    if (mDoublePrecision)
        return mDoubleBeats[slot].get();
    return mFloatBeats[slot].get();
}

uint32_t TransportComponentNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return outportType(index, mDoublePrecision);
}

uint32_t TransportComponentNode::outportType(uint32_t index, bool doublePrecision) noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case kPlaying:
    case kInPreRoll: return kBooleanParameter;
    case kBeatsPerSample:
    case kTempo: return kFloatAudio;
    case kGridLines: return kFloatEvents;
    default: break;
    }
    // Must stay in step with getOutport: an index without a slot has no type here and a null
    // outport there.
    if (beatSlot(index) < 0)
        return engine::kNoPortType;
    return doublePrecision ? kDoubleAudio : kFloatAudio;
}

void TransportComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Belongs to the base class, so it is passed on before the argument check below, which covers
    // this node's own messages.
    if (id == kVoiceCountMessage) {
        ComponentNode::handleMessage(id, arguments);
        return;
    }
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    // The raw value is kept, because the usable bound depends on the history in the block's
    // record.
    if (id == TransportComponent::kDelayMessage)
        mDelay = arguments->getInt(0);
    else if (id == TransportComponent::kPrecisionMessage)
        setPrecision(arguments->getBool(0));
}

void TransportComponentNode::setPrecision(bool doublePrecision) noexcept VANTOR_NONBLOCKING
{
    // An unchanged value returns early, which spares the parent a needless notification.
    if (doublePrecision == mDoublePrecision)
        return;
    // Set before the refresh, since getProcessCallback reads it to choose the variant.
    mDoublePrecision = doublePrecision;
    refreshAndNotifyParent();
}

engine::ProcessCallback TransportComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // The choice is made here rather than per block, so a changed flag has no effect on processing
    // until the callback is fetched again.
    if (mDoublePrecision)
        return engine::ProcessCallback::make<&TransportComponentNode::processDouble>(this);
    return engine::ProcessCallback::make<&TransportComponentNode::processSingle>(this);
}

void TransportComponentNode::processSingle(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // The record is dereferenced unchecked; callers must pass one.
    process<false>(*time);
}

void TransportComponentNode::processDouble(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    process<true>(*time);
}

void TransportComponentNode::processEvents(engine::BlockTimeInfo& time, int32_t n,
                                           int32_t d) noexcept VANTOR_NONBLOCKING
{
    // Port 0: the delayed playing state, then the first delayed start, else
    // the first delayed stop.
    const uint8_t* first = delayed(time.flagHistory, n, 0, d);
    const bool playingAtStart = first != nullptr ? (*first & engine::kTransportPlayingFlag) != 0 : time.playing != 0;
    // The event kept from earlier blocks serves as this block's opening event. Its value is
    // overwritten with the state at sample 0, and a new one is pushed only into an empty buffer.
    mPlaying.keepLastEventOnly();
    engine::EventBufferBase* playing = mPlaying.buffer();
    if (playing->getCount() == 0)
        mPlaying.pushBoolEvent(0, playingAtStart);
    else
        static_cast<engine::BoolEvent*>(playing->at(0))->value = playingAtStart ? 1 : 0;
    // At most one change is reported per block. The opening value is read afresh from the history
    // each time, so the next block starts from the actual state in any case.
    const int32_t start = time.findFirstStart(d);
    const int32_t stop = time.findFirstStop(d);
    if (start >= 0)
        mPlaying.pushBoolEvent(engine::EventTime::fromSampleOffset(start), true);
    else if (stop >= 0)
        mPlaying.pushBoolEvent(engine::EventTime::fromSampleOffset(stop), false);

    // Port 8: the pre-roll, whose end moves by the delay.
    mInPreRoll.keepLastEventOnly();
    engine::EventBufferBase* preRoll = mInPreRoll.buffer();
    if (preRoll->getCount() == 0) {
        mInPreRoll.pushBoolEvent(0, time.inPreRoll != 0);
    } else {
        // INT32_MIN marks a pre-roll without a known end; half of INT64_MIN keeps such an end far
        // below zero, so both tests on it fail. Otherwise the sum is made in 64 bits so that it
        // cannot overflow. An end at -100 with a delay of 480 moves to 380: the delayed pre-roll
        // still runs although the block's own flag may already be off.
        const int64_t end = time.preRollEndOffset == INT32_MIN ? INT64_MIN / 2 : int64_t{time.preRollEndOffset} + d;
        const bool state = time.inPreRoll != 0 || end > 0;
        const bool carried = static_cast<const engine::BoolEvent*>(preRoll->at(0))->value != 0;
        // An opening event is pushed only when the state differs from the one carried over.
        if (carried != state)
            mInPreRoll.pushBoolEvent(0, state);
        // An end at or past n is left to a later block.
        if (end >= 0 && end < n)
            mInPreRoll.pushBoolEvent(engine::EventTime::fromSampleOffset(static_cast<int32_t>(end)), false);
    }

    // Port 5: the block's grid lines, not delayed.
    engine::EventBufferBase* lines = mGridLines.buffer();
    lines->clear();
    for (int32_t t = 0; t < time.tickCount && time.beatTicks != nullptr; ++t) {
        const engine::BeatTick& tick = time.beatTicks[t];
        // sampleTime is 32.32 samples, rounded up to a whole one: 10.25 gives 11, and 10.0 stays
        // 10. Rounding can reach n, as 511.5 does in a block of 512, so the clamp below brings it
        // back to 511.
        const int64_t whole = (tick.sampleTime + (int64_t{1} << 32) - 1) >> 32;
        const auto sample = static_cast<int32_t>(std::clamp<int64_t>(whole, 0, n > 0 ? n - 1 : 0));
        const engine::FloatEvent event{engine::EventTime::fromSampleOffset(sample),
                                       static_cast<float>(static_cast<double>(tick.position) * kTransportBeatScale)};
        // When no slot is available this line is dropped and the loop goes on.
        if (void* slot = lines->appendSlot())
            *static_cast<engine::FloatEvent*>(slot) = event;
    }
}

template <bool Double>
void TransportComponentNode::process(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    // The audio buffers are made for kFrames samples, so a longer block must not write past them.
    const int32_t n = std::clamp(time.frames, 0, static_cast<int32_t>(kFrames));
    // The delay as the histories can serve it.
    const int32_t d = time.flagHistory.entries != nullptr ? time.flagHistory.clampLookBack(n, mDelay) : 0;
    // Events and audio share n and d, so a playing change falls on the same sample as the delayed
    // values below.
    processEvents(time, n, d);

    // The fallback keeps the divisions by the rate defined.
    const double rate = time.sampleRate > 0.0 ? time.sampleRate : 48000.0;
    const double nominalStep = static_cast<double>(time.beatsPerSample) * kTransportBeatScale;
    // The seconds come from no history, so the delay is taken off by arithmetic: 480 samples at
    // 48000 Hz start the block 0.01 s earlier.
    const double startSeconds = time.transportSeconds - static_cast<double>(d) / rate;
    const double undelayedTempo = time.tempo != nullptr ? time.tempo[0] : 0.0;

    float* bps = mBeatsPerSample.buffer()->samples();
    float* tempo = mTempo.buffer()->samples();
    auto beatsOut = [this](int32_t slot) noexcept VANTOR_NONBLOCKING {
        // Resolved at compile time, so the lambda returns float* or double* and only the set in
        // use is written.
        if constexpr (Double)
            return mDoubleBeats[slot]->buffer()->samples();
        else
            return mFloatBeats[slot]->buffer()->samples();
    };
    // The slot numbers follow the order of kBeatPorts; changing one without the other would swap
    // outputs.
    auto* position = beatsOut(0);
    auto* seconds = beatsOut(1);
    auto* grooved = beatsOut(2);
    auto* monotonic = beatsOut(3);
    auto* bar = beatsOut(4);
    using Sample = std::remove_reference_t<decltype(*position)>;

    for (int32_t i = 0; i < n; ++i) {
        // Every ring is looked up and checked on its own, so a missing one falls back without
        // affecting the others.
        const int64_t* p = delayed(time.positionHistory, n, i, d);
        const int64_t* count = delayed(time.beatCountHistory, n, i, d);
        const int64_t* step = delayed(time.stepHistory, n, i, d);
        const uint8_t* flags = delayed(time.flagHistory, n, i, d);
        const double* bpm = delayed(time.tempoHistory, n, i, d);
        const int64_t beat = p != nullptr ? *p : time.beatPositionAt(i);
        const bool playing = flags != nullptr ? (*flags & engine::kTransportPlayingFlag) != 0 : time.playing != 0;

        // Scaling is done in double and narrowed last. In single precision a position around 1024
        // beats resolves to 2^-13 beat, which is what the double variant avoids.
        position[i] = static_cast<Sample>(static_cast<double>(beat) * kTransportBeatScale);
        monotonic[i] = static_cast<Sample>(static_cast<double>(count != nullptr ? *count : time.secondaryPosition) *
                                           kTransportBeatScale);
        grooved[i] = static_cast<Sample>(groovedBeats(beat, time.shuffleRate, time.shuffleAmount));
        // The recorded step counts only while the delayed transport plays; otherwise the record's
        // beatsPerSample goes out.
        bps[i] = static_cast<float>(playing && step != nullptr ? static_cast<double>(*step) * kTransportBeatScale
                                                               : nominalStep);
        seconds[i] = static_cast<Sample>(startSeconds + static_cast<double>(i) / rate);
        tempo[i] = static_cast<float>(bpm != nullptr ? *bpm : undelayedTempo);
        // Asked per sample, so a signature change inside the block takes effect on its own sample.
        bar[i] = static_cast<Sample>(barLength(time.timeSignatureAt(i)));
    }
    mBeatsPerSample.buffer()->mode = 1;
    mTempo.buffer()->mode = 1;
    // Touches the same five buffers that beatsOut selected; the other precision's set is left
    // alone.
    for (int32_t k = 0; k < 5; ++k) {
        if constexpr (Double)
            mDoubleBeats[k]->buffer()->mode = 1;
        else
            mFloatBeats[k]->buffer()->mode = 1;
    }
}

} // namespace zrv::common_atoms
