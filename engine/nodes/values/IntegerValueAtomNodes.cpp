#include "engine/nodes/values/IntegerValueAtomNodes.h"

#include "engine/nodes/values/AutomationLaneChains.h"

#include "engine/model/core/IndexedValueAtom.h"
#include "engine/model/core/IntegerValueAtom.h"
#include "engine/nodes/analysis/AnalysisRecords.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"

#include "zorva_core/IntegerValueType.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace zrv::core {

namespace {

std::atomic<bool> automationPlayback{true};

constexpr uint32_t kInportType = 13;
constexpr uint32_t kOutportType = 24;

} // namespace

bool isAutomationPlaybackEnabled() noexcept VANTOR_NONBLOCKING
{
    return automationPlayback.load(std::memory_order_relaxed);
}

void setAutomationPlaybackEnabled(bool enabled) noexcept
{
    automationPlayback.store(enabled, std::memory_order_relaxed);
}

// ---- AbstractIntegerValueAtomNode

AbstractIntegerValueAtomNode::AbstractIntegerValueAtomNode(ValueAtom& atom, int32_t minimum, int32_t maximum)
    : ValueAtomNodeImpl<int32_t>(atom), mOutport(kOutportType, kOutportCapacity), mMinimum(minimum), mMaximum(maximum)
{
    mLastReported = kReportedSentinel;
    setValuePorts(&mInport, kInportType, &mOutport, kOutportType);
}

AbstractIntegerValueAtomNode::~AbstractIntegerValueAtomNode() = default;

void AbstractIntegerValueAtomNode::setRange(int32_t minimum, int32_t maximum) noexcept VANTOR_NONBLOCKING
{
    mMinimum = minimum;
    mMaximum = maximum;
}

void AbstractIntegerValueAtomNode::seed(int32_t value)
{
    applyValue(value, kOriginInternal);
    mOutport.keepLastEventOnly();
    int32_t output = 0;
    if (mapOutputValue(value, output))
        mOutport.pushIntEvent(engine::EventTime::kCarriedOver, output);
}

void AbstractIntegerValueAtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == value_messages::kValue) {
        if (arguments == nullptr || arguments->getCount() < 2)
            return;
        applyValue(arguments->getInt(0), arguments->getBool(1) ? kOriginGraph : kOriginUser);
        return;
    }
    ValueAtomNodeImpl<int32_t>::handleMessage(id, arguments);
}

void AbstractIntegerValueAtomNode::activate() noexcept VANTOR_NONBLOCKING
{
    ValueAtomNodeImpl<int32_t>::activate();
    if (mLastReported != mAppliedValue)
        wake();
}

double AbstractIntegerValueAtomNode::getNormalizedValue() const noexcept VANTOR_NONBLOCKING
{
    const int64_t span = static_cast<int64_t>(mMaximum) - mMinimum;
    if (span <= 0)
        return 0.0;
    const double x = static_cast<double>(static_cast<int64_t>(mValue) - mMinimum) / static_cast<double>(span);
    return std::clamp(x, 0.0, 1.0);
}

bool AbstractIntegerValueAtomNode::valueForNormalized(double x, int64_t& value) const noexcept VANTOR_NONBLOCKING
{
    if (std::isnan(x))
        return false;
    if (mMaximum <= mMinimum) {
        value = mMinimum;
        return true;
    }
    const int64_t count = static_cast<int64_t>(mMaximum) - mMinimum + 1;
    const double offset = std::floor(static_cast<double>(count) * std::clamp(x, 0.0, 1.0));
    value = std::clamp<int64_t>(mMinimum + static_cast<int64_t>(offset), mMinimum, mMaximum);
    return true;
}

void AbstractIntegerValueAtomNode::setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING
{
    int64_t v = 0;
    if (valueForNormalized(x, v))
        postEngineValue(static_cast<int32_t>(v), mapping);
}

void AbstractIntegerValueAtomNode::stepValue(int32_t delta, double low, double high,
                                             engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING
{
    int64_t lo = 0;
    int64_t hi = 0;
    if (!valueForNormalized(low, lo) || !valueForNormalized(high, hi))
        return;
    if (lo > hi)
        std::swap(lo, hi);
    const int64_t v = std::clamp<int64_t>(static_cast<int64_t>(mValue) + delta, lo, hi);
    postEngineValue(static_cast<int32_t>(v), mapping);
}

void AbstractIntegerValueAtomNode::postEngineValue(int32_t v, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING
{
    if (v == mValue)
        return;
    applyValue(v, kOriginUser);
    engine::ArgumentsPtr report = engine::Arguments::makeInt(v);
    if (report)
        report->addObject(mapping);
    postToModel(value_messages::kEngineValue, std::move(report));
}

bool AbstractIntegerValueAtomNode::mapOutputValue(int32_t value, int32_t& output) const noexcept VANTOR_NONBLOCKING
{
    output = value;
    return true;
}

void AbstractIntegerValueAtomNode::valueTakesEffect(int32_t value) noexcept VANTOR_NONBLOCKING
{
    mAppliedValue = value;
    if (!isActive())
        if (std::byte* data = publishedAddress())
            records::storeInt(data, records::PublishedValue::value, value);
}

void AbstractIntegerValueAtomNode::pushOutput(int32_t time, int32_t value) noexcept VANTOR_NONBLOCKING
{
    int32_t output = 0;
    if (!mapOutputValue(value, output))
        return; // no item: the outport keeps its last id
    if (value != mLastOutput || mOutputStale || mOutport.getEventCount() == 0) {
        if (pushOrReplaceLastEvent(mOutport, engine::IntEvent{time, output})) {
            mLastOutput = value;
            mOutputStale = false;
        }
    }
}

void AbstractIntegerValueAtomNode::publish() noexcept VANTOR_NONBLOCKING
{
    if (mLastOutput == INT_MIN)
        return;
    if (std::byte* data = publishedAddress())
        records::storeInt(data, records::PublishedValue::value, mLastOutput);
}

int32_t AbstractIntegerValueAtomNode::unmapOutputValue(int32_t output) const noexcept VANTOR_NONBLOCKING
{
    return output;
}

int32_t AbstractIntegerValueAtomNode::modulated(double value) const noexcept VANTOR_NONBLOCKING
{
    const double lo = mMinimum;
    const double hi = mMaximum > mMinimum ? mMaximum : mMinimum;
    const double v = std::floor(value + 0.5);
    if (!(v >= lo)) // NaN too
        return static_cast<int32_t>(lo);
    return static_cast<int32_t>(v > hi ? hi : v);
}

bool AbstractIntegerValueAtomNode::beginStep() noexcept VANTOR_NONBLOCKING
{
    mOutport.keepLastEventOnly();
    // Graph input: the last new event.
    const bool newInput = mInport.isConnected() && mInport.hasNewEvents();
    if (newInput) {
        const int32_t v = static_cast<const engine::IntEvent*>(mInport.lastEvent())->value;
        if (v != mValue) {
            applyValue(v, kOriginGraph);
            engine::ArgumentsPtr report = engine::Arguments::makeInt(v);
            if (report)
                report->addObject(nullptr);
            postToModel(value_messages::kEngineValue, std::move(report));
            int32_t output = 0;
            if (mapOutputValue(mAppliedValue, output)) {
                mOutport.pushIntEvent(0, output);
                mLastOutput = mAppliedValue;
                mOutputStale = false;
            }
        }
    }
    return newInput;
}

void AbstractIntegerValueAtomNode::endStep(bool newInput) noexcept VANTOR_NONBLOCKING
{
    publish();
    const bool carriedOnly =
        mOutport.getEventCount() == 0 ||
        (mOutport.getEventCount() == 1 &&
         static_cast<const engine::IntEvent*>(mOutport.buffer()->at(0))->time == engine::EventTime::kCarriedOver);
    if (!hasModulation() && getAutomationChain() == nullptr && carriedOnly && !newInput) {
        setDisabled(true);
        refreshAndNotifyParent();
    }
    clearAutomationPending();
    clearPendingAutomationEvents();
}

void AbstractIntegerValueAtomNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const bool newInput = beginStep();
    const auto* events =
        static_cast<const engine::EventBuffer<engine::AutomationEvent<int32_t>>*>(playingAutomationEvents(*time));
    if (events != nullptr) {
        for (uint16_t i = 0; i < events->getCount(); ++i) {
            const auto* event = events->eventAt(i);
            pushOutput(event->time, event->value);
        }
    } else {
        pushOutput(0, mAppliedValue);
    }
    endStep(newInput);
}

void AbstractIntegerValueAtomNode::processModulated(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const bool newInput = beginStep();
    const int32_t frames = std::clamp(time->frames, 0, kModulationFrames);
    ModulationBuffer sum;
    sumModulation(*time, sum.buffer(), frames);
    pushModulatedOutput(
        *time, sum.buffer(), frames,
        [this](int32_t value, float m) noexcept VANTOR_NONBLOCKING {
            return modulated(static_cast<double>(m) + value);
        },
        [this](int32_t at, int32_t value) noexcept VANTOR_NONBLOCKING { pushOutput(at, value); });
    endStep(newInput);
}

void AbstractIntegerValueAtomNode::processPolyphonic(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    processModulated(time);
    runVoices(time);
}

engine::ProcessCallback AbstractIntegerValueAtomNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return stepFor<&AbstractIntegerValueAtomNode::process, &AbstractIntegerValueAtomNode::processModulated,
                   &AbstractIntegerValueAtomNode::processPolyphonic>(this);
}

// ---- IntegerValueAtomNode

namespace {

const IntegerValueType* integerTypeOf(const IntegerValueAtom& atom)
{
    return dynamic_cast<const IntegerValueType*>(atom.getValueType());
}

} // namespace

IntegerValueAtomNode::IntegerValueAtomNode(IntegerValueAtom& atom)
    : AbstractIntegerValueAtomNode(atom, integerTypeOf(atom) ? integerTypeOf(atom)->getMin() : INT32_MIN,
                                   integerTypeOf(atom) ? integerTypeOf(atom)->getMax() : INT32_MAX),
      mAtom(atom)
{
}

void IntegerValueAtomNode::initialize()
{
    AbstractIntegerValueAtomNode::initialize();
    if (const IntegerValueType* type = integerTypeOf(mAtom))
        setRange(type->getMin(), type->getMax());
    seed(mAtom.getValue());
}

// ---- IndexedValueAtomNode

IndexedValueAtomNode::ItemTableArguments::ItemTableArguments(std::unique_ptr<std::vector<int32_t>> table, int32_t index)
    : items(std::move(table))
{
    addInt(items ? static_cast<int32_t>(items->size()) : 0);
    addInt(index);
}

IndexedValueAtomNode::IndexedValueAtomNode(IndexedValueAtom& atom)
    : AbstractIntegerValueAtomNode(atom, 0, 0), mAtom(atom), mItems(std::make_unique<std::vector<int32_t>>())
{
    mLastReported = 0;
}

void IndexedValueAtomNode::initialize()
{
    AbstractIntegerValueAtomNode::initialize();
    *mItems = mAtom.itemIds();
    const auto count = static_cast<int32_t>(mItems->size());
    setRange(0, count > 0 ? count - 1 : 0);
    seed(mAtom.indexOfItemId(mAtom.getValue()));
}

void IndexedValueAtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != indexed_value_messages::kItemTableMessage) {
        AbstractIntegerValueAtomNode::handleMessage(id, arguments);
        return;
    }
    auto* table = dynamic_cast<ItemTableArguments*>(arguments);
    if (table == nullptr || !table->items || table->getCount() < 2)
        return;
    const int32_t count = static_cast<int32_t>(table->items->size());
    setRange(0, count > 0 ? count - 1 : 0);
    std::swap(mItems, table->items); // the old table goes back in the pack
    // The index may be the same while its id changed (or went).
    invalidateOutput();
    applyValue(table->getInt(1), kOriginInternal);
}

int32_t IndexedValueAtomNode::unmapOutputValue(int32_t output) const noexcept VANTOR_NONBLOCKING
{
    for (size_t i = 0; i < mItems->size(); ++i)
        if ((*mItems)[i] == output)
            return static_cast<int32_t>(i);
    return -1;
}

bool IndexedValueAtomNode::mapOutputValue(int32_t value, int32_t& output) const noexcept VANTOR_NONBLOCKING
{
    if (value < 0 || static_cast<size_t>(value) >= mItems->size())
        return false;
    output = (*mItems)[static_cast<size_t>(value)];
    return true;
}

ValueAutomationChain* AbstractIntegerValueAtomNode::createAutomationChain()
{
    return makeAutomationChain<IntegerAutomationLaneSequencerChain>().release();
}

} // namespace zrv::core
