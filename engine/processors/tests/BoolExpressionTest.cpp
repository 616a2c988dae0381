// The boolean expression processor: parsing, and the time-ordered merge of
// its inputs.
#include "engine/processors/BoolExpressionProcessor.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "base/core/object/Assert.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

namespace {

using namespace processor_harness;

// An expression processor over n boolean sources.
struct ExpressionRig {
    // Declared first so that it is destroyed last: members go in reverse order, and the processor
    // is connected to outports that h hands out.
    Harness h;
    std::unique_ptr<BoolExpressionProcessor> processor;
    // Entry i feeds inport i, which the expression reads as the letter i places after 'a':
    // inputs[1] is b.
    std::vector<EventOutport*> inputs;

    // Takes n from 1 to 5. Parsing comes before connecting, and it already leaves a first value on
    // the outport; block() does not return that value, because the first run replaces it.
    ExpressionRig(int n, const char* text)
    {
        switch (n) {
        case 1: processor = h.build<BoolExpressionProcessor>({25}, {25}); break;
        case 2: processor = h.build<BoolExpressionProcessor>({25, 25}, {25}); break;
        case 3: processor = h.build<BoolExpressionProcessor>({25, 25, 25}, {25}); break;
        case 4: processor = h.build<BoolExpressionProcessor>({25, 25, 25, 25}, {25}); break;
        default: processor = h.build<BoolExpressionProcessor>({25, 25, 25, 25, 25}, {25}); break;
        }
        processor->parse(text);
        for (int i = 0; i < n; ++i) {
            inputs.push_back(&h.events(25));
            h.connect(*processor, static_cast<uint32_t>(i), *inputs.back());
        }
    }
    // What the block wrote (the carried-over event left out).
    std::vector<BoolAt> block()
    {
        // The results are copied out first, then beginBlock() turns the events still held into
        // carried-over ones. Whatever a test pushes after block() therefore belongs to the next
        // block.
        h.run(*processor);
        std::vector<BoolAt> written;
        for (const BoolAt& e : bools(processor->getOutport(0)))
            if (e.time != EventTime::kCarriedOver)
                written.push_back(e);
        h.beginBlock();
        return written;
    }
};

using Events = std::vector<BoolAt>;

// at(10) is 10 * 256 = 2560, since a frame has 256 ticks. a rises at 0 while b is still false, so
// a&b first changes at 2560.
TEST(BoolExpression, AndFollowsBothInputsInTimeOrder)
{
    ExpressionRig rig(2, "a&b");
    pushBool(*rig.inputs[0], 0, true);
    pushBool(*rig.inputs[1], at(10), true);
    EXPECT_EQ(rig.block(), (Events{{2560, true}}));
    pushBool(*rig.inputs[1], at(20), false);
    EXPECT_EQ(rig.block(), (Events{{5120, false}}));
    EXPECT_EQ(rig.block(), Events{}) << "no news: only the carried-over value";
    EXPECT_EQ(bools(rig.processor->getOutport(0)), (Events{{EventTime::kCarriedOver, false}}));
}

// One row of events and the exact output they must give. Times are ticks, so 1 to 5 all lie within
// the first frame and still count as distinct moments.
struct MergeCase {
    const char* name;
    const char* text;
    // Events per input: {input, time, value}.
    std::vector<std::tuple<int, int32_t, bool>> events;
    Events expected;
};

class BoolExpressionMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(BoolExpressionMerge, EmitsOnlyChanges)
{
    const MergeCase& c = GetParam();
    // Four sources are built for every row, so input indices 0 to 3 are valid even where the
    // expression names fewer letters; the inports left over get no events.
    ExpressionRig rig(4, c.text);
    for (const auto& [input, time, value] : c.events)
        pushBool(*rig.inputs[static_cast<size_t>(input)], time, value);
    EXPECT_EQ(rig.block(), c.expected);
}

// In the cancelling case a falls and b rises at 50; both are applied before a|b is evaluated, so
// it stays true and nothing is written. With the fourth source, a makes the result true at 0, b
// turns it false at 5, and d turns it true again at 9. In the last row !a|b already starts as
// true, so a's rise yields false at 3.
INSTANTIATE_TEST_SUITE_P(
    BoolExpression, BoolExpressionMerge,
    ::testing::Values(
        MergeCase{"simultaneous_changes_one_event", "a&b", {{0, 100, true}, {1, 100, true}}, {{100, true}}},
        MergeCase{
            "simultaneous_changes_that_cancel", "a|b", {{0, 0, true}, {0, 50, false}, {1, 50, true}}, {{0, true}}},
        MergeCase{"unchanged_result_no_event", "a|b", {{0, 0, true}, {1, 30, true}, {1, 60, false}}, {{0, true}}},
        MergeCase{"audibility",
                  "!b&(a|c)",
                  {{1, 0, false}, {0, 10, true}, {1, 20, true}, {2, 30, true}},
                  {{10, true}, {20, false}}},
        MergeCase{"audibility_with_fourth_source",
                  "(!b|d)&(a|c)",
                  {{0, 0, true}, {1, 5, true}, {3, 9, true}},
                  {{0, true}, {5, false}, {9, true}}},
        MergeCase{"inputs_out_of_step",
                  "a&b&c&d",
                  {{0, 1, true}, {1, 2, true}, {2, 3, true}, {3, 4, true}, {0, 5, false}},
                  {{4, true}, {5, false}}},
        MergeCase{"unclosed_parenthesis_is_or", "(a|c", {{2, 7, true}, {2, 8, false}}, {{7, true}, {8, false}}},
        MergeCase{"not_binds_tightest", "!a|b", {{0, 3, true}}, {{3, false}}}),
    [](const ::testing::TestParamInfo<MergeCase>& row) { return std::string(row.param.name); });

// parse() evaluates with all inputs false: a|c is false, so the whole is false and goes out at
// time 0 without any run. !a gives true in the same way.
TEST(BoolExpression, ParseEvaluatesAndPushesTheFirstValue)
{
    ExpressionRig rig(3, "!b&(a|c)");
    EXPECT_EQ(bools(rig.processor->getOutport(0)), (Events{{0, false}}));
    pushBool(*rig.inputs[1], 0, false);
    pushBool(*rig.inputs[0], 0, true);
    EXPECT_EQ(rig.block(), (Events{{0, true}}));

    ExpressionRig negated(2, "!a");
    EXPECT_EQ(bools(negated.processor->getOutport(0)), (Events{{0, true}}));
}

TEST(BoolExpression, TreesHaveTheUsualPrecedence)
{
    ExpressionRig rig(4, "(!b|d)&(a|c)");
    const auto* root = dynamic_cast<const BoolAndExpression*>(rig.processor->expression());
    ASSERT_NE(root, nullptr);
    const auto* left = dynamic_cast<const BoolOrExpression*>(root->left());
    ASSERT_NE(left, nullptr);
    EXPECT_NE(dynamic_cast<const BoolNotExpression*>(left->left()), nullptr);
    EXPECT_NE(dynamic_cast<const ValueBoolExpression*>(left->right()), nullptr);
    EXPECT_NE(dynamic_cast<const BoolOrExpression*>(root->right()), nullptr);

    ExpressionRig unclosed(3, "(a|c");
    const auto* orNode = dynamic_cast<const BoolOrExpression*>(unclosed.processor->expression());
    ASSERT_NE(orNode, nullptr);
    ASSERT_NE(orNode->left(), nullptr);
    ASSERT_NE(orNode->right(), nullptr);
}

TEST(BoolExpression, CarriedOverFirstValueWaitsForAChange)
{
    ExpressionRig rig(2, "a|b");
    pushBool(*rig.inputs[0], 0, true);
    rig.h.beginBlock(); // written before the processor first ran
    pushBool(*rig.inputs[1], at(4), false);
    EXPECT_EQ(rig.block(), Events{}) << "a's carried-over true is not applied";
    // This true has a real time within the block, so it is applied: a|b turns from false to true
    // at 8 * 256 = 2048.
    pushBool(*rig.inputs[0], at(8), true);
    EXPECT_EQ(rig.block(), (Events{{at(8), true}}));
}

// The callback exists only while both inports have a source. It follows each connect, so it can be
// checked here without running a block.
TEST(BoolExpression, UnconnectedInportLeavesTheCallbackEmpty)
{
    Harness h;
    auto processor = h.build<BoolExpressionProcessor>({25, 25}, {25});
    processor->parse("a&b");
    EventOutport& a = h.events(25);
    h.connect(*processor, 0, a);
    EXPECT_TRUE(processor->processCallback().isEmpty());
    EventOutport& b = h.events(25);
    h.connect(*processor, 1, b);
    EXPECT_FALSE(processor->processCallback().isEmpty());
    h.connect(*processor, 1, nullptr);
    EXPECT_TRUE(processor->processCallback().isEmpty());
}

class UnsupportedInputCount : public ::testing::TestWithParam<int> {};

TEST_P(UnsupportedInputCount, DoesNothingWithoutEngineAssertions)
{
    // The switch is global, so it is turned off before the rig is built and put back at the end.
    // The check in between is an EXPECT, which carries on after a failure and so reaches the
    // store.
    const bool before = base::core::assertionsEnabled.exchange(false);
    ExpressionRig rig(GetParam(), "a");
    pushBool(*rig.inputs[0], at(3), true);
    EXPECT_EQ(rig.block(), Events{});
    base::core::assertionsEnabled.store(before);
}

INSTANTIATE_TEST_SUITE_P(BoolExpression, UnsupportedInputCount, ::testing::Values(1, 5));

class MalformedExpression : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedExpression, EndsTheProcessWithTheParseError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Harness h;
    auto processor = h.build<BoolExpressionProcessor>({25, 25}, {25});
    // parse() runs in the child process only; the child must die and its stderr must contain this
    // text.
    EXPECT_DEATH(processor->parse(GetParam()), "Illegal state: Parsing error: expected token not found");
}

// A surplus ')', an undefined character, a second identifier, a letter past
// 'h', and missing operands.
INSTANTIATE_TEST_SUITE_P(BoolExpression, MalformedExpression,
                         ::testing::Values("a)", "a+b", "a b", "a&i", "z", "a&", "&a", "a|", "|a", "!", "()", "",
                                           "a&(b|)"));

} // namespace
