// The winmm devices.
//
// Handles are atomics: open, close and detach run on the sender thread while
// the system's callback thread reads the handle and MIM_CLOSE / MOM_CLOSE
// clear it. close() takes the handle out first, so a callback that sees null
// gives no buffer back; one already past that test re-adds its buffer before
// midiInReset returns (the reset waits for callbacks in flight), and the
// reset hands every buffer back before the headers are unprepared.
#include "engine/io/midi/WindowsMidi.h"

#include "base/core/io/Streams.h"
#include "base/core/system/Clock.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace MidiSystem {

using base::core::MutexLock;
using base::core::String;
using base::core::StringBuilder;
using namespace platform::winmm;

namespace {

constexpr UINT kMaxErrorText = 1024;

// One log line: the fixed text and the system's text for the result.
void logError(const char* text, MMRESULT result, bool input)
{
    char16_t reason[kMaxErrorText];
    const MMRESULT found = input ? midiInGetErrorTextW(result, reason, kMaxErrorText)
                                 : midiOutGetErrorTextW(result, reason, kMaxErrorText);
    StringBuilder line(text);
    if (found == MMSYSERR_NOERROR)
        line.append(reason);
    else
        line.append("unknown error ").appendInt(result);
    base::core::getOutputStream().println(line);
}

// Whether the call succeeded; the line is logged when it did not.
bool inputOk(MMRESULT result, const char* text)
{
    if (result != MMSYSERR_NOERROR)
        logError(text, result, true);
    return result == MMSYSERR_NOERROR;
}

bool outputOk(MMRESULT result, const char* text)
{
    if (result != MMSYSERR_NOERROR)
        logError(text, result, false);
    return result == MMSYSERR_NOERROR;
}

// Makes repeated names of one list distinct, counting by the reported names.
void makeNamesDistinct(std::vector<MidiDeviceInfo>& list)
{
    std::unordered_map<String, int32_t> seen;
    for (MidiDeviceInfo& info : list) {
        const auto [entry, added] = seen.try_emplace(info.reportedName, 1);
        if (added)
            continue;
        entry->second += 1;
        info.name = StringBuilder(info.reportedName).append(" #").appendInt(entry->second).toString();
    }
}

bool findByName(const std::vector<MidiDeviceInfo>& list, const String& name, MidiDeviceInfo& out)
{
    for (const MidiDeviceInfo& info : list)
        if (info.name == name) {
            out = info;
            return true;
        }
    return false;
}

// A long message on its way: the header the system holds and the bytes it
// points into, released together when the system reports them done.
struct PendingLongMessage {
    MIDIHDR header{};
    MidiBytes bytes;
};

uint64_t wallClockNow() { return base::core::currentTimeNanos(true); }

} // namespace

// ---------------------------------------------------------------- device system

namespace {

// Never destroyed: device objects may open while the process exits.
constinit std::atomic<WindowsMidiApi*> gInstance{nullptr};
std::once_flag gInstanceOnce;

} // namespace

WindowsMidiApi& WindowsMidiApi::getInstance()
{
    if (WindowsMidiApi* instance = gInstance.load(std::memory_order_acquire))
        return *instance;
    createInstance();
    return *gInstance.load(std::memory_order_acquire);
}

bool WindowsMidiApi::createInstance()
{
    bool made = false;
    std::call_once(gInstanceOnce, [&] {
        gInstance.store(new WindowsMidiApi, std::memory_order_release);
        made = true;
    });
    return made;
}

void WindowsMidiApi::refreshDevices()
{
    MutexLock lock(mMutex);
    mInputs.clear();
    mOutputs.clear();
    // The count is asked again after every device: devices come and go.
    for (UINT d = 0; d < midiInGetNumDevs(); ++d) {
        MIDIINCAPSW caps{};
        if (midiInGetDevCapsW(d, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
            continue;
        const String name(caps.szPname);
        mInputs.push_back({2, true, static_cast<int32_t>(d), name, name});
    }
    for (UINT d = 0; d < midiOutGetNumDevs(); ++d) {
        MIDIOUTCAPSW caps{};
        if (midiOutGetDevCapsW(d, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
            continue;
        const String name(caps.szPname);
        mOutputs.push_back({2, false, static_cast<int32_t>(d), name, name});
    }
    makeNamesDistinct(mInputs);
    makeNamesDistinct(mOutputs);
}

int32_t WindowsMidiApi::getInputCount()
{
    MutexLock lock(mMutex);
    return static_cast<int32_t>(mInputs.size());
}

int32_t WindowsMidiApi::getOutputCount()
{
    MutexLock lock(mMutex);
    return static_cast<int32_t>(mOutputs.size());
}

bool WindowsMidiApi::getInputInfo(int32_t index, MidiDeviceInfo& out)
{
    MutexLock lock(mMutex);
    if (index < 0 || static_cast<size_t>(index) >= mInputs.size())
        return false;
    out = mInputs[static_cast<size_t>(index)];
    return true;
}

bool WindowsMidiApi::getOutputInfo(int32_t index, MidiDeviceInfo& out)
{
    MutexLock lock(mMutex);
    if (index < 0 || static_cast<size_t>(index) >= mOutputs.size())
        return false;
    out = mOutputs[static_cast<size_t>(index)];
    return true;
}

std::unique_ptr<MidiInput> WindowsMidiApi::createInput(const String& name, int32_t index)
{
    return std::make_unique<WindowsMidiInput>(name, index);
}

std::unique_ptr<MidiOutput> WindowsMidiApi::createOutput(const String& name)
{
    return std::make_unique<WindowsMidiOutput>(name);
}

bool WindowsMidiApi::findInput(const String& name, MidiDeviceInfo& out)
{
    MutexLock lock(mMutex);
    return findByName(mInputs, name, out);
}

bool WindowsMidiApi::findOutput(const String& name, MidiDeviceInfo& out)
{
    MutexLock lock(mMutex);
    return findByName(mOutputs, name, out);
}

String getInputName(int32_t i)
{
    MidiDeviceInfo info;
    return WindowsMidiApi::getInstance().getInputInfo(i, info) ? info.name : String("ERROR");
}

String getOutputName(int32_t i)
{
    MidiDeviceInfo info;
    return WindowsMidiApi::getInstance().getOutputInfo(i, info) ? info.name : String("ERROR");
}

// ---------------------------------------------------------------- input

WindowsMidiInput::~WindowsMidiInput() { close(); }

bool WindowsMidiInput::open()
{
    if (mOpened.load(std::memory_order_acquire))
        return true;
    if (mHandle.load(std::memory_order_acquire) != nullptr)
        close(); // open, but its start failed
    MidiDeviceInfo info;
    if (!WindowsMidiApi::getInstance().findInput(getName(), info))
        return false;
    HMIDIIN handle = nullptr;
    if (!inputOk(midiInOpen(&handle, static_cast<UINT>(info.deviceNumber), &callback, reinterpret_cast<DWORD_PTR>(this),
                            CALLBACK_FUNCTION),
                 "Error in MidiInput::open : ")) {
        mOpened.store(false, std::memory_order_release);
        return false;
    }
    mHandle.store(handle, std::memory_order_release);
    for (int32_t i = 0; i < HEADER_COUNT; ++i) {
        MIDIHDR& header = mHeaders[i];
        header = MIDIHDR{};
        header.lpData = mBuffers[i];
        header.dwBufferLength = BUFFER_SIZE;
        inputOk(midiInPrepareHeader(handle, &header, sizeof(MIDIHDR)), "Error in MidiInput::midiInPrepareHeader : ");
        inputOk(midiInAddBuffer(handle, &header, sizeof(MIDIHDR)), "Error in MidiInput::addBuffer : ");
    }
    const bool started = inputOk(midiInStart(handle), "Error in MidiInput::start : ");
    mOpened.store(started, std::memory_order_release);
    return started;
}

void WindowsMidiInput::close()
{
    if (HMIDIIN handle = mHandle.exchange(nullptr, std::memory_order_acq_rel)) {
        inputOk(midiInStop(handle), "Error in MidiInput::stop : ");
        inputOk(midiInReset(handle), "Error in MidiInput::reset : ");
        for (MIDIHDR& header : mHeaders)
            inputOk(midiInUnprepareHeader(handle, &header, sizeof(MIDIHDR)),
                    "Error in MidiInput::midiInUnprepareHeader : ");
        inputOk(midiInClose(handle), "Error in MidiInput::close : ");
    }
    mOpened.store(false, std::memory_order_release);
}

void WindowsMidiInput::detach() { mHandle.store(nullptr, std::memory_order_release); }

void WindowsMidiInput::callback(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
{
    const uint64_t time = wallClockNow();
    auto* self = reinterpret_cast<WindowsMidiInput*>(instance);
    switch (message) {
    case MIM_DATA: {
        // The system resolves running status: param1 is one whole message.
        const auto packed = static_cast<uint32_t>(param1);
        const uint32_t status = packed & 0xFF;
        if (status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC)
            handleRealtimeMessage(self->getParser(), status, time);
        else
            handleShortMessage(self->getParser(), packed, time);
        break;
    }
    case MIM_LONGDATA: self->onLongData(handle, reinterpret_cast<MIDIHDR*>(param1), time); break;
    case MIM_LONGERROR:
        if (self->mHandle.load(std::memory_order_acquire) != nullptr)
            inputOk(midiInAddBuffer(handle, reinterpret_cast<MIDIHDR*>(param1), sizeof(MIDIHDR)),
                    "Error in MidiInput::callbackMidiInAddBufferErr : ");
        break;
    case MIM_CLOSE: {
        HMIDIIN expected = handle;
        self->mHandle.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        break;
    }
    default: break;
    }
}

// A long message that fills several buffers becomes one record per buffer.
// A buffer with no bytes (a reset returns them so) or one that comes back
// after the handle was cleared is not given back.
void WindowsMidiInput::onLongData(HMIDIIN handle, MIDIHDR* header, uint64_t time)
{
    if (mHandle.load(std::memory_order_acquire) == nullptr || header == nullptr || header->lpData == nullptr ||
        header->dwBytesRecorded == 0)
        return;
    try {
        MidiBytes bytes = MidiBytes::copyOf(header->lpData, static_cast<int32_t>(header->dwBytesRecorded));
        SysexMessagePtr record(
            new SysexMessage(SysexMessage::LONG_MESSAGE, getParser().getDeviceIndex(), 0, std::move(bytes), time));
        base::core::SpinLockGuard lock(midiInputLock());
        getIncomingQueue().push(std::move(record));
    } catch (const std::bad_alloc&) {
        // No memory for the copy: the message is lost, the buffer goes back.
    }
    inputOk(midiInAddBuffer(handle, header, sizeof(MIDIHDR)), "Error in MidiInput::callbackMidiInAddBufferLong : ");
}

// ---------------------------------------------------------------- output

WindowsMidiOutput::~WindowsMidiOutput() { close(); }

bool WindowsMidiOutput::open()
{
    if (mHandle.load(std::memory_order_acquire) != nullptr && mOpened.load(std::memory_order_acquire))
        return true;
    MidiDeviceInfo info;
    if (!WindowsMidiApi::getInstance().findOutput(getName(), info))
        return false;
    HMIDIOUT handle = nullptr;
    const bool opened = outputOk(midiOutOpen(&handle, static_cast<UINT>(info.deviceNumber), &callback,
                                             reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION),
                                 "Error in MidiOutput::open : ");
    if (opened)
        mHandle.store(handle, std::memory_order_release);
    mOpened.store(opened, std::memory_order_release);
    return opened;
}

void WindowsMidiOutput::close()
{
    if (HMIDIOUT handle = mHandle.exchange(nullptr, std::memory_order_acq_rel)) {
        // The reset hands every pending long message back (MOM_DONE frees it).
        outputOk(midiOutReset(handle), "Error in MidiOutput::reset : ");
        outputOk(midiOutClose(handle), "Error in MidiOutput::close : ");
    }
    mOpened.store(false, std::memory_order_release);
}

void WindowsMidiOutput::sendShortMessage(uint32_t message, uint64_t)
{
    HMIDIOUT handle = mHandle.load(std::memory_order_acquire);
    if (handle == nullptr)
        return;
    outputOk(midiOutShortMsg(handle, message), "Error in MidiOutput::sendShortMessage : ");
}

void WindowsMidiOutput::sendSysexMessage(MidiBytes bytes, uint64_t)
{
    HMIDIOUT handle = mHandle.load(std::memory_order_acquire);
    if (handle == nullptr || bytes.empty())
        return;
    auto pending = std::make_unique<PendingLongMessage>();
    pending->bytes = std::move(bytes);
    MIDIHDR& header = pending->header;
    header.lpData = reinterpret_cast<char*>(pending->bytes.data());
    header.dwBufferLength = static_cast<DWORD>(pending->bytes.size());
    header.dwFlags = 0;
    header.dwUser = reinterpret_cast<DWORD_PTR>(pending.get());
    if (!outputOk(midiOutPrepareHeader(handle, &header, sizeof(MIDIHDR)),
                  "Error in MidiOutput::midiOutPrepareHeader : "))
        return;
    if (!outputOk(midiOutLongMsg(handle, &header, sizeof(MIDIHDR)), "Error in MidiOutput::midiOutLongMsg : ")) {
        // Never handed over: no MOM_DONE will free it.
        midiOutUnprepareHeader(handle, &header, sizeof(MIDIHDR));
        return;
    }
    pending.release(); // MOM_DONE frees it
}

void WindowsMidiOutput::detach() { mHandle.store(nullptr, std::memory_order_release); }

void WindowsMidiOutput::callback(HMIDIOUT handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
{
    auto* self = reinterpret_cast<WindowsMidiOutput*>(instance);
    if (message == MOM_CLOSE) {
        HMIDIOUT expected = handle;
        self->mHandle.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    } else if (message == MOM_DONE) {
        auto* header = reinterpret_cast<MIDIHDR*>(param1);
        outputOk(midiOutUnprepareHeader(handle, header, sizeof(MIDIHDR)),
                 "Error in MidiOutput::callbackMidiOutUnprepareHeader : ");
        delete reinterpret_cast<PendingLongMessage*>(header->dwUser);
    }
}

} // namespace MidiSystem
