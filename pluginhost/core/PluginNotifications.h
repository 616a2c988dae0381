// What an instance tells the engine on its own, as one table: a row per
// notification with its type code, class, base, listener receiver, body
// fields in wire order (type, member, getter) and trace text. The classes,
// their readers and writers, the reader's factory, the names and the
// listener below are all made from the rows.
//
// A notification's wire form is its type code (one byte) and its body;
// ParameterNotification rows carry the int32 parameter position first.
// PluginNotifications is a batch: int32 instance id, int32 count (at most
// wire::MAXIMUM_NOTIFICATIONS_PER_BATCH), the notifications in queue order.
// Notifications are immutable once made; they are made and queued on the
// host's main thread, read on the proxy's reply thread and dispatched on the
// engine's model thread.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginWire.h"
#include "pluginhost/core/RemoteControls.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace pluginhost {

// A bus whose name changed: its index among the buses of its direction.
class RenamedBus final : public base::core::Object {
public:
    RenamedBus(int32_t busIndex, const base::core::String& name) : mBusIndex(busIndex), mName(name) {}
    explicit RenamedBus(base::core::AbstractInputStream& in);
    void write(base::core::OutputStream& out) const;

    const int32_t mBusIndex;
    const base::core::String mName;
};

using RenamedBuses = std::vector<base::core::SmartPtr<RenamedBus>>;
using PluginInstanceStateRef = base::core::SmartPtr<PluginInstanceState>;
using RemoteControlsRef = base::core::SmartPtr<RemoteControls>;

// clang-format off
//   code, class, base, listener receiver, fields (type, member, getter), trace
#define VANTOR_PLUGIN_NOTIFICATIONS(X) \
    X(0, UpdateParameterNotification, ParameterNotification, updateParameter, \
      ((double, mValue, getValue)), \
      (trace << "UpdateParameterNotification(" << mParameterPosition << ", " << mValue << ")")) \
    X(1, UpdateAllParametersNotification, PluginHostNotification, updateAllParameters, \
      ((PluginInstanceStateRef, mState, getState)), \
      (trace << "UpdateAllParameterNotification")) \
    X(2, BeginOrEndEditParameterNotification, ParameterNotification, beginOrEndEditParameter, \
      ((bool, mBegin, isBegin)), \
      (trace << (mBegin ? "BeginParameterEditNotification(" : "EndParameterEdit(") << mParameterPosition << ")")) \
    X(3, PluginWindowClosedNotification, PluginHostNotification, windowClosed, \
      (), \
      (trace << "PluginWindowClosedNotification")) \
    X(4, PluginWindowMovedNotification, PluginHostNotification, windowMoved, \
      ((int32_t, mX, getX), (int32_t, mY, getY)), \
      (trace << "PluginWindowMovedNotification(" << mX << ", " << mY << ")")) \
    X(5, PluginWindowSizedNotification, PluginHostNotification, windowSized, \
      ((int32_t, mWidth, getWidth), (int32_t, mHeight, getHeight), (bool, mResizedByUser, isResizedByUser)), \
      (trace << "PluginWindowSizedNotification(" << mWidth << ", " << mHeight << ", " << mResizedByUser << ")")) \
    X(6, PluginModifiedNotification, PluginHostNotification, modified, \
      (), \
      (trace << "PluginModifiedNotification")) \
    X(7, RequestRestartProcessingNotification, PluginHostNotification, requestRestartProcessing, \
      (), \
      (trace << "RequestRestartProcessingNotification")) \
    X(8, PluginMisbehavingNotification, PluginHostNotification, misbehaving, \
      ((base::core::String, mMessage, getMessage)), \
      (trace << "PluginMisbehaving(" << mMessage << ")")) \
    X(9, BusNamesChangedNotification, PluginHostNotification, busNamesChanged, \
      ((RenamedBuses, mInputs, getInputs), (RenamedBuses, mOutputs, getOutputs)), \
      (trace << "BusNamesChangedNotification(" << mInputs << ", " << mOutputs << ")")) \
    X(10, UpdateNotAutomatableParameterValueNotification, PluginHostNotification, updateNotAutomatableParameterValue, \
      ((int32_t, mParameterIndex, getParameterIndex), (float, mValue, getValue)), \
      (trace << "UpdateNotAutomatableParameterValueNotification(" << mParameterIndex << ", " << mValue << ")")) \
    X(11, CreateParameterContextMenuNotification, ParameterNotification, createParameterContextMenu, \
      (), \
      (trace << "CreateParameterContextMenuNotification(" << mParameterPosition << ")")) \
    X(12, ShowParameterContextMenuNotification, ParameterNotification, showParameterContextMenu, \
      ((int32_t, mScreenX, getScreenX), (int32_t, mScreenY, getScreenY)), \
      (trace << "ShowParameterContextMenuNotification(" << mParameterPosition << ", " << mScreenX << ", " << mScreenY << ")")) \
    X(13, InvokeParameterMenuItemActionNotification, ParameterNotification, invokeParameterMenuItemAction, \
      ((int32_t, mActionId, getActionId)), \
      (trace << "InvokeParameterMenuItemActionNotification(" << mParameterPosition << "," << mActionId << ")")) \
    X(14, SetRemoteControlsNotification, PluginHostNotification, setRemoteControls, \
      ((RemoteControlsRef, mRemoteControls, getRemoteControls)), \
      (trace << "SetRemoteControlsNotification")) \
    X(15, SetSelectedRemoteControlsPageIndexNotification, PluginHostNotification, setSelectedRemoteControlsPageIndex, \
      ((int32_t, mPageIndex, getPageIndex)), \
      (trace << "SetSelectedRemoteControlsPageIndexNotification(" << mPageIndex << ")")) \
    X(16, TransportPlayRequest, PluginHostNotification, transportPlayRequest, \
      (), \
      (trace << "TransportPlayRequest()"))
// clang-format on

inline constexpr int32_t PLUGIN_NOTIFICATION_TYPES = 17;

#define VANTOR_DECLARE_NOTIFICATION_CLASS(code, Class, Base, receiver, fields, traceText) class Class;
VANTOR_PLUGIN_NOTIFICATIONS(VANTOR_DECLARE_NOTIFICATION_CLASS)
#undef VANTOR_DECLARE_NOTIFICATION_CLASS

// The engine side's receiver of one instance's notifications (the plug-in
// device, as a second base). Model thread.
class PluginHostNotificationListener {
public:
    virtual ~PluginHostNotificationListener() = default;
#define VANTOR_DECLARE_RECEIVER(code, Class, Base, receiver, fields, traceText)                                        \
    virtual void receiver(const Class& notification) = 0;
    VANTOR_PLUGIN_NOTIFICATIONS(VANTOR_DECLARE_RECEIVER)
#undef VANTOR_DECLARE_RECEIVER
};

class PluginHostNotification : public base::core::Object {
public:
    virtual int32_t getType() const = 0;
    // The type code (one byte), then the body.
    virtual void write(base::core::OutputStream& out) const = 0;
    // Calls the listener's receiver of this class.
    virtual void dispatchTo(PluginHostNotificationListener& listener) const = 0;
};

class ParameterNotification : public PluginHostNotification {
public:
    // Position in the instance's parameter list.
    int32_t getParameterPosition() const { return mParameterPosition; }

protected:
    explicit ParameterNotification(int32_t parameterPosition) : mParameterPosition(parameterPosition) {}
    const int32_t mParameterPosition;
};

// The trace text builder of the rows: numbers in decimal, floats and doubles
// as StringBuilder::append(double), bools as true/false, a list as its size.
class NotificationTrace {
public:
    NotificationTrace& operator<<(const char* text)
    {
        mText.append(text);
        return *this;
    }
    NotificationTrace& operator<<(const base::core::String& text)
    {
        mText.append(text);
        return *this;
    }
    NotificationTrace& operator<<(int32_t value)
    {
        mText.append(value, 10);
        return *this;
    }
    NotificationTrace& operator<<(int64_t value)
    {
        mText.appendInt(value);
        return *this;
    }
    NotificationTrace& operator<<(double value)
    {
        mText.append(value);
        return *this;
    }
    NotificationTrace& operator<<(float value) { return *this << static_cast<double>(value); }
    NotificationTrace& operator<<(bool value) { return *this << (value ? "true" : "false"); }
    NotificationTrace& operator<<(const RenamedBuses& buses) { return *this << static_cast<int32_t>(buses.size()); }
    base::core::String take() { return mText.toString(); }

private:
    base::core::StringBuilder mText;
};

namespace wire {
// Body fields beyond the primitives.
void read(base::core::AbstractInputStream& in, PluginInstanceStateRef& state);
void write(base::core::OutputStream& out, const PluginInstanceStateRef& state);
void read(base::core::AbstractInputStream& in, RemoteControlsRef& controls);
void write(base::core::OutputStream& out, const RemoteControlsRef& controls);
// int32 count (at most MAXIMUM_BUSES), then the buses.
void read(base::core::AbstractInputStream& in, RenamedBuses& buses);
void write(base::core::OutputStream& out, const RenamedBuses& buses);
} // namespace wire

// ---- the classes of the rows

#define VANTOR_NOTIFICATION_EXPAND(...) __VA_ARGS__
#define VANTOR_NOTIFICATION_FE_1(m, a) m a
#define VANTOR_NOTIFICATION_FE_2(m, a, ...) m a VANTOR_NOTIFICATION_FE_1(m, __VA_ARGS__)
#define VANTOR_NOTIFICATION_FE_3(m, a, ...) m a VANTOR_NOTIFICATION_FE_2(m, __VA_ARGS__)
#define VANTOR_NOTIFICATION_FE_PICK(_1, _2, _3, NAME, ...) NAME
// m applied to each (type, member, getter) of a field list.
#define VANTOR_NOTIFICATION_FOR_EACH(m, ...)                                                                           \
    __VA_OPT__(VANTOR_NOTIFICATION_FE_PICK(__VA_ARGS__, VANTOR_NOTIFICATION_FE_3, VANTOR_NOTIFICATION_FE_2,            \
                                           VANTOR_NOTIFICATION_FE_1)(m, __VA_ARGS__))
#define VANTOR_NOTIFICATION_FIELDS(m, fields) VANTOR_NOTIFICATION_FOR_EACH(m, VANTOR_NOTIFICATION_EXPAND fields)

#define VANTOR_NOTIFICATION_L_1(m, a) m a
#define VANTOR_NOTIFICATION_L_2(m, a, ...) m a, VANTOR_NOTIFICATION_L_1(m, __VA_ARGS__)
#define VANTOR_NOTIFICATION_L_3(m, a, ...) m a, VANTOR_NOTIFICATION_L_2(m, __VA_ARGS__)
// The same, the results separated by commas.
#define VANTOR_NOTIFICATION_LIST_OF(m, ...)                                                                            \
    __VA_OPT__(VANTOR_NOTIFICATION_FE_PICK(__VA_ARGS__, VANTOR_NOTIFICATION_L_3, VANTOR_NOTIFICATION_L_2,              \
                                           VANTOR_NOTIFICATION_L_1)(m, __VA_ARGS__))
#define VANTOR_NOTIFICATION_LIST(m, fields) VANTOR_NOTIFICATION_LIST_OF(m, VANTOR_NOTIFICATION_EXPAND fields)
#define VANTOR_NOTIFICATION_COMMA_IF(...) __VA_OPT__(, )

// Per field: the member and getter; a constructor parameter; its
// initialiser; its read into a local; its write.
#define VANTOR_NOTIFICATION_MEMBER(type, member, getter)                                                               \
public:                                                                                                                \
    const type& getter() const { return member; }                                                                      \
                                                                                                                       \
private:                                                                                                               \
    type member;
#define VANTOR_NOTIFICATION_PARAM(type, member, getter) type member##Arg
#define VANTOR_NOTIFICATION_INIT(type, member, getter) , member(std::move(member##Arg))
#define VANTOR_NOTIFICATION_READ(type, member, getter)                                                                 \
    type member##Arg{};                                                                                                \
    wire::read(in, member##Arg);
#define VANTOR_NOTIFICATION_ARG(type, member, getter) std::move(member##Arg)
#define VANTOR_NOTIFICATION_WRITE(type, member, getter) wire::write(out, member);

// What differs by base: the leading constructor parameter and argument, the
// base initialiser, the leading body field.
#define VANTOR_NOTIFICATION_HEAD_ParameterNotification(fields)                                                         \
    int32_t parameterPosition VANTOR_NOTIFICATION_COMMA_IF fields
#define VANTOR_NOTIFICATION_HEAD_PluginHostNotification(fields)
#define VANTOR_NOTIFICATION_BASE_ParameterNotification ParameterNotification(parameterPosition)
#define VANTOR_NOTIFICATION_BASE_PluginHostNotification PluginHostNotification()
#define VANTOR_NOTIFICATION_READ_HEAD_ParameterNotification const int32_t parameterPosition = in.readInt32();
#define VANTOR_NOTIFICATION_READ_HEAD_PluginHostNotification
#define VANTOR_NOTIFICATION_HEAD_ARG_ParameterNotification(fields) parameterPosition VANTOR_NOTIFICATION_COMMA_IF fields
#define VANTOR_NOTIFICATION_HEAD_ARG_PluginHostNotification(fields)
#define VANTOR_NOTIFICATION_WRITE_HEAD_ParameterNotification out.writeInt32(mParameterPosition);
#define VANTOR_NOTIFICATION_WRITE_HEAD_PluginHostNotification

#define VANTOR_DEFINE_NOTIFICATION_CLASS(code, Class, Base, receiver, fields, traceText)                               \
    class Class final : public Base {                                                                                  \
    public:                                                                                                            \
        static constexpr int32_t TYPE = code;                                                                          \
        explicit Class(VANTOR_NOTIFICATION_HEAD_##Base(fields)                                                         \
                           VANTOR_NOTIFICATION_LIST(VANTOR_NOTIFICATION_PARAM, fields))                                \
            : VANTOR_NOTIFICATION_BASE_##Base VANTOR_NOTIFICATION_FIELDS(VANTOR_NOTIFICATION_INIT, fields)             \
        {                                                                                                              \
        }                                                                                                              \
        /* The body after the type code. */                                                                            \
        static base::core::SmartPtr<Class> readBody([[maybe_unused]] base::core::AbstractInputStream& in)              \
        {                                                                                                              \
            VANTOR_NOTIFICATION_READ_HEAD_##Base VANTOR_NOTIFICATION_FIELDS(                                           \
                VANTOR_NOTIFICATION_READ,                                                                              \
                fields) return base::core::makeRef<Class>(VANTOR_NOTIFICATION_HEAD_ARG_##Base(fields)                  \
                                                              VANTOR_NOTIFICATION_LIST(VANTOR_NOTIFICATION_ARG,        \
                                                                                       fields));                       \
        }                                                                                                              \
        int32_t getType() const override { return TYPE; }                                                              \
        void write(base::core::OutputStream& out) const override                                                       \
        {                                                                                                              \
            out.writeByte(TYPE);                                                                                       \
            VANTOR_NOTIFICATION_WRITE_HEAD_##Base VANTOR_NOTIFICATION_FIELDS(VANTOR_NOTIFICATION_WRITE, fields)        \
        }                                                                                                              \
        void dispatchTo(PluginHostNotificationListener& listener) const override { listener.receiver(*this); }         \
        base::core::String toString() const override                                                                   \
        {                                                                                                              \
            NotificationTrace trace;                                                                                   \
            VANTOR_NOTIFICATION_EXPAND traceText;                                                                      \
            return trace.take();                                                                                       \
        }                                                                                                              \
        VANTOR_NOTIFICATION_FIELDS(VANTOR_NOTIFICATION_MEMBER, fields)                                                 \
    };
VANTOR_PLUGIN_NOTIFICATIONS(VANTOR_DEFINE_NOTIFICATION_CLASS)
#undef VANTOR_DEFINE_NOTIFICATION_CLASS

// The class name of a type code, null for an unknown one.
const char* getPluginNotificationName(int32_t type);

// One notification: its type code and body. IOException "Unknown
// notification type" for a code above 16, or as the body's reader fails.
base::core::SmartPtr<PluginHostNotification> readPluginNotification(base::core::AbstractInputStream& in);

class PluginNotifications final : public base::core::Object {
public:
    PluginNotifications(int32_t instanceId, std::vector<base::core::SmartPtr<PluginHostNotification>> notifications)
        : mInstanceId(instanceId), mNotifications(std::move(notifications))
    {
    }
    // The batch body; IOException as readPluginNotification, or for a count
    // beyond wire::MAXIMUM_NOTIFICATIONS_PER_BATCH.
    explicit PluginNotifications(base::core::AbstractInputStream& in);

    void write(base::core::OutputStream& out) const;
    // Each notification in order to the listener.
    void dispatchTo(PluginHostNotificationListener& listener) const;
    // Every notification's trace text, each followed by a line feed.
    base::core::String toString() const override;

    const int32_t mInstanceId;
    const std::vector<base::core::SmartPtr<PluginHostNotification>> mNotifications;
};

} // namespace pluginhost
