// The value matchers. A matcher's children are read (and checked) before
// it, so a sequenced matcher knows their widths in its own after-read hook.

#include "engine/model/engine_configuration/MidiEventValueMatcher.h"
#include "engine/model/engine_configuration/SequencedMidiEventValueMatcher.h"
#include "engine/model/engine_configuration/SingleMidiEventValueMatcher.h"

#include "base/core/object/Exception.h"

#include <iostream>
#include <string>

namespace zrv::engine_configuration {

// With the width at 0, isUsable turns false and match answers NONE before it touches an expression
// or child that may be null.
void MidiEventValueMatcher::refuse(const char* reason)
{
    mBitCount = 0;
    if (reason != nullptr)
        std::cerr << "MIDI event value matcher " << getObjectId() << " ("
                  << getClassDefinition()->getName().toStdString() << ") refused: " << reason << "; it matches nothing"
                  << std::endl;
}

// ---- SingleMidiEventValueMatcher -----------------------------------------------

void SingleMidiEventValueMatcher::onReadComplete(ostrel::core::ReadOptions* options)
{
    SingleMidiEventValueMatcherBase::onReadComplete(options);
    const int32_t bits = getValueBitCount();
    // Checked before parsing and before any shift: match shifts a 32-bit one by this width, which
    // C++ defines only for 0 to 31.
    if (bits < 1 || bits > MAXIMUM_VALUE_BIT_COUNT) {
        refuse(("value_bit_count " + std::to_string(bits) + " lies outside 1 to 31").c_str());
        return;
    }
    // Tells the one catch below which of the two data fields was being parsed.
    const char* which = "event_matcher_expression_data";
    try {
        mEventExpression = MidiSystem::readMidiEventExpression(getEventMatcherExpressionData());
        which = "value_expression_data";
        mValueExpression = MidiSystem::readMidiEventExpression(getValueExpressionData());
    } catch (const base::core::IOException& e) {
        // Drops both, so an event expression that did parse is not kept beside a value expression
        // that did not.
        mEventExpression = nullptr;
        mValueExpression = nullptr;
        refuse(("its " + std::string(which) + " does not read (" + e.getMessage().toStdString() + ")").c_str());
        return;
    }
    accept(bits);
}

MidiEventValueMatcher::Match SingleMidiEventValueMatcher::match(const engine::MidiEvent& event,
                                                                MatchedMidiValue& out) noexcept VANTOR_NONBLOCKING
{
    if (!isUsable() || mEventExpression->evaluate(event) == 0)
        return Match::NONE;
    // For 7 bits the mask is (1 << 7) - 1 = 127, so a result of 200 gives 72 and a result of -1
    // gives 127.
    const uint32_t mask = (uint32_t{1} << getBitCount()) - 1u;
    out.value = static_cast<uint32_t>(mValueExpression->evaluate(event)) & mask;
    out.bitCount = getBitCount();
    return Match::VALUE;
}

// ---- SequencedMidiEventValueMatcher --------------------------------------------

void SequencedMidiEventValueMatcher::onReadComplete(ostrel::core::ReadOptions* options)
{
    SequencedMidiEventValueMatcherBase::onReadComplete(options);
    mFirst = getFirstValueMatcher();
    mSecond = getSecondValueMatcher();
    if (mFirst == nullptr || mSecond == nullptr) {
        refuse("it lacks one of its two matchers");
        return;
    }
    // A refused child has width 0, which would otherwise add up to a plausible sum, such as 7 + 0.
    if (!mFirst->isUsable() || !mSecond->isUsable()) {
        refuse(nullptr); // the unusable one said why
        return;
    }
    // Two 7-bit halves give 14. 31 + 1 = 32 is still accepted, 31 + 2 = 33 is refused.
    const int32_t bits = mFirst->getBitCount() + mSecond->getBitCount();
    if (bits > MAXIMUM_BIT_COUNT) {
        refuse(("the joined value would hold " + std::to_string(bits) + " bits, more than 32").c_str());
        return;
    }
    accept(bits);
}

MidiEventValueMatcher::Match SequencedMidiEventValueMatcher::match(const engine::MidiEvent& event,
                                                                   MatchedMidiValue& out) noexcept VANTOR_NONBLOCKING
{
    if (!isUsable())
        return Match::NONE;
    // An event that completes the first half is not offered to the second matcher as well, so a
    // pair takes at least two events.
    if (!mWaitingForSecond) {
        const Match first = mFirst->match(event, mFirstValue);
        // Hands on PARTIAL as well as NONE: the first matcher may itself be a sequenced one that
        // is halfway.
        if (first != Match::VALUE)
            return first;
        mWaitingForSecond = true;
        return Match::PARTIAL;
    }
    MatchedMidiValue second;
    const Match matched = mSecond->match(event, second);
    // The first value stays in place while other events pass, with no limit on their number.
    if (matched != Match::VALUE)
        return matched;
    // Cleared so that the next event starts a new pair. With 7-bit halves, 5 then 3 joins to (5 <<
    // 7) | 3 = 643 when the first is the most significant, else to 5 | (3 << 7) = 389.
    mWaitingForSecond = false;
    if (getAreMostSignificantBitInFirstEvent())
        out.value = (mFirstValue.value << second.bitCount) | second.value;
    else
        out.value = mFirstValue.value | (second.value << mFirstValue.bitCount);
    out.bitCount = mFirstValue.bitCount + second.bitCount;
    return Match::VALUE;
}

} // namespace zrv::engine_configuration
