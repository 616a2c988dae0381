// The multimedia (winmm) back-end of the MIDI devices, over platform/winmm.
//
// The device system keeps one list of inputs and one of outputs, rebuilt by
// refreshDevices; a device object looks its name up in the list at each open
// and opens the device number stored with that entry. Every failing system
// call writes one line to the output stream: its fixed text ("Error in
// MidiInput::open : ", ...) and the system's text for the result.
#pragma once

#include "base/core/text/String.h"
#include "base/core/threads/Mutex.h"
#include "engine/io/midi/MidiDevices.h"
#include "platform/winmm/Winmm.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace MidiSystem {

// The process-wide device system. Every member takes its mutex; any thread
// (the MIDI client thread refreshes, the sender thread opens).
class WindowsMidiApi final : public MidiApi {
public:
    static WindowsMidiApi& getInstance();
    // Makes the instance (the engine's ordered initialisation); false when
    // it was there.
    static bool createInstance();

    // Lists the inputs, then the outputs, skipping devices whose caps fail,
    // and makes repeated names distinct: Keyboard, Keyboard #2, Keyboard #3
    // (counted by the reported names, so such a name may still clash with a
    // device that reports "Keyboard #2" itself).
    void refreshDevices() override;
    int32_t getInputCount() override;
    int32_t getOutputCount() override;
    bool getInputInfo(int32_t index, MidiDeviceInfo& out) override;
    bool getOutputInfo(int32_t index, MidiDeviceInfo& out) override;
    std::unique_ptr<MidiInput> createInput(const base::core::String& name, int32_t index) override;
    std::unique_ptr<MidiOutput> createOutput(const base::core::String& name) override;

    // The first entry with exactly that name; false when there is none.
    bool findInput(const base::core::String& name, MidiDeviceInfo& out);
    bool findOutput(const base::core::String& name, MidiDeviceInfo& out);

private:
    WindowsMidiApi() = default;

    base::core::Mutex mMutex;
    std::vector<MidiDeviceInfo> mInputs;
    std::vector<MidiDeviceInfo> mOutputs;
};

// The name of list entry i, or "ERROR" when there is none.
base::core::String getInputName(int32_t i);
base::core::String getOutputName(int32_t i);

class WindowsMidiInput final : public MidiInput {
public:
    static constexpr int32_t HEADER_COUNT = 32;
    static constexpr int32_t BUFFER_SIZE = 1024;

    using MidiInput::MidiInput;
    ~WindowsMidiInput() override;

    // Opens the device listed under the name, queues the 32 receive buffers
    // and starts it; true when it started. Already open: true.
    bool open() override;
    // Clears the handle first (so that the callback stops re-adding
    // buffers), then stops, resets, unprepares the buffers and closes.
    void close() override;
    bool isOpen() const override { return mOpened.load(std::memory_order_acquire); }
    void detach() override;

private:
    static void callback(platform::winmm::HMIDIIN handle, platform::winmm::UINT message,
                         platform::winmm::DWORD_PTR instance, platform::winmm::DWORD_PTR param1,
                         platform::winmm::DWORD_PTR param2);
    void onLongData(platform::winmm::HMIDIIN handle, platform::winmm::MIDIHDR* header, uint64_t time);

    // Written by open, close, detach and MIM_CLOSE; read by the callback.
    std::atomic<platform::winmm::HMIDIIN> mHandle{nullptr};
    std::atomic<bool> mOpened{false};
    platform::winmm::MIDIHDR mHeaders[HEADER_COUNT] = {};
    char mBuffers[HEADER_COUNT][BUFFER_SIZE] = {};
};

class WindowsMidiOutput final : public MidiOutput {
public:
    using MidiOutput::MidiOutput;
    ~WindowsMidiOutput() override;

    // Opens the device listed under the name. Already open: true.
    bool open() override;
    void close() override;
    bool isOpen() const override { return mOpened.load(std::memory_order_acquire); }
    void sendShortMessage(uint32_t message, uint64_t time) override;
    // Keeps the bytes with a header until the system reports the message
    // done; a message the system refuses is freed at once.
    void sendSysexMessage(MidiBytes bytes, uint64_t time) override;
    void flush() override {}
    bool isImmediate() const override { return false; }
    void detach() override;

private:
    static void callback(platform::winmm::HMIDIOUT handle, platform::winmm::UINT message,
                         platform::winmm::DWORD_PTR instance, platform::winmm::DWORD_PTR param1,
                         platform::winmm::DWORD_PTR param2);

    std::atomic<platform::winmm::HMIDIOUT> mHandle{nullptr};
    std::atomic<bool> mOpened{false};
};

} // namespace MidiSystem
