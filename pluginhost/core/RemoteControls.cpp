/*
 * Carries a plug-in's remote-control pages over the wire and ties them to the parameters of a live
 * instance. Each reading constructor takes its fields in the order the matching write puts them
 * out, and pages and controls are read and written by their containers in turn, so a change to one
 * side needs the same change on the other. Resolution is a separate step after reading: until it
 * has run, the list positions are just the values that were set or received.
 */
#include "pluginhost/core/RemoteControls.h"

#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/core/PluginWire.h"

#include <algorithm>

namespace pluginhost {

// The three reads run in the order the class declares the members, whatever order is written here,
// so moving one of those fields in the class would mix up the values.
RemoteControl::RemoteControl(base::core::AbstractInputStream& in)
    : mSlot(in.readInt32()), mParameterId(in.readInt32()), mParameterPosition(in.readInt32())
{
    wire::readString(in, mName);
}

void RemoteControl::write(base::core::OutputStream& out) const
{
    out.writeInt32(mSlot);
    out.writeInt32(mParameterId);
    out.writeInt32(mParameterPosition);
    out.writeString(mName);
}

RemoteControlsPage::RemoteControlsPage(base::core::AbstractInputStream& in)
{
    wire::readString(in, mName);
    wire::readEach(in, wire::UNLIMITED, "remote-control page tag count",
                   [&] { mTags.push_back(wire::readString(in)); });
    wire::readEach(in, wire::MAXIMUM_REMOTE_CONTROLS, "remote control count",
                   [&] { mControls.push_back(base::core::makeRef<RemoteControl>(in)); });
}

void RemoteControlsPage::write(base::core::OutputStream& out) const
{
    out.writeString(mName);
    wire::writeEach(out, mTags, [&](const auto& tag) { out.writeString(tag); });
    wire::writeEach(out, mControls, [&](const auto& control) { control->write(out); });
}

RemoteControls::RemoteControls(base::core::AbstractInputStream& in)
{
    wire::readEach(in, wire::MAXIMUM_REMOTE_CONTROL_PAGES, "remote-control page count",
                   [&] { mPages.push_back(base::core::makeRef<RemoteControlsPage>(in)); });
}

void RemoteControls::write(base::core::OutputStream& out) const
{
    wire::writeEach(out, mPages, [&](const auto& page) { page->write(out); });
}

// Changes the controls and pages in place; whoever shares these objects sees the new positions.
void RemoteControls::resolveParameters(const PluginInstance& instance)
{
    for (const auto& page : mPages) {
        std::erase_if(page->mControls, [&instance](const base::core::SmartPtr<RemoteControl>& control) {
            const PluginParameterInfo* parameter = instance.findParameterById(control->mParameterId);
            // The unsigned cast covers negative slots as well: -1 becomes 4294967295 and is
            // dropped like 9, while 0 to 8 stay.
            if (parameter == nullptr || static_cast<uint32_t>(control->mSlot) >= RemoteControl::SLOTS)
                return true;
            control->mParameterPosition = parameter->mListPosition;
            return false;
        });
    }
    // Comes after the loop because a page may lose its last control there; a page that arrived
    // empty goes too.
    std::erase_if(mPages, [](const base::core::SmartPtr<RemoteControlsPage>& page) { return page->mControls.empty(); });
}

} // namespace pluginhost
