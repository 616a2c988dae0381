// The engine's MIDI devices: the abstract input and output, the device
// system that lists and creates them, the device-less dummy devices that the
// control-surface service names, and the two process-wide tables that map
// the service's device index (0-127) to the device object.
//
// A table entry is set once, by the first open of its index, and the object
// then lives until the tables are cleared (at the provider's construction,
// before any device is used, and in tests). Every output in the output table
// is wrapped in a MidiOutputQueue, because no device here honours times.
//
// Threads: the tables are set by the service reader or the model thread and
// read by any thread; devices are opened, closed and sent to by the MIDI
// sender thread; incoming messages reach each input's parser on the
// system's callback thread.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"
#include "engine/io/midi/MidiInputParser.h"
#include "engine/io/midi/SysexMessage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace MidiSystem {

inline constexpr int32_t MAX_MIDI_DEVICES = 128;

// One entry of a device list.
struct MidiDeviceInfo {
    int32_t kind = 2;
    bool input = false;
    int32_t deviceNumber = -1; // the system's device number when it was listed
    base::core::String name;   // distinct within its list (" #2", " #3" for repeats)
    base::core::String reportedName;
};

class MidiInput : public base::core::NonCopyable, public base::core::NonMovable {
public:
    // `index` is the service's device index, the device of every record the
    // parser makes.
    MidiInput(const base::core::String& name, int32_t index) : mName(name), mParser(index) {}
    virtual ~MidiInput() = default;

    // Opens and starts the device; true when it now runs.
    virtual bool open() = 0;
    // Stops and closes; isOpen answers false afterwards.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Forgets the system handle without closing it.
    virtual void detach() = 0;

    const base::core::String& getName() const noexcept { return mName; }
    MidiInputParser& getParser() noexcept { return mParser; }

    // 0xF8 (clock), 0xFA, 0xFB, 0xFC (start, continue, stop) from the
    // callback; other bytes do nothing. Takes the input spin lock.
    static void handleRealtimeMessage(MidiInputParser& parser, uint32_t status, uint64_t time);
    // Every other message from the callback, and every injected message:
    // status in bits 0-7, data bytes in 8-15 and 16-23. Takes the input spin
    // lock (and inside it the parser's listener lock).
    static void handleShortMessage(MidiInputParser& parser, uint32_t message, uint64_t time);

private:
    base::core::String mName;
    MidiInputParser mParser;
};

class MidiOutput : public base::core::NonCopyable, public base::core::NonMovable {
public:
    explicit MidiOutput(const base::core::String& name) : mName(name) {}
    virtual ~MidiOutput() = default;

    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // A packed short message (status in bits 0-7, data in 8-15 and 16-23).
    virtual void sendShortMessage(uint32_t message, uint64_t time) = 0;
    // A system-exclusive or other long message; the output owns the bytes
    // from here on.
    virtual void sendSysexMessage(MidiBytes bytes, uint64_t time) = 0;
    virtual void flush() = 0;
    // True when the output honours each message's time itself; false when it
    // sends at once and must be wrapped in a MidiOutputQueue.
    virtual bool isImmediate() const = 0;
    // Forgets the system handle without closing it.
    virtual void detach() = 0;

    const base::core::String& getName() const noexcept { return mName; }

private:
    base::core::String mName;
};

// A device system: lists the devices and makes device objects for them.
class MidiApi {
public:
    virtual ~MidiApi() = default;
    // Enumerates the system's devices again.
    virtual void refreshDevices() = 0;
    virtual int32_t getInputCount() = 0;
    virtual int32_t getOutputCount() = 0;
    // Copies entry `index`; false outside the list.
    virtual bool getInputInfo(int32_t index, MidiDeviceInfo& out) = 0;
    virtual bool getOutputInfo(int32_t index, MidiDeviceInfo& out) = 0;
    // A device object bound to the name; nothing is opened.
    virtual std::unique_ptr<MidiInput> createInput(const base::core::String& name, int32_t index) = 0;
    virtual std::unique_ptr<MidiOutput> createOutput(const base::core::String& name) = 0;
};

// Stands for a device whose name the service announced; it receives bytes
// only through the service's inject message.
class DummyMidiInput final : public MidiInput {
public:
    using MidiInput::MidiInput;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    void detach() override;

private:
    std::atomic<bool> mOpened{false};
};

class DummyMidiOutput final : public MidiOutput {
public:
    using MidiOutput::MidiOutput;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    void sendShortMessage(uint32_t message, uint64_t time) override;
    void sendSysexMessage(MidiBytes bytes, uint64_t time) override;
    void flush() override;
    bool isImmediate() const override;
    void detach() override;

private:
    std::atomic<bool> mOpened{false};
};

// ---------------------------------------------------------------- the device tables

// The device of an index, or null when the index is outside 0-127 or not
// opened yet. Any thread.
MidiInput* getMidiInputDevice(int32_t index) noexcept VANTOR_NONBLOCKING;
MidiOutput* getMidiOutputDevice(int32_t index) noexcept VANTOR_NONBLOCKING;

// Creates the device of an index the first time: a dummy device when the
// name is among the dummy names, else a device of the system. The output is
// wrapped in a MidiOutputQueue. Answers the device in the table (an existing
// one is kept and answered, whatever name this call carries); an index
// outside 0-127 is refused with the line "MAX_MIDI_DEVICES exceeded for
// inputs" (or "... outputs") and answers null. Service reader or model
// thread.
MidiInput* openMidiInputDevice(const base::core::String& name, int32_t index);
MidiOutput* openMidiOutputDevice(const base::core::String& name, int32_t index);

// Empties both tables and deletes their devices (closing them). Only while
// no other thread uses a device.
void clearMidiDeviceTables();

// ---------------------------------------------------------------- dummy names

// Appends the names not yet listed; each append sets the changed flag.
void addDummyDevices(const std::vector<base::core::String>& inputs, const std::vector<base::core::String>& outputs);
// Removes the listed entries equal to a given name; each removal sets the
// changed flag. Existing device objects stay as they are.
void removeDummyDevices(const std::vector<base::core::String>& inputs, const std::vector<base::core::String>& outputs);
// Copies both lists and answers whether they changed since the last call,
// clearing the flag.
bool takeDummyDeviceChanges(std::vector<base::core::String>& inputs, std::vector<base::core::String>& outputs);
// Empties both lists (tests).
void clearDummyDevices();

// ---------------------------------------------------------------- connected hardware

// Asks the MIDI client thread to enumerate the system's devices again
// before its next device-list report; true at start. Any thread.
void setConnectedHardwareChanged() noexcept;
bool isConnectedHardwareChanged() noexcept;
void clearConnectedHardwareChanged() noexcept;

} // namespace MidiSystem
