// The simulated drivers as a host meets them: the driver file, COM creation
// by class id, the driver's answers and its paced switching thread.
#include "platform/asio/SimulatedDrivers.h"
#include "platform/asio/Asio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform::asio;

// Exercises the simulated drivers through the calls a host makes: class ids are parsed, a driver
// file is turned into settings, and instances are created through CoCreateInstance. The fixture
// tests share one process-wide driver table, so it is reset around each of them. The switching
// tests follow the host's order: init, createBuffers, start, stop, disposeBuffers, Release. There
// the driver's own thread writes through recordSwitch into globals, which the test thread polls
// against a deadline.
CLSID clsidOf(const char* text)
{
    CLSID clsid;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so compiles only in
    // void functions.
    EXPECT_EQ(CLSIDFromString(text, &clsid), S_OK) << text;
    return clsid;
}

TEST(AsioClassIds, ParseFromTheirBracedTextInEitherCase)
{
    const CLSID id = clsidOf("{0123abcd-4567-89EF-0a1B-c2D3e4F5a6b7}");
    EXPECT_EQ(id.data1, 0x0123abcdu);
    EXPECT_EQ(id.data2, 0x4567u);
    EXPECT_EQ(id.data3, 0x89efu);
    // The last two groups of the text fill data4 byte by byte in written order: 0a 1b, then c2 up
    // to b7.
    EXPECT_EQ(id.data4[0], 0x0a);
    EXPECT_EQ(id.data4[7], 0xb7);
    EXPECT_EQ(clsidText(id), "{0123ABCD-4567-89EF-0A1B-C2D3E4F5A6B7}");
    CLSID out;
    // One fault each: empty text, no braces, a last group one digit short, a plus where a hyphen
    // belongs, and a non-hex digit g.
    for (const char* bad : {"", "0123abcd-4567-89ef-0a1b-c2d3e4f5a6b7", "{0123abcd-4567-89ef-0a1b-c2d3e4f5a6b}",
                            "{0123abcd+4567-89ef-0a1b-c2d3e4f5a6b7}", "{0123abcg-4567-89ef-0a1b-c2d3e4f5a6b7}"})
        EXPECT_EQ(CLSIDFromString(bad, &out), CO_E_CLASSSTRING) << bad;
}

TEST(AsioDriverFile, ConfiguresEachDriverAndSkipsWhatItDoesNotUnderstand)
{
    // The bad lines sit among good ones to show that each is dropped alone. The first name has no
    // driver to configure, "outputs many" must leave the earlier 8 in force, and the bad driver
    // line must not hide the valid one after it. The name line also checks that a trailing comment
    // is cut together with the blanks before it.
    const auto drivers = parseDriverFile("# two drivers\n"
                                         "name before any driver\n"
                                         "driver {00000000-0000-0000-0000-000000000001}\n"
                                         "  name Desk 8  # the card\n"
                                         "  inputs 4\n  outputs 8\n"
                                         "  input-types 16 17\n"
                                         "  output-types 18 3 20 32\n"
                                         "  latencies 64 128\n"
                                         "  sample-rate 0\n  rates 44100 96000\n"
                                         "  buffer-size 64 1024 512 64\n"
                                         "  clock-sources Internal, Word Clock ,\n"
                                         "  output-ready no\n  time-info yes\n  position invalid\n"
                                         "  start-position 4096\n  paced no\n"
                                         "  fail createBuffers -997\n"
                                         "  message 100 3 0\n"
                                         "  message 0 3 0\n"
                                         "  outputs many\n"
                                         "  colour blue\n"
                                         "driver {not-a-class}\n"
                                         "driver {00000000-0000-0000-0000-000000000002}\n");
    ASSERT_EQ(drivers.size(), 2u);
    const DriverSettings& s = drivers[0].second;
    EXPECT_EQ(s.name, "Desk 8");
    EXPECT_EQ(s.inputs, 4);
    EXPECT_EQ(s.outputs, 8);
    EXPECT_EQ(s.inputType(0), ASIOSTInt16LSB);
    EXPECT_EQ(s.inputType(3), ASIOSTInt24LSB) << "the last type serves the rest";
    EXPECT_EQ(s.outputType(1), ASIOSTFloat32MSB);
    EXPECT_EQ(s.outputType(7), ASIOSTDSDInt8LSB1);
    EXPECT_EQ(s.inputLatency, 64);
    EXPECT_EQ(s.outputLatency, 128);
    EXPECT_EQ(s.sampleRate, 0.0);
    EXPECT_EQ(s.rates, (std::vector<double>{44100.0, 96000.0}));
    EXPECT_EQ(s.minSize, 64);
    EXPECT_EQ(s.granularity, 64);
    // Blanks around a name are trimmed and the trailing comma adds no empty source, while the
    // blank inside "Word Clock" stays.
    EXPECT_EQ(s.clockSources, (std::vector<std::string>{"Internal", "Word Clock"}));
    EXPECT_FALSE(s.outputReady);
    EXPECT_TRUE(s.timeInfo);
    EXPECT_FALSE(s.positionValid);
    EXPECT_EQ(s.startPosition, 4096);
    EXPECT_FALSE(s.paced);
    EXPECT_EQ(s.failures.at("createBuffers"), ASE_InvalidMode);
    ASSERT_EQ(s.messages.size(), 1u) << "a message before the first switch is refused";
    EXPECT_EQ(s.messages[0].afterSwitch, 100);
    EXPECT_EQ(s.messages[0].selector, kAsioResetRequest);
    // The second driver has no lines of its own, so it shows the defaults and nothing carried over
    // from the first.
    EXPECT_EQ(drivers[1].second.name, DriverSettings{}.name);
}

class AsioSimulation : public ::testing::Test {
protected:
    void SetUp() override { SimulatedDrivers::reset(); }
    void TearDown() override { SimulatedDrivers::reset(); }

    // The class id is passed as the interface id too, the ASIO convention. The caller owns the one
    // reference returned and must Release it; after a failure the test goes on, so callers check
    // for null.
    IASIO* create(const CLSID& clsid)
    {
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, &object), S_OK);
        return static_cast<IASIO*>(object);
    }

    // A paced driver of the rate with buffers of 48 frames at the least,
    // made and initialised; null on failure.
    IASIO* initialisedDriver(double rate)
    {
        DriverSettings settings;
        settings.sampleRate = rate;
        settings.minSize = 48;
        SimulatedDrivers::add(mId, settings);
        IASIO* driver = create(mId);
        if (driver != nullptr && !driver->init(nullptr)) {
            ADD_FAILURE() << "init refused";
            // The caller gets null and could not release the instance, so its reference is dropped
            // here.
            driver->Release();
            return nullptr;
        }
        return driver;
    }

    const CLSID mId = clsidOf("{11111111-2222-3333-4444-555555555555}");
};

TEST_F(AsioSimulation, ComMakesInstancesOfKnownClassesOnly)
{
    // Starts non-null, so the null check below proves that the failed call cleared it.
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(mId, nullptr, CLSCTX_INPROC_SERVER, mId, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    SimulatedDrivers::add(mId, DriverSettings{});
    const CLSID other = clsidOf("{11111111-2222-3333-4444-555555555556}");
    // The class is known here but the interface is not: an instance is made, refuses the query and
    // is released again.
    EXPECT_EQ(CoCreateInstance(mId, nullptr, CLSCTX_INPROC_SERVER, other, &object), E_NOINTERFACE);
    EXPECT_EQ(SimulatedDrivers::counters(mId).alive, 0) << "the refused instance is gone";
    IASIO* driver = create(mId);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(SimulatedDrivers::live(mId), driver);
    EXPECT_EQ(SimulatedDrivers::counters(mId).alive, 1);
    driver->Release();
    EXPECT_EQ(SimulatedDrivers::live(mId), nullptr);
    // The refused instance and the released one make 2; the call for the unregistered class made
    // none.
    EXPECT_EQ(SimulatedDrivers::counters(mId).created, 2);
}

TEST_F(AsioSimulation, TheDriverFileBesideTheStoreServesClassesNotAddedInCode)
{
    // A writable array, since mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/vantor-asio-sim-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const platform::keystore::KeyStore store(std::string(folder) + "/keystore");
    EXPECT_EQ(SimulatedDrivers::driverFileFor(store), std::string(folder) + "/asio-drivers.conf");
    {
        // The inner scope closes the stream, so the text is on disk before the driver lookup reads
        // it.
        std::ofstream out(SimulatedDrivers::driverFileFor(store));
        out << "driver " << clsidText(mId) << "\nname From File\n";
    }
    SimulatedDrivers::setDriverFile(SimulatedDrivers::driverFileFor(store));
    IASIO* driver = create(mId);
    ASSERT_NE(driver, nullptr);
    // Room for the 31 bytes kept of a name and the terminator.
    char name[32];
    driver->getDriverName(name);
    EXPECT_STREQ(name, "From File");
    driver->Release();

    registerDriver(store, "Desk", mId, "desk.dll", "Desk Driver");
    EXPECT_EQ(store.read("HKEY_LOCAL_MACHINE\\software\\asio\\Desk", "clsid"), clsidText(mId));
    EXPECT_EQ(store.read("HKEY_LOCAL_MACHINE\\software\\asio\\Desk", "description"), "Desk Driver");
    EXPECT_EQ(store.read("HKEY_CLASSES_ROOT\\clsid\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", ""),
              "desk.dll");
    std::remove(SimulatedDrivers::driverFileFor(store).c_str());
    std::filesystem::remove_all(folder);
}

int32_t gSwitchHalves[64];
std::atomic<int32_t> gSwitchCount{0};
// ASIO callbacks carry no user pointer, hence the globals. Only the switching thread writes while
// a driver runs, so a separate load and store suffice. The half is stored before the count, so a
// reader that sees a count of 20 can read the first 20 entries. Switches past 64 are counted but
// not recorded.
void recordSwitch(int32_t half, ASIOBool)
{
    const int32_t n = gSwitchCount.load();
    if (n < 64)
        gSwitchHalves[n] = half;
    gSwitchCount.store(n + 1);
}
// Answering 0 to every selector also declines kAsioSupportsTimeInfo, so the driver keeps to plain
// bufferSwitch and the time-info callback can stay null.
int32_t answerNothing(int32_t, int32_t, void*, double*) { return 0; }

TEST_F(AsioSimulation, APacedDriverAlternatesHalvesOnItsOwnThreadUntilStoppedAndSkipsWhileStalled)
{
    IASIO* driver = initialisedDriver(48000.0);
    ASSERT_NE(driver, nullptr);
    ASIOBufferInfo infos[2] = {{ASIOTrue, 0, {}}, {ASIOFalse, 1, {}}};
    ASIOCallbacks callbacks{&recordSwitch, nullptr, &answerNothing, nullptr};
    EXPECT_EQ(driver->createBuffers(infos, 2, 16, &callbacks), ASE_InvalidMode) << "below the minimum size";
    ASSERT_EQ(driver->createBuffers(infos, 2, 48, &callbacks), ASE_OK); // 1 ms
    ASSERT_NE(infos[0].buffers[0], nullptr);
    // Both halves of a channel lie in one block: 48 frames of 4-byte Int32 samples put the second
    // half 192 bytes after the first.
    EXPECT_EQ(static_cast<uint8_t*>(infos[1].buffers[1]) - static_cast<uint8_t*>(infos[1].buffers[0]), 48 * 4);
    // Cleared before start, because the driver's thread may switch at once.
    gSwitchCount.store(0);
    ASSERT_EQ(driver->start(), ASE_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gSwitchCount.load() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto* simulated = SimulatedDrivers::live(mId);
    simulated->setStalled(true);
    // A switch already under way when the flag is set may still finish; this pause lets it be
    // counted before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int32_t atStall = gSwitchCount.load();
    // About 20 buffer periods of 1 ms, long enough for a driver that ignored the stall to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gSwitchCount.load(), atStall) << "a stalled driver does not switch";
    EXPECT_EQ(driver->stop(), ASE_OK);
    // Guards the loop below from reading entries that were not recorded, and comes after stop so
    // that an early return leaves no switching thread behind.
    ASSERT_GE(atStall, 20);
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(gSwitchHalves[i], i % 2) << i;
    ASIOSamples position = 0;
    ASIOTimeStamp stamp = 0;
    ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    // Skipped switches do not advance the position: after 20 real switches it is 960, however long
    // the stall lasted.
    EXPECT_EQ(position, int64_t{48} * atStall);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    driver->Release();
}

// At a rate of a thousandth of a hertz a buffer of 48 frames lasts 13
// hours: a stop wakes the pacing thread from its sleep instead of joining
// it at the buffer's end (the test would hang).
TEST_F(AsioSimulation, AStopWhileThePacedDriverSleepsALongBufferEndsAtOnce)
{
    IASIO* driver = initialisedDriver(0.001);
    ASSERT_NE(driver, nullptr);
    ASIOBufferInfo infos[1] = {{ASIOFalse, 0, {}}};
    ASIOCallbacks callbacks{&recordSwitch, nullptr, &answerNothing, nullptr};
    ASSERT_EQ(driver->createBuffers(infos, 1, 48, &callbacks), ASE_OK);
    gSwitchCount.store(0);
    ASSERT_EQ(driver->start(), ASE_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The first switch comes right after start, not one buffer later; waiting for it makes it
    // likely that stop finds the thread in its long sleep.
    while (gSwitchCount.load() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(gSwitchCount.load(), 1) << "the first switch, then the long sleep";
    EXPECT_EQ(driver->stop(), ASE_OK);
    // Buffers outlive a stop, so no second createBuffers is needed, and the interrupted sleep must
    // work again for the new run.
    ASSERT_EQ(driver->start(), ASE_OK) << "started again after the stop";
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    driver->Release();
}

} // namespace
