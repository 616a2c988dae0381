/*
 * Simulates ASIO drivers that behave as their settings say, the settings being added in code or
 * read from a driver file. A lookup tries the added ones first and then parses the file anew, and
 * each instance keeps its own copy. One table under one mutex holds the added settings and, for
 * each class, the live instances and counters, which drivers update as they are made and deleted.
 * A driver needs createBuffers before start; it then switches halves on its own thread when paced,
 * or once per switchOnce call otherwise. Disposing of the buffers stops it first.
 */
#include "platform/asio/SimulatedDrivers.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "base/core/text/String.h"
#include "base/core/threads/Thread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform::asio {

int32_t sampleBytes(ASIOSampleType type) noexcept VANTOR_NONBLOCKING
{
    switch (type) {
    case ASIOSTInt16MSB:
    case ASIOSTInt16LSB: return 2;
    case ASIOSTInt24MSB:
    case ASIOSTInt24LSB: return 3;
    case ASIOSTInt32MSB:
    case ASIOSTInt32LSB:
    case ASIOSTFloat32MSB:
    case ASIOSTFloat32LSB:
    // Fewer significant bits, but each sample still fills a 32-bit word; only the Int24 types are
    // packed into 3 bytes.
    case ASIOSTInt32MSB16:
    case ASIOSTInt32MSB18:
    case ASIOSTInt32MSB20:
    case ASIOSTInt32MSB24:
    case ASIOSTInt32LSB16:
    case ASIOSTInt32LSB18:
    case ASIOSTInt32LSB20:
    case ASIOSTInt32LSB24: return 4;
    case ASIOSTFloat64MSB:
    case ASIOSTFloat64LSB: return 8;
    case ASIOSTDSDInt8LSB1:
    case ASIOSTDSDInt8MSB1:
    case ASIOSTDSDInt8NER8: return 1;
    default: return 0;
    }
}

namespace {

// The last type listed serves all further channels: with types 16 and 18, channel 0 gets 16 and
// channels 1 and 5 get 18. A negative channel counts as 0, and an empty list means 32-bit
// little-endian integers.
ASIOSampleType typeAt(const std::vector<ASIOSampleType>& types, int32_t channel)
{
    if (types.empty())
        return ASIOSTInt32LSB;
    return types[std::min(static_cast<size_t>(std::max(channel, 0)), types.size() - 1)];
}

// Copies text into a fixed field, cut to fit, always terminated.
void copyText(char* field, size_t size, const std::string& text)
{
    // The size must be at least 1, as size - 1 is unsigned. A 40-character name in a 32-byte field
    // keeps 31 characters and the terminator.
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The monotonic clock does not jump when the wall clock is set, which the deadlines in run depend
// on. Time stamps use the same clock.
int64_t monotonicNanos()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

} // namespace

ASIOSampleType DriverSettings::inputType(int32_t channel) const { return typeAt(inputTypes, channel); }
ASIOSampleType DriverSettings::outputType(int32_t channel) const { return typeAt(outputTypes, channel); }

// ---- the driver file ------------------------------------------------------------

namespace {

std::string trimmed(const std::string& text)
{
    // The carriage return counts as blank, so files with CRLF line ends parse the same. A text of
    // blanks alone gives an empty string.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Takes both word pairs for any switch, and leaves out as it was when the word is none of the
// four.
bool yesNo(const std::string& text, bool& out)
{
    if (text == "yes" || text == "valid")
        out = true;
    else if (text == "no" || text == "invalid")
        out = false;
    else
        return false;
    return true;
}

template <typename T>
bool numbers(const std::string& text, std::vector<T>& out)
{
    std::istringstream in(text);
    out.clear();
    for (T value; in >> value;)
        out.push_back(value);
    // The loop ends at the first failed read, and only the end of the text makes that a success:
    // "3 4" gives two numbers, "3 x" stops before the x and is refused, and an empty text is
    // refused too.
    return in.eof() && !out.empty();
}

// Applies one "key value" line to settings; false when it is malformed.
bool applyLine(DriverSettings& s, const std::string& key, const std::string& value)
{
    std::vector<int64_t> n;
    std::vector<double> d;
    // The generic parameter lets this serve fields of different integer types; the cast converts
    // the parsed 64-bit number to the field's own type.
    const auto one = [&](auto& field) {
        if (!numbers(value, n) || n.size() != 1)
            return false;
        field = static_cast<std::remove_reference_t<decltype(field)>>(n[0]);
        return true;
    };
    // Types are given as numeric codes: "input-types 16 18" makes channel 0 Int16LSB and the
    // channels after it Int32LSB.
    const auto types = [&](std::vector<ASIOSampleType>& field) {
        if (!numbers(value, n))
            return false;
        field.assign(n.begin(), n.end());
        return true;
    };
    if (key == "name")
        s.name = value;
    else if (key == "error-message")
        s.errorMessage = value;
    else if (key == "version")
        return one(s.version);
    else if (key == "inputs")
        return one(s.inputs) && s.inputs >= 0;
    else if (key == "outputs")
        return one(s.outputs) && s.outputs >= 0;
    else if (key == "input-types")
        return types(s.inputTypes);
    else if (key == "output-types")
        return types(s.outputTypes);
    else if (key == "latencies") {
        if (!numbers(value, n) || n.size() != 2)
            return false;
        s.inputLatency = static_cast<int32_t>(n[0]);
        s.outputLatency = static_cast<int32_t>(n[1]);
    } else if (key == "sample-rate") {
        if (!numbers(value, d) || d.size() != 1)
            return false;
        s.sampleRate = d[0];
    } else if (key == "rates") {
        if (!numbers(value, d))
            return false;
        s.rates = d;
    } else if (key == "buffer-size") {
        // The order is minimum, maximum, preferred, granularity, as in getBufferSize. All four
        // must be present.
        if (!numbers(value, n) || n.size() != 4)
            return false;
        s.minSize = static_cast<int32_t>(n[0]);
        s.maxSize = static_cast<int32_t>(n[1]);
        s.preferredSize = static_cast<int32_t>(n[2]);
        s.granularity = static_cast<int32_t>(n[3]);
    } else if (key == "clock-sources") {
        // The line replaces the whole list. Names are separated by commas, so they may contain
        // spaces, and blank items are dropped: "Internal, , Word Clock" gives two sources.
        s.clockSources.clear();
        std::istringstream in(value);
        for (std::string item; std::getline(in, item, ',');)
            if (!trimmed(item).empty())
                s.clockSources.push_back(trimmed(item));
    } else if (key == "output-ready")
        return yesNo(value, s.outputReady);
    else if (key == "time-info")
        return yesNo(value, s.timeInfo);
    else if (key == "position")
        return yesNo(value, s.positionValid);
    else if (key == "paced")
        return yesNo(value, s.paced);
    else if (key == "start-position")
        return one(s.startPosition);
    else if (key == "message") {
        // Switch number, selector, value. The switch number starts at 1 because doSwitch compares
        // it with the count of finished switches: "message 3 4 512" sends selector 4 with value
        // 512 after the third. Several message lines add up.
        if (!numbers(value, n) || n.size() != 3 || n[0] < 1)
            return false;
        s.messages.push_back({n[0], static_cast<int32_t>(n[1]), static_cast<int32_t>(n[2])});
    } else if (key == "fail") {
        std::istringstream in(value);
        std::string call;
        int64_t code = 0;
        if (!(in >> call >> code))
            return false;
        // The key is the name that a driver method passes to failure. A later line for the same
        // call replaces the code, and code 0 equals ASE_OK, so it means no failure.
        s.failures[call] = static_cast<ASIOError>(code);
    } else
        return false;
    return true;
}

} // namespace

// A line that is not understood is reported with its number and parsing goes on. Setting lines
// before the first driver line are refused, as there is no driver to apply them to.
std::vector<std::pair<CLSID, DriverSettings>> parseDriverFile(const std::string& text)
{
    std::vector<std::pair<CLSID, DriverSettings>> drivers;
    std::istringstream in(text);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        // A comment may start anywhere in a line, so no value can contain this sign.
        const size_t hash = line.find('#');
        line = trimmed(hash == std::string::npos ? line : line.substr(0, hash));
        if (line.empty())
            continue;
        const size_t space = line.find_first_of(" \t");
        const std::string key = line.substr(0, space);
        // The test for npos is needed because substr would throw for it. "name  Studio One" gives
        // the key name and the value "Studio One"; a key alone gets an empty value.
        const std::string value = space == std::string::npos ? "" : trimmed(line.substr(space));
        bool good = false;
        if (key == "driver") {
            CLSID clsid;
            good = CLSIDFromString(value.c_str(), &clsid) == S_OK;
            // A class listed twice is kept twice; find takes the first of them.
            if (good)
                drivers.emplace_back(clsid, DriverSettings{});
        } else if (!drivers.empty()) {
            good = applyLine(drivers.back().second, key, value);
        }
        if (!good)
            base::core::report(base::core::String("ASIO driver file, line " + std::to_string(lineNumber) +
                                                  ": not understood: " + line));
    }
    return drivers;
}

// ---- the table ------------------------------------------------------------------

namespace {

// Bookkeeping for one class id. The live pointers are in order of creation and own nothing: a
// driver takes itself out in its destructor.
struct ClassEntry {
    CLSID clsid;
    DriverCounters counters;
    std::vector<SimulatedDriver*> live;
};

// The lock guards all the other members. An unset file or systemDirectory means the default place
// beside the user's key store.
struct Table {
    std::mutex lock;
    std::vector<std::pair<CLSID, DriverSettings>> added;
    std::vector<ClassEntry> classes;
    std::optional<std::string> file;
    std::optional<std::string> systemDirectory;

    // Finds the entry or makes one with zero counters, so asking about an unknown class works. The
    // caller holds the lock, and must not keep the reference past it, since a later push_back may
    // move the entries.
    ClassEntry& entry(const CLSID& clsid)
    {
        for (ClassEntry& e : classes)
            if (e.clsid == clsid)
                return e;
        classes.push_back(ClassEntry{clsid, {}, {}});
        return classes.back();
    }
};

Table& table()
{
    static Table* instance = new Table(); // never destroyed: drivers may outlive static teardown
    return *instance;
}

// Puts the name in the folder that holds the key store's root: root "/data/store" and name
// "system" give "/data/system". A root without a slash gives "./system".
std::string besideUserStore(const char* name)
{
    const std::string root = keystore::KeyStore::forUser().root();
    const size_t slash = root.rfind('/');
    return (slash == std::string::npos ? std::string(".") : root.substr(0, slash)) + "/" + name;
}

} // namespace

void SimulatedDrivers::add(const CLSID& clsid, DriverSettings settings)
{
    Table& t = table();
    const std::lock_guard<std::mutex> guard(t.lock);
    for (auto& [id, existing] : t.added)
        if (id == clsid) {
            // Replaces the settings for instances still to be made; existing drivers keep the copy
            // they were made with.
            existing = std::move(settings);
            return;
        }
    t.added.emplace_back(clsid, std::move(settings));
}

void SimulatedDrivers::remove(const CLSID& clsid)
{
    Table& t = table();
    const std::lock_guard<std::mutex> guard(t.lock);
    // Takes away only what add put in. If the driver file also lists the class, find falls back to
    // that from now on.
    t.added.erase(std::remove_if(t.added.begin(), t.added.end(), [&](const auto& e) { return e.first == clsid; }),
                  t.added.end());
}

void SimulatedDrivers::reset()
{
    Table& t = table();
    const std::lock_guard<std::mutex> guard(t.lock);
    t.added.clear();
    // The entries stay, because live drivers will still report their end. The alive count restarts
    // from the live list and not from 0, or those later reports would take it below zero.
    for (ClassEntry& e : t.classes)
        e.counters = DriverCounters{0, static_cast<int32_t>(e.live.size()), 0};
    t.file.reset();
    t.systemDirectory.reset();
}

void SimulatedDrivers::setDriverFile(std::string path)
{
    Table& t = table();
    const std::lock_guard<std::mutex> guard(t.lock);
    // Only the path is kept; the file is opened at each lookup that reaches it.
    t.file = std::move(path);
}

std::string SimulatedDrivers::driverFile()
{
    {
        // The inner block ends the lock before the key store is asked, so the table is not held
        // meanwhile.
        Table& t = table();
        const std::lock_guard<std::mutex> guard(t.lock);
        if (t.file)
            return *t.file;
    }
    return driverFileFor(keystore::KeyStore::forUser());
}

std::string SimulatedDrivers::driverFileFor(const keystore::KeyStore& store)
{
    const std::string& root = store.root();
    // Swaps the last part of the root path: "/data/store" gives "/data/asio-drivers.conf".
    const size_t slash = root.rfind('/');
    return (slash == std::string::npos ? std::string(".") : root.substr(0, slash)) + "/asio-drivers.conf";
}

std::optional<DriverSettings> SimulatedDrivers::find(const CLSID& clsid)
{
    {
        Table& t = table();
        const std::lock_guard<std::mutex> guard(t.lock);
        for (const auto& [id, settings] : t.added)
            if (id == clsid)
                return settings;
    }
    // Must come after the lock is released: driverFile takes it again, and std::mutex is not
    // recursive. A file that cannot be opened simply means no such driver.
    std::ifstream in(driverFile());
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // The parsed list is a temporary that lives as long as the loop, so the match can be moved out
    // of it.
    for (auto& [id, settings] : parseDriverFile(text.str()))
        if (id == clsid)
            return std::move(settings);
    return std::nullopt;
}

SimulatedDriver* SimulatedDrivers::create(const CLSID& clsid)
{
    std::optional<DriverSettings> settings = find(clsid);
    if (!settings)
        return nullptr;
    // The constructor takes the table's lock, so this must not run with it held. The caller gets
    // the first reference and owes a Release.
    return new SimulatedDriver(clsid, std::move(*settings));
}

SimulatedDriver* SimulatedDrivers::live(const CLSID& clsid)
{
    Table& t = table();
    const std::lock_guard<std::mutex> guard(t.lock);
    ClassEntry& e = t.entry(clsid);
    // The newest instance still alive. No reference is added, so the pointer is good only while
    // someone else holds the driver.
    return e.live.empty() ? nullptr : e.live.back();
}

DriverCounters SimulatedDrivers::counters(const CLSID& clsid)
{
    Table& t = table();
    const std::lock_guard<std::mutex> guard(t.lock);
    return t.entry(clsid).counters;
}

void SimulatedDrivers::instanceMade(const CLSID& clsid, SimulatedDriver* driver)
{
    Table& t = table();
    const std::lock_guard<std::mutex> guard(t.lock);
    ClassEntry& e = t.entry(clsid);
    e.live.push_back(driver);
    ++e.counters.created;
    ++e.counters.alive;
}

void SimulatedDrivers::instanceGone(const CLSID& clsid, SimulatedDriver* driver)
{
    Table& t = table();
    const std::lock_guard<std::mutex> guard(t.lock);
    ClassEntry& e = t.entry(clsid);
    e.live.erase(std::remove(e.live.begin(), e.live.end(), driver), e.live.end());
    --e.counters.alive;
}

void SimulatedDrivers::panelRequested(const CLSID& clsid)
{
    Table& t = table();
    const std::lock_guard<std::mutex> guard(t.lock);
    ++t.entry(clsid).counters.panelRequests;
}

std::string systemDirectory()
{
    {
        Table& t = table();
        const std::lock_guard<std::mutex> guard(t.lock);
        if (t.systemDirectory)
            return *t.systemDirectory;
    }
    return besideUserStore("system");
}

void setSystemDirectory(std::string folder)
{
    Table& t = table();
    const std::lock_guard<std::mutex> guard(t.lock);
    t.systemDirectory = std::move(folder);
}

std::string clsidText(const CLSID& c)
{
    // 38 characters and the terminator fit in 40. The digits are upper case and padded with zeros,
    // so data1 0x1A prints as 0000001A, and CLSIDFromString reads the text back to the same id.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", c.data1,
                  static_cast<unsigned>(c.data2), static_cast<unsigned>(c.data3), c.data4[0], c.data4[1], c.data4[2],
                  c.data4[3], c.data4[4], c.data4[5], c.data4[6], c.data4[7]);
    return text;
}

void registerDriver(const keystore::KeyStore& store, const std::string& name, const CLSID& clsid,
                    const std::string& file, const std::string& description)
{
    // Two entries are written: the driver's name leads to the class id, and the class id leads to
    // the driver's file. The id is upper case as a value but lower case as part of the key.
    const std::string text = clsidText(clsid);
    const std::string driverKey = "HKEY_LOCAL_MACHINE\\software\\asio\\" + name;
    store.write(driverKey, "clsid", text);
    if (!description.empty())
        store.write(driverKey, "description", description);
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
    store.write("HKEY_CLASSES_ROOT\\clsid\\" + lower + "\\InprocServer32", "", file);
}

// ---- the driver -----------------------------------------------------------------

SimulatedDriver::SimulatedDriver(const CLSID& clsid, DriverSettings settings)
    : mClsid(clsid), mSettings(std::move(settings)), mRate(mSettings.sampleRate)
{
    // Comes last, when the members are set, because from here on live can hand this pointer to
    // other threads.
    SimulatedDrivers::instanceMade(mClsid, this);
}

SimulatedDriver::~SimulatedDriver()
{
    // The thread must be joined before the members go: run uses them, and destroying a joinable
    // std::thread ends the program.
    stopThread();
    SimulatedDrivers::instanceGone(mClsid, this);
}

HRESULT SimulatedDriver::QueryInterface(const IID& iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    // Only the driver's own class id is accepted as an interface id, as ASIO hosts pass it for
    // both.
    if (!(iid == mClsid)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // This reference belongs to the caller, who must release it.
    AddRef();
    *object = static_cast<IASIO*>(this);
    return S_OK;
}

uint32_t SimulatedDriver::AddRef() { return mReferences.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t SimulatedDriver::Release()
{
    // Release and acquire order makes the writes of all other holders visible to the thread that
    // deletes. The count is kept in a local, since no member may be read after the delete.
    const uint32_t left = mReferences.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// Gives the code scripted for a call, or ASE_OK. As ASE_OK is 0, callers can test the result
// directly: with "fail start -999", start answers ASE_HWMalfunction before doing anything.
ASIOError SimulatedDriver::failure(const char* call) const
{
    const auto found = mSettings.failures.find(call);
    return found == mSettings.failures.end() ? ASE_OK : found->second;
}

ASIOBool SimulatedDriver::init(void* sysHandle)
{
    mSysHandle = sysHandle;
    // Init answers a bool, so the scripted code itself is lost here and only its being nonzero
    // counts.
    return failure("init") == ASE_OK ? ASIOTrue : ASIOFalse;
}

void SimulatedDriver::getDriverName(char* name) { copyText(name, 32, mSettings.name); }

int32_t SimulatedDriver::getDriverVersion() { return mSettings.version; }

void SimulatedDriver::getErrorMessage(char* string) { copyText(string, 124, mSettings.errorMessage); }

ASIOError SimulatedDriver::start()
{
    if (const ASIOError error = failure("start"))
        return error;
    // Refuses to start without createBuffers. Buffers made for zero channels pass, because the
    // frame count is then set.
    if (mChannels.empty() && mBufferFrames == 0)
        return ASE_InvalidMode;
    // A second start changes nothing; assigning a new thread over a running one would end the
    // program.
    if (mStarted)
        return ASE_OK;
    // Time info is used only when the settings want it and the host both has the callback and
    // answers 1 to the question. The choice is made once per start, and asks the host on the
    // calling thread.
    mUseTimeInfo = mSettings.timeInfo && mHaveCallbacks && mCallbacks.bufferSwitchTimeInfo != nullptr &&
                   mCallbacks.asioMessage != nullptr &&
                   mCallbacks.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
    mPosition.store(mSettings.startPosition, std::memory_order_relaxed);
    // doSwitch flips the half before using it, so starting at 1 makes half 0 the first.
    mHalf = 1;
    mStarted = true;
    if (mSettings.paced) {
        // Rearmed before the thread exists, so that an earlier stop does not end the new run at
        // once.
        mSleep.rearm();
        mThread = std::thread([this] { run(); });
    }
    return ASE_OK;
}

ASIOError SimulatedDriver::stop()
{
    // The driver stops even when a failure is scripted; only the answer changes.
    stopThread();
    mStarted = false;
    return failure("stop");
}

void SimulatedDriver::stopThread()
{
    if (mThread.joinable()) {
        // The sleep is stopped first, so the thread wakes and leaves its loop instead of holding
        // up the join. This must not be called from the driver's own thread, which cannot join
        // itself. After the join the thread is no longer joinable, so a repeated call does
        // nothing.
        mSleep.stop();
        mThread.join();
    }
}

ASIOError SimulatedDriver::getChannels(int32_t* numInputChannels, int32_t* numOutputChannels)
{
    // The outputs are written only on success, here and in the two queries that follow.
    if (const ASIOError error = failure("getChannels"))
        return error;
    *numInputChannels = mSettings.inputs;
    *numOutputChannels = mSettings.outputs;
    return ASE_OK;
}

ASIOError SimulatedDriver::getLatencies(int32_t* inputLatency, int32_t* outputLatency)
{
    if (const ASIOError error = failure("getLatencies"))
        return error;
    *inputLatency = mSettings.inputLatency;
    *outputLatency = mSettings.outputLatency;
    return ASE_OK;
}

ASIOError SimulatedDriver::getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                         int32_t* granularity)
{
    if (const ASIOError error = failure("getBufferSize"))
        return error;
    *minSize = mSettings.minSize;
    *maxSize = mSettings.maxSize;
    *preferredSize = mSettings.preferredSize;
    *granularity = mSettings.granularity;
    return ASE_OK;
}

ASIOError SimulatedDriver::canSampleRate(ASIOSampleRate rate)
{
    if (const ASIOError error = failure("canSampleRate"))
        return error;
    // Rates are compared exactly, so only those listed in the settings pass.
    return std::find(mSettings.rates.begin(), mSettings.rates.end(), rate) != mSettings.rates.end() ? ASE_OK
                                                                                                    : ASE_NoClock;
}

ASIOError SimulatedDriver::getSampleRate(ASIOSampleRate* rate)
{
    if (const ASIOError error = failure("getSampleRate"))
        return error;
    *rate = mRate;
    return ASE_OK;
}

ASIOError SimulatedDriver::setSampleRate(ASIOSampleRate rate)
{
    if (const ASIOError error = failure("setSampleRate"))
        return error;
    // A failure scripted for canSampleRate shows here as well, as ASE_NoClock whatever its code.
    if (canSampleRate(rate) != ASE_OK)
        return ASE_NoClock;
    // The host is not called back; announceRateChange does that separately. A paced thread takes
    // the rate when it starts, so a new rate sets the pace from the next start.
    mRate = rate;
    return ASE_OK;
}

ASIOError SimulatedDriver::getClockSources(ASIOClockSource* clocks, int32_t* numSources)
{
    if (const ASIOError error = failure("getClockSources"))
        return error;
    // On entry the number is the room in the array, on return the entries filled: three sources
    // and room for two give two.
    const int32_t room = *numSources;
    int32_t n = 0;
    for (const std::string& name : mSettings.clockSources) {
        if (n >= room)
            break;
        ASIOClockSource& c = clocks[n];
        c.index = n;
        c.associatedChannel = -1;
        c.associatedGroup = -1;
        c.isCurrentSource = n == 0 ? ASIOTrue : ASIOFalse;
        copyText(c.name, sizeof c.name, name);
        ++n;
    }
    *numSources = n;
    return ASE_OK;
}

ASIOError SimulatedDriver::setClockSource(int32_t reference)
{
    // With two sources, 0 and 1 are accepted and 2 is not.
    return reference >= 0 && reference < static_cast<int32_t>(mSettings.clockSources.size()) ? ASE_OK
                                                                                             : ASE_InvalidParameter;
}

ASIOError SimulatedDriver::getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp)
{
    if (!mSettings.positionValid)
        return ASE_SPNotAdvancing;
    *position = mPosition.load(std::memory_order_relaxed);
    *stamp = mStamp.load(std::memory_order_relaxed);
    return ASE_OK;
}

ASIOError SimulatedDriver::getChannelInfo(ASIOChannelInfo* info)
{
    if (const ASIOError error = failure("getChannelInfo"))
        return error;
    const int32_t count = info->isInput ? mSettings.inputs : mSettings.outputs;
    if (info->channel < 0 || info->channel >= count)
        return ASE_InvalidParameter;
    info->isActive = ASIOFalse;
    // A channel is active when the current buffers include it, matched by direction and number,
    // since inputs and outputs are both numbered from 0.
    for (const Channel& c : mChannels)
        if (c.input == (info->isInput != 0) && c.number == info->channel)
            info->isActive = ASIOTrue;
    info->channelGroup = 0;
    info->type = info->isInput ? mSettings.inputType(info->channel) : mSettings.outputType(info->channel);
    // Names count from 1: input channel 0 is "In 1".
    copyText(info->name, sizeof info->name,
             std::string(info->isInput ? "In " : "Out ") + std::to_string(info->channel + 1));
    return ASE_OK;
}

ASIOError SimulatedDriver::createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                         const ASIOCallbacks* callbacks)
{
    if (const ASIOError error = failure("createBuffers"))
        return error;
    // Buffers cannot be replaced while the driver runs, as the switching thread uses them.
    if (mStarted || callbacks == nullptr || numChannels < 0 || bufferSize < mSettings.minSize ||
        bufferSize > mSettings.maxSize)
        return ASE_InvalidMode;
    // Built aside, so that a bad channel late in the list leaves the former buffers and the host's
    // structures as they were.
    std::vector<Channel> channels;
    for (int32_t i = 0; i < numChannels; ++i) {
        const ASIOBufferInfo& b = bufferInfos[i];
        const int32_t count = b.isInput ? mSettings.inputs : mSettings.outputs;
        if (b.channelNum < 0 || b.channelNum >= count)
            return ASE_InvalidParameter;
        const ASIOSampleType type = b.isInput ? mSettings.inputType(b.channelNum) : mSettings.outputType(b.channelNum);
        // Garbage, as a driver's fresh buffers may hold: the host zeroes them.
        channels.push_back(
            Channel{b.isInput != 0, b.channelNum,
                    std::vector<uint8_t>(2 * static_cast<size_t>(bufferSize) * sampleBytes(type), 0xA5)});
    }
    mChannels = std::move(channels);
    // Both halves lie in one block, the second starting at its middle: 256 frames of a 3-byte type
    // take 1536 bytes, with half 1 at offset 768.
    for (int32_t i = 0; i < numChannels; ++i) {
        bufferInfos[i].buffers[0] = mChannels[i].bytes.data();
        bufferInfos[i].buffers[1] = mChannels[i].bytes.data() + mChannels[i].bytes.size() / 2;
    }
    mBufferFrames = bufferSize;
    // A copy, so the host's callback structure need not outlive this call.
    mCallbacks = *callbacks;
    mHaveCallbacks = true;
    return ASE_OK;
}

ASIOError SimulatedDriver::disposeBuffers()
{
    // The thread must be down before the buffers and callbacks go. The result is dropped, so a
    // failure scripted for stop does not show here.
    stop();
    mChannels.clear();
    mBufferFrames = 0;
    mHaveCallbacks = false;
    return ASE_OK;
}

ASIOError SimulatedDriver::controlPanel()
{
    // Counted before the failure is looked up, so refused requests count too.
    SimulatedDrivers::panelRequested(mClsid);
    return failure("controlPanel");
}

ASIOError SimulatedDriver::future(int32_t, void*) { return ASE_InvalidParameter; }

ASIOError SimulatedDriver::outputReady()
{
    // Calls are counted even when the driver answers that it does not support them.
    mOutputReadyCalls.fetch_add(1, std::memory_order_relaxed);
    return mSettings.outputReady ? ASE_OK : ASE_NotPresent;
}

// Half 0 is the first, any other number the second. Null means the channel has no buffer; a
// pointer lasts until the buffers are next created or disposed of.
uint8_t* SimulatedDriver::buffer(bool input, int32_t channel, int32_t half)
{
    for (Channel& c : mChannels)
        if (c.input == input && c.number == channel)
            return c.bytes.data() + (half != 0 ? c.bytes.size() / 2 : 0);
    return nullptr;
}

bool SimulatedDriver::switchOnce()
{
    // A paced driver is refused because its thread makes the switches, and two must not run at
    // once. Otherwise the callbacks run on the calling thread.
    if (!mStarted || mSettings.paced)
        return false;
    doSwitch();
    return true;
}

int32_t SimulatedDriver::sendMessage(int32_t selector, int32_t value)
{
    // Needs buffers but not a started driver. Without a host to ask, the answer is 0.
    if (!mHaveCallbacks || mCallbacks.asioMessage == nullptr)
        return 0;
    return mCallbacks.asioMessage(selector, value, nullptr, nullptr);
}

void SimulatedDriver::announceRateChange(double rate)
{
    // Only tells the host: the driver's own rate, which getSampleRate answers, stays as it is.
    if (mHaveCallbacks && mCallbacks.sampleRateDidChange != nullptr)
        mCallbacks.sampleRateDidChange(rate);
}

void SimulatedDriver::doSwitch()
{
    mHalf ^= 1;
    // Stamped before any callback, so that a position query made inside one sees the time of this
    // switch.
    mStamp.store(monotonicNanos(), std::memory_order_relaxed);
    // This hook runs before the host handles the half and the one below after it, so they can fill
    // inputs and look at outputs through buffer.
    if (mBefore)
        mBefore(*this, mHalf);
    if (mUseTimeInfo) {
        // Starts from zeros on each switch, so nothing the host wrote into the structure last time
        // remains.
        mTime = ASIOTime{};
        mTime.timeInfo.speed = 1.0;
        mTime.timeInfo.systemTime = mStamp.load(std::memory_order_relaxed);
        mTime.timeInfo.samplePosition = mPosition.load(std::memory_order_relaxed);
        mTime.timeInfo.sampleRate = mRate;
        mTime.timeInfo.flags =
            kSystemTimeValid | kSampleRateValid | (mSettings.positionValid ? uint32_t{kSamplePositionValid} : 0u);
        mCallbacks.bufferSwitchTimeInfo(&mTime, mHalf, ASIOFalse);
    } else {
        mCallbacks.bufferSwitch(mHalf, ASIOFalse);
    }
    if (mAfter)
        mAfter(*this, mHalf);
    // Advanced after the callbacks, so the host sees the position of the half's first frame: from
    // 0 with 256 frames it sees 0, 256, 512.
    mPosition.fetch_add(mBufferFrames, std::memory_order_relaxed);
    // The count includes the switch just done, and start does not reset it, so a scheduled message
    // is sent once in the driver's life.
    const int64_t done = mSwitches.fetch_add(1, std::memory_order_acq_rel) + 1;
    for (const DriverSettings::ScheduledMessage& m : mSettings.messages)
        if (m.afterSwitch == done)
            sendMessage(m.selector, m.value);
}

void SimulatedDriver::run()
{
    base::core::setCurrentThreadName("ASIO driver");
    // A rate of zero or less would give no usable period, so the pace falls back to 48000.
    const double rate = mRate > 0.0 ? mRate : 48000.0;
    // The length of one half in nanoseconds: 480 frames at 48000 give 10000000, and 256 give
    // 5333333 after rounding.
    const auto period = static_cast<int64_t>(std::llround(mBufferFrames * 1e9 / rate));
    int64_t deadline = monotonicNanos();
    while (!mSleep.isStopped()) {
        // While stalled the thread keeps its timetable but makes no switch, so position and count
        // stand still.
        if (!mStalled.load(std::memory_order_relaxed))
            doSwitch();
        // Deadlines advance by whole periods from the first, not from the present time, so the
        // time spent in callbacks does not add up to a drift.
        deadline += period;
        if (!mSleep.sleepUntil(deadline))
            return;
    }
}

} // namespace platform::asio
