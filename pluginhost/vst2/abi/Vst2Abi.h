// The binary interface between a host and a VST 2.4 plug-in, declared here
// from the interface's published record layouts and numbering: the effect
// record a plug-in's entry function answers, the dispatcher and host
// callback opcodes, the event lists, the time-info record, the editor
// rectangle, and the pin, parameter and key-name properties.
//
// Every record keeps the natural alignment of the platform's C compiler; the
// sizes below are pinned for x86-64 and for i386 (a -m32 build compiles this
// header too), so that a change of either is a compile error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pluginhost::vst2::abi {

struct Effect;

using HostCallback = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float option);
using DispatcherFunction = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                        float option);
using ProcessFunction = void (*)(Effect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleFunction = void (*)(Effect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterFunction = void (*)(Effect* effect, int32_t index, float value);
using GetParameterFunction = float (*)(Effect* effect, int32_t index);
// The plug-in's exported entry ("VSTPluginMain", or "main").
using EntryFunction = Effect* (*)(HostCallback callback);

// "VstP" as the effect record's magic.
inline constexpr int32_t EFFECT_MAGIC = 0x56737450;

// Effect flags.
inline constexpr int32_t EFFECT_HAS_EDITOR = 0x1;
inline constexpr int32_t EFFECT_CAN_REPLACE = 0x10;
inline constexpr int32_t EFFECT_PROGRAM_CHUNKS = 0x20;
inline constexpr int32_t EFFECT_IS_SYNTH = 0x100;
inline constexpr int32_t EFFECT_NO_SOUND_IN_STOP = 0x200;

struct Effect {
    int32_t magic;
    DispatcherFunction dispatcher;
    // The accumulating process entry (deprecated by 2.4, still called when
    // the replacing one is missing).
    ProcessFunction process;
    SetParameterFunction setParameter;
    GetParameterFunction getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    // reserved1 is the host's: it holds the host's instance.
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueId;
    int32_t version;
    ProcessFunction processReplacing;
    ProcessDoubleFunction processDoubleReplacing;
    char future[56];
};

// Dispatcher opcodes (host to plug-in).
namespace effect_opcode {
inline constexpr int32_t OPEN = 0;
inline constexpr int32_t CLOSE = 1;
inline constexpr int32_t SET_PROGRAM = 2;
inline constexpr int32_t GET_PROGRAM = 3;
inline constexpr int32_t SET_PROGRAM_NAME = 4;
inline constexpr int32_t GET_PROGRAM_NAME = 5;
inline constexpr int32_t GET_PARAMETER_LABEL = 6;
inline constexpr int32_t GET_PARAMETER_DISPLAY = 7;
inline constexpr int32_t GET_PARAMETER_NAME = 8;
inline constexpr int32_t SET_SAMPLE_RATE = 10;
inline constexpr int32_t SET_BLOCK_SIZE = 11;
inline constexpr int32_t MAINS_CHANGED = 12;
inline constexpr int32_t EDITOR_GET_RECT = 13;
inline constexpr int32_t EDITOR_OPEN = 14;
inline constexpr int32_t EDITOR_CLOSE = 15;
inline constexpr int32_t EDITOR_IDLE = 19;
inline constexpr int32_t GET_CHUNK = 23;
inline constexpr int32_t SET_CHUNK = 24;
inline constexpr int32_t PROCESS_EVENTS = 25;
inline constexpr int32_t CAN_BE_AUTOMATED = 26;
inline constexpr int32_t GET_PROGRAM_NAME_INDEXED = 29;
inline constexpr int32_t GET_INPUT_PROPERTIES = 33;
inline constexpr int32_t GET_OUTPUT_PROPERTIES = 34;
inline constexpr int32_t GET_CATEGORY = 35;
inline constexpr int32_t GET_EFFECT_NAME = 45;
inline constexpr int32_t GET_VENDOR_STRING = 47;
inline constexpr int32_t GET_VENDOR_VERSION = 49;
inline constexpr int32_t VENDOR_SPECIFIC = 50;
inline constexpr int32_t CAN_DO = 51;
inline constexpr int32_t GET_TAIL_SIZE = 52;
inline constexpr int32_t IDLE = 53;
inline constexpr int32_t GET_PARAMETER_PROPERTIES = 56;
inline constexpr int32_t GET_VST_VERSION = 58;
inline constexpr int32_t EDITOR_KEY_DOWN = 59;
inline constexpr int32_t EDITOR_KEY_UP = 60;
inline constexpr int32_t GET_MIDI_KEY_NAME = 66;
inline constexpr int32_t BEGIN_SET_PROGRAM = 67;
inline constexpr int32_t END_SET_PROGRAM = 68;
inline constexpr int32_t SHELL_GET_NEXT_PLUGIN = 70;
inline constexpr int32_t START_PROCESS = 71;
inline constexpr int32_t STOP_PROCESS = 72;
inline constexpr int32_t BEGIN_LOAD_BANK = 75;
} // namespace effect_opcode

// Host callback opcodes (plug-in to host).
namespace host_opcode {
inline constexpr int32_t AUTOMATE = 0;
inline constexpr int32_t VERSION = 1;
inline constexpr int32_t CURRENT_ID = 2;
inline constexpr int32_t GET_TIME = 7;
inline constexpr int32_t PROCESS_EVENTS = 8;
inline constexpr int32_t IO_CHANGED = 13;
inline constexpr int32_t NEED_IDLE = 14;
inline constexpr int32_t SIZE_WINDOW = 15;
inline constexpr int32_t GET_SAMPLE_RATE = 16;
inline constexpr int32_t GET_BLOCK_SIZE = 17;
inline constexpr int32_t GET_INPUT_LATENCY = 18;
inline constexpr int32_t GET_OUTPUT_LATENCY = 19;
inline constexpr int32_t GET_CURRENT_PROCESS_LEVEL = 23;
inline constexpr int32_t GET_VENDOR_STRING = 32;
inline constexpr int32_t GET_PRODUCT_STRING = 33;
inline constexpr int32_t GET_VENDOR_VERSION = 34;
inline constexpr int32_t CAN_DO = 37;
inline constexpr int32_t GET_LANGUAGE = 38;
inline constexpr int32_t UPDATE_DISPLAY = 42;
inline constexpr int32_t BEGIN_EDIT = 43;
inline constexpr int32_t END_EDIT = 44;
// The highest opcode the host answers; above it every answer is 0.
inline constexpr int32_t LAST = 46;
} // namespace host_opcode

// Categories (dispatcher opcode 35).
inline constexpr intptr_t CATEGORY_SHELL = 10;
inline constexpr intptr_t CATEGORY_GENERATOR = 11;

// Process levels (host opcode 23).
inline constexpr intptr_t PROCESS_LEVEL_UNKNOWN = 0;
inline constexpr intptr_t PROCESS_LEVEL_USER = 1;
inline constexpr intptr_t PROCESS_LEVEL_REALTIME = 2;
inline constexpr intptr_t PROCESS_LEVEL_OFFLINE = 4;

// Event types.
inline constexpr int32_t EVENT_MIDI = 1;
inline constexpr int32_t EVENT_SYSEX = 6;

// Any event: its type and size, then the type's own bytes.
struct Event {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

struct MidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct SysexEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    intptr_t reserved1;
    char* dump;
    intptr_t reserved2;
};

// An event list: the count, a reserved word, then that many event pointers
// (declared with two, as the interface does; the host's list is longer).
struct Events {
    int32_t numEvents;
    intptr_t reserved;
    Event* events[2];
};

// Time-info flags.
namespace time_flag {
inline constexpr int32_t TRANSPORT_CHANGED = 0x1;
inline constexpr int32_t PLAYING = 0x2;
inline constexpr int32_t CYCLE_ACTIVE = 0x4;
inline constexpr int32_t RECORDING = 0x8;
inline constexpr int32_t AUTOMATION_WRITING = 0x40;
inline constexpr int32_t AUTOMATION_READING = 0x80;
inline constexpr int32_t NANOSECONDS_VALID = 0x100;
inline constexpr int32_t PPQ_POSITION_VALID = 0x200;
inline constexpr int32_t TEMPO_VALID = 0x400;
inline constexpr int32_t BARS_VALID = 0x800;
inline constexpr int32_t CYCLE_POSITION_VALID = 0x1000;
inline constexpr int32_t TIME_SIGNATURE_VALID = 0x2000;
} // namespace time_flag

struct TimeInfo {
    double samplePosition;
    double sampleRate;
    double nanoseconds;
    double ppqPosition;
    double tempo;
    double barStartPosition;
    double cycleStartPosition;
    double cycleEndPosition;
    int32_t timeSignatureNumerator;
    int32_t timeSignatureDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

inline constexpr int32_t PIN_IS_ACTIVE = 0x1;
inline constexpr int32_t PIN_IS_STEREO = 0x2;

struct PinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

inline constexpr int32_t PARAMETER_IS_SWITCH = 0x1;
inline constexpr int32_t PARAMETER_USES_INTEGER_MIN_MAX = 0x2;
inline constexpr int32_t PARAMETER_SUPPORTS_DISPLAY_CATEGORY = 0x20;

struct ParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t parametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

struct MidiKeyName {
    int32_t thisProgramIndex;
    int32_t thisKeyNumber;
    char keyName[64];
    int32_t reserved;
    int32_t flags;
};

// Fixed-size buffers of the interface.
inline constexpr size_t SHELL_NAME_BYTES = 256;
inline constexpr size_t NAME_BYTES = 128;
inline constexpr size_t TEXT_BYTES = 256;

static_assert(sizeof(Event) == 32);
static_assert(sizeof(MidiEvent) == 32);
static_assert(offsetof(MidiEvent, midiData) == 24);
static_assert(sizeof(TimeInfo) == 88);
static_assert(offsetof(TimeInfo, timeSignatureNumerator) == 64 && offsetof(TimeInfo, flags) == 84);
static_assert(sizeof(Rect) == 8);
static_assert(sizeof(PinProperties) == 128);
static_assert(sizeof(ParameterProperties) == 152);
static_assert(offsetof(ParameterProperties, label) == 12 && offsetof(ParameterProperties, categoryLabel) == 112);
static_assert(sizeof(MidiKeyName) == 80);

#if defined(__x86_64__)
static_assert(sizeof(Effect) == 192);
static_assert(offsetof(Effect, numPrograms) == 40 && offsetof(Effect, flags) == 56);
static_assert(offsetof(Effect, reserved1) == 64 && offsetof(Effect, initialDelay) == 80);
static_assert(offsetof(Effect, object) == 96 && offsetof(Effect, uniqueId) == 112);
static_assert(offsetof(Effect, processReplacing) == 120 && offsetof(Effect, future) == 136);
static_assert(sizeof(SysexEvent) == 48);
static_assert(offsetof(SysexEvent, dump) == 32);
static_assert(sizeof(Events) == 32 && offsetof(Events, events) == 16);
#elif defined(__i386__)
static_assert(sizeof(Effect) == 144);
static_assert(offsetof(Effect, numPrograms) == 20 && offsetof(Effect, flags) == 36);
static_assert(offsetof(Effect, reserved1) == 40 && offsetof(Effect, initialDelay) == 48);
static_assert(offsetof(Effect, object) == 64 && offsetof(Effect, uniqueId) == 72);
static_assert(offsetof(Effect, processReplacing) == 80 && offsetof(Effect, future) == 88);
static_assert(sizeof(SysexEvent) == 32);
static_assert(offsetof(SysexEvent, dump) == 24);
static_assert(sizeof(Events) == 16 && offsetof(Events, events) == 8);
#else
#error "The VST 2 records are pinned for x86-64 and i386 only"
#endif

} // namespace pluginhost::vst2::abi
