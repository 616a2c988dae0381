/*
 * Takes a snapshot of a plug-in instance's buses, note ports and latency, carries it over a stream
 * and compares two snapshots. The write methods and the stream constructors mirror each other
 * field by field, so a change to the order on one side must be made on the other. Comparison runs
 * in two stages: the layout is checked first, and names are compared by position only once the
 * layouts match.
 */
#include "pluginhost/core/PluginIOState.h"

#include "pluginhost/core/PluginHostRequest.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/PluginWire.h"

namespace pluginhost {

namespace {

void readBuses(base::core::AbstractInputStream& in, PluginAudioBuses& buses, const char* what)
{
    wire::readEach(in, wire::MAXIMUM_BUSES, what, [&] { buses.push_back(base::core::makeRef<PluginAudioBus>(in)); });
}

void writeBuses(base::core::OutputStream& out, const PluginAudioBuses& buses)
{
    wire::writeEach(out, buses, [&](const auto& bus) { bus->write(out); });
}

// Order counts as well as content: a bus with channels 0, 1 differs from one with 1, 0. The size
// check comes first because the loop indexes both lists by the first one's size.
bool sameChannels(const PluginAudioBuses& first, const PluginAudioBuses& second)
{
    if (first.size() != second.size())
        return false;
    for (size_t i = 0; i < first.size(); ++i)
        if (first[i]->mChannels != second[i]->mChannels)
            return false;
    return true;
}

// The buses of fresh whose names differ from those of current at the same
// position (the layouts are the same).
RenamedBuses renamed(const PluginAudioBuses& current, const PluginAudioBuses& fresh)
{
    // A bus keeps its position in the result: if just the second of three buses was renamed, the
    // list holds one entry with index 1.
    RenamedBuses buses;
    for (size_t i = 0; i < current.size(); ++i)
        if (!(current[i]->mName == fresh[i]->mName))
            buses.push_back(base::core::makeRef<RenamedBus>(static_cast<int32_t>(i), fresh[i]->mName));
    return buses;
}

} // namespace

PluginAudioBus::PluginAudioBus(const base::core::String& name, int32_t first, int32_t count) : mName(name)
{
    // A negative count cast to size_t would ask for a huge reservation, so it is treated as 0; the
    // loop then adds nothing either. First 2 with count 2 gives channels 2 and 3.
    mChannels.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int32_t i = 0; i < count; ++i)
        mChannels.push_back(first + i);
}

PluginAudioBus::PluginAudioBus(base::core::AbstractInputStream& in) : mName(wire::readString(in))
{
    wire::readEach(in, wire::MAXIMUM_CHANNELS_PER_BUS, "bus channel count",
                   [&] { mChannels.push_back(in.readInt32()); });
}

void PluginAudioBus::write(base::core::OutputStream& out) const
{
    out.writeString(mName);
    wire::writeEach(out, mChannels, [&](int32_t channel) { out.writeInt32(channel); });
}

PluginIOState::PluginIOState(PluginInstance& instance)
{
    instance.getAudioInputBuses(mInputBuses);
    instance.getAudioOutputBuses(mOutputBuses);
    mHasNoteInput = instance.hasNoteInput();
    mHasNoteOutput = instance.hasNoteOutput();
    mLatency = instance.getLatency();
    // The handler and the adapter both receive this state, so the buses, ports and latency have to
    // be filled in before this point.
    if (PluginHostProxyHandler* handler = instance.getHandler())
        mAudioContext = handler->createAudioContext(instance, *this);
    instance.attachNativeAudioContext(*this);
}

PluginIOState::PluginIOState(base::core::AbstractInputStream& in)
{
    readBuses(in, mInputBuses, "input bus count");
    readBuses(in, mOutputBuses, "output bus count");
    mHasNoteInput = in.readBool();
    mHasNoteOutput = in.readBool();
    mLatency = in.readInt32();
}

PluginIOState::PluginIOState() = default;

PluginIOState::~PluginIOState()
{
    // The context was created from this state, so it is released while the buses still exist,
    // whatever the order of the members' declaration.
    mAudioContext.reset();
    mOutputBuses.clear();
    mInputBuses.clear();
}

void PluginIOState::write(base::core::OutputStream& out) const
{
    writeBuses(out, mInputBuses);
    writeBuses(out, mOutputBuses);
    out.writeBool(mHasNoteInput);
    out.writeBool(mHasNoteOutput);
    out.writeInt32(mLatency);
}

bool PluginIOState::sameLayout(const PluginIOState& first, const PluginIOState& second)
{
    return first.mHasNoteInput == second.mHasNoteInput && first.mHasNoteOutput == second.mHasNoteOutput &&
           sameChannels(first.mInputBuses, second.mInputBuses) && sameChannels(first.mOutputBuses, second.mOutputBuses);
}

base::core::SmartPtr<BusNamesChangedNotification> PluginIOState::findRenamedBuses(PluginInstance& instance)
{
    const PluginIOState* current = instance.getIOState();
    if (current == nullptr)
        return {};
    const auto fresh = base::core::makeRef<PluginIOState>(instance);
    if (!sameLayout(*current, *fresh) || current->mLatency != fresh->mLatency)
        return {};
    RenamedBuses inputs = renamed(current->mInputBuses, fresh->mInputBuses);
    RenamedBuses outputs = renamed(current->mOutputBuses, fresh->mOutputBuses);
    if (inputs.empty() && outputs.empty())
        return {};
    return base::core::makeRef<BusNamesChangedNotification>(std::move(inputs), std::move(outputs));
}

} // namespace pluginhost
