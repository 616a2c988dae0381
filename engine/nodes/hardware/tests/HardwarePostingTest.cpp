// Direct MIDI input mappings of an engine configuration posting into the
// hardware mapping nodes: the encoding table through the posting path, a
// burst of 5,000 events between two blocks, MIDI and model threads posting
// while the audio thread drains, and control changes through a virtual MIDI
// loop-back pair moving a mapped value atom.

#include "HardwareRig.h"

#include "engine/model/engine_configuration/tests/HardwareDocuments.h"

#include "engine/model/engine_configuration/DirectMidiInputMapping.h"
#include "engine/model/engine_configuration/DirectMidiInputMappings.h"
#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/model/engine_configuration/EngineConfigurationModule.h"
#include "engine/model/engine_configuration/HardwareController.h"
#include "engine/model/engine_configuration/LiveMidiInputs.h"
#include "engine/model/engine_configuration/RelativeHardwareControl.h"

#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/WindowsMidi.h"

#include "platform/winmm/VirtualMidiPorts.h"
#include "platform/winmm/Winmm.h"

#include "testing/peer/Documents.h"

#include "base/core/threads/SmallObjectPool.h"
#include "base/core/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace hwrig;
using atom_bench::NodeBench;
using base::core::String;
using zrv::engine_configuration::DirectMidiInputMapping;
using zrv::engine_configuration::EngineConfiguration;
using E = zrv::core::HardwareControllerEvent;

// GoogleTest runs SetUp once, before the first test, so the pool allocator is ready before a test
// body builds a model object.
class PoolEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { base::core::initPoolAllocator(); }
};
// Registration happens during static initialisation, ahead of the test run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here frees it; the variable exists only
// to make the call happen.
[[maybe_unused]] ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

// The configuration document read into the bench's model, where the core
// classes of the mapping nodes live too.
SmartPtr<EngineConfiguration> readConfiguration(const std::vector<std::string>& mappings, int32_t inputId = 0)
{
    ostrel::core::Model* model = atom_bench::benchModel();
    // The module's classes are registered with the model before the document is read, since the
    // reader has to find them there to build the configuration.
    zrv::engine_configuration::registerEngineConfigurationModule(*model);
    const SmartPtr<ostrel::core::ModelObject> read = standin::readJSON(hwtest::document(mappings, inputId), model);
    // The result takes its own reference, so the configuration outlives the local `read`. A root
    // object of another class turns into a null pointer here.
    SmartPtr<EngineConfiguration> configuration(dynamic_cast<EngineConfiguration*>(read.get()));
    // EXPECT is used because GoogleTest's ASSERT macros return without a value and so only compile
    // in void functions; after a failure the function still returns the null pointer.
    EXPECT_NE(configuration, nullptr);
    return configuration;
}

// The pointer is raw and reaches into the configuration, so the caller keeps the configuration
// alive for as long as it uses the mapping.
DirectMidiInputMapping* mappingOf(EngineConfiguration& configuration, uint64_t index = 0)
{
    DirectMidiInputMapping* mapping = configuration.getDirectMidiInputMappings(0)->getMapping(index);
    // Tests that feed processMidiEvent by hand bind the control here first. The loop-back tests do
    // not come through this helper.
    mapping->bindControl();
    return mapping;
}

// Registers the root's ring with the configuration while it lives.
class Registered {
public:
    // Declare this after both the configuration and the ring. Locals are destroyed in reverse
    // order, so the target is cleared while both still exist.
    Registered(EngineConfiguration& configuration, zrv::core::HardwareControllerEventRing& ring)
        : mConfiguration(configuration)
    {
        configuration.setHardwareEventTarget(&ring);
    }
    // Without this the configuration would go on holding a pointer to a ring that dies with its
    // TestRoot.
    ~Registered() { mConfiguration.setHardwareEventTarget(nullptr); }

private:
    EngineConfiguration& mConfiguration;
};

// Empties the ring and returns its events oldest first. An empty ring gives an empty vector.
std::vector<E> takeAll(zrv::core::HardwareControllerEventRing& ring)
{
    std::vector<E> out;
    E event;
    while (ring.take(event))
        out.push_back(event);
    return out;
}

// One drain call may hand over only part of what waits, so it is repeated until a call reports 0,
// and the counts are added up. The result is 0 when nothing was waiting.
int32_t drainModel(EngineConfiguration& configuration)
{
    int32_t drained = 0;
    while (const int32_t n = configuration.drainHardwareControlEvents())
        drained += n;
    return drained;
}

// Matches controller 7. The last argument is the width of the value in bits, the one the inert
// cases below set to 0 and 33.
std::string cc7() { return hwtest::singleMatcher(50, hwtest::controllerIs(7), 7); }

// ---- the encoding table ------------------------------------------------------------

TEST(HardwarePosting, EncodedValuesReachBothRingsAsTheTableSays)
{
    // One row feeds `values` to a fresh mapping and names the single event expected from them. An
    // empty `posted` means that neither ring may receive anything.
    struct Case {
        const char* what;
        std::string mapping;
        std::vector<uint32_t> values; // controller 7, or 7 then 39 for the sequenced matcher
        std::optional<std::pair<int32_t, double>> posted;
    };
    // Two 7-bit halves are joined into 14 bits, the first message giving the high half: 0x40 then
    // 0x00 is 64 * 128 + 0 = 8192, out of a largest value of 16383.
    const std::string sequenced =
        hwtest::sequencedMatcher(51, hwtest::singleMatcher(52, hwtest::controllerIs(7), 7),
                                 hwtest::singleMatcher(53, hwtest::controllerIs(39), 7), true);
    // The last argument is the number of steps the decoded turn is divided by. With 1 step the
    // posted value is the decoded number itself, which keeps the table readable.
    const auto relative = [&](const char* encoding) { return hwtest::relativeMapping(30, encoding, cc7(), 1); };
    // In 7 bits, two's complement reads 65 as 65 - 128 = -63, but 64 stays +64. The offset form
    // subtracts 64, so 64 is no turn at all. The signed bit form takes bit 6 as the minus sign, so
    // 65 is -1, and the second signed bit form swaps the signs. A decoded 0 posts nothing. The
    // inert rows cover step counts below 1 and widths of 0, 33 and 31 + 31 = 62 bits.
    const std::vector<Case> cases = {
        {"two's complement 1", relative("2s_complement"), {1}, {{E::RELATIVE_ADJUSTMENT, 1.0}}},
        {"two's complement 127", relative("2s_complement"), {127}, {{E::RELATIVE_ADJUSTMENT, -1.0}}},
        {"two's complement 65", relative("2s_complement"), {65}, {{E::RELATIVE_ADJUSTMENT, -63.0}}},
        {"two's complement 64", relative("2s_complement"), {64}, {{E::RELATIVE_ADJUSTMENT, 64.0}}},
        {"offset 64 posts nothing", relative("bin_offset"), {64}, std::nullopt},
        {"offset 65", relative("bin_offset"), {65}, {{E::RELATIVE_ADJUSTMENT, 1.0}}},
        {"offset 63", relative("bin_offset"), {63}, {{E::RELATIVE_ADJUSTMENT, -1.0}}},
        {"signed bit 65", relative("signed_bit"), {65}, {{E::RELATIVE_ADJUSTMENT, -1.0}}},
        {"signed bit 1", relative("signed_bit"), {1}, {{E::RELATIVE_ADJUSTMENT, 1.0}}},
        {"signed bit 2 65", relative("signed_bit2"), {65}, {{E::RELATIVE_ADJUSTMENT, 1.0}}},
        {"signed bit 2 1", relative("signed_bit2"), {1}, {{E::RELATIVE_ADJUSTMENT, -1.0}}},
        {"two's complement 0 posts nothing", relative("2s_complement"), {0}, std::nullopt},
        {"sequenced 0x40 then 0x00",
         hwtest::absoluteMapping(30, sequenced),
         {0x40, 0x00},
         {{E::ABSOLUTE_VALUE, 8192.0 / 16383.0}}},
        {"inert: no steps", hwtest::relativeMapping(30, "signed_bit", cc7(), 0), {1}, std::nullopt},
        {"inert: negative steps", hwtest::relativeMapping(30, "signed_bit", cc7(), -1), {1}, std::nullopt},
        {"inert: a width of 0",
         hwtest::absoluteMapping(30, hwtest::singleMatcher(50, hwtest::controllerIs(7), 0)),
         {1},
         std::nullopt},
        {"inert: a width of 33",
         hwtest::absoluteMapping(30, hwtest::singleMatcher(50, hwtest::controllerIs(7), 33)),
         {1},
         std::nullopt},
        {"inert: 62 bits joined",
         hwtest::absoluteMapping(30, hwtest::sequencedMatcher(51, hwtest::singleMatcher(52, {19}, 31),
                                                              hwtest::singleMatcher(53, {19}, 31), true)),
         {1, 1},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the row's name to each failure message, since all the rows share the same
        // assertions.
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr(); // the inert ones say why
        // Each row gets its own configuration and root, so no event, drop count or half-finished
        // sequence carries over from the row before.
        const SmartPtr<EngineConfiguration> configuration = readConfiguration({c.mapping});
        ::testing::internal::GetCapturedStderr();
        TestRoot root;
        const Registered registered(*configuration, root.ring());
        DirectMidiInputMapping* mapping = mappingOf(*configuration);
        // Indexed in step with `values`, so a row can hold at most two of them.
        const uint32_t controllers[2] = {7, 39};
        for (size_t i = 0; i < c.values.size(); ++i)
            mapping->processMidiEvent(engine::MidiEvent{0, hwtest::controllerChange(controllers[i], c.values[i])}, 3);
        // The two rings are read separately: taking an event from the root's ring leaves the
        // model's copy in place, and the next line counts that one.
        const std::vector<E> posted = takeAll(root.ring());
        const int32_t reported = drainModel(*configuration);
        if (!c.posted) {
            EXPECT_TRUE(posted.empty());
            EXPECT_EQ(reported, 0);
            continue;
        }
        // This has to stop the test on failure, because the lines below read posted[0]. For the
        // sequenced row it also shows that two messages make one event, not two.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(reported, 1) << "the model ring too";
        EXPECT_EQ(posted[0].kind, c.posted->first);
        // Exact comparison works here: the relative values are small whole numbers, and the
        // absolute one is expected as the same division of 8192 by 16383.
        EXPECT_EQ(posted[0].value, c.posted->second);
        EXPECT_EQ(posted[0].controllerId, hwtest::kController);
        // The 3 passed as the second argument of processMidiEvent comes back as the event's time,
        // not the 0 held in the MidiEvent.
        EXPECT_EQ(posted[0].time, 3u);
    }
}

// ---- a burst between two blocks ---------------------------------------------------

TEST(HardwarePosting, FiveThousandEventsBetweenTwoBlocksKeepARingsWorthInOrder)
{
    // No mappings are needed, as the events are posted straight into the configuration.
    const SmartPtr<EngineConfiguration> configuration = readConfiguration({});
    TestRoot root;
    const Registered registered(*configuration, root.ring());
    uint32_t kept = 0;
    // Each event carries its own number as its value, so the check further down can tell both
    // which events survived and in what order.
    for (int32_t i = 0; i < 5000; ++i)
        kept += configuration->post(hwrig::event(E::RELATIVE_ADJUSTMENT, hwtest::kController, 2, i), true) ? 1 : 0;
    // Counts the posts that returned true. Once the ring is full, further posts return false until
    // someone reads.
    EXPECT_EQ(kept, zrv::core::HardwareControllerEventRing::CAPACITY);
    // A full ring turns away the new event and does not overwrite an old one: 0 to 1023 stay and
    // the other 3,976 are counted. The model's ring, equally unread, reaches the same count.
    EXPECT_EQ(root.ring().dropped(), 5000u - 1024u);
    EXPECT_EQ(configuration->getDroppedHardwareControlEventCount(), 5000u - 1024u);
    const std::vector<E> taken = takeAll(root.ring());
    ASSERT_EQ(taken.size(), 1024u);
    for (size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(taken[i].value, static_cast<double>(i)) << "the oldest kept, in order";
    // The model's ring is still full at this point, so the true result follows from the room made
    // in the root's ring alone.
    EXPECT_TRUE(configuration->post(hwrig::event(E::END_TOUCH, hwtest::kController, 0), false))
        << "room again once read";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(drainModel(*configuration), 1024);
    ::testing::internal::GetCapturedStderr();
}

// ---- threads ----------------------------------------------------------------------------

// Two MIDI input threads fire their mappings and the model thread posts the
// user interface's turns while the audio thread drains and applies, block by
// block; every event is applied or counted as dropped.
TEST(HardwarePosting, MidiAndModelThreadsPostWhileTheAudioThreadApplies)
{
    // Everything is built, attached and bound on the test's own thread before the first worker
    // starts.
    NodeBench bench;
    DecimalAtom parameter(bench, 0.5);
    Controller controller(bench, hwtest::kController);
    const auto mapping = relativeMapping(bench, *parameter.atom);
    controller.relative->insertParameterMapping(mapping.get(), 0);
    TestRoot root;
    root.add(controller.attach());
    // Each MIDI thread has its own mapping and controller number. At 1000 steps, value 1 on
    // controller 7 is a turn of +0.001 and value 65 on controller 8 is -0.001.
    const SmartPtr<EngineConfiguration> configuration = readConfiguration(
        {hwtest::relativeMapping(30, "signed_bit", cc7(), 1000),
         hwtest::relativeMapping(31, "signed_bit", hwtest::singleMatcher(54, hwtest::controllerIs(8), 7), 1000)});
    const Registered registered(*configuration, root.ring());
    DirectMidiInputMapping* first = mappingOf(*configuration, 0);
    DirectMidiInputMapping* second = mappingOf(*configuration, 1);
    auto* relative = dynamic_cast<zrv::engine_configuration::RelativeHardwareControl*>(
        configuration->getHardwareController(0)->getHardwareControl(2));
    // This check stands before the threads are started: a fatal assertion returns from the test,
    // and destroying a std::thread that is still joinable ends the process.
    ASSERT_NE(relative, nullptr);

    constexpr int kEach = 3000;
    // Must equal the number of producer threads below. The audio thread stops once it has seen
    // this reach 0.
    std::atomic<int> producing{3};
    std::atomic<uint64_t> applied{0};
    std::thread audio([&] {
        for (;;) {
            // Read before draining, not after. If it is already 0, every post has been made, so
            // the drain that follows finds all that is left. Read afterwards, it could miss events
            // posted between the last empty block and the check, and the sum at the end would fall
            // short.
            const bool last = producing.load() == 0;
            uint32_t n = 0;
            // A block applies only a limited batch, so blocks repeat until one finds the ring
            // empty.
            while ((n = root.block()) != 0)
                applied.fetch_add(n);
            if (last)
                break;
            std::this_thread::yield();
        }
    });
    std::thread midiA([&] {
        for (int i = 0; i < kEach; ++i)
            first->processMidiEvent(engine::MidiEvent{0, hwtest::controllerChange(7, 1)}, 1);
        // Counted down only after the last post of this thread, which is what lets the audio
        // thread trust a 0.
        --producing;
    });
    std::thread midiB([&] {
        for (int i = 0; i < kEach; ++i)
            second->processMidiEvent(engine::MidiEvent{0, hwtest::controllerChange(8, 65)}, 2);
        --producing;
    });
    std::thread model([&] {
        // An adjustment of 0.0 is still posted and counted, unlike a MIDI message that decodes to
        // 0. It leaves the parameter where it is.
        for (int i = 0; i < kEach; ++i)
            relative->adjustedFromApplication(0.0);
        --producing;
    });
    // The producers can finish without the audio thread, because a full ring drops events instead
    // of making them wait.
    midiA.join();
    midiB.join();
    model.join();
    audio.join();
    // How many events are dropped depends on timing, but the sum does not: 3 producers with 3,000
    // events each give 9,000.
    EXPECT_EQ(applied.load() + root.ring().dropped(), 3u * kEach);
    int32_t reported = 0;
    ::testing::internal::CaptureStderr();
    reported = drainModel(*configuration);
    ::testing::internal::GetCapturedStderr();
    // Nobody reads the model's ring while the threads run, so most of the 6,000 MIDI events are
    // dropped there: a full ring of 1,024 is reported and 4,976 are counted as dropped.
    EXPECT_EQ(static_cast<uint64_t>(reported) + configuration->getDroppedHardwareControlEventCount(), 2u * kEach)
        << "only the MIDI events reach the model ring";
}

// ---- a virtual loop-back pair -----------------------------------------------------------

class HardwareLoopback : public ::testing::Test {
protected:
    // Used both to open the device and as the input id in the configuration document. The two must
    // agree for messages to find the mappings.
    static constexpr int32_t kInput = 9;

    void SetUp() override
    {
        // These stand in for the scheduler calls and report success without doing anything, so the
        // input's thread needs no special rights. The table is static because only its address is
        // handed over, and it must outlive SetUp.
        static const base::core::SchedulerCalls granted{
            [](pthread_t, int, int) { return 0; },
            [](pid_t, int) { return 0; },
        };
        base::core::setSchedulerCalls(&granted);
        // Starts from empty tables, even if something earlier in the process left devices or
        // queued messages behind.
        reset();
        platform::winmm::VirtualMidiPorts::addLoopbackPair(String("Loop"));
        // The device list is refreshed after the pair is added and before it is opened by name.
        MidiSystem::WindowsMidiApi::getInstance().refreshDevices();
        MidiSystem::MidiInput* input = MidiSystem::openMidiInputDevice(String("Loop"), kInput);
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(input->open());
        // The configuration gets a pointer to a fixture member, so TearDown has to clear it before
        // the fixture is destroyed.
        zrv::engine_configuration::setLiveMidiInputs(&mInputs);
    }
    // Undoes SetUp in reverse order: the live inputs go before the devices, and the scheduler
    // calls are restored last. GoogleTest runs it even when an assertion in SetUp failed.
    void TearDown() override
    {
        zrv::engine_configuration::setLiveMidiInputs(nullptr);
        reset();
        base::core::setSchedulerCalls(nullptr);
    }
    static void reset()
    {
        MidiSystem::clearMidiDeviceTables();
        platform::winmm::VirtualMidiPorts::reset();
        MidiSystem::WindowsMidiApi::getInstance().refreshDevices();
        // Throws away messages still queued, so that one test's input cannot turn up in the next.
        while (MidiSystem::getIncomingQueue().pop()) {}
    }
    // Sends into the pair's output, as a controller plugged into the input.
    static void send(const std::vector<uint32_t>& messages)
    {
        MidiSystem::MidiDeviceInfo info;
        ASSERT_TRUE(MidiSystem::WindowsMidiApi::getInstance().findOutput(String("Loop"), info));
        platform::winmm::HMIDIOUT out = nullptr;
        // A result of 0 is success. No callback is asked for, hence the null and zero arguments.
        ASSERT_EQ(
            platform::winmm::midiOutOpen(&out, static_cast<platform::winmm::UINT>(info.deviceNumber), nullptr, 0, 0),
            0u);
        for (const uint32_t m : messages)
            platform::winmm::midiOutShortMsg(out, m);
        // Returning from here does not mean that the messages have been handled, as the input's
        // thread delivers them. Callers wait with `eventually`.
        platform::winmm::midiOutClose(out);
    }
    template <typename F>
    static bool eventually(F done)
    {
        for (int i = 0; i < 2000; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    zrv::engine_configuration::MidiDeviceTableInputs mInputs;
};

// Two's complement over 100 steps: 1 is +0.01, 2 is +0.02, 127 is -0.01.
TEST_F(HardwareLoopback, ControlChangesMoveTheMappedAtom)
{
    NodeBench bench;
    DecimalAtom parameter(bench, 0.5);
    Controller controller(bench, hwtest::kController);
    const auto mapping = relativeMapping(bench, *parameter.atom);
    controller.relative->insertParameterMapping(mapping.get(), 0);
    TestRoot root;
    root.add(controller.attach());
    const SmartPtr<EngineConfiguration> configuration =
        readConfiguration({hwtest::relativeMapping(30, "2s_complement", cc7(), 100)}, kInput);
    const Registered registered(*configuration, root.ring());

    // The fourth message is on controller 8, which no mapping listens to, so three events are
    // expected from four messages.
    send({hwtest::controllerChange(7, 1), hwtest::controllerChange(7, 2), hwtest::controllerChange(7, 127),
          hwtest::controllerChange(8, 1)});
    // The block applies only what is already in the ring, so all three events must have arrived
    // before it runs.
    ASSERT_TRUE(eventually([&] { return root.ring().size() == 3; }));
    EXPECT_EQ(root.block(), 3u);
    // 0.5 + 0.01 + 0.02 - 0.01 = 0.52.
    EXPECT_NEAR(parameter.value(), 0.52, 1e-6);
    // The node has to be run before its output buffer shows the new value.
    ASSERT_TRUE(bench.run(*parameter.node));
    EXPECT_NEAR(parameter.node->buffer()->samples()[0], 0.52f, 1e-6f) << "the atom's output";
    EXPECT_EQ(drainModel(*configuration), 3) << "and the model hears of all three";
}

// A removed mapping is out of the input's list: the input's thread, which
// takes messages in order, passes its control change by before the next
// mapping's.
TEST_F(HardwareLoopback, ARemovedMappingHearsNothingMore)
{
    const SmartPtr<EngineConfiguration> configuration = readConfiguration(
        {hwtest::relativeMapping(30, "2s_complement", cc7(), 100),
         hwtest::relativeMapping(31, "2s_complement", hwtest::singleMatcher(54, hwtest::controllerIs(8), 7), 100)},
        kInput);
    TestRoot root;
    const Registered registered(*configuration, root.ring());
    zrv::engine_configuration::DirectMidiInputMappings* mappings = configuration->getDirectMidiInputMappings(0);
    // Removes the mapping for controller 7 from index 0, leaving the one for controller 8.
    mappings->removeMapping(mappings->getMapping(0), 0, true);
    // The order matters: once the event for controller 8 is in the ring, the message for
    // controller 7 has already been handled, so its absence is certain and not just a matter of
    // waiting longer.
    send({hwtest::controllerChange(7, 1), hwtest::controllerChange(8, 5)});
    ASSERT_TRUE(eventually([&] { return root.ring().size() == 1; }));
    const std::vector<E> posted = takeAll(root.ring());
    ASSERT_EQ(posted.size(), 1u);
    // A value of 5 over 100 steps is 0.05. An event from the removed mapping would have been 0.01.
    EXPECT_EQ(posted[0].value, 0.05) << "only the mapping still in the list";
    EXPECT_EQ(drainModel(*configuration), 1);
}

} // namespace
