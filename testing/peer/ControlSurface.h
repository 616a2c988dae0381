// The stand-in control-surface service's side of its link to the engine,
// written from the protocol alone: builders of every message the service
// sends (and of malformed ones), and a reader of what the engine sends.
//
// Both directions are little-endian; Strings are the wire format with a
// little-endian header (ASCII bytes, or UTF-16 units big-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin::surface {

// Assembles one message: a one-byte type, then fields.
class MessageBuilder {
public:
    explicit MessageBuilder(uint8_t type) { mBytes.push_back(type); }

    MessageBuilder& i32(int32_t value);
    MessageBuilder& f32(float value);
    MessageBuilder& u8(uint8_t value);
    MessageBuilder& boolean(bool value) { return u8(value ? 1 : 0); }
    MessageBuilder& string(const std::string& utf8);
    MessageBuilder& bytes(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> take() { return std::move(mBytes); }

private:
    std::vector<uint8_t> mBytes;
};

std::vector<uint8_t> openInput(int32_t input, const std::string& name);                  // 2
std::vector<uint8_t> openOutput(int32_t output, const std::string& name);                // 3
std::vector<uint8_t> closeInput(int32_t input);                                          // 4
std::vector<uint8_t> closeOutput(int32_t output);                                        // 5
std::vector<uint8_t> sendShortMessage(int32_t output, uint32_t message);                 // 6
std::vector<uint8_t> sendLongMessage(int32_t output, const std::vector<uint8_t>& bytes); // 7
std::vector<uint8_t> addNoteInput(int32_t input, int32_t id, bool merge);                // 9
std::vector<uint8_t> setNoteInputFilters(int32_t input, int32_t id,
                                         const std::vector<std::pair<uint32_t, uint32_t>>& maskValuePairs);        // 10
std::vector<uint8_t> setKeyTable(int32_t input, int32_t id, const std::vector<int8_t>& table);                     // 11
std::vector<uint8_t> setVelocityTable(int32_t input, int32_t id, const std::vector<int8_t>& table);                // 12
std::vector<uint8_t> setConsumes(int32_t input, int32_t id, bool consumes);                                        // 13
std::vector<uint8_t> removeNoteInput(int32_t input, int32_t id);                                                   // 14
std::vector<uint8_t> setPolyPressure(int32_t input, int32_t id, uint8_t channel, uint8_t code, uint8_t parameter); // 15
std::vector<uint8_t> sendToNoteInput(int32_t input, int32_t id, uint8_t status, uint8_t data1, uint8_t data2);     // 16
std::vector<uint8_t> setNoteForwarding(int32_t input, int32_t key, int32_t channel, bool on);                      // 17
std::vector<uint8_t> setControllerForwarding(int32_t input, int32_t controller, int32_t channel, bool on);         // 18
std::vector<uint8_t> setForwardAll(bool on);                                                                       // 19
std::vector<uint8_t> setMpe(int32_t input, int32_t id, bool enabled, uint8_t masterChannel, uint8_t bendRange);    // 21
// 22-28: computer keyboard on/off, on-screen keyboard on/off, tuning,
// timbre, pressure.
std::vector<uint8_t> keyboardNote(uint8_t type, int32_t key, float value);
std::vector<uint8_t> addDummyDevices(const std::vector<std::string>& inputs,
                                     const std::vector<std::string>& outputs); // 29
std::vector<uint8_t> removeDummyDevices(const std::vector<std::string>& inputs,
                                        const std::vector<std::string>& outputs);                // 30
std::vector<uint8_t> injectMessage(int32_t input, int32_t status, int32_t data1, int32_t data2); // 31
// 32: the expression as its int32 codes in prefix order.
std::vector<uint8_t> evaluateExpression(int32_t status, int32_t data1, int32_t data2,
                                        const std::vector<int32_t>& codes);

// Malformed messages.
std::vector<uint8_t> undefinedType(uint8_t type);                    // a type with no layout
std::vector<uint8_t> badBool(uint8_t value);                         // type 19 with a byte other than 0 or 1
std::vector<uint8_t> negativeFilterCount(int32_t input, int32_t id); // type 10, count -1
std::vector<uint8_t> negativeLongMessageLength(int32_t output);      // type 7, length -1
std::vector<uint8_t> tooManyNames(int32_t count);                    // type 29 announcing count names
std::vector<uint8_t> overlongName(int32_t input, int32_t units);     // type 2 with a String header of units

// One message from the engine.
struct EngineMessage {
    int32_t type = 0;
    // 1: device, 1, message; 2: device, length; 4: device, channel, key,
    // velocity; 5: device, channel, key; 6: device, channel, controller,
    // value; 7: result.
    std::vector<int32_t> values;
    std::vector<uint8_t> bytes;       // 2
    std::vector<std::string> inputs;  // 3
    std::vector<std::string> outputs; // 3

    std::string describe() const;
};

// Reads the engine's byte stream in whatever pieces it arrives.
class EngineMessageReader {
public:
    // Appends the bytes; answers the messages they completed. After bytes
    // that no message can start with, answers nothing more and broken() is
    // true.
    std::vector<EngineMessage> feed(const uint8_t* data, size_t size);
    bool broken() const { return mBroken; }

private:
    // The message at `start` in the buffer and its length, or nothing
    // while incomplete.
    std::optional<std::pair<EngineMessage, size_t>> parseFront(size_t start);

    std::vector<uint8_t> mBuffer;
    bool mBroken = false;
};

} // namespace standin::surface
