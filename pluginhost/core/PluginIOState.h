// The audio buses, note ports and latency of one plug-in instance at one
// moment, and (host side only) the audio context made for them.
//
// Wire form: int32 N, N input buses, int32 M, M output buses, bool note
// input, bool note output, int32 latency; a bus is its name (String), int32
// K and K int32 channel numbers. The audio context never travels: a state
// read from a stream has none. A state without buses writes 14 bytes.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginAudioContext.h"

#include <cstdint>
#include <vector>

namespace base::core {
class AbstractInputStream;
class OutputStream;
} // namespace base::core

namespace pluginhost {

class BusNamesChangedNotification;
class PluginInstance;

class PluginAudioBus final : public base::core::Object {
public:
    PluginAudioBus(const base::core::String& name, int32_t channel) : mName(name), mChannels{channel} {}
    // The channels first, first + 1, ..., first + count - 1.
    PluginAudioBus(const base::core::String& name, int32_t first, int32_t count);
    // Throws IOException on a short record or more than
    // wire::MAXIMUM_CHANNELS_PER_BUS channels.
    explicit PluginAudioBus(base::core::AbstractInputStream& in);

    void write(base::core::OutputStream& out) const;

    base::core::String mName;
    std::vector<int32_t> mChannels;
};

using PluginAudioBuses = std::vector<base::core::SmartPtr<PluginAudioBus>>;

class PluginIOState final : public base::core::Object {
public:
    // Host main thread: the instance's buses, note ports and latency, then
    // the audio context of the instance's handler (none without a handler),
    // then the adapter's attachNativeAudioContext.
    explicit PluginIOState(PluginInstance& instance);
    // No buses, no note ports, latency 0.
    PluginIOState();
    // Throws IOException on a short or malformed record, or more than
    // wire::MAXIMUM_BUSES buses of a direction.
    explicit PluginIOState(base::core::AbstractInputStream& in);
    ~PluginIOState() override;

    void write(base::core::OutputStream& out) const;

    // The same bus counts, note ports and channel lists bus by bus; names
    // and latency are not compared.
    static bool sameLayout(const PluginIOState& first, const PluginIOState& second);

    // Host main thread. The buses of the instance's current IO state that a
    // fresh state names otherwise, or null when none does, or when the
    // layout or the latency changed too (a restart will follow).
    static base::core::SmartPtr<BusNamesChangedNotification> findRenamedBuses(PluginInstance& instance);

    PluginAudioBuses mInputBuses;
    PluginAudioBuses mOutputBuses;
    base::core::SmartPtr<PluginAudioContext> mAudioContext;
    bool mHasNoteInput = false;
    bool mHasNoteOutput = false;
    int32_t mLatency = 0;
};

} // namespace pluginhost
