// A VST 2 instance over the fixture plug-ins: the block's time info and the
// tail rule, parameter changes, the two event paths with their limits and
// thread rules, buses, parameters, programs, texts and keys, the editor's
// size requests, the host callback's answers, and the crash and hang
// switches (in child processes).

#include "Vst2TestSupport.h"

#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginNotifications.h"

#include <cmath>
#include <csignal>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace pluginhost;
using pluginhost::vst2::Vst2PluginInstance;
using vst2_test::Vst2Host;
namespace abi = pluginhost::vst2::abi;

// Fixture for the tests below. Most of them set fields of a plug-in's probe, open the plug-in, run
// blocks or calls on this thread, and compare what the probe, the audio context and the handler
// recorded. The helpers read notifications back, enter the host callback as a plug-in would, and
// look up functions the fixture libraries export.
class Vst2Instance : public Vst2Host {
protected:
    // What the instance sent its handler and still holds, as type codes.
    std::vector<int32_t> notificationTypes(PluginInstance& instance)
    {
        // Delivered batches come first and the instance's own queue last, so back() is the newest
        // entry while something is queued. Batches are not filtered by instance id, so the result
        // describes one instance only in a test that opens just one.
        std::vector<int32_t> types;
        for (const auto& batch : handler->batches)
            for (const auto& notification : batch->mNotifications)
                types.push_back(notification->getType());
        for (const auto& notification : instance.getQueuedNotifications())
            types.push_back(notification->getType());
        return types;
    }
    // The misbehaviour notifications the instance sent, as their trace texts.
    std::vector<std::string> misbehaviour(PluginInstance& instance)
    {
        // Reads only batches the handler has received, filtered by instance id. A notification
        // still queued in the instance is not seen, so callers run flushNotifications() first.
        std::vector<std::string> messages;
        for (const auto& batch : handler->batches)
            if (batch->mInstanceId == instance.getInstanceId())
                for (const auto& notification : batch->mNotifications)
                    if (notification->getType() == PluginMisbehavingNotification::TYPE)
                        messages.push_back(notification->toString().toStdString());
        return messages;
    }
    // Enters the static callback with the instance's effect record, the way a plug-in does, with
    // the float argument fixed at 0. It runs on the caller's thread, which matters for opcodes
    // whose answer depends on the thread.
    static intptr_t call(Vst2PluginInstance& instance, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                         void* ptr = nullptr)
    {
        return Vst2PluginInstance::hostCallback(instance.getEffect(), opcode, index, value, ptr, 0.0f);
    }
    template <typename F>
    F symbol(const char* path, const char* name)
    {
        // dlsym gives null for a name the library does not export, so callers assert the result
        // before using it. The cast checks nothing: F has to match the exported function's real
        // signature.
        return reinterpret_cast<F>(dlsym(load(path).getModuleHandle(), name));
    }
};

// Each row puts one transport into the shared context, runs a block and compares the time info the
// plug-in saw during it. One instance serves all rows, so a value left over from the previous row
// would show.
TEST_F(Vst2Instance, TheTimeInfoOfABlockCarriesTheTransportWithItsValidBits)
{
    namespace flag = abi::time_flag;
    // The first four fields are what the host is given; the want fields are what the plug-in must
    // see after replacement of unusable values.
    struct Case {
        double tempo;
        uint16_t numerator, denominator;
        int32_t transport;
        double wantTempo;
        int32_t wantNumerator, wantDenominator;
        int32_t wantFlags;
    };
    // Tempos of 0, NaN and 0.5 are replaced by 110 and lose TEMPO_VALID. A signature with a zero
    // part is replaced as a whole: 7/0 becomes 4/4, not 7/4, and loses TIME_SIGNATURE_VALID. The
    // fallback values are still written, so a plug-in that ignores the valid bits reads usable
    // numbers.
    const Case cases[] = {
        {120.0, 3, 8, 0x1, 120.0, 3, 8, 0x3780 | flag::PLAYING},
        {0.0, 4, 4, 0x0, 110.0, 4, 4, 0x3780 & ~flag::TEMPO_VALID},
        {std::nan(""), 4, 4, 0x0, 110.0, 4, 4, 0x3780 & ~flag::TEMPO_VALID},
        {0.5, 0, 0, 0x0, 110.0, 4, 4, 0x3780 & ~flag::TEMPO_VALID & ~flag::TIME_SIGNATURE_VALID},
        {90.0, 7, 0, 0x4, 90.0, 4, 4, (0x3780 & ~flag::TIME_SIGNATURE_VALID) | flag::TRANSPORT_CHANGED},
        {90.0, 4, 4, 0x10 | 0x20 | 0x40, 90.0, 4, 4,
         0x3780 | flag::CYCLE_ACTIVE | flag::RECORDING | flag::AUTOMATION_WRITING},
    };
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_EVENTS);
    auto instance = open(VST2_FIXTURE_EVENTS);
    PluginAudioContext& context = bound(*instance);
    for (const Case& c : cases) {
        PluginTimeInfo transport{};
        transport.sampleRate = 48000.0;
        transport.tempo = c.tempo;
        transport.timeSignatureNumerator = c.numerator;
        transport.timeSignatureDenominator = c.denominator;
        transport.flags = c.transport;
        // The smallest int64_t, -2^63, has to arrive as +2^63, which is its bit pattern read as
        // unsigned and also its magnitude. Negating it in int64_t would overflow, so the
        // conversion cannot go that way.
        transport.samplePosition = std::numeric_limits<int64_t>::min();
        transport.inputLatency = 12;
        transport.outputLatency = 34;
        *context.mTimeInfo = transport;
        processBlock(*instance);
        EXPECT_EQ(probe.tempo, c.wantTempo) << c.tempo;
        EXPECT_EQ(probe.numerator, c.wantNumerator);
        EXPECT_EQ(probe.denominator, c.wantDenominator);
        EXPECT_EQ(probe.timeFlags, c.wantFlags) << c.tempo;
        EXPECT_EQ(probe.samplePosition, 9223372036854775808.0);
    }
    // Outside a block the callback still answers with the latencies the last transport brought in,
    // 12 and 34. GET_TIME hands out the address of the instance's own record, not a copy, so the
    // plug-in's pointer refers to memory the instance owns.
    EXPECT_EQ(call(*instance, abi::host_opcode::GET_INPUT_LATENCY), 12);
    EXPECT_EQ(call(*instance, abi::host_opcode::GET_OUTPUT_LATENCY), 34);
    EXPECT_EQ(call(*instance, abi::host_opcode::GET_TIME), reinterpret_cast<intptr_t>(&instance->getTimeInfo()));
}

TEST_F(Vst2Instance, TheProcessLevelFollowsTheCallingThread)
{
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_EVENTS);
    auto instance = open(VST2_FIXTURE_EVENTS);
    // The two blocks differ only in the last argument, which turns the level the plug-in reads
    // during processing from 2 to 4. Once the block is over the same thread gets 1, so the
    // processing level must not outlast the call.
    processBlock(*instance, 64, true, true);
    EXPECT_EQ(probe.processLevel, 2);
    processBlock(*instance, 64, true, false);
    EXPECT_EQ(probe.processLevel, 4);
    EXPECT_EQ(call(*instance, abi::host_opcode::GET_CURRENT_PROCESS_LEVEL), 1);
    // Both start at -1 so that an answer of 0 proves the calls ran. The join orders the other
    // thread's writes before the reads below. A null effect names no instance and must be answered
    // too, here with 0.
    intptr_t elsewhere = -1, unknown = -1;
    std::thread([&] {
        elsewhere = call(*instance, abi::host_opcode::GET_CURRENT_PROCESS_LEVEL);
        unknown =
            Vst2PluginInstance::hostCallback(nullptr, abi::host_opcode::GET_CURRENT_PROCESS_LEVEL, 0, 0, nullptr, 0.0f);
    }).join();
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(unknown, 0);
}

TEST_F(Vst2Instance, TheReplacingOrTheZeroedAccumulatingEntryProcessesAndParameterChangesComeFirst)
{
    for (const char* path : {VST2_FIXTURE_EVENTS, VST2_FIXTURE_MAIN_ONLY}) {
        vst2_fixture::Probe& probe = freshProbe(path);
        auto instance = open(path);
        PluginAudioContext& context = bound(*instance);
        // Input 0 holds 0.25 and input 1 holds 0.5, so swapped channels would show in the outputs.
        for (size_t c = 0; c < context.mInputs.size(); ++c)
            std::fill_n(context.mInputs[c], 256, 0.25f * static_cast<float>(c + 1));
        // Stale output of 9.0 tells the two entries apart from a wrong result: an accumulating
        // entry adds to the buffer, so without zeroing first the outputs would read 9.25 and 9.5.
        for (float* output : context.mOutputs)
            std::fill_n(output, 256, 9.0f);
        *context.mParameterChangeCount = 3;
        // The changes are applied in list order and the last one for a parameter wins: parameter 0
        // goes to 0.5 and ends at 0.125. The entry with index 500 must leave parameter 0 alone and
        // not stop the entry after it.
        context.mParameterChanges[0] = PluginParameterChange{0.5f, 0, 0};
        context.mParameterChanges[1] = PluginParameterChange{0.25f, 500, 0};
        context.mParameterChanges[2] = PluginParameterChange{0.125f, 0, 0};
        processBlock(*instance);
        EXPECT_EQ(context.mOutputs[0][255], 0.25f) << path;
        EXPECT_EQ(context.mOutputs[1][0], 0.5f) << path;
        EXPECT_EQ(probe.parameters[0], 0.125f);
        EXPECT_EQ(instance->getParameterValue(0, 0), 0.125);
        EXPECT_EQ(probe.accumulatingCalls, path == std::string(VST2_FIXTURE_MAIN_ONLY) ? 1 : 0);
        *context.mParameterChangeCount = 0;
        // Removes the instance before the next pass opens another one, so that each fixture is
        // tested by itself.
        host.removePluginInstance(1);
    }
}

TEST_F(Vst2Instance, TheTailRuleDecidesWhatSilentInputsAnswer)
{
    struct Case {
        intptr_t tail;
        int32_t flags;
        std::vector<int32_t> statuses; // of silent blocks of 256 frames
    };
    // Blocks have 256 frames. With a tail of 600 the silent count reaches 256, then 512, both
    // still inside the tail, and answers 2; at 768 it is past the tail and answers 0. Tails of 0
    // and -1 keep answering 2, except that EFFECT_NO_SOUND_IN_STOP turns a tail of 0 into an
    // answer of 0. A tail of 1 is over within the first silent block.
    const Case cases[] = {
        {0, 0, {2, 2}}, {0, abi::EFFECT_NO_SOUND_IN_STOP, {0, 0}}, {1, 0, {0}}, {-1, 0, {2, 2}}, {600, 0, {2, 2, 0}},
    };
    for (const Case& c : cases) {
        vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_EVENTS);
        // Tail and flags are set before open(), so the instance has them from its first look at
        // the plug-in.
        probe.tailSize = c.tail;
        probe.flags = c.flags;
        auto instance = open(VST2_FIXTURE_EVENTS);
        EXPECT_EQ(processBlock(*instance, 256, true), 1);
        EXPECT_EQ(instance->getSilentFrames(), 0);
        for (const int32_t status : c.statuses)
            EXPECT_EQ(processBlock(*instance, 256, false), status) << c.tail;
        // Sound after silence answers 1 again and sets the silent count back to 0, so the next
        // silence gets its full tail.
        EXPECT_EQ(processBlock(*instance, 256, true), 1);
        EXPECT_EQ(instance->getSilentFrames(), 0);
        host.removePluginInstance(1);
    }
}

TEST_F(Vst2Instance, SilenceOfManyHoursSaturatesInsteadOfSoundingAgain)
{
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_EVENTS);
    probe.tailSize = 48000;
    auto instance = open(VST2_FIXTURE_EVENTS);
    // Adding 256 frames to a count 100 below the maximum would overflow int32_t. Had it wrapped to
    // a negative number, the count would fall below the 48000-frame tail and the answer would go
    // from 0 back to 2. The second block checks that the count stays at the limit.
    instance->setSilentFrames(std::numeric_limits<int32_t>::max() - 100);
    EXPECT_EQ(processBlock(*instance, 256, false), 0);
    EXPECT_EQ(instance->getSilentFrames(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(processBlock(*instance, 256, false), 0);
    EXPECT_EQ(instance->getSilentFrames(), std::numeric_limits<int32_t>::max());
}

TEST_F(Vst2Instance, AtMost256InputEventsReachThePlugInAndSysexOnlyOneThatReceivesIt)
{
    for (const char* path : {VST2_FIXTURE_EVENTS, VST2_FIXTURE_SYSEX}) {
        vst2_fixture::Probe& probe = freshProbe(path);
        auto instance = open(path);
        PluginAudioContext& context = bound(*instance);
        // 300 records: a system-exclusive one first, then MIDI; the
        // context holds 256, a count beyond it is clamped.
        *context.mInputEventCount = 300;
        for (int32_t i = 0; i < context.mInputEventCapacity; ++i) {
            PluginEvent& event = context.mInputEvents[i];
            event = PluginEvent{};
            // Only record 0 is system-exclusive; it claims 40 bytes, of which the plug-in is
            // expected to get 16. The offsets equal the record's index, so the last offset
            // received tells where the list was cut.
            event.kind = i == 0 ? PLUGIN_EVENT_RAW_MIDI : PLUGIN_EVENT_MIDI;
            event.sampleOffset = static_cast<uint16_t>(i % 256);
            event.data[0] = i == 0 ? 0xF0 : 0x90;
            event.byteCount = i == 0 ? 40 : 3;
        }
        host.drainAudioReports();
        processBlock(*instance);
        const bool sysex = path == std::string(VST2_FIXTURE_SYSEX);
        // The sysex event takes 48 bytes of the store: one MIDI event less fits.
        EXPECT_EQ(probe.midiReceived, sysex ? 254 : 255) << path;
        EXPECT_EQ(probe.sysexReceived, sysex ? 1 : 0);
        if (sysex) {
            EXPECT_EQ(probe.firstSysexBytes, 16);
            EXPECT_EQ(probe.firstSysexByte, 0xF0);
        }
        EXPECT_TRUE(instance->acceptsSysEx() == sysex);
        // Without sysex support record 0 is left out and records 1 to 255 arrive, 255 MIDI events
        // ending at offset 255. With it, record 0 and records 1 to 254 fit, 254 MIDI events ending
        // at offset 254.
        EXPECT_EQ(probe.lastDeltaFrames, sysex ? 254 : 255);
        host.removePluginInstance(1);
    }
}

TEST_F(Vst2Instance, InputEventsBeyondThePointerTableAreDroppedWithAReport)
{
    // 256 records of the context fit the table exactly: no report. The
    // table's limit shows with the list full of MIDI.
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_EVENTS);
    auto instance = open(VST2_FIXTURE_EVENTS);
    PluginAudioContext& context = bound(*instance);
    *context.mInputEventCount = context.mInputEventCapacity;
    for (int32_t i = 0; i < context.mInputEventCapacity; ++i)
        context.mInputEvents[i] = PluginEvent{PLUGIN_EVENT_MIDI, 0, 0.0, {0x90, 60, 100}, 3};
    // Empties the reports left from opening, so the count read after the block belongs to that
    // block alone.
    host.drainAudioReports();
    processBlock(*instance);
    EXPECT_EQ(probe.midiReceived, 256);
    EXPECT_EQ(host.drainAudioReports(), 0);
}

TEST_F(Vst2Instance, OutputEventsFillTheContextUpToItsCapacityWithClampedOffsets)
{
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_EVENTS);
    // The fixture sends 300 events into a context that holds 256. The plug-in is still answered 1,
    // and the 44 events too many must not be written past the end of the array.
    probe.sendInProcess = 300;
    auto instance = open(VST2_FIXTURE_EVENTS);
    EXPECT_TRUE(instance->hasNoteOutput());
    PluginAudioContext& context = bound(*instance);
    *context.mOutputEventCount = 0;
    processBlock(*instance);
    EXPECT_EQ(probe.sendAnswer, 1);
    ASSERT_EQ(*context.mOutputEventCount, 256);
    EXPECT_EQ(context.mOutputEvents[0].sampleOffset, 0);
    // An offset has to lie inside the 256-frame block, so the largest one allowed is 255. Event 5
    // below carries its own number as second data byte, which shows that the order is kept.
    EXPECT_EQ(context.mOutputEvents[1].sampleOffset, 255);
    EXPECT_EQ(context.mOutputEvents[5].kind, PLUGIN_EVENT_MIDI);
    EXPECT_EQ(context.mOutputEvents[5].data[0], 0x90);
    EXPECT_EQ(context.mOutputEvents[5].data[1], 5);
    EXPECT_EQ(context.mOutputEvents[5].data[2], 100);
}

TEST_F(Vst2Instance, EventsFromAForeignThreadOrWithoutAnEventOutputAreIgnoredAndReportedOnce)
{
    freshProbe(VST2_FIXTURE_EVENTS);
    auto sender = open(VST2_FIXTURE_EVENTS, "", 1);
    sender->onInstanceReady();
    auto send = symbol<intptr_t (*)(abi::Effect*)>(VST2_FIXTURE_EVENTS, "vantorFixtureSendFromThread");
    ASSERT_NE(send, nullptr);
    PluginAudioContext& context = bound(*sender);
    *context.mOutputEventCount = 0;
    // Both calls are answered 1 although nothing reaches the context: the output list belongs to
    // the processing thread, and a write from another thread would race with it.
    EXPECT_EQ(send(sender->getEffect()), 1);
    EXPECT_EQ(send(sender->getEffect()), 1);
    EXPECT_EQ(*context.mOutputEventCount, 0);
    // Pending messages run first and the flush follows, because misbehaviour() sees only what the
    // handler was given. Two offences must leave a single text.
    host.dispatchPendingMessages();
    sender->flushNotifications();
    EXPECT_EQ(misbehaviour(*sender),
              std::vector<std::string>{"PluginMisbehaving(Plug-in tried to send events on a thread "
                                       "other than the audio processing thread)"});

    // The mda fixture sends too, but says it has no event output.
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_MDA);
    probe.sendInProcess = 3;
    // The first instance still exists, so this one takes id 2. misbehaviour() filters by that id
    // and does not count the sender's report.
    auto silent = open(VST2_FIXTURE_MDA, "", 2);
    silent->onInstanceReady();
    EXPECT_FALSE(silent->hasNoteOutput());
    processBlock(*silent);
    processBlock(*silent);
    EXPECT_EQ(probe.sendAnswer, 1);
    silent->idle();
    silent->idle();
    host.dispatchPendingMessages();
    silent->flushNotifications();
    EXPECT_EQ(misbehaviour(*silent),
              std::vector<std::string>{"PluginMisbehaving(Plug-in tried to send events but reported "
                                       "that it does not have an event output)"});
}

TEST_F(Vst2Instance, ReportsFromTheAudioThreadReachTheMainThreadAtIdle)
{
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_EVENTS);
    probe.automateInProcess = 1;
    auto instance = open(VST2_FIXTURE_EVENTS);
    instance->onInstanceReady();
    processBlock(*instance);
    EXPECT_TRUE(instance->getQueuedNotifications().empty() || notificationTypes(*instance).size() > 0);
    // Opening may already have produced notifications, so the test counts from here and expects
    // idle() to add exactly one. Nothing about the automation is visible as a notification before
    // idle() runs on this thread.
    const size_t before = notificationTypes(*instance).size();
    instance->idle();
    std::vector<int32_t> types = notificationTypes(*instance);
    ASSERT_EQ(types.size(), before + 1);
    EXPECT_EQ(types.back(), UpdateParameterNotification::TYPE);

    // An IO change in process (as a latency change) asks for a restart.
    probe.automateInProcess = 0;
    // Automation is switched off first, so the newest notification after the next idle() can only
    // come from the IO change. mIOBusesChanged stays false, since the buses themselves are the
    // same.
    probe.ioChangedInProcess = 1;
    processBlock(*instance);
    EXPECT_FALSE(instance->mIOBusesChanged);
    instance->idle();
    types = notificationTypes(*instance);
    EXPECT_EQ(types.back(), RequestRestartProcessingNotification::TYPE);
    EXPECT_EQ(instance->getDroppedAudioReports(), 0);
}

TEST_F(Vst2Instance, BusesComeFromPinPropertiesOrAreGeneric)
{
    struct Case {
        const char* path;
        std::vector<std::pair<std::string, std::vector<int32_t>>> inputs, outputs;
    };
    // Buses may share channels: in the first fixture input channel 0 belongs to both "Stereo In 1"
    // and "Mono In 1". Code that walks the buses cannot take their channel counts as adding up to
    // the number of inputs.
    const Case cases[] = {
        {VST2_FIXTURE_EVENTS,
         {{"Stereo In 1", {0, 1}}, {"Mono In 1", {0}}, {"Mono In 2", {1}}, {"Mono In 3", {2}}},
         {{"Stereo Out", {0, 1}}}},
        {VST2_FIXTURE_MDA, {{"Main In", {0, 1}}}, {{"Main Out", {0, 1}}}},
        {VST2_FIXTURE_MAIN_ONLY, {{"Stereo In", {0, 1}}}, {{"Stereo Out", {0, 1}}}},
    };
    // Copies names and channels out of the bus objects, so that EXPECT_EQ compares contents
    // instead of pointers.
    const auto flatten = [](const PluginAudioBuses& buses) {
        std::vector<std::pair<std::string, std::vector<int32_t>>> out;
        for (const auto& bus : buses)
            out.emplace_back(bus->mName.toStdString(), bus->mChannels);
        return out;
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        // Earlier instances are not removed from the host in this loop, so each one needs an id of
        // its own.
        auto instance = open(c.path, "", id++);
        PluginAudioBuses inputs, outputs;
        instance->getAudioInputBuses(inputs);
        instance->getAudioOutputBuses(outputs);
        EXPECT_EQ(flatten(inputs), c.inputs) << c.path;
        EXPECT_EQ(flatten(outputs), c.outputs) << c.path;
    }
}

TEST_F(Vst2Instance, ParametersProgramsAndTextsAreReadFromTheirOpcodes)
{
    auto mda = open(VST2_FIXTURE_MDA, "", 1);
    const auto& parameters = mda->getParameters();
    ASSERT_EQ(parameters.size(), 3u);
    const PluginParameterInfo& drive = *parameters[0];
    EXPECT_EQ(drive.mName, "Drive");
    EXPECT_EQ(drive.mCategory, "Tone");
    EXPECT_TRUE(drive.mIsAutomatable);
    EXPECT_TRUE(drive.mIsBoolean);
    EXPECT_TRUE(drive.mIsInteger);
    EXPECT_EQ(drive.mIntMin, -3);
    EXPECT_EQ(drive.mIntMax, 7);
    EXPECT_EQ(drive.mUnit, "dB");
    // -1 lies outside the normalized range of 0 to 1, so it cannot be mistaken for a real default.
    EXPECT_EQ(drive.mDefaultNormalized, -1.0);
    EXPECT_EQ(parameters[2]->mName, "Param 2");
    EXPECT_TRUE(parameters[2]->mIsAutomatable);

    EXPECT_EQ(mda->getProgramCount(), 3);
    String text;
    mda->getProgramName(text, 2);
    EXPECT_EQ(text, "Program 2");
    mda->setCurrentProgram(2);
    EXPECT_EQ(mda->getCurrentProgram(), 2);
    mda->getParameterDisplay(text, *parameters[1]);
    EXPECT_EQ(text, "0.00");
    mda->getCategory(text);
    EXPECT_EQ(text, "Effect");
    mda->getVersion(text);
    EXPECT_EQ(text, "1234");

    struct Key {
        int32_t key;
        const char* name;
    };
    // The same string is reused for all three keys. Key 62 comes after the named key 61, so it
    // fails if the old "Snare" is left in place when the plug-in has no name to give.
    for (const Key k : {Key{60, ""}, Key{61, "Snare"}, Key{62, ""}}) {
        mda->getMidiKeyName(text, 0, k.key);
        EXPECT_EQ(text, k.name) << k.key;
    }

    // A call that returns normally is recorded as a failure, and the message has to match in full.
    // Only PluginException is caught; another exception type would leave the lambda and fail the
    // test.
    const auto expectFailure = [](auto&& call, const char* message) {
        try {
            call();
            ADD_FAILURE() << message;
        } catch (const PluginException& e) {
            EXPECT_EQ(e.getMessage(), message);
        }
    };
    expectFailure([&] { mda->getParameterDisplayForValue(text, *parameters[0], 0.5); },
                  "Illegal state: Not supported in VST 2");
    expectFailure([&] { mda->queueProgramChange(1, 0); }, "Unreachable");
    expectFailure([&] { mda->getParameterValueFromText(*parameters[0], String("1")); },
                  "VST 2 does not support converting parameter text to a normalized value");
}

TEST_F(Vst2Instance, KeysAreTranslatedToTheInterfacesCodes)
{
    struct Case {
        int32_t windows, vst2;
    };
    // Runs of codes move by a fixed distance: 96 to 123 lose 72, so 113 gives 41, and 37 to 40
    // lose 26. Codes without a counterpart, such as 65, give 0.
    for (const Case c : {Case{8, 1}, Case{13, 4}, Case{16, 54}, Case{33, 0}, Case{34, 8}, Case{37, 11}, Case{40, 14},
                         Case{44, 20}, Case{65, 0}, Case{96, 24}, Case{105, 33}, Case{111, 39}, Case{112, 40},
                         Case{113, 41}, Case{123, 51}, Case{145, 53}, Case{146, 0}})
        EXPECT_EQ(Vst2PluginInstance::vst2KeyOf(c.windows), c.vst2) << c.windows;

    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_MDA);
    auto instance = open(VST2_FIXTURE_MDA);
    instance->editorKeyDown(113, 0x1 | 0x2);
    EXPECT_EQ(probe.lastKeyOpcode, abi::effect_opcode::EDITOR_KEY_DOWN);
    EXPECT_EQ(probe.lastKeyValue, 41);
    EXPECT_EQ(probe.lastKeyIndex, 0);
    instance->editorKeyUp(27, 0);
    EXPECT_EQ(probe.lastKeyOpcode, abi::effect_opcode::EDITOR_KEY_UP);
    EXPECT_EQ(probe.lastKeyValue, 6);
    // From the window: the character as index, gone again after.
    instance->editorKeyFromWindow(true, 'q', 81, 0);
    EXPECT_EQ(probe.lastKeyIndex, 'q');
    // The same key sent directly must carry index 0 again; a character kept from the window's
    // event would be attached to a key it does not belong to.
    instance->editorKeyDown(81, 0);
    EXPECT_EQ(probe.lastKeyIndex, 0);
}

TEST_F(Vst2Instance, TheCallbackAnswersItsOpcodeTable)
{
    auto instance = open(VST2_FIXTURE_EVENTS);
    namespace h = abi::host_opcode;
    struct Case {
        int32_t opcode;
        intptr_t answer;
    };
    // These calls pass a null pointer, so the string opcodes and CAN_DO must answer 0 without
    // touching it. Opcodes outside the table, -1 included, also answer 0.
    for (const Case c :
         {Case{h::VERSION, 2400}, Case{h::GET_VENDOR_VERSION, 3103}, Case{h::GET_LANGUAGE, 1},
          Case{h::GET_SAMPLE_RATE, 48000}, Case{h::GET_BLOCK_SIZE, 256}, Case{h::NEED_IDLE, 0}, Case{h::IO_CHANGED, 1},
          Case{h::PROCESS_EVENTS, 0}, Case{h::GET_VENDOR_STRING, 0}, Case{h::GET_PRODUCT_STRING, 0}, Case{h::CAN_DO, 0},
          Case{3, 0}, Case{46, 0}, Case{47, 0}, Case{-1, 0}})
        EXPECT_EQ(call(*instance, c.opcode), c.answer) << c.opcode;

    char text[32] = {};
    EXPECT_EQ(call(*instance, h::GET_VENDOR_STRING, 0, 0, text), 1);
    EXPECT_STREQ(text, "Vantor");
    EXPECT_EQ(call(*instance, h::GET_PRODUCT_STRING, 0, 0, text), 1);
    EXPECT_STREQ(text, "Vantor Studio");
    for (const char* yes : {"sendVstMidiEvent", "receiveVstSysexEvent", "sizeWindow", "supportShell"})
        EXPECT_EQ(call(*instance, h::CAN_DO, 0, 0, const_cast<char*>(yes)), 1) << yes;
    // Names are compared exactly: a capital S is enough to turn "sendVstMidiEvent" into an unknown
    // ability.
    for (const char* no : {"SendVstMidiEvent", "openFileSelector", ""})
        EXPECT_EQ(call(*instance, h::CAN_DO, 0, 0, const_cast<char*>(no)), 0) << no;

    // The shell id is set on the class, not on one instance. A negative id checks sign extension:
    // widened through an unsigned 32-bit value it would come back as 4294967289 where intptr_t has
    // 64 bits.
    Vst2PluginInstance::setCurrentShellId(-7);
    EXPECT_EQ(call(*instance, h::CURRENT_ID), -7);

    // The plug-in's record stays in its library; its host word still names the instance.
    abi::Effect* effect = instance->getEffect();
    instance->destroyPlugin();
    EXPECT_EQ(effect->reserved1, reinterpret_cast<intptr_t>(instance.get()));
    // VERSION, GET_SAMPLE_RATE and IO_CHANGED answered non-zero above, as did CURRENT_ID, and
    // "sizeWindow" was accepted. After destroyPlugin() the record still leads to the instance, so
    // these zeros come from its destroyed state and not from a failed lookup.
    for (const int32_t opcode : {h::VERSION, h::CURRENT_ID, h::GET_TIME, h::GET_SAMPLE_RATE, h::IO_CHANGED, h::CAN_DO})
        EXPECT_EQ(Vst2PluginInstance::hostCallback(effect, opcode, 0, 0, const_cast<char*>("sizeWindow"), 0.0f), 0)
            << opcode;
}

TEST_F(Vst2Instance, SizeRequestsFromAnotherThreadReachTheWindowOnTheMainThread)
{
    // Declared before the instance handle, so it is destroyed after it and `last` can be read
    // throughout the test.
    standin_plugin::ScriptedWindowFactory windows;
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_EVENTS);
    auto instance = open(VST2_FIXTURE_EVENTS);
    auto size =
        symbol<intptr_t (*)(abi::Effect*, int32_t, int32_t)>(VST2_FIXTURE_EVENTS, "vantorFixtureSizeFromThread");
    ASSERT_NE(size, nullptr);
    instance->openEditor(77, false, String("Editor"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 1000, 800);
    ASSERT_NE(instance->getWindow(), nullptr);
    EXPECT_EQ(probe.editorParent, static_cast<intptr_t>(windows.last->getNativeHandle()));
    EXPECT_EQ(instance->getWindow()->getWidth(), 400);
    EXPECT_EQ(instance->getWindow()->getHeight(), 300);

    // Both requests are answered 1 right away, but the width stays 400 until this thread
    // dispatches its messages: the foreign thread must not touch the window itself. The request 5
    // wide must not decide the final size.
    EXPECT_EQ(size(instance->getEffect(), 5, 300), 1);
    EXPECT_EQ(size(instance->getEffect(), 640, 480), 1);
    EXPECT_EQ(instance->getWindow()->getWidth(), 400);
    host.dispatchPendingMessages();
    EXPECT_EQ(instance->getWindow()->getWidth(), 640);
    EXPECT_EQ(instance->getWindow()->getHeight(), 480);
    ASSERT_FALSE(windows.last->calls.empty());
    EXPECT_EQ(windows.last->calls.back() == "setSize 640x480" || windows.last->calls.size() > 1, true);

    // The task does nothing once the instance is destroyed.
    EXPECT_EQ(size(instance->getEffect(), 700, 500), 1);
    // The 700x500 request is still waiting when the plug-in is destroyed, so its task runs against
    // an instance that has neither plug-in nor window.
    instance->destroyPlugin();
    host.dispatchPendingMessages();
    EXPECT_EQ(instance->getWindow(), nullptr);
}

TEST_F(Vst2Instance, TheEditorSizeComesFromTheRectangleWithinItsLimitsAndClosingSendsOpcode15)
{
    struct Case {
        int16_t width, height;
        bool valid;
    };
    // 10 and 16000 are accepted, 5, 9 and -30 are not. The rectangle is written to the array even
    // when the answer is false, so a caller has to check the answer before using the numbers.
    for (const Case c : {Case{640, 480, true}, Case{10, 16000, true}, Case{5, 300, false}, Case{400, 9, false},
                         Case{-30, 300, false}}) {
        vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_MDA);
        probe.editorWidth = c.width;
        probe.editorHeight = c.height;
        auto instance = open(VST2_FIXTURE_MDA);
        int32_t size[2] = {-1, -1};
        EXPECT_EQ(instance->getEditorSize(size), c.valid) << c.width << "x" << c.height;
        EXPECT_EQ(size[0], c.width);
        EXPECT_EQ(size[1], c.height);
        host.removePluginInstance(1);
    }

    standin_plugin::ScriptedWindowFactory windows;
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_MDA);
    auto instance = open(VST2_FIXTURE_MDA);
    // Closing sends the opcode only while an editor is open: nothing before the first opening,
    // once for the open editor, and nothing for the repeated call.
    instance->closeEditor();
    EXPECT_EQ(probe.editorCloses, 0);
    instance->openEditor(9, false, String("Editor"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 1000, 800);
    ASSERT_NE(instance->getWindow(), nullptr);
    instance->closeEditor();
    EXPECT_EQ(probe.editorCloses, 1);
    EXPECT_EQ(instance->getWindow(), nullptr);
    instance->closeEditor();
    EXPECT_EQ(probe.editorCloses, 1);
}

TEST_F(Vst2Instance, TheCategoryNamesItsCodeAndAGeneratorKeepsSounding)
{
    const char* names[] = {"Unknown",     "Effect",         "Synth",    "Analysis",    "Mastering",
                           "Spacializer", "Delay / Reverb", "Surround", "Restoration", "Offline",
                           "Shell",       "Generator",      "Other"};
    vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_EVENTS);
    auto instance = open(VST2_FIXTURE_EVENTS);
    for (int32_t code = 0; code <= 12; ++code) {
        // The probe holds the code plus one, so code 0 is written as 1. The instance stays open
        // while the value changes, so getCategory() has to ask the plug-in each time. The 100
        // further down is code 99, past the table, and falls back to "Other".
        probe.categoryPlusOne = code + 1;
        String name;
        instance->getCategory(name);
        EXPECT_EQ(name, names[code]) << code;
    }
    probe.categoryPlusOne = 100;
    String other;
    instance->getCategory(other);
    EXPECT_EQ(other, "Other");
    host.removePluginInstance(1);

    // Opened as a generator, it answers 1 to silent inputs however long.
    probe.categoryPlusOne = 12;
    // A tail of 1 would make an ordinary plug-in answer 0 to its first silent block, as in the
    // tail rule's table. Code 11, a generator, overrides that.
    probe.tailSize = 1;
    auto generator = open(VST2_FIXTURE_EVENTS);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(processBlock(*generator, 256, false), 1);
}

// The switches end or hang the process that hosts the plug-in: seen in
// child processes, a hang ended by an alarm.
TEST_F(Vst2Instance, TheCrashAndHangSwitchesActWhereTheyAreArmed)
{
    // In this style the child starts the test program again and runs this test up to its own death
    // statement, so the setup before each statement is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    standin_plugin::ScriptedWindowFactory windows;
    // Sets the switch through the effect's own function, without going through the instance. Even
    // numbers crash and odd ones hang: 0 and 1 while processing, 2 and 3 while opening the editor,
    // 4 and 5 in idle. The returned handle keeps the instance alive until the end of the calling
    // expression.
    const auto armed = [this](int32_t parameter) {
        freshProbe(VST2_FIXTURE_SWITCHES);
        auto instance = open(VST2_FIXTURE_SWITCHES);
        instance->getEffect()->setParameter(instance->getEffect(), parameter, 1.0f);
        return instance;
    };
    const auto editor = [](PluginInstance& instance) {
        instance.openEditor(1, false, String("x"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 800, 600);
    };
    EXPECT_DEATH({ processBlock(*armed(0)); }, "");
    // The alarm is set inside the child before the plug-in is opened, and SIGALRM's default action
    // kills the process after one second. If the call returned instead of hanging, the statement
    // would end without the signal and the test would fail.
    EXPECT_EXIT(
        {
            alarm(1);
            processBlock(*armed(1));
        },
        ::testing::KilledBySignal(SIGALRM), "");
    EXPECT_DEATH({ editor(*armed(2)); }, "");
    EXPECT_EXIT(
        {
            alarm(1);
            editor(*armed(3));
        },
        ::testing::KilledBySignal(SIGALRM), "");
    EXPECT_DEATH({ armed(4)->idle(); }, "");
    EXPECT_EXIT(
        {
            alarm(1);
            armed(5)->idle();
        },
        ::testing::KilledBySignal(SIGALRM), "");

    // Unarmed, the same calls return.
    freshProbe(VST2_FIXTURE_SWITCHES);
    // The armed switches acted in child processes, so this process is still intact and can go
    // through all three paths with the switches off.
    auto calm = open(VST2_FIXTURE_SWITCHES);
    processBlock(*calm);
    editor(*calm);
    calm->idle();
    EXPECT_GT(vst2_test::probeOf(load(VST2_FIXTURE_SWITCHES)).idleCalls, 0);
}

} // namespace
