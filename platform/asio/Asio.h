// The ASIO driver interface as the engine's ASIO device uses it, declared
// here from what the device expects of it, and the COM calls that create a
// driver.
//
// A driver is an object behind IASIO; the host fills the structures below,
// hands the driver its callbacks with the double buffers, and the driver
// calls bufferSwitch (or bufferSwitchTimeInfo) from a thread of its own once
// per half. Results are ASIOError codes (ASE_OK on success), except init,
// which answers an ASIOBool.
//
// COM: CoInitialize does nothing here; CoCreateInstance finds the class in
// the table of simulated drivers (SimulatedDrivers.h) and makes a new
// instance with one reference. Any thread.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace platform::asio {

using ASIOBool = int32_t;
using ASIOError = int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = int32_t;
// A sample position and a system time stamp (nanoseconds) as 64-bit counts.
using ASIOSamples = int64_t;
using ASIOTimeStamp = int64_t;

inline constexpr ASIOBool ASIOFalse = 0;
inline constexpr ASIOBool ASIOTrue = 1;

// Error codes.
enum : ASIOError {
    ASE_OK = 0,
    ASE_SUCCESS = 0x3F4847A0,
    ASE_NotPresent = -1000,
    ASE_HWMalfunction = -999,
    ASE_InvalidParameter = -998,
    ASE_InvalidMode = -997,
    ASE_SPNotAdvancing = -996,
    ASE_NoClock = -995,
    ASE_NoMemory = -994,
};

// Sample types: MSB is big-endian, LSB little-endian; the 32-bit types with
// a suffix hold that many significant bits in the low end of 32.
enum : ASIOSampleType {
    ASIOSTInt16MSB = 0,
    ASIOSTInt24MSB = 1,
    ASIOSTInt32MSB = 2,
    ASIOSTFloat32MSB = 3,
    ASIOSTFloat64MSB = 4,
    ASIOSTInt32MSB16 = 8,
    ASIOSTInt32MSB18 = 9,
    ASIOSTInt32MSB20 = 10,
    ASIOSTInt32MSB24 = 11,
    ASIOSTInt16LSB = 16,
    ASIOSTInt24LSB = 17,
    ASIOSTInt32LSB = 18,
    ASIOSTFloat32LSB = 19,
    ASIOSTFloat64LSB = 20,
    ASIOSTInt32LSB16 = 24,
    ASIOSTInt32LSB18 = 25,
    ASIOSTInt32LSB20 = 26,
    ASIOSTInt32LSB24 = 27,
    ASIOSTDSDInt8LSB1 = 32,
    ASIOSTDSDInt8MSB1 = 33,
    ASIOSTDSDInt8NER8 = 40,
};

// Bytes of one sample of a type; 0 for an unknown code. Any thread.
int32_t sampleBytes(ASIOSampleType type) noexcept VANTOR_NONBLOCKING;

// asioMessage selectors.
enum : int32_t {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
    kAsioSupportsTimeCode = 8,
    kAsioOverload = 15,
};

// AsioTimeInfo flags.
enum : uint32_t {
    kSystemTimeValid = 1,
    kSamplePositionValid = 2,
    kSampleRateValid = 4,
};

struct ASIODriverInfo {
    int32_t asioVersion;   // set by the host
    int32_t driverVersion; // set by the driver
    char name[32];
    char errorMessage[124];
    void* sysRef; // the host's window handle
};

struct ASIOClockSource {
    int32_t index;
    int32_t associatedChannel;
    int32_t associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

struct ASIOChannelInfo {
    int32_t channel;  // set by the host
    ASIOBool isInput; // set by the host
    ASIOBool isActive;
    int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOBufferInfo {
    ASIOBool isInput;   // set by the host
    int32_t channelNum; // set by the host
    void* buffers[2];   // the two halves, set by the driver
};

struct AsioTimeInfo {
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    uint32_t flags;
};

struct ASIOTime {
    int32_t reserved[4];
    AsioTimeInfo timeInfo;
};

struct ASIOCallbacks {
    void (*bufferSwitch)(int32_t doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate rate);
    int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, int32_t doubleBufferIndex, ASIOBool directProcess);
};

// A COM class or interface id.
struct GUID {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    friend bool operator==(const GUID& a, const GUID& b);
};
using CLSID = GUID;
using IID = GUID;

// COM results.
using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr uint32_t CLSCTX_INPROC_SERVER = 1;

class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    // The last release deletes the object.
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IASIO : public IUnknown {
public:
    virtual ASIOBool init(void* sysHandle) = 0;
    virtual void getDriverName(char* name) = 0; // 32 bytes
    virtual int32_t getDriverVersion() = 0;
    virtual void getErrorMessage(char* string) = 0; // 124 bytes
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) = 0;
    virtual ASIOError getLatencies(int32_t* inputLatency, int32_t* outputLatency) = 0;
    virtual ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                    int32_t* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* rate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
    // clocks has room for *numSources entries; answers the count in it.
    virtual ASIOError getClockSources(ASIOClockSource* clocks, int32_t* numSources) = 0;
    virtual ASIOError setClockSource(int32_t reference) = 0;
    virtual ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                    const ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future(int32_t selector, void* options) = 0;
    virtual ASIOError outputReady() = 0;

protected:
    ~IASIO() = default;
};

// Nothing to initialise here; S_OK.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// A new instance of the simulated driver registered under clsid, one
// reference, when iid is clsid (an ASIO driver's interface id is its class
// id) and context asks for an in-process server; REGDB_E_CLASSNOTREG for an
// unknown class, E_NOINTERFACE for another interface.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, uint32_t context, const IID& iid, void** object);
// "{8-4-4-4-12}" hexadecimal text (either case) to a class id;
// CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(const char* text, CLSID* clsid);

} // namespace platform::asio
