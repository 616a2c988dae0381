// The host's side of ASIO: the process's list of installed drivers, the one
// loaded driver, and the ASIO* calls that reach it.
//
// The list is built once, at first use, from the registry (the key store):
// every subkey of HKEY_LOCAL_MACHINE\software\asio, in the store's order,
// whose "clsid" value names a class under HKEY_CLASSES_ROOT\clsid whose
// InprocServer32 default value names a file that can be opened, as given or
// inside the system directory. A record's display name is its "description"
// value, else the subkey name, held to 128 characters; names, values and
// class texts are read with bounds (a subkey name of more than 128
// characters does not fit and is skipped).
//
// At most one driver is loaded: loadDriver creates its COM object, exitDriver
// (ASIOExit) releases it. Every ASIO* call is made on the loaded driver;
// without one it answers ASE_NotPresent with the published defaults (no
// channels, no latencies, the "None" channel info, null buffers).
//
// Threads: the list, loading and every call but the two below run on the
// model thread. ASIOGetSamplePosition and ASIOOutputReady also run on the
// driver's thread inside a buffer switch: they read the loaded driver
// through an atomic and touch nothing else.
#pragma once

#include "platform/asio/Asio.h"

#include "platform/keystore/KeyStore.h"

#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace engine::asio {

using platform::asio::ASIOError;

struct DriverRecord {
    int32_t index = 0;
    platform::asio::CLSID clsid;
    base::core::String name;                 // at most 128 characters
    platform::asio::IASIO* object = nullptr; // while loaded
};

// The error's name as log lines show it ("Sucess" for ASE_SUCCESS).
const char* errorName(ASIOError code) noexcept;
// A nonzero code fails and is logged on one line of the standard output
// stream: the operation, " returned error code: " and the error's name.
// ASE_SUCCESS fails too.
bool checkAsioResult(ASIOError code, const char* operation);

// The display name handed out: names of 128 characters or more as their
// first 124 and "...".
base::core::String displayName(const base::core::String& name);

// The CLSID as the device identifier (guidToString: lower case, no braces).
base::core::String identifierOf(const platform::asio::CLSID& clsid);

// The registry the list is read from: the user's key store unless replaced.
// Replacing it forgets the list (unloading the driver), so the next use
// builds it again (tests).
void setRegistry(std::optional<platform::keystore::KeyStore> store);

// Builds the list if needed and answers it.
const std::vector<DriverRecord>& drivers();
// The index of the loaded driver, -1 when none.
int32_t currentDriverIndex();
// Makes the driver whose identifier this is the loaded one (nothing when it
// already is): the current one unloaded, the COM object created with the
// class id as class and interface id. false when no record matches, the
// record already holds an object or creation fails.
bool loadDriver(const base::core::String& identifier);
// The loaded COM interface, or null.
platform::asio::IASIO* loadedDriver() noexcept VANTOR_NONBLOCKING;

// The host calls. ASIOInit fills driverVersion, name and errorMessage: with
// a loaded driver whose init succeeds ASE_OK; when init fails the driver's
// message, the driver unloaded and ASE_NotPresent.
ASIOError ASIOInit(platform::asio::ASIODriverInfo* info);
// Releases the loaded driver; ASE_OK.
ASIOError ASIOExit();
ASIOError ASIOStart();
ASIOError ASIOStop();
ASIOError ASIOGetChannels(int32_t* numInputChannels, int32_t* numOutputChannels);
ASIOError ASIOGetLatencies(int32_t* inputLatency, int32_t* outputLatency);
ASIOError ASIOGetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity);
ASIOError ASIOCanSampleRate(platform::asio::ASIOSampleRate rate);
ASIOError ASIOGetSampleRate(platform::asio::ASIOSampleRate* rate);
ASIOError ASIOSetSampleRate(platform::asio::ASIOSampleRate rate);
ASIOError ASIOGetClockSources(platform::asio::ASIOClockSource* clocks, int32_t* numSources);
ASIOError ASIOGetChannelInfo(platform::asio::ASIOChannelInfo* info);
ASIOError ASIOCreateBuffers(platform::asio::ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                            const platform::asio::ASIOCallbacks* callbacks);
ASIOError ASIODisposeBuffers();
ASIOError ASIOControlPanel();
// Driver thread too.
ASIOError ASIOGetSamplePosition(platform::asio::ASIOSamples* position,
                                platform::asio::ASIOTimeStamp* stamp) noexcept VANTOR_NONBLOCKING;
ASIOError ASIOOutputReady() noexcept VANTOR_NONBLOCKING;

} // namespace engine::asio
