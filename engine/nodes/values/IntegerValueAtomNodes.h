// The nodes of integer and indexed value atoms: a value inport (graph
// input), a discrete-parameter outport of int events (code 24, 64 events),
// the inclusive range, and the normalised access of hardware controls.
//
// Normalised values: (value - min) / (max - min) clamped to [0, 1], 0 when
// the range is empty or inverted; setting and stepping compute in 64 bits
// over the whole int32 range and refuse NaN. The indexed node's outport
// carries item ids; an index outside its item table (-1: the item is gone)
// never reads the table, and the outport keeps the last id. A new item table
// makes the next step emit the id at the index even when the index stayed,
// so that readers never keep an id the table no longer holds.
//
// With modulation the output is round(value + amount x signal) held to the
// range, sample by sample while the sum or the automation moves; with
// polyphonic modulation the voice processors do the same per voice on the
// node's output (AbstractIntegerValueAtomProcessor).
//
// Model thread: constructors and initialize. Audio thread: the rest.
#pragma once

#include "engine/nodes/values/IndexedValueAtomMessages.h"
#include "engine/nodes/values/ValueAtomNodeImpl.h"

#include "engine/graph/Ports.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::core {

class IndexedValueAtom;
class IntegerValueAtom;
class ValueAtom;

class AbstractIntegerValueAtomNode : public ValueAtomNodeImpl<int32_t> {
public:
    static constexpr uint32_t kOutportCapacity = 64;
    static constexpr int32_t kReportedSentinel = -42;

    AbstractIntegerValueAtomNode(ValueAtom& atom, int32_t minimum, int32_t maximum);
    ~AbstractIntegerValueAtomNode() override;

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;

    double getNormalizedValue() const noexcept VANTOR_NONBLOCKING override;
    void setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING override;
    bool isStepped() const noexcept VANTOR_NONBLOCKING override { return true; }
    void stepValue(int32_t delta, double low, double high,
                   engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING override;
    void resetReportedAutomationValue() noexcept VANTOR_NONBLOCKING override { mLastReported = kReportedSentinel; }
    // The value written into output events, false when there is none (the
    // outport then keeps what it has).
    virtual bool mapOutputValue(int32_t value, int32_t& output) const noexcept VANTOR_NONBLOCKING;
    // The value of an output event's payload (its inverse).
    virtual int32_t unmapOutputValue(int32_t output) const noexcept VANTOR_NONBLOCKING;
    // v rounded from value + modulation and held to the range.
    int32_t modulated(double value) const noexcept VANTOR_NONBLOCKING;

    // When v differs from the value: applyValue(v, 1), then report 1.
    void postEngineValue(int32_t v, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING;

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // A one-lane enum chain.
    ValueAutomationChain* createAutomationChain() override;

    int32_t getMinimum() const noexcept VANTOR_NONBLOCKING { return mMinimum; }
    int32_t getMaximum() const noexcept VANTOR_NONBLOCKING { return mMaximum; }
    int32_t getLastOutputValue() const noexcept VANTOR_NONBLOCKING { return mLastOutput; }
    engine::DiscreteParameterOutport& outport() noexcept VANTOR_NONBLOCKING { return mOutport; }

    // The plain step of one block, the step with modulation, and that step
    // followed by the voices.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processModulated(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void processPolyphonic(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

protected:
    void valueTakesEffect(int32_t value) noexcept VANTOR_NONBLOCKING override;
    // Applies the atom's value (origin 0) and seeds the outport with a
    // carried-over event. Model thread.
    void seed(int32_t value);
    // The value for x in [0, 1] over the range, or false for NaN.
    bool valueForNormalized(double x, int64_t& value) const noexcept VANTOR_NONBLOCKING;
    void setRange(int32_t minimum, int32_t maximum) noexcept VANTOR_NONBLOCKING;
    void pushOutput(int32_t time, int32_t value) noexcept VANTOR_NONBLOCKING;
    // The next output pushes its event even when the value did not change
    // (what it maps to did).
    void invalidateOutput() noexcept VANTOR_NONBLOCKING { mOutputStale = true; }
    void publish() noexcept VANTOR_NONBLOCKING;
    // The start of every step: the carried-over event and the graph input;
    // answers whether new input came.
    bool beginStep() noexcept VANTOR_NONBLOCKING;
    // The end of every step: publication, idling and clean-up.
    void endStep(bool newInput) noexcept VANTOR_NONBLOCKING;

private:
    engine::DiscreteParameterInport mInport;
    engine::DiscreteParameterOutport mOutport;
    int32_t mLastOutput = INT_MIN;
    bool mOutputStale = false;
    int32_t mMinimum;
    int32_t mMaximum;
};

class IntegerValueAtomNode final : public AbstractIntegerValueAtomNode {
public:
    explicit IntegerValueAtomNode(IntegerValueAtom& atom);
    void initialize() override;

private:
    IntegerValueAtom& mAtom;
};

class IndexedValueAtomNode final : public AbstractIntegerValueAtomNode {
public:
    // Message 20's pack: the item count, the new table (owned by the pack
    // until the node swaps it for its old one), the index of the atom's id.
    class ItemTableArguments final : public engine::Arguments {
    public:
        ItemTableArguments(std::unique_ptr<std::vector<int32_t>> items, int32_t index);
        std::unique_ptr<std::vector<int32_t>> items;
    };

    explicit IndexedValueAtomNode(IndexedValueAtom& atom);
    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    bool mapOutputValue(int32_t value, int32_t& output) const noexcept VANTOR_NONBLOCKING override;
    // The index of the item id, -1 when absent.
    int32_t unmapOutputValue(int32_t output) const noexcept VANTOR_NONBLOCKING override;
    void resetReportedAutomationValue() noexcept VANTOR_NONBLOCKING override { mLastReported = 0; }

    const std::vector<int32_t>& getItemIds() const noexcept VANTOR_NONBLOCKING { return *mItems; }

private:
    IndexedValueAtom& mAtom;
    std::unique_ptr<std::vector<int32_t>> mItems;
};

} // namespace zrv::core
