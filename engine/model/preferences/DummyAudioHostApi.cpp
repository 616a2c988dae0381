/*
 * Offers a fixed table of simulated devices that need no hardware. The table's identifier is the
 * key throughout: listing publishes it, probe looks up the channel counts by it, and createDevice
 * derives timing and simulated errors from it.
 */
#include "engine/model/preferences/DummyAudioHostApi.h"

#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"
#include "engine/model/preferences/AudioIoDevice.h"

#include "zorva_preferences/SelectableAudioDeviceState.h"

#include "base/core/object/Exception.h"

#include <cmath>
#include <limits>
#include <vector>

namespace zrv::preferences {

const DummyAudioHostApi::DeviceRow DummyAudioHostApi::kDevices[kDeviceCount] = {
    {"Real-Time", "real-time", 16, 16},
    {"4X Real-Time", "real-time-4x", 16, 16},
    {"Testing", "testing", 16, 16},
    {"Error On Open", "error-on-open", 16, 16},
    {"Error On Start Processing", "error-on-start-processing", 16, 16},
    {"2x2", "IO2x2", 2, 2},
    {"4x4", "IO4x4", 4, 4},
    {"6x6", "IO6x6", 6, 6},
    {"8x8", "IO8x8", 8, 8},
    {"10x10", "IO10x10", 10, 10},
    {"12x12", "IO12x12", 12, 12},
    {"12x16", "IO12x16", 12, 16},
    {"14x14", "IO14x14", 14, 14},
};

namespace {

const DummyAudioHostApi::DeviceRow& rowOf(const base::core::String& identifier)
{
    for (const auto& row : DummyAudioHostApi::kDevices)
        if (identifier == base::core::String(row.identifier))
            return row;
    // An unknown identifier gets this row's 16 inputs and 16 outputs. The fallback goes by
    // position, so a row inserted above "Testing" would change it.
    return DummyAudioHostApi::kDevices[2]; // "testing"
}

// The model's rate as a whole number of Hz; NaN and rates beyond int32 go
// to 0, which the device raises to its lowest rate.
int32_t wholeRate(double rate)
{
    // The negated comparison matters: every comparison with NaN is false, so NaN ends here instead
    // of reaching the cast, which would be undefined for it. A rate of 44100.7 passes and is cut
    // to 44100.
    if (!(std::fabs(rate) < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return 0;
    return static_cast<int32_t>(rate);
}

} // namespace

void DummyAudioHostApi::addSelectableDevices()
{
    const base::core::String none;
    for (const auto& row : kDevices)
        addSelectableDevice(base::core::String(row.name), base::core::String(row.identifier),
                            SelectableAudioDeviceState::active(), none, none, none);
}

// The device must not be null; unlike the ASIO probe, this one doesn't check.
void DummyAudioHostApi::probe(AudioIoDevice* device)
{
    device->setSupportedSampleRates({44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0,
                                     705600.0, 768000.0, 1411200.0, 1536000.0});
    const DeviceRow& row = rowOf(device->getIdentifier());
    device->setInputCount(row.inputs);
    device->setOutputCount(row.outputs);
    device->setActiveInputLatency(0);
    device->setActiveOutputLatency(0);
    // Preferred 256, smallest 8, largest 2048, in steps of 1.
    device->setBlockSizeRange(256, 8, 2048, 1, false);
}

engine::IoDevice* DummyAudioHostApi::createDevice(int64_t)
{
    AudioIoDevice* selected = getSelectedDevice();
    if (selected == nullptr)
        throw base::core::IOException(base::core::String("No device selected."));
    auto* device =
        new DummyAudioHostApiIoDevice(wholeRate(selected->getSelectedSampleRate()), selected->getSelectedBlockSize());
    const base::core::String identifier = selected->getIdentifier();
    const bool fourTimes = identifier == base::core::String("real-time-4x");
    // These strings must match the table's identifiers exactly. "real-time-4x" gives real time at
    // speed 4.0, "real-time" the same at 1.0; "IO2x2" matches none, so it runs at 1.0 without real
    // time or simulated errors.
    device->setRealTime(fourTimes || identifier == base::core::String("real-time"));
    device->setSpeed(fourTimes ? 4.0 : 1.0);
    device->setErrorOnOpen(identifier == base::core::String("error-on-open"));
    device->setErrorOnStartProcessing(identifier == base::core::String("error-on-start-processing"));
    return device;
}

} // namespace zrv::preferences
