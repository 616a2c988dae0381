/*
 * Packs the fields of service messages into bytes and cuts the engine's byte stream back into
 * messages. The builder functions chain fields onto a MessageBuilder, whose take() moves the bytes
 * out and so ends the chain. Outgoing messages open with a one-byte type, while the reader expects
 * a four-byte one. Neither direction carries an overall length, so the field layout of a type
 * alone tells where its message ends. The reader keeps unfinished bytes between feed() calls and
 * gives up for good on an unknown type or a negative count.
 */
#include "testing/peer/ControlSurface.h"

#include "testing/handshake/Wire.h"

#include <cstring>
#include <stdexcept>

namespace standin::surface {

namespace {

void appendI32LE(std::vector<uint8_t>& out, int32_t value)
{
    // Shifting the unsigned copy sends a negative value as its two's complement: -1 becomes FF FF
    // FF FF, and 258 becomes 02 01 00 00.
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// A complete int32 at `at`, or nothing.
std::optional<int32_t> i32At(const std::vector<uint8_t>& in, size_t at)
{
    if (in.size() < at + 4)
        return std::nullopt;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= uint32_t{in[at + static_cast<size_t>(i)]} << (8 * i);
    return static_cast<int32_t>(u);
}

// A complete String at `at` (moving `at` past it), or nothing.
std::optional<std::string> stringAt(const std::vector<uint8_t>& in, size_t& at)
{
    const std::optional<int32_t> header = i32At(in, at);
    if (!header)
        return std::nullopt;
    // The top bit selects the encoding and the other 31 count units, so a header that reads as a
    // negative int32 is a wide String and not an error. 0x80000003 means three UTF-16 units, or 6
    // bytes of text, and `at` moves on by 10.
    const auto h = static_cast<uint32_t>(*header);
    const bool wide = (h & 0x80000000u) != 0;
    const uint32_t count = h & 0x7FFFFFFFu;
    const size_t bytes = wide ? size_t{count} * 2 : size_t{count};
    if (in.size() < at + 4 + bytes)
        return std::nullopt;
    std::string text = decodeWireText(in.data() + at + 4, count, wide);
    at += 4 + bytes;
    return text;
}

std::vector<uint8_t> noteInputMessage(uint8_t type, int32_t input, int32_t id)
{
    return MessageBuilder(type).i32(input).i32(id).take();
}

// Writes inputs, then outputs, each as a count followed by its names. An empty list still writes
// its 0, without which the start of the second list could not be found.
MessageBuilder nameLists(uint8_t type, const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
{
    MessageBuilder b(type);
    for (const auto* list : {&inputs, &outputs}) {
        b.i32(static_cast<int32_t>(list->size()));
        for (const std::string& name : *list)
            b.string(name);
    }
    return b;
}

std::vector<uint8_t> table(uint8_t type, int32_t input, int32_t id, const std::vector<int8_t>& entries)
{
    // The size is checked here because no field of the message announces it. Entries go out as raw
    // bytes, -1 as FF.
    if (entries.size() != 128)
        throw std::invalid_argument("a table has 128 entries");
    MessageBuilder b(type);
    b.i32(input).i32(id);
    for (int8_t e : entries)
        b.u8(static_cast<uint8_t>(e));
    return b.take();
}

} // namespace

MessageBuilder& MessageBuilder::i32(int32_t value)
{
    appendI32LE(mBytes, value);
    return *this;
}

MessageBuilder& MessageBuilder::f32(float value)
{
    // The bits are copied, not the number converted: 1.0f is 0x3F800000 and goes out as 00 00 80
    // 3F.
    uint32_t u = 0;
    std::memcpy(&u, &value, 4);
    appendI32LE(mBytes, static_cast<int32_t>(u));
    return *this;
}

MessageBuilder& MessageBuilder::u8(uint8_t value)
{
    mBytes.push_back(value);
    return *this;
}

MessageBuilder& MessageBuilder::string(const std::string& utf8)
{
    // Built in a vector of its own so that the header sits at indexes 0 to 3. The two swaps
    // reverse those four bytes, turning 00 00 00 05 into 05 00 00 00; done on mBytes they would
    // hit the type byte and earlier fields.
    std::vector<uint8_t> wire;
    appendWireString(wire, utf8);
    // The header in this link's order; the text as it stands.
    std::swap(wire[0], wire[3]);
    std::swap(wire[1], wire[2]);
    mBytes.insert(mBytes.end(), wire.begin(), wire.end());
    return *this;
}

MessageBuilder& MessageBuilder::bytes(const std::vector<uint8_t>& bytes)
{
    mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> openInput(int32_t input, const std::string& name)
{
    return MessageBuilder(2).i32(input).string(name).take();
}

std::vector<uint8_t> openOutput(int32_t output, const std::string& name)
{
    return MessageBuilder(3).i32(output).string(name).take();
}

std::vector<uint8_t> closeInput(int32_t input) { return MessageBuilder(4).i32(input).take(); }

std::vector<uint8_t> closeOutput(int32_t output) { return MessageBuilder(5).i32(output).take(); }

std::vector<uint8_t> sendShortMessage(int32_t output, uint32_t message)
{
    // The packed message leaves lowest byte first: 0x007F3C90 is sent as 90 3C 7F 00.
    return MessageBuilder(6).i32(output).i32(static_cast<int32_t>(message)).take();
}

std::vector<uint8_t> sendLongMessage(int32_t output, const std::vector<uint8_t>& bytes)
{
    return MessageBuilder(7).i32(output).i32(static_cast<int32_t>(bytes.size())).bytes(bytes).take();
}

std::vector<uint8_t> addNoteInput(int32_t input, int32_t id, bool merge)
{
    return MessageBuilder(9).i32(input).i32(id).boolean(merge).take();
}

std::vector<uint8_t> setNoteInputFilters(int32_t input, int32_t id,
                                         const std::vector<std::pair<uint32_t, uint32_t>>& maskValuePairs)
{
    MessageBuilder b(10);
    // The count is of pairs, not of int32s: two pairs write 2 and then 16 bytes.
    b.i32(input).i32(id).i32(static_cast<int32_t>(maskValuePairs.size()));
    for (const auto& [mask, value] : maskValuePairs)
        b.i32(static_cast<int32_t>(mask)).i32(static_cast<int32_t>(value));
    return b.take();
}

std::vector<uint8_t> setKeyTable(int32_t input, int32_t id, const std::vector<int8_t>& entries)
{
    return table(11, input, id, entries);
}

std::vector<uint8_t> setVelocityTable(int32_t input, int32_t id, const std::vector<int8_t>& entries)
{
    return table(12, input, id, entries);
}

std::vector<uint8_t> setConsumes(int32_t input, int32_t id, bool consumes)
{
    return MessageBuilder(13).i32(input).i32(id).boolean(consumes).take();
}

std::vector<uint8_t> removeNoteInput(int32_t input, int32_t id) { return noteInputMessage(14, input, id); }

std::vector<uint8_t> setPolyPressure(int32_t input, int32_t id, uint8_t channel, uint8_t code, uint8_t parameter)
{
    return MessageBuilder(15).i32(input).i32(id).u8(channel).u8(code).u8(parameter).take();
}

std::vector<uint8_t> sendToNoteInput(int32_t input, int32_t id, uint8_t status, uint8_t data1, uint8_t data2)
{
    return MessageBuilder(16).i32(input).i32(id).u8(status).u8(data1).u8(data2).take();
}

std::vector<uint8_t> setNoteForwarding(int32_t input, int32_t key, int32_t channel, bool on)
{
    return MessageBuilder(17).i32(input).i32(key).i32(channel).boolean(on).take();
}

std::vector<uint8_t> setControllerForwarding(int32_t input, int32_t controller, int32_t channel, bool on)
{
    return MessageBuilder(18).i32(input).i32(controller).i32(channel).boolean(on).take();
}

std::vector<uint8_t> setForwardAll(bool on) { return MessageBuilder(19).boolean(on).take(); }

std::vector<uint8_t> setMpe(int32_t input, int32_t id, bool enabled, uint8_t masterChannel, uint8_t bendRange)
{
    return MessageBuilder(21).i32(input).i32(id).boolean(enabled).u8(masterChannel).u8(bendRange).take();
}

std::vector<uint8_t> keyboardNote(uint8_t type, int32_t key, float value)
{
    if (type < 22 || type > 28)
        throw std::invalid_argument("keyboard notes are types 22-28");
    return MessageBuilder(type).i32(key).f32(value).take();
}

std::vector<uint8_t> addDummyDevices(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
{
    return nameLists(29, inputs, outputs).take();
}

std::vector<uint8_t> removeDummyDevices(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
{
    return nameLists(30, inputs, outputs).take();
}

std::vector<uint8_t> injectMessage(int32_t input, int32_t status, int32_t data1, int32_t data2)
{
    return MessageBuilder(31).i32(input).i32(status).i32(data1).i32(data2).take();
}

std::vector<uint8_t> evaluateExpression(int32_t status, int32_t data1, int32_t data2, const std::vector<int32_t>& codes)
{
    MessageBuilder b(32);
    // A fixed 0 stands between data2 and the codes. Nothing says how many codes follow, so the
    // expression has to show its own end.
    b.i32(status).i32(data1).i32(data2).i32(0);
    for (int32_t code : codes)
        b.i32(code);
    return b.take();
}

std::vector<uint8_t> undefinedType(uint8_t type) { return MessageBuilder(type).take(); }

std::vector<uint8_t> badBool(uint8_t value) { return MessageBuilder(19).u8(value).take(); }

std::vector<uint8_t> negativeFilterCount(int32_t input, int32_t id)
{
    return MessageBuilder(10).i32(input).i32(id).i32(-1).take();
}

std::vector<uint8_t> negativeLongMessageLength(int32_t output) { return MessageBuilder(7).i32(output).i32(-1).take(); }

// Ends right after the first list's count, with neither names nor a count of outputs behind it.
std::vector<uint8_t> tooManyNames(int32_t count) { return MessageBuilder(29).i32(count).take(); }

std::vector<uint8_t> overlongName(int32_t input, int32_t units)
{
    return MessageBuilder(2).i32(input).i32(units).take();
}

// ---------------------------------------------------------------- the engine's messages

std::string EngineMessage::describe() const
{
    std::string text("type ");
    text.append(std::to_string(type)).append(" {");
    for (size_t i = 0; i < values.size(); ++i) {
        if (i != 0)
            text.append(", ");
        text.append(std::to_string(values[i]));
    }
    text.append("}");
    // The payload is shown by its size only: type 2 for device 5 with three bytes reads "type 2
    // {5, 3} 3 bytes".
    if (!bytes.empty())
        text.append(" ").append(std::to_string(bytes.size())).append(" bytes");
    if (type == 3) {
        text.append(" inputs [");
        for (const std::string& name : inputs)
            text.append(name).append(";");
        text.append("] outputs [");
        for (const std::string& name : outputs)
            text.append(name).append(";");
        text.append("]");
    }
    return text;
}

// Takes as many whole messages as the buffer holds and then drops just their bytes. An unfinished
// tail stays and is parsed again from its type on the next call: a type 7 message is 8 bytes long,
// so feeding 5 answers nothing and feeding 3 more answers the message. Messages completed ahead of
// the bytes that broke the stream are still returned by that call; later calls ignore their input.
std::vector<EngineMessage> EngineMessageReader::feed(const uint8_t* data, size_t size)
{
    std::vector<EngineMessage> messages;
    if (mBroken)
        return messages;
    mBuffer.insert(mBuffer.end(), data, data + size);
    size_t at = 0;
    while (!mBroken) {
        auto front = parseFront(at);
        if (!front)
            break;
        messages.push_back(std::move(front->first));
        at += front->second;
    }
    mBuffer.erase(mBuffer.begin(), mBuffer.begin() + static_cast<std::ptrdiff_t>(at));
    return messages;
}

// Leaves the buffer alone, so an attempt can be repeated once more bytes are in. Nothing has two
// meanings: with mBroken unset the message is incomplete, with it set no further bytes would help.
std::optional<std::pair<EngineMessage, size_t>> EngineMessageReader::parseFront(size_t start)
{
    const std::optional<int32_t> type = i32At(mBuffer, start);
    if (!type)
        return std::nullopt;
    EngineMessage m;
    m.type = *type;
    size_t at = start + 4;
    // Reads `count` int32s into m.values, moving `at` along. A short buffer can leave m partly
    // filled, so a caller that gets false has to return without it.
    const auto fixed = [&](int32_t count) -> bool {
        for (int32_t i = 0; i < count; ++i) {
            const std::optional<int32_t> v = i32At(mBuffer, at);
            if (!v)
                return false;
            m.values.push_back(*v);
            at += 4;
        }
        return true;
    };
    switch (m.type) {
    case 1:
        if (!fixed(3))
            return std::nullopt;
        break;
    case 2: {
        if (!fixed(2))
            return std::nullopt;
        const int32_t length = m.values[1];
        // Tested before the cast to size_t, where -1 would turn into a huge length and the reader
        // would wait for it without ever breaking.
        if (length < 0) {
            mBroken = true;
            return std::nullopt;
        }
        if (mBuffer.size() < at + static_cast<size_t>(length))
            return std::nullopt;
        m.bytes.assign(mBuffer.begin() + static_cast<std::ptrdiff_t>(at),
                       mBuffer.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(length)));
        at += static_cast<size_t>(length);
        break;
    }
    case 3:
        // Inputs come first, as in nameLists(). A single name cut short makes the whole message
        // wait; two empty lists make a complete message of 12 bytes.
        for (std::vector<std::string>* list : {&m.inputs, &m.outputs}) {
            const std::optional<int32_t> count = i32At(mBuffer, at);
            if (!count)
                return std::nullopt;
            if (*count < 0) {
                mBroken = true;
                return std::nullopt;
            }
            at += 4;
            for (int32_t i = 0; i < *count; ++i) {
                std::optional<std::string> name = stringAt(mBuffer, at);
                if (!name)
                    return std::nullopt;
                list->push_back(std::move(*name));
            }
        }
        break;
    case 4:
    case 6:
        if (!fixed(4))
            return std::nullopt;
        break;
    case 5:
        if (!fixed(3))
            return std::nullopt;
        break;
    case 7:
        if (!fixed(1))
            return std::nullopt;
        break;
    // With no overall length to skip by, the start of the next message cannot be found after an
    // unknown type.
    default: mBroken = true; return std::nullopt;
    }
    return std::make_pair(std::move(m), at - start);
}

} // namespace standin::surface
