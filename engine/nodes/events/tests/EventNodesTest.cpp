// The event nodes made from their model objects, their messages and the
// notifications of the container's observers.
#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/events/EventObserver.h"

#include <gtest/gtest.h>

namespace {

using namespace zrv::core;

TEST(EventNodesTest, StartsFromTheTiming)
{
    EventNode node(nullptr, {8.0, 2.0});
    EXPECT_EQ(node.start(), int64_t{8} << 32);
    EXPECT_EQ(node.duration(), int64_t{2} << 32);
}

} // namespace
