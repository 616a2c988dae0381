// The bench's allocation counter: a block run through the bench counts
// nothing, and an allocation on the marked thread fails the scope.
#include "testing/atoms/AtomBench.h"

#include "testing/realtime/RealtimeKit.h"

#include "engine/graph/SilentProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace atom_bench;

TEST(AtomBenchRealtime, ABlockRunCountsNothing)
{
    AtomBench bench(64);
    const std::unique_ptr<Processor> silent =
        DescriptionBuilder().out(audioCode(2)).out(25).makeWith<SilentProcessor>();
    const realtime_kit::Counts before = realtime_kit::totals();
    {
        const realtime_kit::RealtimeScope scope("a block through the bench");
        bench.run(*silent);
        silent->refreshProcessCallback();
    }
    EXPECT_FALSE((realtime_kit::totals() - before).any());
}

} // namespace
