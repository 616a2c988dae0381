// The virtual ports behind Winmm.h: named inputs and outputs (names may
// repeat) added and removed at run time, loop-back links, injected failures
// and a tap that records every delivery with its arrival time.
//
// A loop-back link makes an output feed an input: what is sent to the output
// arrives at the input, when that input is open and started, exactly as from
// a device. Ports are known by an id that stays while the port exists; their
// device number is their position in their list.
//
// Process-wide, like the system it stands for. Any thread.
#pragma once

#include "base/core/text/String.h"
#include "platform/winmm/Winmm.h"

#include <cstdint>
#include <vector>

namespace platform::winmm {

// The calls a failure can be injected into.
enum class MidiCall : int32_t {
    CAPS,          // midiInGetDevCapsW, midiOutGetDevCapsW
    OPEN,          // midiInOpen, midiOutOpen
    START,         // midiInStart
    STOP,          // midiInStop
    RESET,         // midiInReset, midiOutReset
    CLOSE,         // midiInClose, midiOutClose
    PREPARE,       // midiInPrepareHeader, midiOutPrepareHeader
    UNPREPARE,     // midiInUnprepareHeader, midiOutUnprepareHeader
    ADD_BUFFER,    // midiInAddBuffer
    SHORT_MESSAGE, // midiOutShortMsg
    LONG_MESSAGE,  // midiOutLongMsg
};

struct TapEntry {
    enum Kind : int32_t {
        OUTPUT_SHORT = 0, // midiOutShortMsg accepted: message
        OUTPUT_LONG = 1,  // midiOutLongMsg accepted: length
        INPUT_DATA = 2,   // MIM_DATA handed to the callback: message
        INPUT_LONG = 3,   // MIM_LONGDATA handed to the callback: recorded count
    };
    Kind kind;
    int32_t port;     // the port's id
    uint32_t message; // short messages; else 0
    int32_t length;   // long messages; else 0
    uint64_t time;    // base::core::currentTimeNanos(true) on arrival
};

struct LoopbackPair {
    int32_t input;
    int32_t output;
};

class VirtualMidiPorts {
public:
    static constexpr int32_t DEFAULT_TAP_CAPACITY = 65536;

    // A new port at the end of its list; answers its id.
    static int32_t addInput(const base::core::String& name);
    static int32_t addOutput(const base::core::String& name);
    // An input and an output of that name, the output feeding the input.
    static LoopbackPair addLoopbackPair(const base::core::String& name);
    // Makes output feed input (one input per output; a new link replaces the
    // old). Answers false when either id is not a port of that kind.
    static bool connect(int32_t output, int32_t input);
    // Takes the port out of its list (later devices move up one number). An
    // open handle on it stays valid and is closed by its owner; a removed
    // input receives nothing more. Answers false for an unknown id.
    static bool remove(int32_t port);
    // Removes every port and forcibly closes every open handle (their owners'
    // handles become invalid), clears failures, the tap and the counters.
    static void reset();

    // The next `times` calls of that kind on the port (every call while
    // negative) answer `result` and do nothing else; MMSYSERR_NOERROR clears.
    static void setFailure(int32_t port, MidiCall call, MMRESULT result, int32_t times = -1);

    static bool isOpen(int32_t port);
    // Headers an open input holds for long messages (0 when not open).
    static int32_t getQueuedHeaderCount(int32_t input);
    // Bytes of long messages that found no queued header at their input.
    static int64_t getLostBytes();

    // The tap keeps its first `capacity` entries from the last clear and
    // counts the rest as dropped.
    static void clearTap(int32_t capacity = DEFAULT_TAP_CAPACITY);
    static std::vector<TapEntry> getTap();
    static int64_t getTapDropped();
};

} // namespace platform::winmm
