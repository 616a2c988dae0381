// Once built, the root's per-block drain applies touches, positions with
// take-over, encoder turns on continuous and stepped parameters and
// releases with their recorded end of touch without allocating, freeing or
// locking on the audio thread.

#include "HardwareRig.h"

#include "base/core/threads/SmallObjectPool.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace {

using namespace hwrig;
using atom_bench::NodeBench;
using E = zrv::core::HardwareControllerEvent;

TEST(HardwareRealtime, DrainingAndApplyingEventsAllocatesNothing)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    DecimalAtom position(bench, 0.6);
    DecimalAtom turned(bench, 0.5);
    // Whole numbers from 0 to 8, starting at 4, so that the turns also take the path for stepped
    // parameters.
    IntegerAtom stepped(bench, 0, 8, 4);
    Recorder recorder;
    position.node->setRecorder(&recorder);
    Controller controller(bench, 10);
    controller.relative->setStepSizeRaw(0.25);
    const auto absolute = absoluteMapping(bench, *position.atom);
    const auto relative = relativeMapping(bench, *turned.atom);
    const auto steps = relativeMapping(bench, *stepped.atom);
    controller.absolute->insertParameterMapping(absolute.get(), 0);
    controller.relative->insertParameterMapping(relative.get(), 0);
    // Both mappings sit on the same relative control, so each turn reaches the continuous and the
    // stepped parameter.
    controller.relative->insertParameterMapping(steps.get(), 1);
    TestRoot root;
    root.add(controller.attach());
    uint32_t applied = 0;
    for (int round = 0; round < 4; ++round) {
        // Four passes of four events make 16, exactly what one block takes, so each round leaves
        // the ring empty.
        for (int i = 0; i < 4; ++i) {
            root.ring().append(hwrig::event(E::BEGIN_TOUCH, 10, 1));
            // The positions are 0.2, 0.35, 0.5 and 0.65. The parameter starts at 0.6, which is
            // first passed between the last two.
            root.ring().append(hwrig::event(E::ABSOLUTE_VALUE, 10, 1, 0.2 + 0.15 * i));
            root.ring().append(hwrig::event(E::RELATIVE_ADJUSTMENT, 10, 2, i % 2 == 0 ? 0.1 : -0.05));
            root.ring().append(hwrig::event(E::END_TOUCH, 10, 1));
        }
        // The scope opens after the events are appended, so it watches the block alone. There is
        // no warm-up: the first round is checked too.
        realtime_kit::RealtimeScope scope("draining and applying hardware-controller events");
        applied += root.block();
    }
    // 4 rounds of 16 events.
    EXPECT_EQ(applied, 64u);
    EXPECT_NEAR(position.value(), 0.65, 1e-6) << "caught on the way up, then followed";
    size_t ends = 0;
    for (const zrv::core::RecordedAutomationValue& entry : recorder.entries)
        ends += entry.kind == zrv::core::RecordedValueKind::endOfTouch ? 1 : 0;
    // 4 rounds with 4 releases each.
    EXPECT_EQ(ends, 16u) << "one end of touch per release";
    bench.manager().drainOnModelThread();
}

} // namespace
