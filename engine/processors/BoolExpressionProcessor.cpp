/*
 * Compiles a short text of single-letter operands into a tree of BoolExpression nodes and
 * evaluates that tree as input events arrive. Parser looks one token ahead and descends from
 * orTerm through andTerm to unaryTerm, so precedence follows from the call depth. The leaves point
 * into the processor's mValues, so merge only writes new values there and evaluates again; the
 * tree stays unchanged between parses. mOutputValue carries the last result across blocks and
 * decides whether an event is pushed. parse must have run before getProcessCallback yields a
 * callback.
 */
#include "engine/processors/BoolExpressionProcessor.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/SilentProcessor.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <array>

namespace engine {

// ---- Tokens: one per character of the text

class Token {
public:
    enum Kind : int32_t { AND = 0, OR = 1, OPEN = 2, CLOSE = 3, NOT = 4, END = 5, IDENTIFIER = 6, UNDEFINED = 7 };

    virtual ~Token() = default;
    virtual const char* text() const noexcept = 0;
    virtual Kind kind() const noexcept = 0;
};

namespace {

template <Token::Kind K>
class FixedToken final : public Token {
public:
    explicit FixedToken(const char* text) noexcept : mText(text) {}
    const char* text() const noexcept override { return mText; }
    Kind kind() const noexcept override { return K; }

private:
    const char* mText;
};

} // namespace

using BooleanAndToken = FixedToken<Token::AND>;
using BooleanOrToken = FixedToken<Token::OR>;
using OpenParanthesisToken = FixedToken<Token::OPEN>;
using CloseParanthesisToken = FixedToken<Token::CLOSE>;
using ExclamationMarkToken = FixedToken<Token::NOT>;
using EndOfStreamToken = FixedToken<Token::END>;
using UndefinedToken = FixedToken<Token::UNDEFINED>;

class IdentifierToken final : public Token {
public:
    explicit IdentifierToken(char letter) noexcept : mText{letter, '\0'} {}
    const char* text() const noexcept override { return mText; }
    Kind kind() const noexcept override { return IDENTIFIER; }
    char letter() const noexcept { return mText[0]; }

private:
    char mText[2];
};

namespace {

[[noreturn]] void parsingError() { BASE_ILLEGAL_STATE(base::core::String("Parsing error: expected token not found")); }

// The tokenizer and the recursive-descent parser of one text.
class Parser {
public:
    Parser(const char* text, const bool* values) : mText(text), mValues(values)
    {
        mCurrent = std::make_unique<UndefinedToken>("");
        advance();
    }

    std::unique_ptr<BoolExpression> parseText()
    {
        std::unique_ptr<BoolExpression> root = orTerm();
        expect(Token::END);
        return required(std::move(root));
    }

private:
    void advance()
    {
        std::unique_ptr<Token> next;
        // After the terminator mPosition points past the text, so further calls must not read
        // mText again.
        if (mEnded) {
            next = std::make_unique<EndOfStreamToken>("");
        } else {
            while (mText[mPosition] == ' ')
                ++mPosition;
            const char c = mText[mPosition++];
            if (c == '\0') {
                mEnded = true;
                next = std::make_unique<EndOfStreamToken>("");
            } else if (c >= 'a' && c <= 'z') {
                next = std::make_unique<IdentifierToken>(c);
            } else if (c == '!') {
                next = std::make_unique<ExclamationMarkToken>("!");
            } else if (c == '&') {
                next = std::make_unique<BooleanAndToken>("&");
            } else if (c == '(') {
                next = std::make_unique<OpenParanthesisToken>("(");
            } else if (c == ')') {
                next = std::make_unique<CloseParanthesisToken>(")");
            } else if (c == '|') {
                next = std::make_unique<BooleanOrToken>("|");
            } else {
                // No grammar rule accepts this kind, so "a+b" stops after 'a' and fails in
                // expect(END).
                next = std::make_unique<UndefinedToken>("");
            }
        }
        mPrevious = std::move(mCurrent);
        mCurrent = std::move(next);
    }

    // mEnded is set as soon as the end token becomes mCurrent, so this is false for every kind
    // once the text is used up, and the operator loops stop.
    bool at(Token::Kind kind) const { return !mEnded && mCurrent->kind() == kind; }

    void expect(Token::Kind kind)
    {
        if (mEnded)
            return; // a missing ')' at the very end is accepted
        if (mCurrent->kind() != kind)
            parsingError();
        advance();
    }

    // A term the grammar needs: a missing operand is refused like any other
    // malformed text.
    static std::unique_ptr<BoolExpression> required(std::unique_ptr<BoolExpression> term)
    {
        if (!term)
            parsingError();
        return term;
    }

    // Folds each further operand into the left side: "a|b|c" becomes Or(Or(a, b), c), and "a|b&c"
    // becomes Or(a, And(b, c)) because andTerm takes the '&' first. A null operand, as on the
    // right of "a|", is caught by required.
    std::unique_ptr<BoolExpression> orTerm()
    {
        std::unique_ptr<BoolExpression> left = andTerm();
        while (at(Token::OR)) {
            advance();
            std::unique_ptr<BoolExpression> right = andTerm();
            left = std::make_unique<BoolOrExpression>(required(std::move(left)), required(std::move(right)));
        }
        return left;
    }

    std::unique_ptr<BoolExpression> andTerm()
    {
        std::unique_ptr<BoolExpression> left = unaryTerm();
        while (at(Token::AND)) {
            advance();
            std::unique_ptr<BoolExpression> right = unaryTerm();
            left = std::make_unique<BoolAndExpression>(required(std::move(left)), required(std::move(right)));
        }
        return left;
    }

    // Returns null when no operand starts here; the callers turn that into an error through
    // required.
    std::unique_ptr<BoolExpression> unaryTerm()
    {
        std::unique_ptr<BoolExpression> term;
        if (at(Token::OPEN)) {
            advance();
            term = orTerm();
            expect(Token::CLOSE);
        } else if (at(Token::IDENTIFIER)) {
            // Moves the identifier to mPrevious, which makes the cast below valid.
            advance();
            const char letter = static_cast<const IdentifierToken&>(*mPrevious).letter();
            // Only 'a' to 'h' have a value slot.
            if (letter - 'a' >= BoolExpressionProcessor::kValueCount)
                parsingError();
            // The leaf points at the processor's slot instead of copying the value, so later
            // writes to mValues show up in evaluate. 'c' gets slot 2.
            term = std::make_unique<ValueBoolExpression>(&mValues[letter - 'a']);
        }
        while (at(Token::NOT)) {
            advance();
            // The recursion takes one unary term only, so "!a&b" becomes And(Not(a), b), and "!!a"
            // nests two Not nodes.
            term = std::make_unique<BoolNotExpression>(required(unaryTerm()));
        }
        return term;
    }

    const char* mText;
    const bool* mValues;
    uint32_t mPosition = 0;
    bool mEnded = false;
    std::unique_ptr<Token> mCurrent;
    std::unique_ptr<Token> mPrevious;
};

// Stands for an exhausted inport; as the largest int32_t it loses every std::min against an
// earlier event time.
constexpr int32_t kNoEvent = INT32_MAX;

} // namespace

// ---- BoolExpressionProcessor

BoolExpressionProcessor::BoolExpressionProcessor(const ProcessorDescription& description) { setup(description); }

BoolExpressionProcessor::~BoolExpressionProcessor() = default;

void BoolExpressionProcessor::parse(const char* text)
{
    mExpression = Parser(text, mValues).parseText();
    mOutputValue = mExpression->evaluate();
    if (auto* out = static_cast<EventOutport*>(getOutport(0)))
        out->pushBoolEvent(0, mOutputValue);
}

void BoolExpressionProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback BoolExpressionProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    bool runs = mExpression != nullptr && getOutport(0) != nullptr;
    for (uint32_t i = 0; runs && i < getInportCount(); ++i) {
        const Inport* inport = mInports[i].get();
        runs = inport != nullptr && inport->isConnected();
    }
    if (!runs) {
        clearOutports(*this);
        return {};
    }
    auto* out = static_cast<EventOutport*>(getOutport(0));
    // The outport may have been emptied while an inport was unconnected; it then needs a starting
    // value again.
    if (out->getEventCount() == 0)
        out->pushBoolEvent(0, mOutputValue);
    return ProcessCallback::make<&BoolExpressionProcessor::process>(this);
}

void BoolExpressionProcessor::inportConnected(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    DynamicPortsProcessor::inportConnected(index);
    // The choice of callback depends on every inport being connected, so it is renewed after the
    // base class has handled the change.
    refreshAndNotifyParent();
}

void BoolExpressionProcessor::inportDisconnected(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    DynamicPortsProcessor::inportDisconnected(index);
    refreshAndNotifyParent();
}

void BoolExpressionProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    // Comes before the early return, so a block without news still offers the last result.
    static_cast<EventOutport*>(getOutport(0))->keepLastEventOnly();
    bool news = false;
    for (const auto& inport : mInports)
        news = news || static_cast<const EventInport&>(*inport).hasNewEvents();
    if (!news)
        return;
    switch (mInports.size()) {
    case 2: merge<2>(); return;
    case 3: merge<3>(); return;
    case 4: merge<4>(); return;
    default: BASE_ASSERT_MSG(false, base::core::String("Not implemented")); return;
    }
}

// Merges the N streams by repeatedly taking the earliest pending time. Take "a&b" with both slots
// false, a = {0, true}, {64, false} and b = {32, true}: time 0 sets a and the result stays false,
// time 32 pushes {32, true}, time 64 pushes {64, false}, and then both inports are exhausted. Each
// pass advances at least one index, so the loop ends.
template <int N>
void BoolExpressionProcessor::merge() noexcept VANTOR_NONBLOCKING
{
    std::array<const EventBufferBase*, N> events;
    std::array<uint16_t, N> next;
    for (int i = 0; i < N; ++i) {
        events[i] = static_cast<const EventInport&>(*mInports[i]).buffer();
        const bool carried =
            events[i] != nullptr && events[i]->getCount() > 0 && events[i]->timeAt(0) == EventTime::kCarriedOver;
        // A carried-over first event is no news of this block, so reading starts behind it.
        next[i] = carried ? 1 : 0;
    }
    auto timeOf = [&](int i) noexcept VANTOR_NONBLOCKING {
        return events[i] != nullptr && next[i] < events[i]->getCount() ? events[i]->timeAt(next[i]) : kNoEvent;
    };
    auto* out = static_cast<EventOutport*>(getOutport(0));
    for (;;) {
        int32_t d = kNoEvent;
        for (int i = 0; i < N; ++i)
            d = std::min(d, timeOf(i));
        if (d == kNoEvent)
            return;
        // Applies all inports due at d before evaluating: with "a|b", a falling and b rising at
        // the same time leaves the result true and pushes nothing.
        for (int i = 0; i < N; ++i) {
            if (timeOf(i) == d) {
                mValues[i] = static_cast<const BoolEvent*>(events[i]->at(next[i]))->value != 0;
                ++next[i];
            }
        }
        const bool result = mExpression->evaluate();
        if (result != mOutputValue)
            out->pushBoolEvent(d, result);
        mOutputValue = result;
    }
}

// ---- BoolAndProcessor, BoolOrProcessor

BoolAndProcessor::BoolAndProcessor(const ProcessorDescription& description) : BoolExpressionProcessor(description)
{
    // The base constructor has already run setup, so parse can look up outport 0 and push the
    // initial result.
    parse("a&b");
}

BoolOrProcessor::BoolOrProcessor(const ProcessorDescription& description) : BoolExpressionProcessor(description)
{
    parse("a|b");
}

} // namespace engine
