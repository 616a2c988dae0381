/*
 * Creates MIDI devices on demand and publishes them in two tables of atomic pointers, which
 * lookups read without a lock. A spin-locked list of dummy names decides, at the moment a device
 * is created, whether it becomes a dummy or a system device, so a name has to be listed before its
 * index is first opened. A separate atomic flag records that the connected hardware should be
 * listed again.
 */
#include "engine/io/midi/MidiDevices.h"

#include "base/core/io/Streams.h"
#include "engine/io/midi/MidiOutputQueue.h"
#include "engine/io/midi/WindowsMidi.h"

#include <algorithm>
#include <utility>

namespace MidiSystem {

using base::core::SpinLock;
using base::core::SpinLockGuard;
using base::core::String;

// ---------------------------------------------------------------- dummy devices

bool DummyMidiInput::open()
{
    // There is no system device behind it, so opening cannot fail. The store pairs with the
    // acquire load in isOpen.
    mOpened.store(true, std::memory_order_release);
    return true;
}

void DummyMidiInput::close() { mOpened.store(false, std::memory_order_release); }

bool DummyMidiInput::isOpen() const { return mOpened.load(std::memory_order_acquire); }

// With no system handle to forget, detaching does the same as closing.
void DummyMidiInput::detach() { mOpened.store(false, std::memory_order_release); }

bool DummyMidiOutput::open()
{
    mOpened.store(true, std::memory_order_release);
    return true;
}

void DummyMidiOutput::close() { mOpened.store(false, std::memory_order_release); }

bool DummyMidiOutput::isOpen() const { return mOpened.load(std::memory_order_acquire); }

void DummyMidiOutput::sendShortMessage(uint32_t, uint64_t) {}

void DummyMidiOutput::sendSysexMessage(MidiBytes, uint64_t) {}

void DummyMidiOutput::flush() {}

// Answering false makes openMidiOutputDevice wrap the dummy in a queue, just as it does for a
// hardware output that sends at once.
bool DummyMidiOutput::isImmediate() const { return false; }

void DummyMidiOutput::detach() { mOpened.store(false, std::memory_order_release); }

// ---------------------------------------------------------------- tables

namespace {

// The tables own their objects through raw pointers; clearMidiDeviceTables is where published
// devices are deleted.
std::atomic<MidiInput*> gInputs[MAX_MIDI_DEVICES] = {};
std::atomic<MidiOutput*> gOutputs[MAX_MIDI_DEVICES] = {};

// The lock guards both lists and the flag together, so a reader never sees a list change without
// its flag.
struct DummyNames {
    SpinLock lock{16};
    std::vector<String> inputs;
    std::vector<String> outputs;
    bool changed = false;
};

DummyNames& dummyNames()
{
    // Built once, even when several threads make the first call together, and never destroyed.
    static DummyNames* const names = new DummyNames; // used while the process exits
    return *names;
}

// Compares whole names for equality. When the list is one of the shared ones, the caller must hold
// the lock.
bool contains(const std::vector<String>& names, const String& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The member pointer selects the input or output list. The lock is released on return, so it is
// not held while the device is being built.
bool isDummyName(std::vector<String> DummyNames::*list, const String& name)
{
    DummyNames& d = dummyNames();
    SpinLockGuard lock(d.lock);
    return contains(d.*list, name);
}

bool validIndex(int32_t index) noexcept VANTOR_NONBLOCKING { return index >= 0 && index < MAX_MIDI_DEVICES; }

// The device of an index, made by `make` the first time. Two threads that
// both make one agree on the first stored; the other is deleted.
template <typename Device, typename Make>
Device* openDevice(std::atomic<Device*> (&table)[MAX_MIDI_DEVICES], int32_t index, const char* refusal, Make make)
{
    if (!validIndex(index)) {
        base::core::getOutputStream().println(refusal);
        return nullptr;
    }
    // An existing device is answered without calling make, which is why the name of a later open
    // has no effect.
    if (Device* existing = table[index].load(std::memory_order_acquire))
        return existing;
    // make runs without a lock, so two threads opening the same index can each build a device for
    // a moment.
    std::unique_ptr<Device> device = make();
    Device* expected = nullptr;
    // Only the winner gives up ownership to the table. On failure the exchange puts the stored
    // pointer into expected, and the unique_ptr deletes the losing device on return.
    if (table[index].compare_exchange_strong(expected, device.get(), std::memory_order_acq_rel))
        return device.release();
    return expected;
}

// A flag, not a counter: several changes reported before it is cleared merge into one.
std::atomic<bool> gConnectedHardwareChanged{true};

} // namespace

MidiInput* getMidiInputDevice(int32_t index) noexcept VANTOR_NONBLOCKING
{
    // The acquire load pairs with the exchange in openDevice, so a thread that sees the pointer
    // also sees the finished object.
    return validIndex(index) ? gInputs[index].load(std::memory_order_acquire) : nullptr;
}

MidiOutput* getMidiOutputDevice(int32_t index) noexcept VANTOR_NONBLOCKING
{
    return validIndex(index) ? gOutputs[index].load(std::memory_order_acquire) : nullptr;
}

MidiInput* openMidiInputDevice(const String& name, int32_t index)
{
    return openDevice(gInputs, index, "MAX_MIDI_DEVICES exceeded for inputs", [&]() -> std::unique_ptr<MidiInput> {
        // A listed dummy name wins over a system device of the same name.
        if (isDummyName(&DummyNames::inputs, name))
            return std::make_unique<DummyMidiInput>(name, index);
        return WindowsMidiApi::getInstance().createInput(name, index);
    });
}

MidiOutput* openMidiOutputDevice(const String& name, int32_t index)
{
    return openDevice(gOutputs, index, "MAX_MIDI_DEVICES exceeded for outputs", [&]() -> std::unique_ptr<MidiOutput> {
        std::unique_ptr<MidiOutput> device;
        if (isDummyName(&DummyNames::outputs, name))
            device = std::make_unique<DummyMidiOutput>(name);
        else
            device = WindowsMidiApi::getInstance().createOutput(name);
        // The unwrapped device is asked first, since the queue is needed only when the device does
        // not keep message times itself.
        if (device->isImmediate())
            return device;
        return std::make_unique<MidiOutputQueue>(std::move(device));
    });
}

// Each slot is set to null before its object is deleted, so a later lookup finds null. A pointer
// fetched earlier would dangle. Deleting an empty slot does nothing.
void clearMidiDeviceTables()
{
    for (auto& entry : gInputs)
        delete entry.exchange(nullptr, std::memory_order_acq_rel);
    for (auto& entry : gOutputs)
        delete entry.exchange(nullptr, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------- dummy names

void addDummyDevices(const std::vector<String>& inputs, const std::vector<String>& outputs)
{
    DummyNames& d = dummyNames();
    SpinLockGuard lock(d.lock);
    // Each name is checked against the list as it grows, so a name given twice in one call is
    // added once.
    for (const String& name : inputs)
        if (!contains(d.inputs, name)) {
            d.inputs.push_back(name);
            d.changed = true;
        }
    for (const String& name : outputs)
        if (!contains(d.outputs, name)) {
            d.outputs.push_back(name);
            d.changed = true;
        }
}

void removeDummyDevices(const std::vector<String>& inputs, const std::vector<String>& outputs)
{
    DummyNames& d = dummyNames();
    SpinLockGuard lock(d.lock);
    const auto removeNamed = [&d](std::vector<String>& list, const std::vector<String>& names) {
        // remove_if moves the kept names forward in their order and erase drops the tail: removing
        // B from A, B, C leaves A, C. With no match the flag stays as it was.
        const auto kept = std::remove_if(list.begin(), list.end(), [&](const String& n) { return contains(names, n); });
        if (kept != list.end()) {
            list.erase(kept, list.end());
            d.changed = true;
        }
    };
    removeNamed(d.inputs, inputs);
    removeNamed(d.outputs, outputs);
}

// The lists are copied even when the answer is false. Copying and clearing the flag under one lock
// means a later change is reported by the next call.
bool takeDummyDeviceChanges(std::vector<String>& inputs, std::vector<String>& outputs)
{
    DummyNames& d = dummyNames();
    SpinLockGuard lock(d.lock);
    inputs = d.inputs;
    outputs = d.outputs;
    return std::exchange(d.changed, false);
}

void clearDummyDevices()
{
    DummyNames& d = dummyNames();
    SpinLockGuard lock(d.lock);
    d.inputs.clear();
    d.outputs.clear();
    // The flag is dropped too, so the next takeDummyDeviceChanges does not report the emptying as
    // a change.
    d.changed = false;
}

// ---------------------------------------------------------------- connected hardware

void setConnectedHardwareChanged() noexcept { gConnectedHardwareChanged.store(true, std::memory_order_release); }

bool isConnectedHardwareChanged() noexcept { return gConnectedHardwareChanged.load(std::memory_order_acquire); }

// A change reported after this store sets the flag again, so clearing ahead of an enumeration
// keeps changes that arrive during it.
void clearConnectedHardwareChanged() noexcept { gConnectedHardwareChanged.store(false, std::memory_order_release); }

} // namespace MidiSystem
