// The VST 2 fixture plug-ins, one source built into one library per kind
// (the FIXTURE_ macro names it); see README.md for what each kind does.
// Built from our own declarations, like the host.

#include "pluginhost/vst2/abi/Vst2Abi.h"
#include "testing/fixture-plugins/vst2/FixtureProbe.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#if FIXTURE_THREADS
#include <thread>
#endif

using namespace pluginhost::vst2::abi;
namespace op = effect_opcode;
namespace hop = host_opcode;

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
// Exported under an unmangled name so that a test can look it up in the loaded library, set
// switches and read counters. All instances from one loaded library share it.
__attribute__((visibility("default"))) vst2_fixture::Probe vantorFixtureProbe = {};
}

namespace {

vst2_fixture::Probe& probe = vantorFixtureProbe;

// One plug-in instance. The effect must stay the first member, because of() turns the host's
// Effect pointer straight into a Fixture reference.
struct Fixture {
    Effect effect;
    HostCallback host;
    int32_t program;
    int32_t shellNext;
    char name[64];
};

// Instances live in these fixed slots and closing one does not free it. The 17th entry call starts
// again at slot 0 and overwrites what was there.
Fixture gFixtures[16];
int gFixtureCount = 0;

#if FIXTURE_SHELL
constexpr int32_t SHELL_IDS[] = {1000, 2000};
#endif

Fixture& of(Effect* effect) { return *reinterpret_cast<Fixture*>(effect); }

void crash()
{
    std::raise(SIGSEGV);
    // Reached only if a signal handler returns or the signal is ignored; 139 is 128 + 11, the
    // shell's status for a death by SIGSEGV.
    _exit(139);
}

void hang()
{
    // pause returns after a handled signal, so the loop is what keeps the thread stuck.
    for (;;)
        pause();
}

// Targets need room for 64 bytes; longer text is cut to 63 characters and the terminator. A null
// target is left alone.
void copyText(void* ptr, const char* text)
{
    if (ptr != nullptr)
        std::snprintf(static_cast<char*>(ptr), 64, "%s", text);
}

// The count given to the host in makeEffect and the limit for CAN_BE_AUTOMATED. The limits in
// setParameter and getParameter are written out separately and have to be kept in step.
int32_t parameterCount()
{
#if FIXTURE_PRESETS
    return 10;
#elif FIXTURE_SWITCHES
    return 6;
#elif FIXTURE_MDA
    return 3;
#elif FIXTURE_EVENTS
    return 2;
#else
    return 1;
#endif
}

void checkMainThreadSwitches()
{
    if (probe.crashOnMainThread != 0)
        crash();
    if (probe.hangOnMainThread != 0)
        hang();
}

intptr_t canDo(const char* what)
{
#if FIXTURE_PRESETS
    // The answer comes from the probe, so a test can change it while the library is loaded.
    if (std::strcmp(what, "VantorPresetFileLoading") == 0)
        return probe.presetFileCanDo;
    if (std::strcmp(what, "VantorPresetContainerFileLoading") == 0)
        return probe.containerCanDo;
#endif
#if FIXTURE_EVENTS
    if (std::strcmp(what, "receiveVstMidiEvent") == 0 || std::strcmp(what, "sendVstMidiEvent") == 0 ||
        std::strcmp(what, "receiveVstEvents") == 0 || std::strcmp(what, "sendVstEvents") == 0)
        return 1;
#if FIXTURE_SYSEX
    if (std::strcmp(what, "receiveVstSysexEvent") == 0)
        return 1;
#endif
#endif
    (void)what;
    return 0;
}

void receiveEvents(const Events* events)
{
    // The counts describe the latest call, not a running total. lastDeltaFrames keeps its old
    // value when a list holds no MIDI event.
    probe.midiReceived = 0;
    probe.sysexReceived = 0;
    Event* const* list = events->events;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        if (list[i]->type == EVENT_MIDI) {
            ++probe.midiReceived;
            probe.lastDeltaFrames = list[i]->deltaFrames;
        } else if (list[i]->type == EVENT_SYSEX) {
            const auto* sysex = reinterpret_cast<const SysexEvent*>(list[i]);
            // The increment comes after the test, so only the first sysex event is kept: with two
            // in the list, the count ends at 2 and the bytes are those of the first.
            if (probe.sysexReceived++ == 0) {
                probe.firstSysexBytes = sysex->dumpBytes;
                probe.firstSysexByte = static_cast<uint8_t>(sysex->dump[0]);
            }
        }
    }
}

intptr_t dispatcher(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    Fixture& fixture = of(effect);
    switch (opcode) {
    case op::OPEN:
#if FIXTURE_SWITCHES
        // Calls back while the host is still inside its OPEN call, so the host must be able to
        // serve that already.
        fixture.host(effect, hop::NEED_IDLE, 0, 0, nullptr, 0.0f);
#endif
        return 0;
    case op::CLOSE: ++probe.closeCalls; return 0;
    case op::SET_PROGRAM: fixture.program = static_cast<int32_t>(value); return 0;
    case op::GET_PROGRAM: return fixture.program;
    case op::GET_PARAMETER_LABEL: copyText(ptr, "dB"); return 0;
    case op::GET_PARAMETER_DISPLAY:
        // The probe holds eight parameters. For another index the host's buffer stays untouched,
        // though the answer is still 0.
        if (ptr != nullptr && index >= 0 && index < 8)
            std::snprintf(static_cast<char*>(ptr), 64, "%.2f", static_cast<double>(probe.parameters[index]));
        return 0;
    case op::GET_PARAMETER_NAME:
        if (ptr != nullptr)
            std::snprintf(static_cast<char*>(ptr), 64, "Param %d", index);
        return 0;
    case op::MAINS_CHANGED: ++probe.mainsChanges; return 0;
    case op::EDITOR_GET_RECT: {
        // Static because the host gets its address and reads it after this call returns. Instances
        // share it, and the next call rewrites it.
        static Rect rect;
        // A zero size in the probe means the default: 10, 20, 310, 420, which is 400 wide and 300
        // high. A probe width of 500 alone changes the last value to 520.
        rect = Rect{10, 20, static_cast<int16_t>(10 + (probe.editorHeight != 0 ? probe.editorHeight : 300)),
                    static_cast<int16_t>(20 + (probe.editorWidth != 0 ? probe.editorWidth : 400))};
        if (ptr != nullptr)
            *static_cast<Rect**>(ptr) = &rect;
        return 1;
    }
    case op::EDITOR_OPEN:
        // Parent and display are recorded before the switches act, so they can be read even when
        // the call then hangs.
        probe.editorParent = reinterpret_cast<intptr_t>(ptr);
        probe.editorDisplay = value;
        if (probe.crashOnEditorOpen != 0)
            crash();
        if (probe.hangOnEditorOpen != 0)
            hang();
        return 1;
    case op::EDITOR_CLOSE: ++probe.editorCloses; return 0;
    case op::EDITOR_IDLE:
        ++probe.editorIdleCalls;
        checkMainThreadSwitches();
        return 0;
    case op::PROCESS_EVENTS:
        if (ptr != nullptr)
            receiveEvents(static_cast<const Events*>(ptr));
        return 1;
    case op::CAN_BE_AUTOMATED:
#if FIXTURE_MDA
        return 0;
#else
        return index >= 0 && index < parameterCount() ? 1 : 0;
#endif
    case op::GET_PROGRAM_NAME_INDEXED:
        if (ptr != nullptr)
            std::snprintf(static_cast<char*>(ptr), 64, "Program %d", index);
        return 1;
#if FIXTURE_MDA
    case op::GET_INPUT_PROPERTIES:
    case op::GET_OUTPUT_PROPERTIES:
        if (index != 0)
            return 0;
        copyText(static_cast<PinProperties*>(ptr)->label, opcode == op::GET_INPUT_PROPERTIES ? "Main In" : "Main Out");
        static_cast<PinProperties*>(ptr)->flags = PIN_IS_ACTIVE | PIN_IS_STEREO;
        return 1;
    case op::GET_PARAMETER_PROPERTIES: {
        if (index != 0)
            return 0;
        auto* properties = static_cast<ParameterProperties*>(ptr);
        copyText(properties->label, "Drive");
        copyText(properties->categoryLabel, "Tone");
        properties->flags = PARAMETER_IS_SWITCH | PARAMETER_USES_INTEGER_MIN_MAX | PARAMETER_SUPPORTS_DISPLAY_CATEGORY;
        properties->minInteger = -3;
        properties->maxInteger = 7;
        return 1;
    }
#endif
    case op::GET_CATEGORY:
        // Stored plus one so that the probe's initial zero means "not set": 1 asks for category 0,
        // and 3 asks for category 2.
        if (probe.categoryPlusOne != 0)
            return probe.categoryPlusOne - 1;
#if FIXTURE_SHELL || FIXTURE_EMPTY_SHELL
        // An id of 0 marks the shell itself rather than one of its parts; makeEffect takes the id
        // from the host, or leaves it 0 for the empty shell.
        if (effect->uniqueId == 0)
            return CATEGORY_SHELL;
#endif
        return 1;
    case op::GET_EFFECT_NAME: copyText(ptr, fixture.name); return 1;
    case op::GET_VENDOR_STRING: copyText(ptr, "Vantor Fixtures"); return 1;
    case op::GET_VENDOR_VERSION: return 1234;
    case op::CAN_DO: return ptr != nullptr ? canDo(static_cast<const char*>(ptr)) : 0;
    case op::GET_TAIL_SIZE: return probe.tailSize;
    case op::IDLE:
        ++probe.idleCalls;
        checkMainThreadSwitches();
        return 0;
    case op::GET_VST_VERSION: return 2400;
    case op::EDITOR_KEY_DOWN:
    case op::EDITOR_KEY_UP:
        probe.lastKeyOpcode = opcode;
        probe.lastKeyValue = static_cast<int32_t>(value);
        probe.lastKeyIndex = index;
        return 1;
    case op::GET_MIDI_KEY_NAME: {
        auto* key = static_cast<MidiKeyName*>(ptr);
        // Key 60 has a name made of dashes and still answers 1, which differs from the 0 for keys
        // without a name.
        if (key->thisKeyNumber == 60) {
            copyText(key->keyName, "---");
            return 1;
        }
        if (key->thisKeyNumber == 61) {
            copyText(key->keyName, "Snare");
            return 1;
        }
        return 0;
    }
    case op::SHELL_GET_NEXT_PLUGIN:
#if FIXTURE_SHELL
        // Successive calls answer 1000, 2000, then 0 for good. The position belongs to the
        // instance and is not rewound; a new instance starts from the first id.
        if (fixture.shellNext < 2)
            return SHELL_IDS[fixture.shellNext++];
#endif
        return 0;
#if FIXTURE_PRESETS
    case op::GET_CHUNK:
        // Hands out the probe's own buffer without a copy; the return value is its size.
        if (ptr != nullptr)
            *static_cast<void**>(ptr) = probe.chunk;
        return probe.chunkSize;
    case op::SET_CHUNK: {
        probe.setChunkIndex = index;
        // Records the size the host claimed, while the copy below is limited to the probe's
        // buffer. A negative size copies nothing.
        probe.setChunkSize = static_cast<int32_t>(value);
        size_t n = value < 0 ? 0 : static_cast<size_t>(value);
        if (n > sizeof probe.setChunk)
            n = sizeof probe.setChunk;
        if (ptr != nullptr)
            std::memcpy(probe.setChunk, ptr, n);
        return 1;
    }
    case op::VENDOR_SPECIFIC:
        probe.handOverIndex = index;
        // The index tells how to read value: here as one path string, in the other case as an
        // array of two strings, path then entry. Other indexes leave the recorded strings as they
        // were.
        if (index == 0x56545301 && value != 0) {
            std::snprintf(probe.handOverPath, sizeof probe.handOverPath, "%s", reinterpret_cast<const char*>(value));
        } else if (index == 0x56545302 && value != 0) {
            const char* const* record = reinterpret_cast<const char* const*>(value);
            std::snprintf(probe.handOverPath, sizeof probe.handOverPath, "%s", record[0]);
            std::snprintf(probe.handOverEntry, sizeof probe.handOverEntry, "%s", record[1]);
        }
        // Copies a fixed 128 bytes whatever the answer is, so the host's buffer must be at least
        // that large.
        if (ptr != nullptr)
            std::memcpy(ptr, probe.handOverError, 128);
        return probe.handOverAnswer;
    case op::BEGIN_SET_PROGRAM: ++probe.beginSetProgramCalls; return 0;
    case op::END_SET_PROGRAM: ++probe.endSetProgramCalls; return 0;
    case op::BEGIN_LOAD_BANK: ++probe.beginLoadBankCalls; return 0;
    case op::SET_PROGRAM_NAME:
        if (ptr != nullptr)
            std::snprintf(probe.programName, sizeof probe.programName, "%s", static_cast<const char*>(ptr));
        return 0;
#endif
    case op::START_PROCESS: ++probe.startProcessCalls; return 0;
    case op::STOP_PROCESS: ++probe.stopProcessCalls; return 0;
    default: return 0;
    }
}

#if FIXTURE_PRESETS
// Ten values, where the probe has room for eight. Index 3 is stored in both places, index 9 only
// here, and getParameter reads from here in this kind.
float gPresetParameters[10];
#endif

void setParameter(Effect*, int32_t index, float value)
{
#if FIXTURE_PRESETS
    if (index >= 0 && index < 10)
        gPresetParameters[index] = value;
#endif
    if (index >= 0 && index < 8)
        probe.parameters[index] = value;
#if FIXTURE_SWITCHES
    // The position in this list is the parameter number, and 0.5 is the threshold: parameter 4 set
    // to 1.0 turns on crashOnMainThread. Setting it only arms the switch; the crash comes with the
    // next idle call.
    int32_t* switches[] = {&probe.crashInProcess,   &probe.hangInProcess,     &probe.crashOnEditorOpen,
                           &probe.hangOnEditorOpen, &probe.crashOnMainThread, &probe.hangOnMainThread};
    if (index >= 0 && index < 6)
        *switches[index] = value >= 0.5f ? 1 : 0;
#endif
}

float getParameter(Effect*, int32_t index)
{
#if FIXTURE_PRESETS
    return index >= 0 && index < 10 ? gPresetParameters[index] : 0.0f;
#else
    return index >= 0 && index < 8 ? probe.parameters[index] : 0.0f;
#endif
}

#if FIXTURE_PRESETS
// Returns the live array, so a test sees later changes and can write to it.
FIXTURE_EXPORT float* vantorFixturePresetParameters() { return gPresetParameters; }
#endif

// Sends the host up to 300 MIDI events from inside the process call and keeps its answer. A probe
// value of zero or less turns this off.
void sendEvents(Fixture& fixture)
{
    if (probe.sendInProcess <= 0)
        return;
    // Static, so the events stay in place after the host's callback returns, until the next
    // sending call overwrites them. Instances share both arrays.
    static MidiEvent events[300];
    // An event list laid out by hand: a word for the count, a reserved word, then up to 300 event
    // pointers.
    static intptr_t block[2 + 300];
    const int32_t count = probe.sendInProcess < 300 ? probe.sendInProcess : 300;
    for (int32_t i = 0; i < count; ++i) {
        events[i] = MidiEvent{};
        events[i].type = EVENT_MIDI;
        events[i].byteSize = sizeof(MidiEvent);
        // The offsets are deliberately out of the ordinary: three events get -5, 100001 and
        // 100002, one before the block's start and the others far beyond a usual block.
        events[i].deltaFrames = i == 0 ? -5 : 100000 + i;
        events[i].midiData[0] = static_cast<char>(0x90);
        // Note numbers wrap at 128, so event 128 carries note 0 again.
        events[i].midiData[1] = static_cast<char>(i & 0x7F);
        events[i].midiData[2] = 100;
        reinterpret_cast<Event**>(block + 2)[i] = reinterpret_cast<Event*>(&events[i]);
    }
    // The count is a 32-bit value at the start of a pointer-sized word. Copying its bytes puts it
    // where the list's reader expects it, whatever the word size or byte order.
    std::memcpy(block, &count, sizeof count);
    block[1] = 0;
    probe.sendAnswer = fixture.host(&fixture.effect, hop::PROCESS_EVENTS, 0, 0, block, 0.0f);
}

// Asks the host for its process level and time from within the process call and leaves the answers
// in the probe.
void observeHost(Fixture& fixture)
{
    probe.processLevel = fixture.host(&fixture.effect, hop::GET_CURRENT_PROCESS_LEVEL, 0, 0, nullptr, 0.0f);
    auto* time =
        reinterpret_cast<const TimeInfo*>(fixture.host(&fixture.effect, hop::GET_TIME, 0, 0x7FFFFFFF, nullptr, 0.0f));
    // Without a time answer the probe keeps the values of an earlier call.
    if (time != nullptr) {
        probe.tempo = time->tempo;
        probe.timeFlags = time->flags;
        probe.numerator = time->timeSignatureNumerator;
        probe.denominator = time->timeSignatureDenominator;
        probe.samplePosition = time->samplePosition;
    }
}

// Output channel c is input channel c (the last input for outputs beyond
// the inputs) times 1, or silence without inputs.
void processReplacing(Effect* effect, float** inputs, float** outputs, int32_t frames)
{
    // Counted first, so a call that then hangs is included.
    ++probe.processCalls;
    if (probe.crashInProcess != 0)
        crash();
    if (probe.hangInProcess != 0)
        hang();
    Fixture& fixture = of(effect);
    observeHost(fixture);
    sendEvents(fixture);
    // Only tells the host that parameter 1 moved to 0.75; the value that getParameter returns does
    // not change.
    if (probe.automateInProcess != 0)
        fixture.host(effect, hop::AUTOMATE, 1, 0, nullptr, 0.75f);
    if (probe.ioChangedInProcess != 0)
        fixture.host(effect, hop::IO_CHANGED, 0, 0, nullptr, 0.0f);
    for (int32_t c = 0; c < effect->numOutputs; ++c) {
        const float* in = effect->numInputs > 0 ? inputs[c < effect->numInputs ? c : effect->numInputs - 1] : nullptr;
        for (int32_t i = 0; i < frames; ++i)
            outputs[c][i] = in != nullptr ? in[i] : 0.0f;
    }
}

// Adds to what the outputs already hold, so their earlier content matters. With two inputs and
// four outputs, outputs 2 and 3 would both add input 1. Unlike processReplacing, it makes no host
// calls and ignores the crash and hang switches.
void processAccumulating(Effect* effect, float** inputs, float** outputs, int32_t frames)
{
    ++probe.accumulatingCalls;
    for (int32_t c = 0; c < effect->numOutputs; ++c) {
        const float* in = effect->numInputs > 0 ? inputs[c < effect->numInputs ? c : effect->numInputs - 1] : nullptr;
        for (int32_t i = 0; i < frames; ++i)
            outputs[c][i] += in != nullptr ? in[i] : 0.0f;
    }
}

[[maybe_unused]] Effect* makeEffect(HostCallback host)
{
    ++probe.entryCalls;
    // Asked with a null effect because none exists yet; the host has to answer this during the
    // entry call. For a shell, the answer selects the part to make.
    probe.entryShellId = static_cast<int32_t>(host(nullptr, hop::CURRENT_ID, 0, 0, nullptr, 0.0f));
    if (gFixtureCount == 16)
        gFixtureCount = 0;
    Fixture& fixture = gFixtures[gFixtureCount++];
    // Clears what an earlier instance left in the slot, including its program and its shell
    // position.
    fixture = Fixture{};
    fixture.host = host;
    Effect& effect = fixture.effect;
    effect.magic = EFFECT_MAGIC;
    effect.dispatcher = dispatcher;
    effect.process = processAccumulating;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.processReplacing = processReplacing;
    effect.numPrograms = 3;
    effect.numParams = parameterCount();
    effect.numInputs = 2;
    effect.numOutputs = 2;
    // Extra flags are read once, here, so a test must set them in the probe before calling the
    // entry.
    effect.flags = EFFECT_HAS_EDITOR | EFFECT_CAN_REPLACE | probe.flags;
    effect.version = 1;
#if FIXTURE_SHELL
    effect.uniqueId = probe.entryShellId;
    // A shell makes itself for id 0 or one of its listed parts; another id, such as 3000, gets
    // null.
    if (probe.entryShellId != 0 && probe.entryShellId != SHELL_IDS[0] && probe.entryShellId != SHELL_IDS[1])
        return nullptr;
#if FIXTURE_SECOND_FAILS
    // This part is still listed by SHELL_GET_NEXT_PLUGIN, but making it fails.
    if (probe.entryShellId == SHELL_IDS[1])
        return nullptr;
#endif
    std::snprintf(fixture.name, sizeof fixture.name, "Shell Part %d", probe.entryShellId);
#elif FIXTURE_EMPTY_SHELL
    std::snprintf(fixture.name, sizeof fixture.name, "Empty Shell");
#elif FIXTURE_MDA
    effect.uniqueId = 0x6D646146;
    std::snprintf(fixture.name, sizeof fixture.name, "mda Fixture");
#elif FIXTURE_EVENTS
    effect.uniqueId = 0x45766E74;
    effect.numInputs = 3;
    effect.numOutputs = 2;
    std::snprintf(fixture.name, sizeof fixture.name, "Event Fixture");
#elif FIXTURE_PRESETS
    effect.uniqueId = probe.uniqueId != 0 ? probe.uniqueId : 0x50727374;
    std::snprintf(fixture.name, sizeof fixture.name, "Preset Fixture");
#elif FIXTURE_SWITCHES
    effect.uniqueId = 0x53776368;
    std::snprintf(fixture.name, sizeof fixture.name, "Switch Fixture");
#if FIXTURE_CRASH_IN_PROCESS
    // Armed from the entry on, without a parameter change. As the switch sits in the shared probe,
    // it applies to all instances of the library.
    probe.crashInProcess = 1;
#elif FIXTURE_HANG_IN_PROCESS
    probe.hangInProcess = 1;
#elif FIXTURE_HANG_ON_MAIN_THREAD
    probe.hangOnMainThread = 1;
#endif
#else
    // The plain one: the accumulating entry alone, and no name of its own.
    effect.uniqueId = 1000;
    // Flag and function pointer are cleared together, so that the effect does not announce an
    // entry it lacks. The name stays empty from the slot's reset.
    effect.flags &= ~EFFECT_CAN_REPLACE;
    effect.processReplacing = nullptr;
#endif
    return &effect;
}

} // namespace

#if FIXTURE_NO_ENTRY
FIXTURE_EXPORT int vantorFixtureNoEntry() { return 0; }
#elif FIXTURE_MAIN_ONLY
// The assembler label gives the exported symbol the name "main" while the C++ function keeps
// another, since C++ does not allow a main with this signature.
FIXTURE_EXPORT Effect* fixtureMain(HostCallback host) __asm__("main");
Effect* fixtureMain(HostCallback host) { return makeEffect(host); }
#else
FIXTURE_EXPORT Effect* VSTPluginMain(HostCallback host) { return makeEffect(host); }
#endif

#if FIXTURE_THREADS
// Calls the host from a thread of the plug-in's own, and waits for it: a
// MIDI event sent (opcode 8), or a window size asked for (opcode 15).
FIXTURE_EXPORT intptr_t vantorFixtureSendFromThread(Effect* effect)
{
    intptr_t answer = 0;
    // The join comes before the return, so capturing locals by reference is fine. The caller stays
    // blocked meanwhile: a host that needs this thread to serve the request would never answer.
    std::thread([&] {
        static MidiEvent event{EVENT_MIDI, sizeof(MidiEvent), 0, 0, 0, 0, {char(0x90), 60, 100, 0}, 0, 0, 0, 0};
        static intptr_t block[3];
        const int32_t one = 1;
        // Same hand-made layout as in sendEvents, with one event: count, reserved word, pointer.
        std::memcpy(block, &one, sizeof one);
        block[2] = reinterpret_cast<intptr_t>(&event);
        answer = of(effect).host(effect, hop::PROCESS_EVENTS, 0, 0, block, 0.0f);
    }).join();
    return answer;
}

FIXTURE_EXPORT intptr_t vantorFixtureSizeFromThread(Effect* effect, int32_t width, int32_t height)
{
    intptr_t answer = 0;
    // The width travels in the index argument and the height in the value argument.
    std::thread([&] { answer = of(effect).host(effect, hop::SIZE_WINDOW, width, height, nullptr, 0.0f); }).join();
    return answer;
}
#endif
