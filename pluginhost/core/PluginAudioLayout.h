// The byte layout of the plug-in audio memory, which the engine and every
// plug-in host process map alike: one block per engine processing thread,
// blocks back to back from the start of the view, 15 unused bytes after the
// last. All values are little-endian; the records are packed and may sit on
// any address, so they are read and written only through these packed types.
//
// Block layout (offsets from the block start):
//   0          input channel buffers 0-3, 1024 float32 each
//   16,384     output channel buffers 0-127, 1024 float32 each
//   540,672    input event list, 256 records of 29 bytes
//   548,096    output event list, 256 records of 29 bytes
//   555,520    parameter-change list, 65,536 records of 8 bytes
//   1,079,808  int32 input event count
//   1,079,812  int32 parameter change count
//   1,079,816  int32 output event count
//   1,079,820  time-info record, 96 bytes
//   1,079,916  4 bytes never written
//
// The memory of an engine process is named "vantor-plugin-audio-" and the
// engine's process id, so two engines (an offline render beside an
// interactive one) never share blocks; a host process derives the name from
// the engine's process id, which its pipe names carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pluginhost::audio_layout {

inline constexpr int32_t FRAMES_PER_BUFFER = 1024;
inline constexpr int32_t SHARED_INPUTS = 4;
inline constexpr int32_t SHARED_OUTPUTS = 128;
inline constexpr int32_t EVENT_CAPACITY = 256;
inline constexpr int32_t PARAMETER_CHANGE_CAPACITY = 65536;
inline constexpr size_t BUFFER_BYTES = FRAMES_PER_BUFFER * sizeof(float);

inline constexpr size_t INPUT_BUFFERS = 0;
inline constexpr size_t OUTPUT_BUFFERS = INPUT_BUFFERS + SHARED_INPUTS * BUFFER_BYTES;
inline constexpr size_t EVENT_BYTES = 29;
inline constexpr size_t INPUT_EVENTS = OUTPUT_BUFFERS + SHARED_OUTPUTS * BUFFER_BYTES;
inline constexpr size_t OUTPUT_EVENTS = INPUT_EVENTS + EVENT_CAPACITY * EVENT_BYTES;
inline constexpr size_t PARAMETER_CHANGE_BYTES = 8;
inline constexpr size_t PARAMETER_CHANGES = OUTPUT_EVENTS + EVENT_CAPACITY * EVENT_BYTES;
inline constexpr size_t INPUT_EVENT_COUNT = PARAMETER_CHANGES + PARAMETER_CHANGE_CAPACITY * PARAMETER_CHANGE_BYTES;
inline constexpr size_t PARAMETER_CHANGE_COUNT = INPUT_EVENT_COUNT + 4;
inline constexpr size_t OUTPUT_EVENT_COUNT = PARAMETER_CHANGE_COUNT + 4;
inline constexpr size_t TIME_INFO = OUTPUT_EVENT_COUNT + 4;
inline constexpr size_t TIME_INFO_BYTES = 96;
inline constexpr size_t UNUSED_TAIL = TIME_INFO + TIME_INFO_BYTES;
inline constexpr size_t BLOCK_BYTES = UNUSED_TAIL + 4;
inline constexpr size_t TRAILING_BYTES = 15;

static_assert(OUTPUT_BUFFERS == 16384);
static_assert(INPUT_EVENTS == 540672);
static_assert(OUTPUT_EVENTS == 548096);
static_assert(PARAMETER_CHANGES == 555520);
static_assert(INPUT_EVENT_COUNT == 1079808);
static_assert(PARAMETER_CHANGE_COUNT == 1079812);
static_assert(OUTPUT_EVENT_COUNT == 1079816);
static_assert(TIME_INFO == 1079820);
static_assert(BLOCK_BYTES == 1079920);

// n blocks (at least 1) and the trailing bytes.
constexpr uint64_t memorySize(int32_t processorCount)
{
    return static_cast<uint64_t>(processorCount < 1 ? 1 : processorCount) * BLOCK_BYTES + TRAILING_BYTES;
}

inline constexpr const char* MEMORY_NAME_PREFIX = "vantor-plugin-audio-";
// The prefix and the engine's process id.
std::string memoryName(int64_t engineProcessId);

} // namespace pluginhost::audio_layout

namespace pluginhost {

// Event kinds of the event lists.
inline constexpr uint16_t PLUGIN_EVENT_MIDI = 0;
inline constexpr uint16_t PLUGIN_EVENT_RAW_MIDI = 1;
inline constexpr uint16_t PLUGIN_EVENT_NOTE_ON = 2;
inline constexpr uint16_t PLUGIN_EVENT_NOTE_OFF = 3;
inline constexpr uint16_t PLUGIN_EVENT_NOTE_EXPRESSION = 4;

#pragma pack(push, 1)

// One event: kind, sample offset, beat position, 16 kind-specific bytes (at
// +12: MIDI status and two data bytes; raw MIDI up to 15 bytes; notes uint16
// channel, uint16 key, float32 velocity or value at +16, uint8 expression
// type at +20), and the raw byte count at +28.
struct PluginEvent {
    uint16_t kind;
    uint16_t sampleOffset;
    double beatPosition;
    uint8_t data[16];
    uint8_t byteCount;
};

// A parameter change: normalized value, the plug-in's parameter index, and
// bits 0-14 the sample offset, bit 15 "do not echo to the editor".
struct PluginParameterChange {
    static constexpr uint16_t NO_ECHO = 0x8000;
    static constexpr uint16_t OFFSET_MASK = 0x7FFF;

    float value;
    uint16_t parameterIndex;
    uint16_t offsetAndFlags;
};

// The transport of one block, written by the engine before each call.
// flags: bit 0 playing, bits 2-3 transport changes, bit 4 loop active, bit 5
// recording, bits 6 and up further transport bits. -1 in a transport value
// means none.
struct PluginTimeInfo {
    double sampleRate;
    double tempo;
    double beatPosition;
    double timeInSeconds;
    double systemTime;
    double barStartBeats;
    double loopStartBeats;
    double loopEndBeats;
    int32_t inputLatency;
    int32_t outputLatency;
    int64_t samplePosition;
    int32_t flags;
    uint16_t timeSignatureNumerator;
    uint16_t timeSignatureDenominator;
    int32_t beatUnit;
    int16_t transportValue1;
    int16_t transportValue2;
};

#pragma pack(pop)

static_assert(sizeof(PluginEvent) == audio_layout::EVENT_BYTES);
static_assert(offsetof(PluginEvent, sampleOffset) == 2 && offsetof(PluginEvent, beatPosition) == 4);
static_assert(offsetof(PluginEvent, data) == 12 && offsetof(PluginEvent, byteCount) == 28);
static_assert(sizeof(PluginParameterChange) == audio_layout::PARAMETER_CHANGE_BYTES);
static_assert(offsetof(PluginParameterChange, parameterIndex) == 4);
static_assert(offsetof(PluginParameterChange, offsetAndFlags) == 6);
static_assert(sizeof(PluginTimeInfo) == audio_layout::TIME_INFO_BYTES);
static_assert(offsetof(PluginTimeInfo, tempo) == 8 && offsetof(PluginTimeInfo, beatPosition) == 16);
static_assert(offsetof(PluginTimeInfo, timeInSeconds) == 24 && offsetof(PluginTimeInfo, systemTime) == 32);
static_assert(offsetof(PluginTimeInfo, barStartBeats) == 40 && offsetof(PluginTimeInfo, loopStartBeats) == 48);
static_assert(offsetof(PluginTimeInfo, loopEndBeats) == 56 && offsetof(PluginTimeInfo, inputLatency) == 64);
static_assert(offsetof(PluginTimeInfo, outputLatency) == 68 && offsetof(PluginTimeInfo, samplePosition) == 72);
static_assert(offsetof(PluginTimeInfo, flags) == 80 && offsetof(PluginTimeInfo, timeSignatureNumerator) == 84);
static_assert(offsetof(PluginTimeInfo, timeSignatureDenominator) == 86 && offsetof(PluginTimeInfo, beatUnit) == 88);
static_assert(offsetof(PluginTimeInfo, transportValue1) == 92 && offsetof(PluginTimeInfo, transportValue2) == 94);

} // namespace pluginhost
