// The hardware-controller mapping nodes made from their model objects on the
// node bench: take-over of absolute controls in each mode, the caught
// report, the relative arithmetic with its residue, touch and release, the
// dispatch of events by controller, index and kind, the forwarded values and
// the list edits, and the broken contracts that end the process.

#include "HardwareRig.h"

#include "engine/model/core/devices/GroupModule.h"

#include "zorva_core/GroupModuleClass.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hwrig;
using atom_bench::NodeBench;
using E = zrv::core::HardwareControllerEvent;
namespace take_over = zrv::core::take_over;

// GoogleTest runs SetUp once before the first test, so the pool allocator is ready before any test
// in this binary builds a bench or posts a message.
class PoolEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { base::core::initPoolAllocator(); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// are started. GoogleTest takes ownership of the environment, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

// Sets the process-wide take-over mode for one test and puts catch back.
class TakeOverMode {
public:
    explicit TakeOverMode(int32_t mode) { zrv::core::setControllerTakeOverMode(mode); }
    // The destructor restores catch and not the mode found at construction, so two of these must
    // not be nested. Tests without this guard depend on catch being in force.
    ~TakeOverMode() { zrv::core::setControllerTakeOverMode(take_over::kCatch); }
};

// The id itself carries no meaning. The tests use kId + 1, kId + 5 and kId + 9 for ids that must
// not match this controller.
constexpr int32_t kId = 77;

// ---- take-over ---------------------------------------------------------------------

struct TakeOverCase {
    const char* what;
    int32_t mode;
    bool immediately; // should_take_over_immediately
    // The ends of the mapping's normalised range. min may be larger than max, which reverses the
    // direction of the control.
    double min, max;
    double start;                  // the parameter's normalised value
    // Must be as long as parameter, because the loop reads both lists with the same index.
    std::vector<double> knob;      // positions of the control, in order
    std::vector<double> parameter; // the parameter after each
    bool caught;                   // hasBeenCaught at the end
};

// Each case gets its own bench, parameter and controller, so no catch state or last position
// carries over from one case to the next. The positions within a case do depend on each other: a
// catch compares a position with the one before it.
TEST(HardwareTakeOver, AbsolutePositionsMoveTheParameterAsTheModeSays)
{
    // In the first catch case 0.5 to 0.7 passes 0.6, so the parameter jumps to 0.7 and then
    // follows down to 0.4. In the second, 0.5 is 0.1 away and does nothing, while 0.56 is 0.04
    // away and catches. Value scaling has no earlier position for 0.2, so nothing moves; 0.3 then
    // covers 0.1 of the 0.7 left to the top, and the parameter covers the same share of its 0.4:
    // 0.6 + 0.4 / 7, about 0.657. In the reversed range 0.25 gives 0.8 - 0.25 * 0.6 = 0.65.
    const std::vector<TakeOverCase> cases = {
        {"catch: below, until it passes",
         take_over::kCatch,
         false,
         0,
         1,
         0.6,
         {0.2, 0.3, 0.5, 0.7, 0.4},
         {0.6, 0.6, 0.6, 0.7, 0.4},
         true},
        {"catch: until within 0.05",
         take_over::kCatch,
         false,
         0,
         1,
         0.6,
         {0.2, 0.5, 0.56, 0.3},
         {0.6, 0.6, 0.56, 0.3},
         true},
        {"catch: from above, moving down", take_over::kCatch, false, 0, 1, 0.4, {0.9, 0.6, 0.3}, {0.4, 0.4, 0.3}, true},
        {"catch: never reaching it", take_over::kCatch, false, 0, 1, 0.6, {0.2, 0.3, 0.1}, {0.6, 0.6, 0.6}, false},
        {"immediate", take_over::kImmediate, false, 0, 1, 0.6, {0.2}, {0.2}, true},
        {"catch, but told to take over at once", take_over::kCatch, true, 0, 1, 0.6, {0.2}, {0.2}, true},
        {"value scaling: 0.2 to 0.3 moves 0.6 towards 1",
         take_over::kValueScaling,
         false,
         0,
         1,
         0.6,
         {0.2, 0.3},
         {0.6, 0.6 + (0.6 - 1.0) * 0.1 / (0.3 - 1.0)},
         false},
        {"value scaling: close enough takes over", take_over::kValueScaling, false, 0, 1, 0.6, {0.62}, {0.62}, true},
        {"a range of 0.2 to 0.8", take_over::kImmediate, false, 0.2, 0.8, 0.5, {0.5, 1.0, 0.0}, {0.5, 0.8, 0.2}, true},
        {"a reversed range", take_over::kImmediate, false, 0.8, 0.2, 0.5, {0.0, 1.0, 0.25}, {0.8, 0.2, 0.65}, true},
    };
    for (const TakeOverCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so the mode goes back to catch at the end of each case, also
        // when an ASSERT leaves the test early.
        const TakeOverMode mode(c.mode);
        NodeBench bench;
        DecimalAtom parameter(bench, c.start);
        Controller controller(bench, kId);
        // Has to come before attach: the node copies this flag when it is initialised and has no
        // message for a later change.
        controller.absolute->setShouldTakeOverImmediatelyRaw(c.immediately);
        const auto mapping = absoluteMapping(bench, *parameter.atom, c.min, c.max);
        controller.absolute->insertParameterMapping(mapping.get(), 0);
        zrv::core::HardwareControllerMappingsNode& node = controller.attach();
        // The button, the absolute and the relative control, at indexes 0, 1 and 2. The events
        // below address the absolute control by its index 1.
        ASSERT_EQ(node.getControlCount(), 3u);
        for (size_t i = 0; i < c.knob.size(); ++i) {
            SCOPED_TRACE(i);
            // An event applied to an empty list of controllers has to be ignored. Its value 0.99
            // differs from the expected results, so a stray effect would show in the check below.
            hwrig::event(E::ABSOLUTE_VALUE, kId, 1, 0.99).apply(nullptr, 0); // no controller: nothing
            hwrig::event(E::ABSOLUTE_VALUE, kId, 1, c.knob[i]).apply(&controller.node, 1);
            EXPECT_NEAR(parameter.value(), c.parameter[i], 1e-6);
        }
        // getMapping returns the base type; the catch state and the last position are found in the
        // absolute mapping's node.
        auto* mappingNode = dynamic_cast<zrv::core::AbsoluteHardwareControlParameterMappingNode*>(
            controller.absoluteNode()->getMapping(0));
        ASSERT_NE(mappingNode, nullptr);
        EXPECT_EQ(mappingNode->hasBeenCaught(), c.caught);
        // The position is remembered even when the parameter did not move: in the case that does
        // not reach the parameter this is 0.1, the last knob value. An exact comparison works
        // because the value is stored unchanged.
        EXPECT_EQ(mappingNode->getLastControlValue(), c.knob.back());
    }
}

// The caught state reaches the model as has_been_caught: set on the catch,
// cleared when the parameter was moved from elsewhere.
TEST(HardwareTakeOver, MovingTheParameterElsewhereDropsTheCatchAndTheModelHearsOfIt)
{
    NodeBench bench;
    SentRecorder sent;
    DecimalAtom parameter(bench, 0.6);
    Controller controller(bench, kId);
    const auto mapping = absoluteMapping(bench, *parameter.atom);
    controller.absolute->insertParameterMapping(mapping.get(), 0);
    controller.attach();
    // Applies the event to the controller's node directly, without a ring or a block, so the
    // parameter has its new value when the call returns. The report to the model still waits for a
    // drain.
    const auto knob = [&](double x) { hwrig::event(E::ABSOLUTE_VALUE, kId, 1, x).apply(&controller.node, 1); };

    // The first position has none before it to pass from, and it lies 0.4 away from the parameter,
    // so it does not catch. It serves as the starting point for the next one.
    knob(0.2);
    knob(0.7); // passes 0.6
    // The node reports a change of the catch by message, so the model's has_been_caught is up to
    // date only after the queue has been drained.
    bench.manager().drainOnModelThread();
    EXPECT_TRUE(mapping->getHasBeenCaught());
    parameter.atom->applyValue(0.9); // the user moves it
    // The parameter now stands at 0.9 and not at the value this control last set. The step from
    // 0.7 to 0.72 neither passes 0.9 nor comes within 0.05 of it, so the catch is dropped and the
    // parameter stays.
    knob(0.72);
    EXPECT_NEAR(parameter.value(), 0.9, 1e-6) << "no longer following";
    bench.manager().drainOnModelThread();
    EXPECT_FALSE(mapping->getHasBeenCaught());
    knob(0.95); // passes 0.9 again
    bench.manager().drainOnModelThread();
    EXPECT_TRUE(mapping->getHasBeenCaught());
    std::vector<std::string> caught;
    // The recorder also holds other kinds of lines, so those that begin with the property's name
    // are picked out.
    for (const std::string& line : sent.sent)
        if (line.rfind("has_been_caught", 0) == 0)
            caught.push_back(line);
    // Exactly three lines: a report is sent when the state changes, not for each position. The
    // first position, which left the mapping uncaught, adds no "false".
    EXPECT_EQ(caught,
              (std::vector<std::string>{"has_been_caught true", "has_been_caught false", "has_been_caught true"}));
}

// Mode 2 is none of the modes named in take_over. The mapping is needed because the mode matters
// when a position reaches a mapping.
TEST(HardwareTakeOverDeathTest, AnUnknownModeStops)
{
    NodeBench bench;
    DecimalAtom parameter(bench, 0.6);
    Controller controller(bench, kId);
    const auto mapping = absoluteMapping(bench, *parameter.atom);
    controller.absolute->insertParameterMapping(mapping.get(), 0);
    controller.attach();
    // The mode is set inside the death statement, which runs in a child process. The test process
    // itself stays in catch mode, so no TakeOverMode guard is needed.
    EXPECT_DEATH(
        {
            zrv::core::setControllerTakeOverMode(2);
            hwrig::event(E::ABSOLUTE_VALUE, kId, 1, 0.2).apply(&controller.node, 1);
        },
        "Illegal state: Unknown take over mode");
}

// ---- relative ----------------------------------------------------------------------

TEST(HardwareRelative, AmountsScaleClampAndKeepWhatTheParameterDidNotTake)
{
    struct Case {
        const char* what;
        // sensitivity belongs to the parameter mapping and controlSensitivity to the control; an
        // amount is multiplied by both.
        double min, max, sensitivity, controlSensitivity;
        double start;
        std::vector<double> amounts;
        std::vector<double> parameter;
        // What is left over after the last amount, not after each one.
        double residue;
    };
    // With both sensitivities, 0.1 * 2 * 0.5 moves the parameter by 0.1. A reversed range changes
    // the sign but does not scale by the width: 0.1 takes 0.5 to 0.4, not to 0.44. At the end of
    // the range, 0.95 + 0.1 stops at 1.0 and the rest is kept; the following -0.1 discards it and
    // gives 0.9, where a rest still counted would have held the parameter higher.
    const std::vector<Case> cases = {
        {"plain", 0, 1, 1, 1, 0.5, {0.1, -0.2}, {0.6, 0.4}, 0.0},
        {"a reversed range turns the other way", 0.8, 0.2, 1, 1, 0.5, {0.1, 0.1, -0.05}, {0.4, 0.3, 0.35}, 0.0},
        {"both sensitivities", 0, 1, 0.5, 2, 0.5, {0.1}, {0.6}, 0.0},
        {"at the end the rest waits, the other way drops it", 0, 1, 1, 1, 0.95, {0.1, 0.1, -0.1}, {1.0, 1.0, 0.9}, 0.0},
        {"an amount of 0 does nothing", 0, 1, 1, 1, 0.5, {0.0}, {0.5}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NodeBench bench;
        DecimalAtom parameter(bench, c.start);
        Controller controller(bench, kId);
        // Raw setters only prepare the model, so this has to happen before attach, when the node
        // takes its values over. Changes after that go through the apply methods.
        controller.relative->setSensitivityRaw(c.controlSensitivity);
        const auto mapping = relativeMapping(bench, *parameter.atom, c.min, c.max, c.sensitivity);
        controller.relative->insertParameterMapping(mapping.get(), 0);
        controller.attach();
        for (size_t i = 0; i < c.amounts.size(); ++i) {
            SCOPED_TRACE(i);
            hwrig::event(E::RELATIVE_ADJUSTMENT, kId, 2, c.amounts[i]).apply(&controller.node, 1);
            EXPECT_NEAR(parameter.value(), c.parameter[i], 1e-6);
        }
        auto* node = dynamic_cast<zrv::core::RelativeHardwareControlParameterMappingNode*>(
            controller.relativeNode()->getMapping(0));
        EXPECT_NEAR(node->getResidue(), c.residue, 1e-6);
    }
}

// Step size 0.25 on a parameter of five steps (0..4): three turns of 0.1 make
// one step on the third and keep 0.05.
TEST(HardwareRelative, ASteppedParameterStepsWhenTheTurnsAddUpToAStep)
{
    NodeBench bench;
    IntegerAtom parameter(bench, 0, 4, 1);
    Controller controller(bench, kId);
    controller.relative->setStepSizeRaw(0.25);
    const auto mapping = relativeMapping(bench, *parameter.atom);
    controller.relative->insertParameterMapping(mapping.get(), 0);
    controller.attach();
    auto* node =
        dynamic_cast<zrv::core::RelativeHardwareControlParameterMappingNode*>(controller.relativeNode()->getMapping(0));
    const std::vector<int32_t> values = {1, 1, 2};
    const std::vector<double> residues = {0.1, 0.2, 0.05};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        hwrig::event(E::RELATIVE_ADJUSTMENT, kId, 2, 0.1).apply(&controller.node, 1);
        EXPECT_EQ(parameter.value(), values[i]);
        EXPECT_NEAR(node->getResidue(), residues[i], 1e-9);
    }
    // The residue of 0.05 has the other sign and is dropped first. -0.6 then holds two whole steps
    // of 0.25, taking 2 to 0, and leaves -0.1; had the 0.05 been counted, -0.05 would remain.
    hwrig::event(E::RELATIVE_ADJUSTMENT, kId, 2, -0.6).apply(&controller.node, 1);
    EXPECT_EQ(parameter.value(), 0) << "two steps down, clamped to the range";
    EXPECT_NEAR(node->getResidue(), -0.1, 1e-9) << "the other way starts afresh";

    // A step size of 0 moves nothing.
    controller.relative->applyStepSize(0.0);
    // With the earlier step size of 0.25 an amount of 1.0 would be four steps up, so a parameter
    // still at 0 shows that the new step size is in force.
    hwrig::event(E::RELATIVE_ADJUSTMENT, kId, 2, 1.0).apply(&controller.node, 1);
    EXPECT_EQ(parameter.value(), 0);
}

// ---- touch, release and dispatch ------------------------------------------------------

TEST(HardwareDispatch, EventsReachTheControlOfTheirControllerAndIndexByKind)
{
    NodeBench bench;
    SentRecorder sent;
    DecimalAtom first(bench, 0.5);
    DecimalAtom second(bench, 0.5);
    Recorder recorder;
    // The first parameter alone gets a recorder. The second one's release further down therefore
    // takes the path that posts the end of the touch without recording an entry.
    first.node->setRecorder(&recorder);
    Controller other(bench, kId + 1);
    Controller controller(bench, kId);
    const auto firstMapping = absoluteMapping(bench, *first.atom);
    controller.absolute->insertParameterMapping(firstMapping.get(), 0);
    TestRoot root;
    // The other controller comes first in the root, so an event for kId reaches its target by its
    // id and not by being first in the list.
    root.add(other.attach());
    root.add(controller.attach());
    // Queues an event without applying it; nothing happens until root.block() is called.
    // ASSERT_TRUE may be used here because the lambda returns void.
    const auto post = [&](int32_t kind, int32_t id, int32_t index, double value = 0.0) {
        ASSERT_TRUE(root.ring().append(hwrig::event(kind, id, index, value)));
    };
    zrv::core::AbsoluteHardwareControlMappingsNode* absolute = controller.absoluteNode();

    post(E::BEGIN_TOUCH, kId, 1);
    post(E::BEGIN_TOUCH, kId, 1); // pressed already: nothing
    post(E::PRESS, kId, 0, 1.0);  // the model's
    post(E::RELEASE, kId, 0, 1.0);
    post(E::BEGIN_TOUCH, kId, 7);             // no such control
    post(E::BEGIN_TOUCH, kId, -1);            // no such control
    post(E::BEGIN_TOUCH, kId + 5, 1);         // no such controller
    post(E::ABSOLUTE_VALUE, kId + 1, 1, 0.1); // the other controller: no mapping
    // All eight events are taken from the ring and counted, including those that find no
    // controller, no control or no mapping.
    EXPECT_EQ(root.block(), 8u);
    EXPECT_TRUE(absolute->isPressed());
    EXPECT_TRUE(absolute->isTouched());
    EXPECT_FALSE(controller.node->getControl(0)->isPressed());
    bench.manager().drainOnModelThread();
    // Two begin-touch events led to one call on the model, since the second found the control
    // pressed already.
    EXPECT_EQ(sent.sent, (std::vector<std::string>{"call begin_touch_by_controller"}));

    // A mapping added while touched is touched at once; one removed while
    // touched is released first.
    const auto secondMapping = absoluteMapping(bench, *second.atom);
    controller.absolute->insertParameterMapping(secondMapping.get(), 1);
    // The node's list has changed before the drain, while the touch that the insertion causes is a
    // message to the model and is seen only after it.
    EXPECT_EQ(absolute->getMappingCount(), 2u);
    bench.manager().drainOnModelThread();
    EXPECT_EQ(sent.sent.size(), 2u);
    controller.absolute->removeParameterMapping(secondMapping.get(), 1, false);
    bench.manager().drainOnModelThread();
    EXPECT_EQ(absolute->getMappingCount(), 1u);
    EXPECT_EQ(sent.sent, (std::vector<std::string>{"call begin_touch_by_controller", "call begin_touch_by_controller",
                                                   "call end_touch_by_controller"}));

    // 0.5 is where the parameter already stands, so the position moves nothing. The single
    // recorder entry checked below is then the end of the touch alone.
    post(E::ABSOLUTE_VALUE, kId, 1, 0.5);
    post(E::END_TOUCH, kId, 1);
    EXPECT_EQ(root.block(), 2u);
    EXPECT_FALSE(absolute->isPressed());
    EXPECT_FALSE(absolute->isTouched());
    ASSERT_EQ(recorder.entries.size(), 1u) << "the end of the touch, recorded";
    EXPECT_EQ(recorder.entries[0].kind, zrv::core::RecordedValueKind::endOfTouch);
    bench.manager().drainOnModelThread();
    EXPECT_EQ(sent.sent.back(), "call end_touch_by_controller");
}

TEST(HardwareDispatch, ABlockAppliesSixteenAtMostInOrder)
{
    NodeBench bench;
    DecimalAtom parameter(bench, 0.0);
    Controller controller(bench, kId);
    const auto mapping = relativeMapping(bench, *parameter.atom);
    controller.relative->insertParameterMapping(mapping.get(), 0);
    TestRoot root;
    root.add(controller.attach());
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(root.ring().append(hwrig::event(E::RELATIVE_ADJUSTMENT, kId, 2, 0.01)));
    EXPECT_EQ(root.block(), 16u);
    EXPECT_NEAR(parameter.value(), 0.16, 1e-6);
    EXPECT_EQ(root.block(), 4u);
    EXPECT_EQ(root.block(), 0u);
    EXPECT_NEAR(parameter.value(), 0.2, 1e-6);
}

TEST(HardwareDispatchDeathTest, AnUnknownKindStops)
{
    NodeBench bench;
    Controller controller(bench, kId);
    controller.attach();
    EXPECT_DEATH(hwrig::event(6, kId, 0).apply(&controller.node, 1),
                 "Illegal state: Unknown hardware controller event type");
    // The id matches no controller here, yet the process still stops: an unknown kind is not
    // excused by having no target.
    EXPECT_DEATH(hwrig::event(-1, kId + 9, 0).apply(&controller.node, 1),
                 "Illegal state: Unknown hardware controller event type");
}

// ---- messages and list edits ------------------------------------------------------------

TEST(HardwareMessages, EveryAppliedValueReachesItsNode)
{
    NodeBench bench;
    DecimalAtom parameter(bench, 0.5);
    Controller controller(bench, kId);
    const auto mapping = relativeMapping(bench, *parameter.atom, 0.0, 1.0, 1.0);
    controller.relative->insertParameterMapping(mapping.get(), 0);
    controller.attach();
    zrv::core::RelativeHardwareControlMappingsNode* relative = controller.relativeNode();
    auto* node = dynamic_cast<zrv::core::RelativeHardwareControlParameterMappingNode*>(relative->getMapping(0));
    mapping->applyMinNormalizedValue(0.25);
    mapping->applyMaxNormalizedValue(0.75);
    mapping->applySensitivity(3.0);
    mapping->applySensitivity(3.0); // unchanged, forwarded all the same
    controller.relative->applySensitivity(0.5);
    controller.relative->applyStepSize(0.125);
    // The values are forwarded without any arithmetic, so they are compared exactly. The two
    // sensitivities differ, 3.0 and 0.5, so that a value sent to the wrong node would be noticed.
    EXPECT_EQ(node->getMinValue(), 0.25);
    EXPECT_EQ(node->getMaxValue(), 0.75);
    EXPECT_EQ(node->getSensitivity(), 3.0);
    EXPECT_EQ(relative->getSensitivity(), 0.5);
    EXPECT_EQ(relative->getStepSize(), 0.125);
    EXPECT_EQ(controller.node->getHardwareControllerId(), kId);
}

TEST(HardwareMessages, TheControllersControlsFollowTheirList)
{
    NodeBench bench;
    Controller controller(bench, kId);
    zrv::core::HardwareControllerMappingsNode& node = controller.attach();
    // The node's container has to keep the order of the model's list, because an event names its
    // control by position.
    EXPECT_EQ(node.getControl(0), controller.button->getNode());
    EXPECT_EQ(node.getControl(2), controller.relative->getNode());
    // Removing the button at 0 moves the absolute control from index 1 to 0, so from here on an
    // event with index 0 would address it.
    controller.mappings->removeHardwareControl(controller.button.get(), 0, false);
    EXPECT_EQ(node.getControlCount(), 2u);
    EXPECT_EQ(node.getControl(0), controller.absolute->getNode()) << "indexes move with the list";
    controller.mappings->removeAllHardwareControls();
    EXPECT_EQ(node.getControlCount(), 0u);
    hwrig::event(E::BEGIN_TOUCH, kId, 0).apply(&controller.node, 1); // index no longer below the count
}

// The two levels reject a wrong container with different messages: the controller's node with an
// unknown child type, the control's node with "Not implemented". Container 0 is the one both
// accept.
TEST(HardwareMessagesDeathTest, ChildEditsOfOtherContainersAreBrokenContracts)
{
    NodeBench bench;
    Controller controller(bench, kId);
    controller.attach();
    EXPECT_DEATH(controller.node->clearChildren(1), "Illegal state: Unknown child type");
    EXPECT_DEATH(controller.absoluteNode()->clearChildren(1), "Not implemented");
}

// ---- a parameter that goes -------------------------------------------------------

// A group module holding a decimal atom as its child component: the atom's
// node is the group node's child and is freed with it.
struct Device {
    explicit Device(NodeBench& bench)
        : group(bench.object<zrv::core::GroupModule>(core()->getGroupModuleClass())),
          atom(bench.object<zrv::core::DecimalValueAtom>(core()->getDecimalValueAtomClass()))
    {
        auto type = bench.object<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass());
        auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
        // With a range of 0 to 1 the raw and the normalised value are the same number, which lets
        // the test compare them directly.
        type->setMinRaw(0.0);
        type->setMaxRaw(1.0);
        atom->setValueTypeRaw(type.get());
        atom->setValueRaw(0.5);
        atom->setAllowAutomationRaw(true);
        atom->setEngineSharedMemoryHelperRaw(helper.get());
        group->insertChildComponent(atom.get(), 0);
    }
    SmartPtr<zrv::core::GroupModule> group;
    SmartPtr<zrv::core::DecimalValueAtom> atom;
};

// What the mapping nodes hold of their parameter when the device's object
// is about to be destroyed, its node already out of the graph.
class ParameterAtRemoval final : public engine::RemovalObserver {
public:
    bool objectRemoved(ostrel::core::ModelObject* object) override
    {
        // Other objects are removed during the test as well, so anything but the chosen device is
        // passed over. The pointers are read during the callback because afterwards it could not
        // be told whether they were cleared in time.
        if (object == device)
            for (const auto* mapping : mappings)
                held.push_back(mapping->getParameterNode());
        return true;
    }
    // Null until the test picks its device, so removals during the setup record nothing.
    ostrel::core::ModelObject* device = nullptr;
    std::vector<const zrv::core::HardwareControlParameterMappingNode*> mappings;
    // One entry per mapping, in the order of mappings, for each notification about the device.
    std::vector<const zrv::core::ValueAtomNode*> held;
};

// The mappings let go of a parameter destroyed with its device, or deleted
// from it, before the device's node is disposed: events, a release of a
// touch begun before, and touches afterwards reach nothing and read no
// freed node.
TEST(HardwareParameterGone, TheMappingsLetGoBeforeTheParametersNodeIsFreed)
{
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted from its device" : "destroyed with its device");
        // With immediate take-over the first position, 0.25, moves the parameter from 0.5 at once;
        // in catch mode it would be too far away.
        const TakeOverMode mode(take_over::kImmediate);
        // Declared before the bench so that it is destroyed after it: the bench's manager refers
        // to this observer.
        ParameterAtRemoval removal;
        NodeBench bench;
        bench.manager().addRemovalObserver(&removal);
        Controller controller(bench, kId);
        // Held by pointer so that the device can be destroyed in the middle of the test while the
        // controller and its mappings live on.
        auto device = std::make_unique<Device>(bench);
        const auto absolute = absoluteMapping(bench, *device->atom);
        const auto relative = relativeMapping(bench, *device->atom);
        controller.absolute->insertParameterMapping(absolute.get(), 0);
        controller.relative->insertParameterMapping(relative.get(), 0);
        // The device goes into the graph before the controller, so the parameter's node exists
        // when the mapping nodes are initialised and look for it.
        bench.attach(*device->group);
        controller.attach();
        ASSERT_NE(device->atom->getNode(), nullptr);
        auto* absoluteNode = controller.absoluteNode()->getMapping(0);
        auto* relativeNode = controller.relativeNode()->getMapping(0);
        ASSERT_EQ(absoluteNode->getParameterNode(), device->atom->getNode());
        hwrig::event(E::ABSOLUTE_VALUE, kId, 1, 0.25).apply(&controller.node, 1);
        EXPECT_NEAR(absoluteNode->getParameterNode()->getNormalizedValue(), 0.25, 1e-9);
        // This touch is left open on purpose. Its end arrives after the parameter has gone, when
        // release must not reach for the old node.
        hwrig::event(E::BEGIN_TOUCH, kId, 1).apply(&controller.node, 1);
        // Filled in only now, when the mapping nodes exist and just before the removal that is to
        // be observed.
        removal.device = device->group.get();
        removal.mappings = {absoluteNode, relativeNode};

        // In this variant the atom leaves the group first and the group follows with the reset
        // below; in the other one both go together.
        if (deleted)
            device->group->removeChildComponent(device->atom.get(), 0, true);
        device.reset();
        // The nodes disposed, handed back and deleted, the objects destroyed.
        bench.manager().drainOnModelThread();

        // Two nulls show two things: the observer was called for the device, and both mappings had
        // already let go by then. An empty list would mean the callback had not seen the device.
        EXPECT_EQ(removal.held, (std::vector<const zrv::core::ValueAtomNode*>{nullptr, nullptr}));
        EXPECT_EQ(absolute->getParameter(), nullptr);
        EXPECT_EQ(relative->getParameter(), nullptr);
        EXPECT_EQ(absoluteNode->getParameterNode(), nullptr);
        EXPECT_EQ(relativeNode->getParameterNode(), nullptr);
        // The open touch ends first, then both controls are moved and touched with no parameter
        // behind them. No result is compared: the check is that none of these paths uses the node
        // that was freed.
        for (const E& e : {hwrig::event(E::END_TOUCH, kId, 1), hwrig::event(E::ABSOLUTE_VALUE, kId, 1, 0.75),
                           hwrig::event(E::BEGIN_TOUCH, kId, 2), hwrig::event(E::RELATIVE_ADJUSTMENT, kId, 2, 0.1),
                           hwrig::event(E::END_TOUCH, kId, 2), hwrig::event(E::BEGIN_TOUCH, kId, 1)})
            e.apply(&controller.node, 1);
        EXPECT_EQ(relativeNode->getMinValue(), 0.0) << "the mapping's node lives on";
    }
}

} // namespace
