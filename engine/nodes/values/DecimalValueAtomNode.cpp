// The decimal node's smoother: `target` is the linearly stepping position
// (a ramp towards an automation event, or the output base value held), and
// `value` the smoothed output. Holding the base value sets the position and
// stops the ramp; the first block after the node was woken also sets the
// output, so nothing glides in from a stale value.
#include "engine/nodes/values/DecimalValueAtomNode.h"

#include "engine/nodes/values/AutomationLaneChains.h"

#include "engine/nodes/values/ValueAtomProcessors.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/nodes/analysis/AnalysisRecords.h"

#include "engine/dsp/SignalDomain.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/graph/ProcessorDescription.h"

#include "ostrel/core/registry/EnumValue.h"

#include "zorva_core/NumericDomain.h"
#include "zorva_core/ValueOriginMode.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zrv::core {

namespace {

constexpr uint32_t kInportType = 9;
constexpr uint32_t kOutportType = 0;

const DecimalValueType* decimalTypeOf(const DecimalValueAtom& atom)
{
    return dynamic_cast<const DecimalValueType*>(atom.getValueType());
}

int32_t idOf(const ostrel::core::EnumValue* value) { return value != nullptr ? value->getValueId() : 0; }

uint32_t engineFrames()
{
    const int32_t frames = engine::currentEngineBlockSize();
    return frames > 0 ? static_cast<uint32_t>(frames) : 1u;
}

} // namespace

DecimalValueAtomNode::DecimalValueAtomNode(DecimalValueAtom& atom, bool settable)
    : ValueAtomNodeImpl<float>(atom), mAtom(atom), mSettable(settable), mOutport(engineFrames(), 1)
{
    mAppliedValue = kSentinel;
    mLastReported = kSentinel;
    setValuePorts(settable ? &mInport : nullptr, kInportType, &mOutport, kOutportType);
    if (const DecimalValueType* type = decimalTypeOf(atom)) {
        mDomain = idOf(type->getDomain());
        mEngineDomain = idOf(type->getEngineDomain());
        mValueOrigin = idOf(type->getValueOrigin());
        mDefaultValue = type->getDefaultValue();
        setRange(type->getMin(), type->getMax());
        mHasRange = true;
    }
}

DecimalValueAtomNode::~DecimalValueAtomNode() = default;

void DecimalValueAtomNode::initialize()
{
    ValueAtomNodeImpl<float>::initialize();
    const DecimalValueType* type = decimalTypeOf(mAtom);
    mSmoother.rate = static_cast<float>(engine::currentEngineSampleRate() * (1 << getOversamplingShift()));
    mSmoother.curveConstant = 7.0f;
    mSmoother.minimumSpeedFraction = type == nullptr || type->getParameterSmoothing() ? 0.1f : -1.0f;
    mSmoother.setRange(static_cast<float>(mMaximum - mMinimum));
    applyValue(static_cast<float>(mAtom.getValue()), kOriginInternal);
}

void DecimalValueAtomNode::setRange(double minimum, double maximum) noexcept VANTOR_NONBLOCKING
{
    mMinimum = minimum;
    mMaximum = maximum;
    const double span = maximum - minimum;
    mInverseRange = span > 0.0 ? 1.0 / span : 0.0;
    if (mSmoother.rate > 0.0f)
        mSmoother.setRange(span > 0.0 ? static_cast<float>(span) : 0.0f);
}

void DecimalValueAtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    const bool hasValue = arguments != nullptr && arguments->getCount() > 0;
    switch (id) {
    case value_messages::kValue:
        if (hasValue && arguments->getCount() > 1)
            applyValue(static_cast<float>(arguments->getDouble(0)), arguments->getBool(1) ? kOriginGraph : kOriginUser);
        return;
    case decimal_value_messages::kMinMessage:
        if (hasValue) {
            setRange(arguments->getDouble(0), mMaximum);
            mHasRange = true;
        }
        return;
    case decimal_value_messages::kMaxMessage:
        if (hasValue) {
            setRange(mMinimum, arguments->getDouble(0));
            mHasRange = true;
        }
        return;
    case decimal_value_messages::kDefaultValueMessage:
        if (hasValue)
            mDefaultValue = arguments->getDouble(0);
        return;
    case decimal_value_messages::kDomainMessage:
    case decimal_value_messages::kEngineDomainMessage:
    case decimal_value_messages::kValueOriginMessage:
        if (!hasValue)
            return;
        (id == decimal_value_messages::kDomainMessage         ? mDomain
         : id == decimal_value_messages::kEngineDomainMessage ? mEngineDomain
                                                              : mValueOrigin) = arguments->getInt(0);
        wake();
        return;
    default: ValueAtomNodeImpl<float>::handleMessage(id, arguments); return;
    }
}

void DecimalValueAtomNode::activate() noexcept VANTOR_NONBLOCKING
{
    ValueAtomNodeImpl<float>::activate();
    if (mLastReported != mAppliedValue)
        wake();
}

double DecimalValueAtomNode::getNormalizedValue() const noexcept VANTOR_NONBLOCKING
{
    if (mInverseRange <= 0.0)
        return 0.0;
    return std::clamp((static_cast<double>(mValue) - mMinimum) * mInverseRange, 0.0, 1.0);
}

void DecimalValueAtomNode::setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING
{
    if (std::isnan(x))
        return;
    const double span = mMaximum > mMinimum ? mMaximum - mMinimum : 0.0;
    const auto v = static_cast<float>(std::clamp(mMinimum + span * x, mMinimum, std::max(mMinimum, mMaximum)));
    if (v == mValue)
        return;
    applyValue(v, kOriginUser);
    engine::ArgumentsPtr report = engine::Arguments::makeDouble(static_cast<double>(v));
    if (report)
        report->addObject(mapping);
    postToModel(value_messages::kEngineValue, std::move(report));
}

void DecimalValueAtomNode::valueTakesEffect(float value) noexcept VANTOR_NONBLOCKING
{
    mOutputBase = value;
    if (!isActive())
        publish(value);
}

void DecimalValueAtomNode::publish(float value) noexcept VANTOR_NONBLOCKING
{
    std::byte* data = publishedAddress();
    if (data == nullptr)
        return;
    const float lo = static_cast<float>(mMinimum);
    const float hi = static_cast<float>(std::max(mMinimum, mMaximum));
    records::storeFloat(data, records::PublishedValue::value, mHasRange ? std::clamp(value, lo, hi) : value);
    records::storeByte(data, records::PublishedValue::automationPlaying, mAutomationPlaying ? 1 : 0);
}

bool DecimalValueAtomNode::renderAutomation(engine::BlockTimeInfo& time, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const auto* events = static_cast<const engine::EventBuffer<engine::InterpolatedAutomationEvent<float>>*>(
        getPendingAutomationEvents());
    engine::AudioBuffer& out = *mOutport.buffer();
    out.mode = 1; // per-sample
    float* data = out.samples();
    const bool ranBefore = mLastProcessedBlock + 1 >= time.blockCounter;
    const bool startedAtZero = time.findFirstStart(getTimeAlignmentDelay()) == 0;
    int32_t position = 0;
    const uint16_t count = events->getCount();
    for (uint16_t i = 0; i <= count; ++i) {
        const auto* event = i < count ? events->eventAt(i) : nullptr;
        const int32_t end = event != nullptr ? std::clamp(event->time >> 8, position, frames) : frames;
        if (end > position)
            mSmoother.processRange(data, position, end);
        if (event != nullptr) {
            if (position > 0 || end > 0 || ranBefore) {
                mSmoother.stepsRemaining = event->rampLength;
                if (event->rampLength < 1) {
                    mSmoother.target = event->target;
                    mSmoother.step = 0.0f;
                    mSmoother.stepsRemaining = 0;
                } else {
                    mSmoother.step = (event->target - mSmoother.target) / static_cast<float>(event->rampLength);
                }
            } else { // the first event at sample 0 after an idle block jumps
                mSmoother.target = mSmoother.value = event->target;
                mSmoother.step = 0.0f;
                mSmoother.stepsRemaining = 0;
            }
            if (startedAtZero && event->rampLength < 1)
                mSmoother.value = mSmoother.target;
        }
        position = end;
    }
    return count > 0;
}

DecimalValueAtomNode::Rendered DecimalValueAtomNode::renderBase(engine::BlockTimeInfo& time,
                                                                int32_t frames) noexcept VANTOR_NONBLOCKING
{
    Rendered rendered{false, false, false};
    if (mSettable && mInport.isConnected() && mInport.hasNewEvents()) {
        rendered.newInput = true;
        const float v = static_cast<const engine::FloatEvent*>(mInport.lastEvent())->value;
        if (v != mValue) {
            applyValue(v, kOriginGraph);
            engine::ArgumentsPtr report = engine::Arguments::makeDouble(static_cast<double>(v));
            if (report)
                report->addObject(nullptr);
            postToModel(value_messages::kEngineValue, std::move(report));
        }
    }
    if (playingAutomationEvents(time) == nullptr) {
        mSmoother.target = mOutputBase;
        mSmoother.step = 0.0f;
        mSmoother.stepsRemaining = 0;
        if (isAutomationPending())
            mSmoother.value = mOutputBase;
        rendered.moves = mSmoother.processBlock(*mOutport.buffer(), frames);
    } else {
        rendered.events = renderAutomation(time, frames);
        rendered.moves = !mSmoother.isSettled();
    }
    return rendered;
}

void DecimalValueAtomNode::addModulation(engine::BlockTimeInfo& time, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer& out = *mOutport.buffer();
    for (uint32_t i = 0; i < getModulationCount(); ++i) {
        ModulationInput* input = getModulationInput(i);
        if (input == nullptr || input->isPolyphonicModulation())
            continue;
        const engine::AudioBuffer* signal = input->getSourceSignal(time);
        if (signal != nullptr && signal->channels == 1)
            engine::AudioBuffer::addScaled(out, *signal, input->getModulationAmount(), frames);
    }
}

void DecimalValueAtomNode::finishOutput(engine::BlockTimeInfo& time, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer& out = *mOutport.buffer();
    if (mHasRange)
        engine::AudioBuffer::clampInPlace(out, static_cast<float>(mMinimum),
                                          static_cast<float>(std::max(mMinimum, mMaximum)), frames);
    if (mDomain != mEngineDomain)
        engine::convertSignalDomain(static_cast<uint32_t>(mDomain), static_cast<uint32_t>(mEngineDomain), out, out,
                                    static_cast<uint32_t>(frames), static_cast<float>(time.sampleRate));
}

void DecimalValueAtomNode::endStep(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    clearAutomationPending();
    clearPendingAutomationEvents();
    mLastProcessedBlock = time.blockCounter;
    mHasOutput = true;
}

void DecimalValueAtomNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = std::min(time->frames, mOutport.buffer()->frameCapacity);
    const Rendered rendered = renderBase(*time, frames);
    const bool idle = !rendered.events && !rendered.moves && !rendered.newInput && !hasModulation() &&
                      getAutomationChain() == nullptr;
    if (isPublishing() || idle)
        publish(mOutport.buffer()->samples()[0]);
    finishOutput(*time, frames);
    if (idle) {
        setDisabled(true);
        refreshAndNotifyParent();
    }
    endStep(*time);
}

void DecimalValueAtomNode::processModulated(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = std::min(time->frames, mOutport.buffer()->frameCapacity);
    renderBase(*time, frames);
    addModulation(*time, frames);
    if (isPublishing())
        publish(mOutport.buffer()->samples()[0]);
    finishOutput(*time, frames);
    endStep(*time);
}

float DecimalValueAtomNode::polyphonicValue() noexcept VANTOR_NONBLOCKING
{
    const AtomModule* module = findModuleNode();
    const float first = mOutport.buffer()->samples()[0];
    if (module == nullptr)
        return first;
    double sum = 0.0;
    int32_t count = 0;
    const auto voices = static_cast<uint32_t>(getVoiceCount() > 1 ? getVoiceCount() : 1);
    for (uint32_t voice = 0; voice < voices && voice < getProcessorCount(); ++voice) {
        auto* processor = dynamic_cast<DecimalValueProcessor*>(getProcessor(voice));
        if (processor != nullptr && module->isVoiceActive(static_cast<int32_t>(voice))) {
            sum += static_cast<double>(processor->getModulatedValue());
            ++count;
        }
    }
    return count > 0 ? static_cast<float>(sum / count) : first;
}

void DecimalValueAtomNode::processPolyphonic(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = std::min(time->frames, mOutport.buffer()->frameCapacity);
    renderBase(*time, frames);
    addModulation(*time, frames);
    if (isPublishing())
        publish(polyphonicValue());
    endStep(*time);
    runVoices(time);
}

engine::ProcessCallback DecimalValueAtomNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return stepFor<&DecimalValueAtomNode::process, &DecimalValueAtomNode::processModulated,
                   &DecimalValueAtomNode::processPolyphonic>(this);
}

void DecimalValueAtomNode::processValue(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    engine::ProcessCallback::invoke(processCallback(), &time);
}

const engine::AudioBuffer* DecimalValueAtomNode::valueBuffer() const noexcept VANTOR_NONBLOCKING
{
    return mHasOutput ? mOutport.buffer() : nullptr;
}

ValueAutomationChain* DecimalValueAtomNode::createAutomationChain()
{
    return makeAutomationChain<DecimalAutomationLaneSequencerChain>().release();
}

} // namespace zrv::core
