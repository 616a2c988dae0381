// The VST 3 parameter list, programs, values and texts against a scripted
// controller (the instance fixtures with the probe's parameter table): the
// cap, duplicates, read-only then automatable, bypass, the program parameter
// of unit 0 and its requests into the next block, the MIDI-mapped
// exclusions, the not-automatable values and the plug-in's value reports.
#include "pluginhost/vst3/tests/Vst3InstanceTestSupport.h"

#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginNotifications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pluginhost;
using namespace pluginhost::vst3;
using base::core::SmartPtr;
using base::core::String;
using vst3_fixture::InstanceProbe;

// Each test drives a real instance of a fixture plug-in whose controller answers from the
// variables below. The order matters: script() fills the rows and hooks the probe, a test then
// adjusts probe or variables, and make() builds the instance and its list from them. Later changes
// to those variables reach the same instance, at a rebuild for the table and at the next query for
// values. Results are read back from the instance's lists, its queued notifications, the captured
// stderr and the probe's record of the last input point.
constexpr int32 kAuto = ParameterInfo::kCanAutomate;
constexpr int32 kReadOnly = ParameterInfo::kIsReadOnly;
constexpr int32 kProgram = ParameterInfo::kIsProgramChange;
constexpr int32 kBypass = ParameterInfo::kIsBypass;

// One parameter as the controller describes it. The defaults make a row of id and flags alone a
// stepless parameter of the root unit.
struct Row {
    ParamID id;
    int32 flags;
    int32 steps = 0;
    UnitID unit = kRootUnitId;
};

// The scripted table: rows, or a generator for long lists; failing indexes.
std::vector<Row> gRows;
// While set, it takes precedence over gRows, whose size then no longer gives the parameter count.
std::function<Row(int32)> gGenerated;
std::vector<int32> gFailing;
// Starts at -1 so that "nothing was asked" differs from "index 0 was asked".
int32 gHighestIndexAsked = -1;
std::function<tresult(int32, int16, CtrlNumber, ParamID&)> gMidi;
// One answer for every parameter id; tests change it while an instance lives.
double gNormalized = 0.25;

// Answers one parameter query from the script. A failing index is refused before the table is
// looked at, so it may name a row that exists; without a generator, an index outside gRows gives
// kInvalidArgument.
tresult scriptedInfo(int32 index, ParameterInfo& info)
{
    // Noted before any refusal, so failed and out-of-range queries count as asked too.
    gHighestIndexAsked = std::max(gHighestIndexAsked, index);
    if (std::find(gFailing.begin(), gFailing.end(), index) != gFailing.end())
        return kResultFalse;
    Row row{};
    if (gGenerated)
        row = gGenerated(index);
    else if (index >= 0 && static_cast<size_t>(index) < gRows.size())
        row = gRows[static_cast<size_t>(index)];
    else
        return kInvalidArgument;
    // The reset also zeroes the title buffer. The copy below moves two characters without a
    // terminator, so the title ends correctly only because the rest is already zero.
    info = ParameterInfo{};
    info.id = row.id;
    info.flags = row.flags;
    info.stepCount = row.steps;
    info.unitId = row.unit;
    // The letter repeats after 26 entries: index 0 and index 26 both give "Pa". Titles therefore
    // identify no row; ids and indexes do.
    const std::u16string title = u"P" + std::u16string(1, static_cast<char16_t>(u'a' + index % 26));
    std::copy(title.begin(), title.end(), info.title);
    return kResultOk;
}

class Vst3ParameterTest : public vst3_test::Vst3InstanceHost {
protected:
    // GoogleTest constructs a new fixture object for each test, but the script variables outlive
    // it. Without this reset a generator or a failing index would leak into the next test.
    Vst3ParameterTest()
    {
        gRows.clear();
        gGenerated = nullptr;
        gFailing.clear();
        gHighestIndexAsked = -1;
        gMidi = nullptr;
        gNormalized = 0.25;
    }

    // Returns the probe so that a test can adjust it before make(). gFailing, gGenerated and gMidi
    // are left as they are, so they may be set before or after this call, as long as that is
    // before the list is built.
    InstanceProbe& script(const char* fixture, std::vector<Row> rows)
    {
        gRows = std::move(rows);
        InstanceProbe& probe = freshProbe(fixture);
        probe.parameterInfo = scriptedInfo;
        // Counted from gRows because rows has been moved from. A test that uses a generator has to
        // set the count itself.
        probe.parameterCount = static_cast<int32>(gRows.size());
        // Reads the variable at each call, so a new gNormalized takes effect without hooking the
        // probe again.
        probe.normalized = [](ParamID) { return gNormalized; };
        return probe;
    }

    // Ready before the list is built, so that reports are queued.
    SmartPtr<Vst3PluginInstance> make(const char* fixture, int32_t id = 1)
    {
        auto created = host.createPluginInstance(id, PluginApi::VST3, vst3_test::fixturePath(fixture), {});
        SmartPtr<Vst3PluginInstance> instance(dynamic_cast<Vst3PluginInstance*>(created.get()));
        instance->setHandler(handler);
        instance->onInstanceReady();
        instance->rebuildParameterList();
        instance->refreshIOState();
        return instance;
    }

    // Texts of the queued misbehaviour reports, in queue order. The type check comes first because
    // the static_cast is valid for that notification class alone. Tests call this repeatedly on
    // one instance and expect earlier reports to be still there.
    static std::vector<std::string> misbehaviour(PluginInstance& instance)
    {
        std::vector<std::string> messages;
        for (const auto& notification : instance.getQueuedNotifications())
            if (notification->getType() == PluginMisbehavingNotification::TYPE)
                messages.push_back(
                    static_cast<const PluginMisbehavingNotification&>(*notification).getMessage().toStdString());
        return messages;
    }

    // Collects the controller's own index of each listed parameter, not its position in the list.
    // Gaps are therefore visible: {0, 2} means that index 1 was left out.
    static std::vector<int32_t> registeredIndexes(PluginInstance& instance)
    {
        std::vector<int32_t> indexes;
        for (const auto& info : instance.getParameters())
            indexes.push_back(info->mIndex);
        return indexes;
    }
};

using NotAutomatable = std::vector<Vst3PluginInstance::NotAutomatableParameter>;

// The table cases of the list: which indexes become engine parameters, which
// stay outside, where an id maps and what is reported.
TEST_F(Vst3ParameterTest, TheListKeepsAutomatableParametersAndReportsWhatItLeavesOut)
{
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::vector<int32> failing;
        std::vector<int32_t> registered;
        // Pairs of index and id, in the opposite order to idToIndex below.
        NotAutomatable outside;
        // The index -1 stands for an id that maps nowhere.
        std::vector<std::pair<ParamID, int32_t>> idToIndex;
        std::vector<std::string> reports;
    };
    // Of two automatable rows with id 7, at indexes 3 and 9, the first stays and 9 is dropped. Id
    // 5 is read-only at index 2 and automatable at index 5: the later row wins, and index 2
    // appears in neither list. A bypass parameter goes outside even when it is automatable. A row
    // whose info fails leaves a gap, so id 2 maps to -1 while id 3 keeps index 2. The error code 1
    // in that report is kResultFalse.
    const std::vector<Case> cases = {
        {"plain",
         {{10, kAuto}, {11, kAuto | kReadOnly}, {12, 0}},
         {},
         {0},
         {{1, 11}, {2, 12}},
         {{10, 0}, {11, 1}, {12, 2}, {99, -1}},
         {}},
        {"id 7 twice",
         {{1, kAuto},
          {2, kAuto},
          {3, kAuto},
          {7, kAuto},
          {4, kAuto},
          {5, kAuto},
          {6, kAuto},
          {8, kAuto},
          {9, kAuto},
          {7, kAuto}},
         {},
         {0, 1, 2, 3, 4, 5, 6, 7, 8},
         {},
         {{7, 3}},
         {"Multiple definitions of parameters with the same parameter id were found for the following parameter "
          "ids: 7"}},
        {"read-only then automatable",
         {{1, kAuto}, {2, kAuto}, {5, kAuto | kReadOnly}, {3, kAuto}, {4, kAuto}, {5, kAuto}},
         {},
         {0, 1, 3, 4, 5},
         {},
         {{5, 5}},
         {"Multiple definitions of parameters with the same parameter id were found for the following parameter "
          "ids: 5"}},
        {"automatable bypass", {{1, kAuto | kBypass}, {2, kAuto}}, {}, {1}, {{0, 1}}, {{1, 0}}, {}},
        {"failing info",
         {{1, kAuto}, {2, kAuto}, {3, kAuto}},
         {1},
         {0, 2},
         {},
         {{1, 0}, {2, -1}, {3, 2}},
         {"IEditController::getParameterInfo(1) failed with error code: 1"}},
        // Without a program list a program-change flag makes nothing special.
        {"program flag without a list", {{1, kAuto | kProgram, 3}}, {}, {0}, {}, {{1, 0}}, {}},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script("FixtureCombined", c.rows);
        // Has to be in place before make(), which builds the list.
        gFailing = c.failing;
        auto instance = make("FixtureCombined", id++);
        EXPECT_EQ(registeredIndexes(*instance), c.registered);
        EXPECT_EQ(instance->getNotAutomatableParameters(), c.outside);
        for (const auto& [parameterId, index] : c.idToIndex)
            EXPECT_EQ(instance->parameterIndexForId(parameterId), index) << parameterId;
        EXPECT_EQ(misbehaviour(*instance), c.reports);
        // A rebuild reports the duplicates no second time.
        instance->rebuildParameterList();
        EXPECT_EQ(registeredIndexes(*instance), c.registered);
        const auto reports = misbehaviour(*instance);
        // The queue still holds the first build's reports. A duplicate must therefore be counted
        // once after two builds, whereas a failing getParameterInfo is reported by each build and
        // counts twice. Cases without reports look for an empty text and expect none.
        EXPECT_EQ(std::count(reports.begin(), reports.end(), c.reports.empty() ? "" : c.reports.front()),
                  c.reports.empty() ? 0 : (c.failing.empty() ? 1 : 2));
    }
}

TEST_F(Vst3ParameterTest, MoreThan65535ParametersAreCutWithOneErrorLine)
{
    InstanceProbe& probe = script("FixtureCombined", {});
    // Ids are index + 1 and so all different; the duplicate rule cannot shorten this list.
    gGenerated = [](int32 index) { return Row{static_cast<ParamID>(index + 1), kAuto}; };
    probe.parameterCount = 70000;
    testing::internal::CaptureStderr();
    auto instance = make("FixtureCombined");
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string line = "Plugin Fixture Instance reports more parameter than Vantor can manage: 70000. Shrinking "
                             "the parameter count to: 65535";
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
    // The first and the last match are at the same place, so the line was printed exactly once.
    EXPECT_EQ(errors.find(line), errors.rfind(line));
    EXPECT_EQ(instance->getParameters().size(), 65535u);
    // The last index below the cap is 65535 - 1 = 65534; the cut has to happen before the queries,
    // not after them.
    EXPECT_EQ(gHighestIndexAsked, 65534);
    // Id 65536 belongs to index 65535, the first one past the cap.
    EXPECT_EQ(instance->parameterIndexForId(65536), -1);

    probe.parameterCount = -3;
    testing::internal::CaptureStderr();
    instance->rebuildParameterList();
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("Plugin Fixture Instance reported invalid parameter count: -3"),
        std::string::npos);
    // An invalid count empties the list; the 65535 entries of the earlier build must not survive.
    EXPECT_TRUE(instance->getParameters().empty());
}

// A program-change parameter of unit 0 with 15 steps: 16 programs; a
// request reaches the processor in the next block as index / 15.
TEST_F(Vst3ParameterTest, ProgramsComeFromTheProgramParameterAndReachTheNextBlock)
{
    // Index 0 is a plain parameter, index 1 the program parameter with 15 steps. Index 2 carries
    // the program flag as well but is not automatable, and must not be taken in its place.
    InstanceProbe& probe = script("FixtureCombined", {{1, kAuto}, {50, kAuto | kProgram, 15}, {51, kProgram, 3}});
    probe.unitInfo = true;
    probe.programListId = 4;
    // Three answers for the name: index 0 fails, index 2 succeeds with an empty text, the others
    // give "Warm". The first two must both fall back to a numbered name that counts from one,
    // hence "Program 1" and "Program 3".
    probe.programName = [](ProgramListID list, int32 index, String128 name) -> tresult {
        if (list != 4 || index == 0)
            return kResultFalse;
        const std::u16string text = index == 2 ? u"" : u"Warm";
        std::copy(text.begin(), text.end(), name);
        // The copy brings no terminator, so it is written here; for the empty text this is the
        // only character written.
        name[text.size()] = 0;
        return kResultOk;
    };
    auto instance = make("FixtureCombined");
    EXPECT_EQ(instance->getProgramListId(), 4);
    ASSERT_NE(instance->getProgramChangeParameter(), nullptr);
    EXPECT_EQ(instance->getProgramChangeParameter()->mId, 50);
    EXPECT_EQ(registeredIndexes(*instance), std::vector<int32_t>{0});
    EXPECT_EQ(instance->getNotAutomatableParameters(), (NotAutomatable{{1, 50}, {2, 51}}));
    // Steps count the gaps between values: 15 steps give the values 0 to 15, which is 16 programs.
    EXPECT_EQ(instance->getProgramCount(), 16);
    // The controller answers 0.25 for the program parameter too, yet no program counts as current
    // before a request.
    EXPECT_EQ(instance->getCurrentProgram(), -1);
    String name;
    instance->getProgramName(name, 0);
    EXPECT_EQ(name.toStdString(), "Program 1");
    instance->getProgramName(name, 1);
    EXPECT_EQ(name.toStdString(), "Warm");
    instance->getProgramName(name, 2);
    EXPECT_EQ(name.toStdString(), "Program 3");

    const std::vector<std::pair<int32_t, double>> requests = {{14, 14.0 / 15.0}, {15, 1.0}, {0, 0.0}};
    for (const auto& [program, value] : requests) {
        instance->setCurrentProgram(program);
        EXPECT_TRUE(instance->isProgramRequestPending());
        // Cleared so that the id proves a point arrived in this block. For program 0 the value 0.0
        // alone could not show it.
        probe.lastInputId = 0;
        // The block runs on a thread of its own, as the engine's audio thread.
        std::thread audio([&] { processBlock(*instance); });
        // The join orders the audio thread's writes before the checks below; the probe must not be
        // read earlier.
        audio.join();
        EXPECT_FALSE(instance->isProgramRequestPending());
        EXPECT_EQ(probe.lastInputId, 50u) << program;
        EXPECT_DOUBLE_EQ(probe.lastInputValue, value) << program;
    }
    instance->idle();
    // Any one of the three signs is enough; the test does not fix which way the change is
    // announced.
    EXPECT_TRUE(instance->mParameterValuesChanged || instance->isRestartRequested() ||
                !instance->getQueuedNotifications().empty());
    // The programs run from 0 to 15, so 16 is the first value past the end. Neither value may
    // leave a request pending.
    for (const int32_t outside : {16, -1}) {
        instance->setCurrentProgram(outside);
        EXPECT_FALSE(instance->isProgramRequestPending()) << outside;
    }
    // The engine's program change takes the same road.
    instance->queueProgramChange(3, 0);
    EXPECT_TRUE(instance->isProgramRequestPending());

    probe.programListId = kNoProgramListId;
    instance->rebuildParameterList();
    EXPECT_EQ(instance->getProgramCount(), 0);
    // The name still holds "Program 3" from above, so the call has to clear it and not merely
    // leave it untouched.
    instance->getProgramName(name, 0);
    EXPECT_TRUE(name.isEmpty());
    // With no program list, id 50 at index 1 is an ordinary automatable parameter. Id 51 stays out
    // because it lacks the automatable flag.
    EXPECT_EQ(registeredIndexes(*instance), (std::vector<int32_t>{0, 1}));
}

// Controller 1 on channel 2 mapped to the read-only parameter 42: the map
// holds it and an engine controller event becomes a point of 42. An
// automatable mapped parameter is reported once and loses its mapping.
TEST_F(Vst3ParameterTest, MidiMappedParametersStayOutOfTheListAndTheirControllersBecomePoints)
{
    InstanceProbe& probe = script("FixtureInstrument", {{100, kAuto}, {42, kReadOnly}, {43, kAuto}, {44, kAuto}});
    gMidi = [](int32 bus, int16 channel, CtrlNumber controller, ParamID& id) -> tresult {
        if (bus != 0)
            return kResultFalse;
        if (channel == 2 && controller == 1)
            id = 42;
        else if (channel == 0 && controller == 7)
            id = 43;
        else if (channel == 1 && controller == 7)
            id = 44;
        else
            return kResultFalse;
        return kResultOk;
    };
    // Forwards to gMidi at each call, so the mapping can be swapped later in the test. gMidi must
    // be set by then, since calling an empty std::function throws.
    probe.midiAssignment = [](int32 bus, int16 channel, CtrlNumber controller, ParamID& id) {
        return gMidi(bus, channel, controller, id);
    };
    auto instance = make("FixtureInstrument");
    // Index 1, id 42, is missing here and, as the next check shows, also among the not-automatable
    // ones: its mapping alone represents it.
    EXPECT_EQ(registeredIndexes(*instance), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_TRUE(instance->getNotAutomatableParameters().empty());
    const Vst3EventMaps::Target* target = instance->getEventMaps().find(2, 1);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->id, 42u);
    // Both automatable parameters keep their place in the list and lose their controllers instead.
    EXPECT_EQ(instance->getEventMaps().find(0, 7), nullptr);
    EXPECT_EQ(instance->getEventMaps().find(1, 7), nullptr);
    // Id 44 is mapped and automatable as well, but adds no second report; the text names the first
    // case, id 43 at index 2.
    EXPECT_EQ(misbehaviour(*instance),
              std::vector<std::string>{"Listed an automatable parameter as a MIDI parameter: ParamID = 43 index = 2"});

    // The block is run by hand because it needs an input event: begin and start first, then the
    // counts and the event, then process and end.
    PluginAudioContext& context = contextOf(*instance);
    ASSERT_TRUE(context.beginProcessing(0));
    context.startProcessing();
    *context.mParameterChangeCount = 0;
    *context.mInputEventCount = 1;
    // Status 0xB2 is a controller message on channel 2, counted from zero. Controller 1 with the
    // top 7-bit value 127 becomes 127 / 127 = 1.0 for id 42.
    context.mInputEvents[0] = PluginEvent{PLUGIN_EVENT_MIDI, 5, 0.0, {0xB2, 1, 127}, 3};
    context.process(BLOCK_SIZE, true, true);
    context.endProcessing();
    EXPECT_EQ(probe.lastInputId, 42u);
    EXPECT_DOUBLE_EQ(probe.lastInputValue, 1.0);

    // Pitch bend mapped to an automatable parameter takes every mapped one out.
    gMidi = [](int32 bus, int16 channel, CtrlNumber controller, ParamID& id) -> tresult {
        if (bus != 0 || channel != 0 || (controller != kPitchBend && controller != 7))
            return kResultFalse;
        id = controller == kPitchBend ? 43 : 44;
        return kResultOk;
    };
    instance->rebuildParameterList();
    // Indexes 2 and 3 leave because they are mapped. Index 1 has no mapping any more but is
    // read-only, so it does not come back.
    EXPECT_EQ(registeredIndexes(*instance), std::vector<int32_t>{0});
}

TEST_F(Vst3ParameterTest, ValuesAndTextsAreCheckedForTheNormalizedRange)
{
    InstanceProbe& probe = script("FixtureCombined", {{1, kAuto}, {2, kReadOnly}});
    auto instance = make("FixtureCombined");
    PluginParameterInfo& first = *instance->getParameters().front();
    probe.scriptTextValue = true;
    struct TextCase {
        tresult result;
        double value;
        const char* error; // null: the value comes back
    };
    // The last row pairs a failing result with a value inside the range: the result decides first,
    // and 0.5 must not be returned.
    for (const TextCase& c : std::vector<TextCase>{{kResultOk, 0.75, nullptr},
                                                   {kResultOk, 1.5,
                                                    "Plug-in normalized value from text is not in "
                                                    "the range 0...1"},
                                                   {kResultOk, -0.1,
                                                    "Plug-in normalized value from text is not in "
                                                    "the range 0...1"},
                                                   {kResultFalse, 0.5, "Could not get parameter value from string"}}) {
        probe.textValueResult = c.result;
        probe.textValue = c.value;
        if (c.error == nullptr) {
            EXPECT_DOUBLE_EQ(instance->getParameterValueFromText(first, String("x")), c.value);
            continue;
        }
        try {
            instance->getParameterValueFromText(first, String("x"));
            // Reached only when nothing was thrown; ADD_FAILURE records the failure without
            // throwing, so the handler below does not see it.
            ADD_FAILURE() << c.error;
        } catch (const PluginException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), c.error);
        }
    }

    // A value from the controller is treated more mildly than one from a text: it yields 0.0 and a
    // queued report, not an exception.
    gNormalized = 2.0;
    EXPECT_EQ(instance->getParameterValue(0, 1), 0.0);
    EXPECT_EQ(misbehaviour(*instance).back(),
              "IEditController::getParamNormalized(1) returned 2.0 which is not normalized (must be between 0 and 1)");
    gNormalized = 0.6;
    // The bad answer leaves no trace; the next valid value is passed on.
    EXPECT_DOUBLE_EQ(instance->getParameterValue(0, 1), 0.6);
    String text;
    instance->getParameterDisplay(text, first);
    EXPECT_EQ(text.toStdString(), "high");
}

// Values of parameters outside the list go out when they change; a value
// reported for an index without a record travels as such.
TEST_F(Vst3ParameterTest, NotAutomatableValuesAreSentWhenTheyChange)
{
    script("FixtureCombined", {{1, kAuto}, {2, kReadOnly}, {3, 0}});
    auto instance = make("FixtureCombined");
    gNormalized = 0.25;
    SmartPtr<NotAutomatableParameterValues> values = instance->getNotAutomatableParameterValues();
    ASSERT_TRUE(values);
    // The first request has nothing to compare with and sends both parameters, as pairs of index
    // and value. The values used here, such as 0.25 and 0.125, are exact in float, so plain
    // equality holds.
    EXPECT_EQ(values->mValues, (std::vector<NotAutomatableParameterValues::Value>{{1, 0.25f}, {2, 0.25f}}));
    // Nothing changed since the last request, so there is no object at all, not an empty list.
    EXPECT_FALSE(instance->getNotAutomatableParameterValues());
    gNormalized = 0.5;
    values = instance->getNotAutomatableParameterValues();
    ASSERT_TRUE(values);
    EXPECT_EQ(values->mValues.size(), 2u);

    // Building the instance may have queued notifications already, so the two new ones are found
    // relative to this size.
    const size_t before = instance->getQueuedNotifications().size();
    // Index 1 with id 2 is read-only and has no list record, index 0 has one; the same call must
    // pick a different notification for each.
    instance->parameterValueChanged(1, 2, 0.125);
    instance->parameterValueChanged(0, 1, 0.5);
    const auto& queued = instance->getQueuedNotifications();
    ASSERT_EQ(queued.size(), before + 2);
    EXPECT_EQ(queued[before]->toString().toStdString(), "UpdateNotAutomatableParameterValueNotification(1, 0.125)");
    EXPECT_EQ(queued[before + 1]->getType(), UpdateParameterNotification::TYPE);
}

} // namespace
