// The messages of the control-surface service link, both directions.
//
// Every int32 and float is little-endian; a String is the base library's
// wire format with its count in the link's byte order; a bool is one byte,
// 0 or 1. There is no framing: a message is its type and its fields, and
// the next one follows at once.
//
// Service -> engine: a one-byte type, then the fields its layout lists
// (serviceMessageLayout). The reader reads a message whole, as its layout
// says, before anything checks a value, so the stream stays in step
// whatever the content; applyServiceMessage then carries it out.
//   - Framing faults leave the stream out of step: an undefined type, a
//     bool byte other than 0 or 1, a negative count or length, more than
//     MAXIMUM_FILTER_PAIRS pairs, MAXIMUM_NAMES names or
//     MAXIMUM_NAME_UNITS units in a String, an expression that cannot be
//     read. The reader raises IOException; the link is then closed.
//   - A message read whole but invalid (an unknown note-input id, a key or
//     controller above 127, a long message above MAXIMUM_LONG_MESSAGE bytes,
//     whose bytes are read and dropped) answers a line to log and changes
//     nothing.
//   - An input index outside 0-127 or without a device, a note-input id
//     outside 0-511, an output index outside 0-127: ignored.
//
// Engine -> service: an int32 type, then the fields (writeServiceRecord for
// what the inputs passed on, writeDeviceList for the device lists).
//
// The keyboard note rings: one for the computer keyboard (types 22, 23),
// one for the on-screen keyboard (24-28); the service reader writes them,
// the keyboards' note sources on the audio thread read them.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"
#include "engine/graph/EventRecords.h"
#include "engine/io/midi/MidiEventExpression.h"
#include "engine/io/midi/MidiInputParser.h"
#include "engine/io/midi/SysexMessage.h"

#include <cstdint>
#include <vector>

namespace MidiSystem {

// ---------------------------------------------------------------- service -> engine

enum class ServiceField : uint8_t {
    INPUT,        // int32: an input index whose device exists, else the message is ignored
    NOTE_INPUT,   // int32: a note-input id 0-511, else the message is ignored
    INT32,        // int32, checked by the message itself
    FLOAT,        // float
    NAME,         // String
    BOOL,         // one byte, 0 or 1
    BYTE,         // one byte
    TABLE,        // bytes(128)
    LONG_MESSAGE, // int32 length, bytes(length)
    FILTER_PAIRS, // int32 count, count x (int32 mask, int32 value)
    NAME_LISTS,   // int32 n, n x String, int32 m, m x String
    EXPRESSION,   // a MIDI event expression (MidiEventExpression.h)
};

struct ServiceMessageLayout {
    static constexpr int32_t MAXIMUM_FIELDS = 5;

    const char* name; // null: the type is not defined
    int32_t fieldCount;
    ServiceField fields[MAXIMUM_FIELDS];
};

// The layout of a type; null when the type is not defined (0, 1, 8, 20,
// 33-255).
const ServiceMessageLayout* serviceMessageLayout(int32_t type) noexcept;

// One message as read. The int32, bool and byte fields land in `values` in
// their order, the float in `real`, a String in `name`.
struct ServiceMessage {
    static constexpr int32_t MAXIMUM_LONG_MESSAGE = 8191;
    static constexpr int32_t MAXIMUM_FILTER_PAIRS = 4096;
    static constexpr int32_t MAXIMUM_NAMES = 1024;
    static constexpr int32_t MAXIMUM_NAME_UNITS = 4096;

    int32_t type = -1;
    int32_t values[ServiceMessageLayout::MAXIMUM_FIELDS] = {};
    float real = 0.0f;
    base::core::String name;
    int32_t length = 0;                           // LONG_MESSAGE: as announced
    uint8_t bytes[MAXIMUM_LONG_MESSAGE + 1] = {}; // LONG_MESSAGE (0 after them) or TABLE
    std::vector<NoteInputFilter> filters;
    std::vector<base::core::String> inputNames;
    std::vector<base::core::String> outputNames;
    base::core::SmartPtr<MidiEventExpression> expression;
};

// Reads messages from a little-endian stream. One thread.
class ServiceMessageReader : public base::core::NonCopyable, public base::core::NonMovable {
public:
    explicit ServiceMessageReader(base::core::AbstractInputStream& in) : mIn(in) {}

    // The next message, read whole; valid until the next call. Raises
    // IOException for a framing fault (see the file comment), and the
    // stream's own exceptions (ConnectionClosedException, EOSException) at
    // its end.
    const ServiceMessage& read();
    // The type of the last message read whole; -1 before the first.
    int32_t lastType() const noexcept { return mLastType; }

private:
    void readField(ServiceField field, int32_t& valueIndex);
    bool readBool();
    base::core::String readName();
    void readNames(std::vector<base::core::String>& names);
    int32_t readCount(int32_t maximum, const char* what);

    base::core::AbstractInputStream& mIn;
    ServiceMessage mMessage;
    int32_t mLastType = -1;
};

// Carries a message out on the service reader's thread: requests go to the
// request queue, replies to the incoming queue, parser changes are made
// under the input spin lock. Answers the line to log for an invalid
// message (empty when it was carried out or ignored).
base::core::String applyServiceMessage(const ServiceMessage& message);

// ---------------------------------------------------------------- engine -> service

enum EngineMessageType : int32_t {
    ENGINE_SHORT_MESSAGE = 1, // int32 device, int32 1, int32 message
    ENGINE_LONG_MESSAGE = 2,  // int32 device, int32 length, bytes(length)
    ENGINE_DEVICE_LIST = 3,   // int32 n, n x String, int32 m, m x String
    ENGINE_NOTE_ON = 4,       // int32 device, int32 channel, int32 key, int32 velocity
    ENGINE_NOTE_OFF = 5,      // int32 device, int32 channel, int32 key
    ENGINE_CONTROLLER = 6,    // int32 device, int32 channel, int32 controller, int32 value
    ENGINE_MATCHER = 7,       // int32 result
};

// The message of an incoming record (kinds 0, 1, 7, 8, 9, 10); other kinds
// write nothing. Answers whether it wrote.
bool writeServiceRecord(base::core::OutputStream& out, const SysexMessage& record);
void writeDeviceList(base::core::OutputStream& out, const std::vector<base::core::String>& inputs,
                     const std::vector<base::core::String>& outputs);

// ---------------------------------------------------------------- keyboard note rings

using KeyboardNoteRing = MidiRing<engine::NoteEvent, 1024>;

// The computer keyboard's and the on-screen keyboard's rings; made by
// createKeyboardNoteRings (or the first call). Any thread.
KeyboardNoteRing& computerKeyboardRing() noexcept VANTOR_NONBLOCKING;
KeyboardNoteRing& onscreenKeyboardRing() noexcept VANTOR_NONBLOCKING;
// Makes both rings (every record the empty note event); false when they
// were there. Start-up.
bool createKeyboardNoteRings();

} // namespace MidiSystem
