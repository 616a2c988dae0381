// Combines two to four boolean event streams through a boolean expression
// over the letters 'a' to 'h' ('a' + i is inport i).
//
// parse builds the tree once: '!' binds tightest, then '&', then '|', both
// left-associative, with parentheses (a missing ')' at the very end is
// accepted). Text that does not parse, a letter past 'h' or a missing
// operand ends the process with "Illegal state: Parsing error: expected
// token not found": the texts are fixed texts of the callers.
//
// Per block the inputs' events are merged in time order; at every distinct
// time the tree is evaluated and a change of the result is pushed to the
// outport. A block without new input events keeps the last result as a
// carried-over event. An input whose first value arrived carried over is
// applied only once it changes. While an inport is unconnected the callback
// is empty and the outport empty; once it runs again its outport starts
// from the current result at time 0.
//
// BoolAndProcessor and BoolOrProcessor are the processors of "a&b" and
// "a|b" over exactly two boolean inports.
//
// Built and parsed on the thread that builds the processors; the callback on
// the audio thread.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"

#include <memory>

namespace engine {

class BoolExpression {
public:
    virtual ~BoolExpression() = default;
    virtual bool evaluate() const noexcept VANTOR_NONBLOCKING = 0;
};

class ValueBoolExpression final : public BoolExpression {
public:
    explicit ValueBoolExpression(const bool* value) noexcept : mValue(value) {}
    bool evaluate() const noexcept VANTOR_NONBLOCKING override { return *mValue; }

private:
    const bool* mValue;
};

class TwoOpBoolExpression : public BoolExpression {
public:
    TwoOpBoolExpression(std::unique_ptr<BoolExpression> left, std::unique_ptr<BoolExpression> right) noexcept
        : mLeft(std::move(left)), mRight(std::move(right))
    {
    }
    const BoolExpression* left() const noexcept { return mLeft.get(); }
    const BoolExpression* right() const noexcept { return mRight.get(); }

protected:
    std::unique_ptr<BoolExpression> mLeft;
    std::unique_ptr<BoolExpression> mRight;
};

class BoolAndExpression final : public TwoOpBoolExpression {
public:
    using TwoOpBoolExpression::TwoOpBoolExpression;
    bool evaluate() const noexcept VANTOR_NONBLOCKING override { return mLeft->evaluate() && mRight->evaluate(); }
};

class BoolOrExpression final : public TwoOpBoolExpression {
public:
    using TwoOpBoolExpression::TwoOpBoolExpression;
    bool evaluate() const noexcept VANTOR_NONBLOCKING override { return mLeft->evaluate() || mRight->evaluate(); }
};

class BoolNotExpression final : public BoolExpression {
public:
    explicit BoolNotExpression(std::unique_ptr<BoolExpression> operand) noexcept : mOperand(std::move(operand)) {}
    bool evaluate() const noexcept VANTOR_NONBLOCKING override { return !mOperand->evaluate(); }
    const BoolExpression* operand() const noexcept { return mOperand.get(); }

private:
    std::unique_ptr<BoolExpression> mOperand;
};

class alignas(64) BoolExpressionProcessor : public DynamicPortsProcessor {
public:
    static constexpr int32_t kValueCount = 8;

    // n inports of type 25 and one outport of type 25, from the description.
    explicit BoolExpressionProcessor(const ProcessorDescription& description);
    ~BoolExpressionProcessor() override;

    // Builds the tree (replacing the previous one), evaluates it with the
    // current values and pushes {0, result}.
    void parse(const char* text);

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Empty while any inport is unconnected (the outport emptied first).
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void inportConnected(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void inportDisconnected(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    const BoolExpression* expression() const noexcept { return mExpression.get(); }
    // The slot of letter 'a' + index.
    const bool* valueSlot(int32_t index) const noexcept { return &mValues[index]; }
    bool outputValue() const noexcept VANTOR_NONBLOCKING { return mOutputValue; }

private:
    template <int N>
    void merge() noexcept VANTOR_NONBLOCKING;

    std::unique_ptr<BoolExpression> mExpression;
    bool mValues[kValueCount] = {};
    bool mOutputValue = false;
};

// Two boolean inports, one boolean outport.
inline constexpr PortSignature kTwoBooleanInputsSignature{
    portRule({kBooleanParameterPort, kBooleanParameterPort}, 2, kNoPort, 2),
    portRule({kBooleanParameterPort}, 1, kNoPort, 1)};

class alignas(64) BoolAndProcessor final : public BoolExpressionProcessor {
public:
    static constexpr PortSignature kPortSignature = kTwoBooleanInputsSignature;
    // Parses "a&b".
    explicit BoolAndProcessor(const ProcessorDescription& description);
};

class alignas(64) BoolOrProcessor final : public BoolExpressionProcessor {
public:
    static constexpr PortSignature kPortSignature = kTwoBooleanInputsSignature;
    // Parses "a|b".
    explicit BoolOrProcessor(const ProcessorDescription& description);
};

} // namespace engine
