/*
 * Turns registry entries into driver records, holds one record's COM object as the loaded driver
 * and forwards the host calls to it. The records and the current index live in one function-local
 * static that is filled on first use, while the loaded interface is published separately through
 * an atomic, so a forwarded call never touches the list. loadDriver has to succeed before ASIOInit
 * and the other calls reach anything, and a failed init unloads the driver again. Without a
 * driver, calls with out parameters fill in defaults before they answer ASE_NotPresent.
 */
#include "engine/io/audio/asio/AsioDrivers.h"

#include "platform/asio/SimulatedDrivers.h"

#include "base/core/io/Streams.h"
#include "base/core/system/SystemUtilities.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace engine::asio {

using namespace platform::asio;

namespace {

constexpr int32_t kNameLimit = 128; // characters of a subkey or display name
constexpr size_t kClsidBytes = 256; // the "clsid" value
constexpr size_t kPathBytes = 4096; // the InprocServer32 file
constexpr size_t kDescriptionBytes = 4 * 1024;

// built tells a list that was read and found empty from one not read yet, so a machine without
// drivers is not scanned again at each use. current is a position in records.
struct DriverList {
    bool built = false;
    std::vector<DriverRecord> records;
    int32_t current = -1;
    std::optional<platform::keystore::KeyStore> registry;
};

// Reaches the state without building it, so that ASIOExit and setRegistry do not set off a
// registry scan.
DriverList& list()
{
    static DriverList instance;
    return instance;
}

// The interface the calls use: the loaded driver's, null when none.
std::atomic<IASIO*> gLoaded{nullptr};

// Opens the file instead of testing that it exists, so a file this process may not read is ruled
// out as well.
bool readable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A text whose conversion throws comes back empty, so one bad registry entry cannot end the whole
// scan. The limit counts the String's characters, not UTF-8 bytes.
base::core::String bounded(const std::string& utf8)
{
    base::core::String text;
    try {
        text = base::core::String(utf8);
    } catch (const std::exception&) {
        return base::core::String();
    }
    return text.length() > kNameLimit ? text.substring(0, kNameLimit) : text;
}

std::string lowerCase(std::string text)
{
    // tolower is undefined for negative values other than EOF, hence the cast for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

// Clears the records without releasing their objects, so no driver may be loaded at this point;
// setRegistry calls ASIOExit before it clears built.
void build(DriverList& l)
{
    l.built = true;
    l.records.clear();
    l.current = -1;
    const platform::keystore::KeyStore store = l.registry ? *l.registry : platform::keystore::KeyStore::forUser();
    const std::string root = "HKEY_LOCAL_MACHINE\\software\\asio";
    for (const std::string& name : store.subkeys(root)) {
        // A subkey name is read into room for 128 characters: a longer one
        // cannot be read, and its driver is not listed.
        const base::core::String keyName = bounded(name);
        // A name that was cut or failed to convert no longer equals the original: 129 characters
        // come back as 128 and are skipped.
        if (keyName.toStdString() != name)
            continue;
        const std::string key = root + "\\" + name;
        const std::optional<std::string> clsidValue = store.read(key, "clsid", kClsidBytes);
        if (!clsidValue)
            continue;
        std::string clsidText = *clsidValue;
        // Drops a terminating NUL stored with the value and whatever follows it. Without a NUL,
        // find gives npos and substr keeps the whole text.
        clsidText = clsidText.substr(0, clsidText.find('\0'));
        const std::string classKey = "HKEY_CLASSES_ROOT\\clsid\\" + lowerCase(clsidText);
        // A backslash in the value would make the joined path name a deeper key than a class
        // directly under clsid, so such a value is skipped.
        if (clsidText.empty() || clsidText.find('\\') != std::string::npos || !store.hasKey(classKey))
            continue;
        const std::optional<std::string> file = store.read(classKey + "\\InprocServer32", "", kPathBytes);
        // An embedded NUL is refused because open() stops at it and would test a shorter path than
        // the stored one.
        if (!file || file->empty() || file->find('\0') != std::string::npos ||
            !(readable(*file) || readable(systemDirectory() + "/" + *file)))
            continue;
        DriverRecord record;
        // Equals the position push_back is about to give the record; loadDriver copies it to
        // current, which then indexes records.
        record.index = static_cast<int32_t>(l.records.size());
        // An unparsable class text keeps its entry with a value-initialised class id. Records that
        // end up this way share one identifier, and loadDriver looks no further than the first
        // match.
        if (CLSIDFromString(clsidText.c_str(), &record.clsid) != S_OK)
            record.clsid = CLSID{};
        const std::optional<std::string> description = store.read(key, "description", kDescriptionBytes);
        record.name = description ? bounded(*description) : keyName;
        l.records.push_back(record);
    }
    // COM is initialised only when there is a driver to create. loadDriver goes through builtList,
    // so its CoCreateInstance comes after this.
    if (!l.records.empty())
        CoInitialize(nullptr);
}

DriverList& builtList()
{
    DriverList& l = list();
    if (!l.built)
        build(l);
    return l;
}

} // namespace

const char* errorName(ASIOError code) noexcept
{
    switch (code) {
    case ASE_OK: return "OK";
    case ASE_SUCCESS: return "Sucess";
    case ASE_NotPresent: return "Not present";
    case ASE_HWMalfunction: return "Hardware Malfunction";
    case ASE_InvalidParameter: return "Invalid Parameter";
    case ASE_InvalidMode: return "Invalid Mode";
    case ASE_SPNotAdvancing: return "Not Advancing";
    case ASE_NoClock: return "No Clock";
    case ASE_NoMemory: return "No Memory";
    default: return "Unknown error";
    }
}

bool checkAsioResult(ASIOError code, const char* operation)
{
    if (code == ASE_OK)
        return true;
    base::core::getOutputStream().println(base::core::String(operation) + base::core::String(" returned error code: ") +
                                          base::core::String(errorName(code)));
    return false;
}

// 127 characters pass unchanged, while 128 become 124 + 3 = 127, so a result is never longer than
// 127.
base::core::String displayName(const base::core::String& name)
{
    if (name.length() < kNameLimit)
        return name;
    return name.substring(0, 124) + base::core::String("...");
}

base::core::String identifierOf(const CLSID& clsid)
{
    base::core::Guid guid;
    guid.data1 = clsid.data1;
    guid.data2 = clsid.data2;
    guid.data3 = clsid.data3;
    std::memcpy(guid.data4, clsid.data4, sizeof guid.data4);
    return base::core::guidToString(guid);
}

void setRegistry(std::optional<platform::keystore::KeyStore> store)
{
    // Has to run before the list is cleared: it finds the object to release through current and
    // records.
    ASIOExit();
    DriverList& l = list();
    l.registry = std::move(store);
    l.built = false;
    l.records.clear();
    l.current = -1;
}

// Refers to the shared list itself, so references to single records do not outlive a setRegistry
// call.
const std::vector<DriverRecord>& drivers() { return builtList().records; }

int32_t currentDriverIndex() { return builtList().current; }

// The acquire pairs with the release store in loadDriver: a thread that sees the pointer also sees
// the finished object behind it.
IASIO* loadedDriver() noexcept VANTOR_NONBLOCKING { return gLoaded.load(std::memory_order_acquire); }

bool loadDriver(const base::core::String& identifier)
{
    DriverList& l = builtList();
    if (l.current >= 0 && identifierOf(l.records[static_cast<size_t>(l.current)].clsid) == identifier)
        return true;
    // Unloads before the search, so from here on a false result leaves no driver loaded, even when
    // the identifier matches nothing.
    ASIOExit();
    for (DriverRecord& record : l.records) {
        if (!(identifierOf(record.clsid) == identifier))
            continue;
        if (record.object != nullptr)
            return false;
        void* object = nullptr;
        if (CoCreateInstance(record.clsid, nullptr, CLSCTX_INPROC_SERVER, record.clsid, &object) != S_OK ||
            object == nullptr)
            return false;
        // The record takes over the reference that creation returned; ASIOExit gives it back with
        // Release.
        record.object = static_cast<IASIO*>(object);
        l.current = record.index;
        gLoaded.store(record.object, std::memory_order_release);
        return true;
    }
    return false;
}

ASIOError ASIOExit()
{
    DriverList& l = list();
    // Withdrawn before Release, so later lookups find null and not an object being released.
    // Nothing here waits for a call that has already fetched the pointer.
    gLoaded.store(nullptr, std::memory_order_release);
    if (l.current >= 0 && static_cast<size_t>(l.current) < l.records.size()) {
        DriverRecord& record = l.records[static_cast<size_t>(l.current)];
        if (record.object != nullptr)
            record.object->Release();
        record.object = nullptr;
    }
    // With current at -1 a second ASIOExit releases nothing, so repeated calls do no harm.
    l.current = -1;
    return ASE_OK;
}

ASIOError ASIOInit(ASIODriverInfo* info)
{
    // These values stay when no driver is loaded or init fails. Without a driver errorMessage is
    // not written at all.
    info->driverVersion = 0;
    std::strcpy(info->name, "No ASIO Driver");
    IASIO* driver = loadedDriver();
    if (driver == nullptr)
        return ASE_NotPresent;
    // init answers a truth value, not an ASIOError: here nonzero means success.
    if (driver->init(info->sysRef)) {
        std::strcpy(info->errorMessage, "No ASIO Driver Error");
        driver->getDriverName(info->name);
        info->name[sizeof info->name - 1] = '\0';
        info->driverVersion = driver->getDriverVersion();
        return ASE_OK;
    }
    // The message has to be fetched before ASIOExit releases the object that supplies it.
    driver->getErrorMessage(info->errorMessage);
    info->errorMessage[sizeof info->errorMessage - 1] = '\0';
    ASIOExit();
    return ASE_NotPresent;
}

ASIOError ASIOStart()
{
    IASIO* driver = loadedDriver();
    return driver ? driver->start() : ASE_NotPresent;
}

ASIOError ASIOStop()
{
    IASIO* driver = loadedDriver();
    return driver ? driver->stop() : ASE_NotPresent;
}

ASIOError ASIOGetChannels(int32_t* numInputChannels, int32_t* numOutputChannels)
{
    IASIO* driver = loadedDriver();
    if (driver == nullptr) {
        *numInputChannels = *numOutputChannels = 0;
        return ASE_NotPresent;
    }
    // With a driver loaded, its result and out values pass through unchanged, including whatever
    // it leaves there on failure.
    return driver->getChannels(numInputChannels, numOutputChannels);
}

ASIOError ASIOGetLatencies(int32_t* inputLatency, int32_t* outputLatency)
{
    IASIO* driver = loadedDriver();
    if (driver == nullptr) {
        *inputLatency = *outputLatency = 0;
        return ASE_NotPresent;
    }
    return driver->getLatencies(inputLatency, outputLatency);
}

ASIOError ASIOGetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity)
{
    IASIO* driver = loadedDriver();
    if (driver == nullptr) {
        *minSize = *maxSize = *preferredSize = *granularity = 0;
        return ASE_NotPresent;
    }
    return driver->getBufferSize(minSize, maxSize, preferredSize, granularity);
}

ASIOError ASIOCanSampleRate(ASIOSampleRate rate)
{
    IASIO* driver = loadedDriver();
    return driver ? driver->canSampleRate(rate) : ASE_NotPresent;
}

ASIOError ASIOGetSampleRate(ASIOSampleRate* rate)
{
    IASIO* driver = loadedDriver();
    if (driver == nullptr) {
        *rate = 0.0;
        return ASE_NotPresent;
    }
    return driver->getSampleRate(rate);
}

ASIOError ASIOSetSampleRate(ASIOSampleRate rate)
{
    IASIO* driver = loadedDriver();
    return driver ? driver->setSampleRate(rate) : ASE_NotPresent;
}

ASIOError ASIOGetClockSources(ASIOClockSource* clocks, int32_t* numSources)
{
    IASIO* driver = loadedDriver();
    if (driver == nullptr) {
        *numSources = 0;
        return ASE_NotPresent;
    }
    // On entry numSources is the room in clocks and must not be negative. It is saved because the
    // driver overwrites it: with room for 16, a reported 40 becomes 16 and -1 becomes 0, so
    // callers can loop up to the count.
    const int32_t room = *numSources;
    const ASIOError result = driver->getClockSources(clocks, numSources);
    *numSources = std::clamp(*numSources, 0, room); // a driver's count is outside input
    return result;
}

ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info)
{
    IASIO* driver = loadedDriver();
    if (driver == nullptr) {
        info->channelGroup = -1;
        info->type = ASIOSTInt16MSB;
        std::strcpy(info->name, "None");
        return ASE_NotPresent;
    }
    const ASIOError result = driver->getChannelInfo(info);
    // Terminated after a failed call too, so the name can be read as a C string either way.
    info->name[sizeof info->name - 1] = '\0';
    return result;
}

ASIOError ASIOCreateBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                            const ASIOCallbacks* callbacks)
{
    IASIO* driver = loadedDriver();
    if (driver == nullptr) {
        // Both halves are nulled so that a caller cannot take old pointers for new buffers.
        for (int32_t i = 0; i < numChannels; ++i)
            bufferInfos[i].buffers[0] = bufferInfos[i].buffers[1] = nullptr;
        return ASE_NotPresent;
    }
    return driver->createBuffers(bufferInfos, numChannels, bufferSize, callbacks);
}

ASIOError ASIODisposeBuffers()
{
    IASIO* driver = loadedDriver();
    return driver ? driver->disposeBuffers() : ASE_NotPresent;
}

ASIOError ASIOControlPanel()
{
    IASIO* driver = loadedDriver();
    return driver ? driver->controlPanel() : ASE_NotPresent;
}

ASIOError ASIOGetSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) noexcept VANTOR_NONBLOCKING
{
    IASIO* driver = loadedDriver();
    if (driver == nullptr) {
        *position = *stamp = 0;
        return ASE_NotPresent;
    }
    ASIOError result = ASE_OK;
    // A driver's real-time entry, which the buffer switch may call.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, result = driver->getSamplePosition(position, stamp););
    return result;
}

ASIOError ASIOOutputReady() noexcept VANTOR_NONBLOCKING
{
    IASIO* driver = loadedDriver();
    if (driver == nullptr)
        return ASE_NotPresent;
    ASIOError result = ASE_OK;
    // A driver's real-time entry, which the buffer switch may call.
    VANTOR_REALTIME_ESCAPE(RUNTIME_CHECKED, result = driver->outputReady(););
    return result;
}

} // namespace engine::asio
