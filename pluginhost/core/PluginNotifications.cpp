/*
 * Turns batches of notifications into bytes and back, and hands them to a listener. Each
 * notification starts with its type code, which selects the class whose readBody parses the rest.
 * Both switches expand from the row table, so a new row gets its name and its reader together.
 */
#include "pluginhost/core/PluginNotifications.h"

#include "base/core/object/Exception.h"

namespace pluginhost {

// Members initialise in declaration order, so the index is read before the name, as write puts
// them.
RenamedBus::RenamedBus(base::core::AbstractInputStream& in) : mBusIndex(in.readInt32()), mName(wire::readString(in)) {}

void RenamedBus::write(base::core::OutputStream& out) const
{
    out.writeInt32(mBusIndex);
    out.writeString(mName);
}

namespace wire {

void read(base::core::AbstractInputStream& in, PluginInstanceStateRef& state)
{
    state = base::core::makeRef<PluginInstanceState>(in);
}

// The reference must not be null: it is dereferenced, and the wire form has no marker for an
// absent state.
void write(base::core::OutputStream& out, const PluginInstanceStateRef& state) { state->write(out); }

void read(base::core::AbstractInputStream& in, RemoteControlsRef& controls)
{
    controls = base::core::makeRef<RemoteControls>(in);
}

void write(base::core::OutputStream& out, const RemoteControlsRef& controls) { controls->write(out); }

void read(base::core::AbstractInputStream& in, RenamedBuses& buses)
{
    // Drops what the caller's list held, so the result comes from the stream alone.
    buses.clear();
    readEach(in, MAXIMUM_BUSES, "renamed bus count", [&] { buses.push_back(base::core::makeRef<RenamedBus>(in)); });
}

void write(base::core::OutputStream& out, const RenamedBuses& buses)
{
    writeEach(out, buses, [&](const auto& bus) { bus->write(out); });
}

} // namespace wire

// Returns a string literal the caller must not free: 3 gives "PluginWindowClosedNotification", 17
// gives null.
const char* getPluginNotificationName(int32_t type)
{
    switch (type) {
#define VANTOR_NOTIFICATION_NAME(code, Class, Base, receiver, fields, traceText)                                       \
    case code: return #Class;
        VANTOR_PLUGIN_NOTIFICATIONS(VANTOR_NOTIFICATION_NAME)
#undef VANTOR_NOTIFICATION_NAME
    default: return nullptr;
    }
}

// Code 0, for example, goes on to read an int32 position and a double. Bodies carry no length, so
// an unknown code cannot be skipped and ends the whole batch.
base::core::SmartPtr<PluginHostNotification> readPluginNotification(base::core::AbstractInputStream& in)
{
    const int type = in.readByte();
    switch (type) {
#define VANTOR_NOTIFICATION_READER(code, Class, Base, receiver, fields, traceText)                                     \
    case code: return Class::readBody(in);
        VANTOR_PLUGIN_NOTIFICATIONS(VANTOR_NOTIFICATION_READER)
#undef VANTOR_NOTIFICATION_READER
    default: throw base::core::IOException("Unknown notification type");
    }
}

namespace {

// Builds the complete list first because mNotifications is const and can only be set in the
// initialiser.
std::vector<base::core::SmartPtr<PluginHostNotification>> readBatch(base::core::AbstractInputStream& in)
{
    std::vector<base::core::SmartPtr<PluginHostNotification>> notifications;
    wire::readEach(in, wire::MAXIMUM_NOTIFICATIONS_PER_BATCH, "notification count",
                   [&] { notifications.push_back(readPluginNotification(in)); });
    return notifications;
}

} // namespace

PluginNotifications::PluginNotifications(base::core::AbstractInputStream& in)
    : mInstanceId(in.readInt32()), mNotifications(readBatch(in))
{
}

void PluginNotifications::write(base::core::OutputStream& out) const
{
    out.writeInt32(mInstanceId);
    wire::writeEach(out, mNotifications, [&](const auto& notification) { notification->write(out); });
}

// Receivers run on the calling thread; if one throws, the later notifications are not delivered.
void PluginNotifications::dispatchTo(PluginHostNotificationListener& listener) const
{
    for (const auto& notification : mNotifications)
        notification->dispatchTo(listener);
}

base::core::String PluginNotifications::toString() const
{
    base::core::StringBuilder text;
    for (const auto& notification : mNotifications)
        text.append(notification->toString()).append(U'\n');
    return text.toString();
}

} // namespace pluginhost
