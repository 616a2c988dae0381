/*
 * Lists the ASIO drivers as devices, reads a driver's capabilities into the model and opens the
 * live device. Probing and the panel both go through ensureDriverLoaded, which either borrows the
 * driver of the open ASIOIoDevice or loads and initialises one for the step. The loadedHere flag
 * carries that difference back, so that a borrowed driver isn't shut down under the running
 * device. The live device reports back to the model through AsioModelLink.
 */
#include "engine/model/preferences/AsioAudioHostApi.h"

#include "engine/io/audio/asio/AsioDrivers.h"
#include "engine/io/audio/asio/AsioIoDevice.h"
#include "engine/model/preferences/AudioIoDevice.h"
#include "engine/model/preferences/EngineRestartRequest.h"

#include "zorva_preferences/SelectableAudioDeviceState.h"

#include "base/core/object/Exception.h"

#include <cstdint>
#include <vector>

namespace zrv::preferences {

using namespace platform::asio;
using namespace engine::asio;

namespace {

// The device's reports to its model device and to the engine configuration.
class AsioModelLink final : public AsioDeviceModel {
public:
    explicit AsioModelLink(AudioIoDevice* model) : mModel(model) {}
    void setActiveLatencies(int32_t input, int32_t output) override
    {
        mModel->setActiveInputLatency(input);
        mModel->setActiveOutputLatency(output);
    }
    // The qualified name reaches the free function; unqualified, the call would find this method
    // and recurse without end.
    void requestEngineRestart() override { zrv::preferences::requestEngineRestart(); }

private:
    // A counted reference, so the model device outlives every report made through this link.
    base::core::SmartPtr<AudioIoDevice> mModel;
};

// The value initialisation clears the fields not set here. Probing and the panel pass a null
// sysRef, createDevice the parent window handle.
ASIODriverInfo driverInfo(void* sysRef)
{
    ASIODriverInfo info{};
    info.asioVersion = 2;
    info.sysRef = sysRef;
    return info;
}

} // namespace

void AsioAudioHostApi::addSelectableDevices()
{
    for (const DriverRecord& record : drivers()) {
        const base::core::String name = displayName(record.name);
        const base::core::String identifier = identifierOf(record.clsid);
        // Name and identifier are passed twice, so each driver is listed as its own parent.
        addSelectableDevice(name, identifier, SelectableAudioDeviceState::active(), name, identifier,
                            base::core::String(""));
    }
}

void AsioAudioHostApi::load()
{
    // The probe hands back no result, so a driver that can't be loaded doesn't keep the host
    // interface from being marked loaded.
    if (AudioIoDevice* selected = getSelectedDevice())
        probe(selected);
    AsioAudioHostApiBase::load();
}

bool AsioAudioHostApi::ensureDriverLoaded(AudioIoDevice* device, bool& loadedHere)
{
    loadedHere = false;
    const base::core::String identifier = device->getIdentifier();
    // With a device open nothing is loaded: its driver serves when the identifiers match, and any
    // other identifier is refused. loadedHere stays false either way, so the caller leaves the
    // driver alone.
    if (ASIOIoDevice* open = ASIOIoDevice::current())
        return open->getIdentifier() == identifier;
    if (!loadDriver(identifier))
        return false;
    ASIODriverInfo info = driverInfo(nullptr);
    const ASIOError result = ASIOInit(&info);
    if (result == ASE_NotPresent)
        audioDeviceNotConnected(device);
    if (!checkAsioResult(result, "AsioInit")) {
        ASIOExit(); // a driver whose init did not fail outright is loaded still
        return false;
    }
    loadedHere = true;
    return true;
}

void AsioAudioHostApi::probe(AudioIoDevice* device)
{
    if (device == nullptr)
        return;
    bool loadedHere = false;
    if (!ensureDriverLoaded(device, loadedHere))
        return;
    // Every early end below still unloads what this probe loaded.
    struct Unload {
        bool active;
        ~Unload()
        {
            if (active)
                checkAsioResult(ASIOExit(), "ASIOExit");
        }
    } unload{loadedHere};

    // Set before the latencies are read, since a driver's latencies can depend on its rate. A
    // selected rate that the driver refuses is reset to 0.0, which this test treats as no rate to
    // set.
    const double rate = device->getSelectedSampleRate();
    if (rate > 0.0 && (ASIOSetSampleRate(rate) != ASE_OK || loadedDriver() == nullptr))
        device->setSelectedSampleRate(0.0);

    int32_t inputs = 0;
    int32_t outputs = 0;
    const ASIOError channels = ASIOGetChannels(&inputs, &outputs);
    if (channels == ASE_NotPresent)
        audioDeviceNotConnected(device);
    if (!checkAsioResult(channels, "ASIOGetChannels"))
        return;
    device->setInputCount(inputs);
    device->setOutputCount(outputs);

    int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
    if (!checkAsioResult(ASIOGetBufferSize(&minSize, &maxSize, &preferred, &granularity), "ASIOGetBufferSize"))
        return;
    device->setBlockSizeRange(preferred, minSize, maxSize, granularity, false);

    std::vector<double> rates;
    for (const double candidate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        if (ASIOCanSampleRate(candidate) == ASE_OK)
            rates.push_back(candidate);
    device->setSupportedSampleRates(rates);

    int32_t inputLatency = 0;
    int32_t outputLatency = 0;
    if (ASIOGetLatencies(&inputLatency, &outputLatency) == ASE_OK) {
        device->setActiveInputLatency(inputLatency);
        device->setActiveOutputLatency(outputLatency);
    }
    // The guard is disarmed and the driver unloaded by hand, so that the unloading comes before
    // the device is announced as available; the guard alone would run after it.
    unload.active = false;
    if (loadedHere)
        checkAsioResult(ASIOExit(), "ASIOExit");
    audioDeviceAvailable(device);
}

void AsioAudioHostApi::showDriverConfigurationPanel(AudioIoDevice* device)
{
    if (device == nullptr)
        return;
    bool loadedHere = false;
    if (!ensureDriverLoaded(device, loadedHere))
        return;
    if (checkAsioResult(ASIOControlPanel(), "ASIOControlPanel"))
        probe(device);
    if (loadedHere)
        ASIOExit();
}

engine::IoDevice* AsioAudioHostApi::createDevice(int64_t nativeParentWindow)
{
    AudioIoDevice* selected = getSelectedDevice();
    if (selected == nullptr)
        throw base::core::IOException(base::core::String("No ASIO device selected."));
    loadDriver(selected->getIdentifier());
    ASIODriverInfo info = driverInfo(reinterpret_cast<void*>(static_cast<intptr_t>(nativeParentWindow)));
    const ASIOError result = ASIOInit(&info);
    if (result == ASE_NotPresent) {
        audioDeviceNotConnected(selected);
        return nullptr;
    }
    // The result is kept in a local, so it can still be reported after the driver has been shut
    // down.
    if (result != ASE_OK) {
        ASIOExit();
        checkAsioResult(result, "AsioInit");
        return nullptr;
    }
    AsioDeviceSettings settings;
    settings.identifier = selected->getIdentifier();
    settings.name = selected->getName();
    settings.sampleRate = selected->getSelectedSampleRate();
    settings.blockSize = selected->getSelectedBlockSize();
    settings.overrideDriverTiming = selected->getOverrideDriverTiming();
    // Once constructed, the device keeps the driver loaded. If construction throws, no device
    // exists to release it, so the driver is shut down here before the exception goes on.
    try {
        return new ASIOIoDevice(settings, new AsioModelLink(selected));
    } catch (...) {
        ASIOExit();
        throw;
    }
}

} // namespace zrv::preferences
