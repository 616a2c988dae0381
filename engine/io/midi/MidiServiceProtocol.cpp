// The layouts drive the reader; applyServiceMessage runs after a message is
// read whole, so nothing it refuses can leave the stream out of step.
// Parser changes take the input spin lock (which the input callbacks hold
// while they parse); what they allocate is made before it.
#include "engine/io/midi/MidiServiceProtocol.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/MidiProvider.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace MidiSystem {

using base::core::IOException;
using base::core::SpinLockGuard;
using base::core::String;

namespace {

using F = ServiceField;

// One past the highest defined type, 32, so the table below can be indexed by the type itself. A
// new type above 32 needs this raised first.
constexpr int32_t TYPE_COUNT = 33;

// Runs at compile time for LAYOUTS. Slots past fieldCount stay zero, which is the same value as
// ServiceField::INPUT, so a layout must be walked by fieldCount and not by its array size. A list
// of more than five fields would write past the array and fail to compile.
constexpr ServiceMessageLayout layout(const char* name, std::initializer_list<ServiceField> fields)
{
    ServiceMessageLayout l{name, static_cast<int32_t>(fields.size()), {}};
    int32_t i = 0;
    for (ServiceField f : fields)
        l.fields[i++] = f;
    return l;
}

// The field order here is the wire order and also decides which slot of `values` a field lands in.
// For type 9 the input is values[0], the id values[1] and the bool values[2]; reordering a layout
// means changing the indices used when the message is carried out. Types not assigned here keep a
// null name, which marks them as undefined.
constexpr std::array<ServiceMessageLayout, TYPE_COUNT> LAYOUTS = [] {
    std::array<ServiceMessageLayout, TYPE_COUNT> t{};
    t[2] = layout("open input", {F::INT32, F::NAME});
    t[3] = layout("open output", {F::INT32, F::NAME});
    t[4] = layout("close input", {F::INT32});
    t[5] = layout("close output", {F::INT32});
    t[6] = layout("send short message", {F::INT32, F::INT32});
    t[7] = layout("send long message", {F::INT32, F::LONG_MESSAGE});
    t[9] = layout("add note input", {F::INPUT, F::NOTE_INPUT, F::BOOL});
    t[10] = layout("note input filters", {F::INPUT, F::NOTE_INPUT, F::FILTER_PAIRS});
    t[11] = layout("note input key table", {F::INPUT, F::NOTE_INPUT, F::TABLE});
    t[12] = layout("note input velocity table", {F::INPUT, F::NOTE_INPUT, F::TABLE});
    t[13] = layout("note input consumes", {F::INPUT, F::NOTE_INPUT, F::BOOL});
    t[14] = layout("remove note input", {F::INPUT, F::NOTE_INPUT});
    t[15] = layout("poly pressure", {F::INPUT, F::NOTE_INPUT, F::BYTE, F::BYTE, F::BYTE});
    t[16] = layout("note input message", {F::INPUT, F::NOTE_INPUT, F::BYTE, F::BYTE, F::BYTE});
    t[17] = layout("note forwarding", {F::INPUT, F::INT32, F::INT32, F::BOOL});
    t[18] = layout("controller forwarding", {F::INPUT, F::INT32, F::INT32, F::BOOL});
    t[19] = layout("forward all", {F::BOOL});
    t[21] = layout("MPE", {F::INPUT, F::NOTE_INPUT, F::BOOL, F::BYTE, F::BYTE});
    // All seven keyboard types carry the key in values[0] and their float in `real`; the type
    // alone decides the event and the ring.
    for (int32_t type = 22; type <= 28; ++type)
        t[type] = layout("keyboard note", {F::INT32, F::FLOAT});
    t[29] = layout("add dummy devices", {F::NAME_LISTS});
    t[30] = layout("remove dummy devices", {F::NAME_LISTS});
    t[31] = layout("inject message", {F::INPUT, F::INT32, F::INT32, F::INT32});
    t[32] = layout("evaluate expression", {F::INT32, F::INT32, F::INT32, F::INT32, F::EXPRESSION});
    return t;
}();

// The bound is essential: unused slots compare equal to INPUT, so scanning all five would make
// "forward all", for example, look as if it named an input device.
constexpr bool hasField(const ServiceMessageLayout& l, ServiceField field)
{
    for (int32_t i = 0; i < l.fieldCount; ++i)
        if (l.fields[i] == field)
            return true;
    return false;
}

// Status goes to bits 0-7, data1 to bits 8-15 and data2 to bits 16-23, each cut to eight bits so
// that an oversized value cannot spill into its neighbour. 0x90, 60, 100 gives 0x643C90.
uint32_t packMessage(int32_t status, int32_t data1, int32_t data2)
{
    return (static_cast<uint32_t>(status) & 0xFF) | (static_cast<uint32_t>(data1) & 0xFF) << 8 |
           (static_cast<uint32_t>(data2) & 0xFF) << 16;
}

String noteInputNotFound(int32_t id) { return String("Note Input ID not found: ") + String::valueOf(id); }

// Index 0 belongs to the computer keyboard, index 1 to the on-screen one. constinit rules out
// dynamic initialisation, so the accessors need no first-use check before handing out a reference.
constinit KeyboardNoteRing gKeyboardRings[2];
constinit std::atomic<bool> gKeyboardRingsMade{false};

// Expects a type from 22 to 28, since type - 22 indexes the event table unchecked. Type 26, for
// example, takes entry 4, a tuning expression, and goes to the on-screen ring. Returns what the
// push answered.
bool writeKeyboardNote(int32_t type, int32_t key, float value)
{
    static constexpr int32_t EVENT_TYPES[] = {engine::NoteEvent::NOTE_ON,
                                              engine::NoteEvent::NOTE_OFF,
                                              engine::NoteEvent::NOTE_ON,
                                              engine::NoteEvent::NOTE_OFF,
                                              engine::NoteEvent::TUNING_EXPRESSION,
                                              engine::NoteEvent::TIMBRE_EXPRESSION,
                                              engine::NoteEvent::PRESSURE_EXPRESSION};
    KeyboardNoteRing& ring = type <= 23 ? computerKeyboardRing() : onscreenKeyboardRing();
    return ring.push(engine::NoteEvent(0, 0, key, EVENT_TYPES[type - 22], value, 0));
}

// Types 9-16 and 21 on an existing input: under the input lock.
String applyNoteInputMessage(const ServiceMessage& m, MidiInputParser& parser)
{
    // The caller has already resolved values[0] to this parser and checked that the id lies in
    // 0-511.
    const int32_t id = m.values[1];
    if (m.type == 9) {
        auto added = std::make_unique<NoteInput>(id);
        // Set before the parser receives the note input, so the flag is already in place when an
        // input callback can first reach it there.
        setNoteInputMerged(id, m.values[2] != 0);
        SpinLockGuard lock(midiInputLock());
        parser.addNoteInput(std::move(added));
        return String();
    }
    // Removal does its own lookup in the parser, so an id that is not there gives no line to log,
    // unlike the types handled further down.
    if (m.type == 14) {
        SpinLockGuard lock(midiInputLock());
        parser.removeNoteInput(id);
        return String();
    }
    // Declared ahead of the lock guard on purpose. The new data is swapped in under the lock,
    // these locals then hold the old data, and because locals are destroyed in reverse order the
    // lock is released before the old data is freed. Moving them below the guard would free memory
    // while the input callbacks spin.
    std::vector<NoteInputFilter> filters;
    std::unique_ptr<int8_t[]> table;
    if (m.type == 10) {
        filters = m.filters;
    } else if (m.type == 11 || m.type == 12) {
        table = std::make_unique<int8_t[]>(128);
        std::memcpy(table.get(), m.bytes, 128);
    }
    SpinLockGuard lock(midiInputLock());
    // The pointer is good for as long as the guard lives, because removing a note input takes the
    // same lock.
    NoteInput* input = parser.findNoteInput(id);
    if (input == nullptr)
        return noteInputNotFound(id);
    switch (m.type) {
    case 10: std::swap(input->filters, filters); break;
    case 11:
        // Releases held notes whose mapping is about to change, as their later note-off would be
        // translated by the new table and miss them. No table means each key maps to itself. With
        // key 60 held and remapped to 72, the ring gets 0x3C80, a note-off for 60. Table entries
        // are signed, so a byte of 128 or more reads as negative and has no held flag to look up.
        for (int32_t key = 0; key < 128; ++key) {
            const int32_t old = input->keyTable ? input->keyTable[key] : key;
            if (old != table[key] && old >= 0 && old < 128 && input->isKeyHeld(old)) {
                if (NoteInputRing* ring = getNoteInputRing(id))
                    ring->push({0, 0x80u | static_cast<uint32_t>(old) << 8});
                // Clearing the flag here also prevents duplicates: if keys 60 and 61 both mapped
                // to 64 and both change, the second finds 64 no longer held. It is cleared even
                // when the id has no ring.
                input->setKeyHeld(old, false);
            }
        }
        // Must follow the loop, which compares the old table with the new one.
        std::swap(input->keyTable, table);
        break;
    case 12: std::swap(input->velocityTable, table); break;
    case 13: input->consumes = m.values[2] != 0; break;
    case 15: {
        // The mask keeps the index within 16 channels whatever byte arrived: 0x12 selects channel
        // 2.
        const int32_t channel = m.values[2] & 0x0F;
        const int32_t code = m.values[3];
        input->polyPressureCodes[channel] = code;
        // The last byte counts for codes 1 and 2; for other codes the parameter is stored as 1,
        // whatever was sent.
        input->polyPressureParameters[channel] = static_cast<int8_t>(code == 1 || code == 2 ? m.values[4] : 1);
        break;
    }
    case 16:
        // Status bytes 0xF0-0xFF are dropped without a line to log; 0x90 passes, 0xF8 does not.
        // The ring is looked up by note-input id and may be null.
        if ((m.values[2] & 0xF0) != 0xF0)
            if (NoteInputRing* ring = getNoteInputRing(id))
                ring->push({0, packMessage(m.values[2], m.values[3], m.values[4])});
        break;
    case 21:
        // The bool switches between the given master channel and MPE_OFF; the pitch bend range is
        // stored in both cases.
        input->mpeMasterChannel = m.values[2] != 0 ? m.values[3] : NoteInput::MPE_OFF;
        input->pitchBendRange = m.values[4];
        break;
    default: break;
    }
    return String();
}

String applyForwarding(const ServiceMessage& m, MidiInputParser& parser)
{
    const int32_t number = m.values[1];
    const int32_t channel = m.values[2];
    // Both range checks come before the lock, so the text for the log is built without holding up
    // the input callbacks. A bad key or controller number is reported, a bad channel is silently
    // ignored.
    if (number < 0 || number > 127)
        return String(m.type == 17 ? "Key out of range: " : "Controller out of range: ") + String::valueOf(number);
    if (channel < 0 || channel > 15)
        return String();
    SpinLockGuard lock(midiInputLock());
    if (m.type == 17)
        parser.setNoteForwarding(channel, number, m.values[3] != 0);
    else
        parser.setControllerForwarding(channel, number, m.values[3] != 0);
    return String();
}

} // namespace

const ServiceMessageLayout* serviceMessageLayout(int32_t type) noexcept
{
    // The range tests must come first, as they guard the table access in the last one. The pointer
    // returned refers to a constant table and stays valid.
    if (type < 0 || type >= TYPE_COUNT || LAYOUTS[static_cast<size_t>(type)].name == nullptr)
        return nullptr;
    return &LAYOUTS[static_cast<size_t>(type)];
}

// ---------------------------------------------------------------- reading

const ServiceMessage& ServiceMessageReader::read()
{
    // An undefined type has no known length, so it cannot be skipped and reading has to end with
    // an exception. The last type is named because a wrong layout for that message is a likely
    // reason for being out of step.
    const int type = mIn.readByte();
    const ServiceMessageLayout* l = serviceMessageLayout(type);
    if (l == nullptr)
        throw IOException(String("Unknown message type ") + String::valueOf(type) + String(" last message type: ") +
                          String::valueOf(mLastType));
    // The same message object is reused. Fields that the new layout does not list keep what an
    // earlier message left there, so look at them only for types whose layout has them. The
    // expression is the exception and is dropped at once.
    mMessage.type = type;
    mMessage.expression = nullptr;
    // Counts the int32, bool and byte fields; floats, names, tables and long messages do not
    // advance it.
    int32_t valueIndex = 0;
    for (int32_t i = 0; i < l->fieldCount; ++i)
        readField(l->fields[i], valueIndex);
    // Reached when all fields were read, so after an exception halfway through lastType() still
    // names the previous complete message.
    mLastType = type;
    return mMessage;
}

void ServiceMessageReader::readField(ServiceField field, int32_t& valueIndex)
{
    ServiceMessage& m = mMessage;
    switch (field) {
    case F::INPUT:
    case F::NOTE_INPUT:
    case F::INT32: m.values[valueIndex++] = mIn.readInt32(); break;
    case F::BOOL: m.values[valueIndex++] = readBool() ? 1 : 0; break;
    case F::BYTE: m.values[valueIndex++] = mIn.readByte(); break;
    case F::FLOAT: m.real = mIn.readFloat(); break;
    case F::NAME: m.name = readName(); break;
    case F::TABLE: mIn.readFully(m.bytes, 128); break;
    case F::LONG_MESSAGE: {
        // The negative test precedes the cast to size_t, which would turn -1 into an enormous
        // length. Up to 8191 bytes are stored, leaving room for the closing 0 in the 8192-byte
        // array. A longer message, say 9000 bytes, is skipped to keep the stream in step, and its
        // announced length is kept so that it can be reported later.
        m.length = mIn.readInt32();
        if (m.length < 0)
            throw IOException(String("Negative long message length ") + String::valueOf(m.length));
        if (m.length <= ServiceMessage::MAXIMUM_LONG_MESSAGE) {
            mIn.readFully(m.bytes, static_cast<size_t>(m.length));
            m.bytes[m.length] = 0;
        } else {
            mIn.skip(static_cast<size_t>(m.length));
        }
        break;
    }
    case F::FILTER_PAIRS: {
        // Checked before the reserve, so a corrupt count cannot ask for a huge allocation.
        const int32_t count = readCount(ServiceMessage::MAXIMUM_FILTER_PAIRS, "filter pairs");
        m.filters.clear();
        m.filters.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const auto mask = static_cast<uint32_t>(mIn.readInt32());
            const auto value = static_cast<uint32_t>(mIn.readInt32());
            m.filters.push_back({mask, value});
        }
        break;
    }
    case F::NAME_LISTS:
        readNames(m.inputNames);
        readNames(m.outputNames);
        break;
    case F::EXPRESSION: m.expression = readMidiEventExpression(mIn); break;
    }
}

bool ServiceMessageReader::readBool()
{
    // Any other byte is taken as a sign that the stream is out of step, not as true.
    const int value = mIn.readByte();
    if (value != 0 && value != 1)
        throw IOException(String("Unexpected value for bool: ") + String::valueOf(value));
    return value == 1;
}

// Both ends are allowed: 0 gives an empty list, and `maximum` itself passes. `what` appears in the
// exception text alone.
int32_t ServiceMessageReader::readCount(int32_t maximum, const char* what)
{
    const int32_t count = mIn.readInt32();
    if (count < 0 || count > maximum)
        throw IOException(String("A count of ") + String::valueOf(count) + String(" ") + String(what) +
                          String(" is outside 0-") + String::valueOf(maximum));
    return count;
}

String ServiceMessageReader::readName()
{
    // The header is checked against this link's bound before any text is
    // read, then the whole String is decoded from a local copy.
    const auto header = static_cast<uint32_t>(mIn.readInt32());
    // The top bit selects two bytes per unit instead of one, and the low 31 bits count units. A
    // header of 0x80000003 therefore announces three units in six bytes.
    const bool wide = (header & 0x80000000u) != 0;
    const uint32_t units = header & 0x7FFFFFFFu;
    if (units > ServiceMessage::MAXIMUM_NAME_UNITS)
        throw IOException(String("A String of ") + String::valueOf(static_cast<int64_t>(units)) +
                          String(" units exceeds ") + String::valueOf(ServiceMessage::MAXIMUM_NAME_UNITS));
    // Sized for the worst case, 4096 wide units after the four header bytes, so the check above is
    // what keeps the read within it.
    uint8_t text[4 + 2 * ServiceMessage::MAXIMUM_NAME_UNITS];
    const size_t bytes = wide ? size_t{units} * 2 : size_t{units};
    // Puts the header back least significant byte first, matching the little-endian mode of the
    // copy stream, so readString finds a complete String. That stream ends with this name, so
    // decoding cannot take bytes of the next message.
    for (int32_t i = 0; i < 4; ++i)
        text[i] = static_cast<uint8_t>(header >> (8 * i));
    mIn.readFully(text + 4, bytes);
    base::core::MemoryInputStream copy(text, 4 + bytes, &mIn.getEncoding(), base::core::LITTLE_ENDIAN_MODE);
    return copy.readString();
}

void ServiceMessageReader::readNames(std::vector<String>& names)
{
    const int32_t count = readCount(ServiceMessage::MAXIMUM_NAMES, "names");
    names.clear();
    names.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        names.push_back(readName());
}

// ---------------------------------------------------------------- carrying out

String applyServiceMessage(const ServiceMessage& m)
{
    const ServiceMessageLayout* l = serviceMessageLayout(m.type);
    if (l == nullptr)
        return String("Unknown message type ") + String::valueOf(m.type);
    // Relies on the layouts: wherever they occur, INPUT is the first field and NOTE_INPUT the
    // second, hence values[0] and values[1]. After this check `input` is non-null in the cases
    // below that use it.
    MidiInput* input = nullptr;
    if (hasField(*l, F::INPUT)) {
        input = getMidiInputDevice(m.values[0]);
        if (input == nullptr)
            return String();
    }
    if (hasField(*l, F::NOTE_INPUT) && (m.values[1] < 0 || m.values[1] >= NOTE_INPUT_COUNT))
        return String();
    // Meaningful for types 6 and 7 alone; for others values[0] may be something else or left over
    // from an earlier message.
    const bool outputIndex = m.values[0] >= 0 && m.values[0] < MAX_MIDI_DEVICES;

    switch (m.type) {
    case 2: MidiProvider::openInput(m.name, m.values[0]); break;
    case 3: MidiProvider::openOutput(m.name, m.values[0]); break;
    case 4: MidiProvider::closeInput(m.values[0]); break;
    case 5: MidiProvider::closeOutput(m.values[0]); break;
    case 6:
        if (outputIndex)
            MidiProvider::sendShortMessage(m.values[0], static_cast<uint32_t>(m.values[1]), 0);
        break;
    case 7:
        // Has to return before the copy below: the bytes of an oversized message were skipped, so
        // `bytes` does not hold them. The line is answered even when the output index is out of
        // range.
        if (m.length > ServiceMessage::MAXIMUM_LONG_MESSAGE)
            return String("A long message of ") + String::valueOf(m.length) + String(" bytes exceeds ") +
                   String::valueOf(ServiceMessage::MAXIMUM_LONG_MESSAGE) + String(" and was dropped");
        // The next read overwrites `bytes`, while the request is carried out later on the sender
        // thread, so the record needs bytes of its own.
        if (outputIndex)
            getRequestQueue().push(SysexMessagePtr(
                new SysexMessage(SysexMessage::LONG_MESSAGE, m.values[0], 0, MidiBytes::copyOf(m.bytes, m.length), 0)));
        break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 21: return applyNoteInputMessage(m, input->getParser());
    case 17:
    case 18: return applyForwarding(m, input->getParser());
    case 19: setForwardAll(m.values[0] != 0); break;
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
        if (m.values[0] < 0 || m.values[0] > 127)
            return String("Key out of range: ") + String::valueOf(m.values[0]);
        writeKeyboardNote(m.type, m.values[0], m.real);
        break;
    case 29:
        // The change flag is raised after the lists are changed, so a thread that reacts to it
        // finds the new names.
        addDummyDevices(m.inputNames, m.outputNames);
        setConnectedHardwareChanged();
        break;
    case 30:
        removeDummyDevices(m.inputNames, m.outputNames);
        setConnectedHardwareChanged();
        break;
    case 31:
        // The injected message is stamped with the current time, as it brings none of its own.
        // Each of its three int32 values is cut to eight bits.
        MidiInput::handleShortMessage(input->getParser(), packMessage(m.values[1], m.values[2], m.values[3]),
                                      base::core::currentTimeNanos(true));
        break;
    case 32: {
        // Evaluated at once on the reader's thread; the answer travels back through the incoming
        // queue and is written by the client thread. The casts keep the sign: -1 is carried as
        // 0xFFFFFFFF and written as -1 again.
        const int32_t result = m.expression->evaluate(packMessage(m.values[0], m.values[1], m.values[2]));
        getIncomingQueue().push(SysexMessagePtr(
            new SysexMessage(SysexMessage::MATCHER_RESULT, 0, static_cast<uint32_t>(result), MidiBytes(), 0)));
        break;
    }
    default: break;
    }
    return String();
}

// ---------------------------------------------------------------- writing

bool writeServiceRecord(base::core::OutputStream& out, const SysexMessage& record)
{
    const uint32_t message = record.message;
    // System messages have no channel in their low four bits, so 0 is used. For 0x643C93 this
    // gives channel 3, number 60 and value 100. The three parts serve the note and controller
    // records; the short message is sent packed.
    const auto channel = static_cast<int32_t>((message & 0xF0) == 0xF0 ? 0 : message & 0x0F);
    const auto number = static_cast<int32_t>((message >> 8) & 0x7F);
    const auto value = static_cast<int32_t>((message >> 16) & 0x7F);
    switch (record.kind) {
    case SysexMessage::SHORT_MESSAGE:
        out.writeInt32(ENGINE_SHORT_MESSAGE);
        out.writeInt32(record.device);
        out.writeInt32(1);
        out.writeInt32(static_cast<int32_t>(message));
        return true;
    case SysexMessage::LONG_MESSAGE:
        out.writeInt32(ENGINE_LONG_MESSAGE);
        out.writeInt32(record.device);
        // An empty message still sends its length of 0, since the service needs that field to find
        // the next message.
        out.writeInt32(record.bytes.size());
        if (!record.bytes.empty())
            out.write(record.bytes.data(), static_cast<size_t>(record.bytes.size()));
        return true;
    case SysexMessage::NOTE_ON:
    case SysexMessage::NOTE_OFF:
    case SysexMessage::CONTROLLER:
        out.writeInt32(record.kind == SysexMessage::NOTE_ON    ? ENGINE_NOTE_ON
                       : record.kind == SysexMessage::NOTE_OFF ? ENGINE_NOTE_OFF
                                                               : ENGINE_CONTROLLER);
        out.writeInt32(record.device);
        out.writeInt32(channel);
        out.writeInt32(number);
        // A note-off ends after the key, 16 bytes against 20 for the other two. With no framing,
        // an extra field would be read as the next message's type.
        if (record.kind != SysexMessage::NOTE_OFF)
            out.writeInt32(value); // velocity or controller value
        return true;
    case SysexMessage::MATCHER_RESULT:
        out.writeInt32(ENGINE_MATCHER);
        out.writeInt32(static_cast<int32_t>(message));
        return true;
    // Nothing has been written at this point, so an unsupported kind leaves the stream in step.
    default: return false;
    }
}

void writeDeviceList(base::core::OutputStream& out, const std::vector<String>& inputs,
                     const std::vector<String>& outputs)
{
    out.writeInt32(ENGINE_DEVICE_LIST);
    // Inputs must come first, as the two lists carry no label. An empty list is sent as a count of
    // 0, so two empty lists make 12 bytes with the type.
    for (const std::vector<String>* list : {&inputs, &outputs}) {
        out.writeInt32(static_cast<int32_t>(list->size()));
        for (const String& name : *list)
            out.writeString(name);
    }
}

// ---------------------------------------------------------------- keyboard note rings

KeyboardNoteRing& computerKeyboardRing() noexcept VANTOR_NONBLOCKING { return gKeyboardRings[0]; }

KeyboardNoteRing& onscreenKeyboardRing() noexcept VANTOR_NONBLOCKING { return gKeyboardRings[1]; }

bool createKeyboardNoteRings()
{
    // The exchange lets exactly one caller through to the fill. Filling again later would
    // overwrite events still waiting in the rings.
    if (gKeyboardRingsMade.exchange(true, std::memory_order_acq_rel))
        return false;
    for (KeyboardNoteRing& ring : gKeyboardRings)
        ring.fill(engine::NoteEvent::makeEmpty());
    return true;
}

} // namespace MidiSystem
