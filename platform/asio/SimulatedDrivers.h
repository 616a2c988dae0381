// Simulated ASIO drivers: the classes CoCreateInstance makes, configured in
// code (tests) or by the driver file beside the key store (tests and the
// engine program share it), and the registry entries that list them.
//
// A driver has channel counts, a sample type per channel, latencies, a
// current rate (0 allowed) and the rates it accepts, a buffer-size range,
// clock sources, optional outputReady, plain bufferSwitch or
// bufferSwitchTimeInfo (taken when the host answers kAsioSupportsTimeInfo),
// a sample position that may be invalid or not start at 0, and an error to
// answer per call ("init" makes init fail, so ASIOInit answers
// ASE_NotPresent).
//
// Once started, a paced driver runs a thread of its own ("ASIO driver") that
// switches halves on absolute CLOCK_MONOTONIC deadlines, one buffer apart
// (stop wakes its sleep at once); an unpaced one switches only when switchOnce is called. Hooks run on the
// switching thread just before (fill inputs) and after (read outputs) the
// host's callback. A stalled driver skips its switches.
//
// The driver file, line by line ('#' starts a comment, blank lines skipped):
//   driver {CLSID}              starts a driver; the lines below configure it
//   name TEXT                   driver name (31 bytes kept)
//   version N
//   error-message TEXT
//   inputs N / outputs N        channel counts
//   input-types T... / output-types T...   ASIO sample type codes by channel,
//                                          the last repeated for the rest
//   latencies IN OUT
//   sample-rate R               the current rate (0: none)
//   rates R...                  the accepted rates
//   buffer-size MIN MAX PREFERRED GRANULARITY
//   clock-sources NAME[, NAME...]
//   output-ready yes|no
//   time-info yes|no
//   position valid|invalid
//   start-position N
//   paced yes|no
//   message AFTER SELECTOR VALUE   asioMessage sent once by the switching
//                               thread right after switch AFTER (from 1)
//   fail CALL CODE              CALL: init, getChannels, getLatencies,
//                               getBufferSize, setSampleRate, getSampleRate,
//                               getChannelInfo, createBuffers, start, ...
// A malformed line is reported and skipped.
#pragma once

#include "platform/asio/Asio.h"

#include "platform/keystore/KeyStore.h"

#include "base/core/threads/StoppableSleep.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::asio {

struct DriverSettings {
    std::string name = "Vantor Test ASIO";
    int32_t version = 1;
    std::string errorMessage = "Simulated driver refused";
    int32_t inputs = 2;
    int32_t outputs = 2;
    std::vector<ASIOSampleType> inputTypes{ASIOSTInt32LSB};
    std::vector<ASIOSampleType> outputTypes{ASIOSTInt32LSB};
    int32_t inputLatency = 0;
    int32_t outputLatency = 0;
    double sampleRate = 48000.0;
    std::vector<double> rates{44100.0, 48000.0};
    int32_t minSize = 32;
    int32_t maxSize = 2048;
    int32_t preferredSize = 256;
    int32_t granularity = -1;
    std::vector<std::string> clockSources{"Internal"};
    bool outputReady = true;
    bool timeInfo = false;
    bool positionValid = true;
    int64_t startPosition = 0;
    bool paced = true;
    // Call name -> the code it answers instead of doing its work.
    std::map<std::string, ASIOError> failures;
    struct ScheduledMessage {
        int64_t afterSwitch;
        int32_t selector;
        int32_t value;
    };
    std::vector<ScheduledMessage> messages;

    ASIOSampleType inputType(int32_t channel) const;
    ASIOSampleType outputType(int32_t channel) const;
};

// The drivers of a driver file's text, by class id, in file order; each
// malformed line reported (base::core::report) and skipped.
std::vector<std::pair<CLSID, DriverSettings>> parseDriverFile(const std::string& text);

// What a class has done, over all its instances.
struct DriverCounters {
    int32_t created = 0;
    int32_t alive = 0;
    int32_t panelRequests = 0;
};

class SimulatedDriver final : public IASIO {
public:
    using SwitchHook = std::function<void(SimulatedDriver& driver, int32_t half)>;

    SimulatedDriver(const CLSID& clsid, DriverSettings settings);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    ASIOBool init(void* sysHandle) override;
    void getDriverName(char* name) override;
    int32_t getDriverVersion() override;
    void getErrorMessage(char* string) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) override;
    ASIOError getLatencies(int32_t* inputLatency, int32_t* outputLatency) override;
    ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity) override;
    ASIOError canSampleRate(ASIOSampleRate rate) override;
    ASIOError getSampleRate(ASIOSampleRate* rate) override;
    ASIOError setSampleRate(ASIOSampleRate rate) override;
    ASIOError getClockSources(ASIOClockSource* clocks, int32_t* numSources) override;
    ASIOError setClockSource(int32_t reference) override;
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                            const ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future(int32_t selector, void* options) override;
    ASIOError outputReady() override;

    // --- the simulation's side (tests) ---------------------------------------

    const DriverSettings& settings() const { return mSettings; }
    // Set before start; they run on the switching thread.
    void setBeforeSwitch(SwitchHook hook) { mBefore = std::move(hook); }
    void setAfterSwitch(SwitchHook hook) { mAfter = std::move(hook); }
    // One switch of the next half on the caller's thread (an unpaced,
    // started driver). false when not started or paced.
    bool switchOnce();
    // The host's asioMessage and sampleRateDidChange, on the caller's
    // thread; 0 without callbacks.
    int32_t sendMessage(int32_t selector, int32_t value);
    void announceRateChange(double rate);
    // A stalled driver skips its switches until released.
    void setStalled(bool stalled) { mStalled.store(stalled, std::memory_order_relaxed); }
    // A half of a channel's buffer (null outside the created buffers).
    uint8_t* buffer(bool input, int32_t channel, int32_t half);
    int32_t bufferFrames() const { return mBufferFrames; }
    int64_t switches() const { return mSwitches.load(std::memory_order_acquire); }
    int32_t outputReadyCalls() const { return mOutputReadyCalls.load(std::memory_order_relaxed); }
    void* sysHandle() const { return mSysHandle; }
    double currentRate() const { return mRate; }
    bool isRunning() const { return mStarted; }

private:
    ~SimulatedDriver();
    // Answers the configured failure of a call, else ASE_OK.
    ASIOError failure(const char* call) const;
    void doSwitch();
    void run();
    void stopThread();

    const CLSID mClsid;
    const DriverSettings mSettings;
    std::atomic<uint32_t> mReferences{1};
    void* mSysHandle = nullptr;
    double mRate;
    // Per created channel: inputs first, both halves in one block.
    struct Channel {
        bool input;
        int32_t number;
        std::vector<uint8_t> bytes;
    };
    std::vector<Channel> mChannels;
    int32_t mBufferFrames = 0;
    ASIOCallbacks mCallbacks{};
    bool mHaveCallbacks = false;
    bool mUseTimeInfo = false;
    bool mStarted = false;
    int32_t mHalf = 1;
    std::atomic<int64_t> mPosition{0};
    std::atomic<int64_t> mStamp{0};
    std::atomic<int64_t> mSwitches{0};
    std::atomic<int32_t> mOutputReadyCalls{0};
    std::atomic<bool> mStalled{false};
    // The pacing thread's sleep; stop cuts it short.
    base::core::StoppableSleep mSleep;
    std::thread mThread;
    SwitchHook mBefore;
    SwitchHook mAfter;
    ASIOTime mTime{};
};

// The process's table of simulated driver classes: those added in code,
// then those of the driver file (read again at each lookup). Any thread.
class SimulatedDrivers {
public:
    static void add(const CLSID& clsid, DriverSettings settings);
    static void remove(const CLSID& clsid);
    // Forgets the classes added in code, the counters and the file setting.
    static void reset();
    // The driver file; default: "asio-drivers.conf" beside the user's key
    // store (driverFileFor(KeyStore::forUser())).
    static void setDriverFile(std::string path);
    static std::string driverFile();
    static std::string driverFileFor(const keystore::KeyStore& store);

    static std::optional<DriverSettings> find(const CLSID& clsid);
    // A new instance (one reference), or null for an unknown class.
    static SimulatedDriver* create(const CLSID& clsid);
    // The newest live instance of a class, or null. Valid while it lives.
    static SimulatedDriver* live(const CLSID& clsid);
    static DriverCounters counters(const CLSID& clsid);

    // The instance hooks (SimulatedDriver only).
    static void instanceMade(const CLSID& clsid, SimulatedDriver* driver);
    static void instanceGone(const CLSID& clsid, SimulatedDriver* driver);
    static void panelRequested(const CLSID& clsid);
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string clsidText(const CLSID& clsid);

// The folder a driver file path without a '/' is found in, the stand-in
// for the system directory: by default "system" beside the user's key
// store. Any thread.
std::string systemDirectory();
void setSystemDirectory(std::string folder);

// Registers a driver as its installer would: the key <name> under
// HKEY_LOCAL_MACHINE\software\asio with "clsid" (and "description" when not
// empty), and
// HKEY_CLASSES_ROOT\clsid\<clsid in lower case>\InprocServer32 naming the
// file. Raises base::core::IOException from the store.
void registerDriver(const keystore::KeyStore& store, const std::string& name, const CLSID& clsid,
                    const std::string& file, const std::string& description = "");

} // namespace platform::asio
