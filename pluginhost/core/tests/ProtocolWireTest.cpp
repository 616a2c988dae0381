// The protocol's records and notifications on little-endian vector streams:
// golden bytes of the small forms, every record and notification written,
// read and written again to the same bytes, the trace texts, and reads of
// bad bodies that fail with a clear IOException.

#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/PluginWire.h"
#include "pluginhost/core/RemoteControls.h"

#include "ProtocolBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using namespace pluginhost;
using protocol_bytes::Builder;
using protocol_bytes::Bytes;
using protocol_bytes::failure;
using protocol_bytes::reader;
using protocol_bytes::written;

// Parses a complete instance state and also expects the reader to end exactly at the last byte, so
// a body with bytes left over fails the calling test even when its fields look right.
SmartPtr<PluginInstanceState> readState(const Bytes& bytes)
{
    auto in = reader(bytes);
    auto state = makeRef<PluginInstanceState>(in);
    EXPECT_EQ(in.available(), 0u);
    return state;
}

// Builds the state by reading its smallest body, 12 bytes: parameter count, presence byte of the
// not-automatable values, program count, key-name flag and two support flags. A change to the
// record's layout must be made here too, since the fixtures below start from this state.
SmartPtr<PluginInstanceState> emptyState() { return readState(Builder().i32(0).u8(0).i32(0).u8(0).u8(0).u8(0).bytes); }

// Every info shares these texts and ranges, so only index and id tell two of them apart. The
// instance is null because these records exist only to be written and read.
SmartPtr<PluginParameterInfo> parameterInfo(int32_t index, int32_t id)
{
    auto info = makeRef<PluginParameterInfo>(nullptr, index, id);
    info->mName = String("Cutoff");
    info->mShortName = String("Cut");
    info->mCategory = String("Filter");
    info->mUnit = String("Hz");
    info->mIsAutomatable = true;
    info->mIsInteger = true;
    info->mIntMin = -3;
    info->mIntMax = 12;
    info->mDefaultNormalized = 0.5;
    return info;
}

// A state with something in every field.
SmartPtr<PluginInstanceState> fullState()
{
    auto state = emptyState();
    state->mParameters.push_back(makeRef<PluginParameterState>(0.75, String("750 Hz"), parameterInfo(4, 1004)));
    // The accented text takes the string code past plain ASCII, which the other texts here do not.
    state->mParameters.push_back(makeRef<PluginParameterState>(0.0, String("\u00e9t\u00e9"), parameterInfo(7, 9)));
    // Holds one entry, id 70 with 0.5. The value is exact in binary floating point, so later
    // comparisons can use plain equality.
    state->mNotAutomatableValues =
        makeRef<NotAutomatableParameterValues>(std::vector<NotAutomatableParameterValues::Value>{{70, 0.5f}});
    state->mPrograms.push_back(makeRef<Program>(String("Init")));
    state->mPrograms.push_back(makeRef<Program>(String()));
    // The key-name table is flat, 128 keys per channel, so channel 3, key 60 sits at 3 * 128 + 60
    // = 444.
    state->mKeyNames[3 * 128 + 60] = String("Kick");
    // The name was stored straight into the table, so the flag that announces a table has to be
    // set by hand along with it.
    state->mHasKeyNames = true;
    state->mSupportsMpe = true;
    return state;
}

// Starts from a body of 14 zero bytes, whose first eight are the input and output bus counts, and
// then fills the fields directly. One bus has neither name nor channels, so the empty forms travel
// next to the filled ones.
SmartPtr<PluginIOState> ioState()
{
    const Bytes none = Builder().zeros(14).bytes;
    auto in = reader(none);
    auto state = makeRef<PluginIOState>(in);
    // The numbers are the first channel and the channel count, so this bus covers channels 0 and
    // 1.
    state->mInputBuses.push_back(makeRef<PluginAudioBus>(String("Main"), 0, 2));
    state->mInputBuses.push_back(makeRef<PluginAudioBus>(String("Side"), 2));
    state->mOutputBuses.push_back(makeRef<PluginAudioBus>(String(), 0, 0));
    state->mHasNoteInput = true;
    state->mLatency = 64;
    return state;
}

// The first page carries tags and controls, the second neither, so one record covers filled and
// empty lists. The controls likewise differ: one is named, the other is built without a name.
SmartPtr<RemoteControls> remoteControls()
{
    auto controls = makeRef<RemoteControls>();
    auto page = makeRef<RemoteControlsPage>(String("Page 1"));
    page->mTags = {String("tag1"), String("mix")};
    page->mControls.push_back(makeRef<RemoteControl>(0, 17, String("Drive")));
    page->mControls.push_back(makeRef<RemoteControl>(8, 3));
    // Changes the control pushed just before, the one without a name, so this line must stay
    // directly after that push.
    page->mControls.back()->mParameterPosition = 2;
    controls->mPages.push_back(page);
    controls->mPages.push_back(makeRef<RemoteControlsPage>(String("Empty")));
    return controls;
}

// Holds one item of each of the four kinds. The toggle is disabled but checked, so a reader that
// swapped its two flags would be caught by the field checks in ReadRecordsKeepTheirFields, which
// also rely on this item order.
SmartPtr<ContextMenuInfo> contextMenu()
{
    auto menu = makeRef<ContextMenuInfo>();
    menu->mItems.push_back(makeRef<ActionContextMenuItemInfo>(String("Automate"), true, 5));
    menu->mItems.push_back(makeRef<ToggleContextMenuItemInfo>(String("Lock"), false, 6, true));
    menu->mItems.push_back(makeRef<SeparatorContextMenuItemInfo>());
    menu->mItems.push_back(makeRef<TitleContextMenuItemInfo>(String("Cutoff")));
    return menu;
}

// Numbers start at 1 while the names count from 0: a count of 2 gives 1 with "Bus 0" and 2 with
// "Bus 1". A count of 0 gives an empty list.
RenamedBuses renamedBuses(int32_t count)
{
    RenamedBuses buses;
    for (int32_t i = 0; i < count; ++i)
        buses.push_back(makeRef<RenamedBus>(i + 1, String("Bus ") + String::valueOf(i)));
    return buses;
}

// One of each notification, with its trace text.
struct NotificationCase {
    SmartPtr<PluginHostNotification> notification;
    // Written out as a literal and compared exactly. Some texts differ from the class name or from
    // each other in spelling and spacing, so they can't be derived from the class.
    const char* trace;
};

// Gives 18 entries for 17 types, because the begin and end forms of a parameter edit share one
// class and differ only in the flag. Each call builds new objects. The dispatch test checks the
// receivers at the first, third and last position, so reordering or inserting entries can break
// it, and a new notification type needs an entry here to satisfy the check for unseen types.
std::vector<NotificationCase> notificationCases()
{
    return {
        {makeRef<UpdateParameterNotification>(3, 0.5), "UpdateParameterNotification(3, 0.5)"},
        {makeRef<UpdateAllParametersNotification>(fullState()), "UpdateAllParameterNotification"},
        {makeRef<BeginOrEndEditParameterNotification>(2, true), "BeginParameterEditNotification(2)"},
        {makeRef<BeginOrEndEditParameterNotification>(2, false), "EndParameterEdit(2)"},
        {makeRef<PluginWindowClosedNotification>(), "PluginWindowClosedNotification"},
        {makeRef<PluginWindowMovedNotification>(-10, 20), "PluginWindowMovedNotification(-10, 20)"},
        {makeRef<PluginWindowSizedNotification>(640, 480, true), "PluginWindowSizedNotification(640, 480, true)"},
        {makeRef<PluginModifiedNotification>(), "PluginModifiedNotification"},
        {makeRef<RequestRestartProcessingNotification>(), "RequestRestartProcessingNotification"},
        {makeRef<PluginMisbehavingNotification>(String("late")), "PluginMisbehaving(late)"},
        {makeRef<BusNamesChangedNotification>(renamedBuses(1), renamedBuses(2)), "BusNamesChangedNotification(1, 2)"},
        {makeRef<UpdateNotAutomatableParameterValueNotification>(70, 0.25f),
         "UpdateNotAutomatableParameterValueNotification(70, 0.25)"},
        {makeRef<CreateParameterContextMenuNotification>(4), "CreateParameterContextMenuNotification(4)"},
        {makeRef<ShowParameterContextMenuNotification>(4, 100, -200),
         "ShowParameterContextMenuNotification(4, 100, -200)"},
        {makeRef<InvokeParameterMenuItemActionNotification>(3, -1), "InvokeParameterMenuItemActionNotification(3,-1)"},
        {makeRef<SetRemoteControlsNotification>(remoteControls()), "SetRemoteControlsNotification"},
        {makeRef<SetSelectedRemoteControlsPageIndexNotification>(1),
         "SetSelectedRemoteControlsPageIndexNotification(1)"},
        {makeRef<TransportPlayRequest>(), "TransportPlayRequest()"},
    };
}

// Compares against bytes spelled out by hand, which a round trip can't replace: a writer and
// reader that changed in the same way would still agree with each other but no longer with these
// bytes.
TEST(ProtocolGoldenBytes, SmallFormsWriteExactlyTheirBytes)
{
    struct Case {
        const char* what;
        std::function<void(base::core::OutputStream&)> write;
        Bytes expected;
    };
    auto notAutomatableEmpty = emptyState();
    // An empty value list is not the same as none. With the object present the state writes
    // presence byte 1 and a count of 0, 16 bytes in all; without it the presence byte is 0 and no
    // count follows, which gives 12.
    notAutomatableEmpty->mNotAutomatableValues = makeRef<NotAutomatableParameterValues>();
    // A bus writes its name, the channel count and then each channel index, so first channel 4
    // with two channels gives 2, 4, 5. An empty string is just a zero length. A separator is its
    // kind, 2, with no fields after it. Notifications start with their type byte. The double 1.0
    // is 0x3FF0000000000000, and little-endian order puts its zero low half before 0x3FF00000. A
    // batch is the instance id followed by the count.
    const std::vector<Case> cases = {
        {"empty state", [](auto& out) { emptyState()->write(out); }, Builder().zeros(12).bytes},
        {"not-automatable values present, none in it", [&](auto& out) { notAutomatableEmpty->write(out); },
         Builder().i32(0).u8(1).i32(0).i32(0).u8(0).u8(0).u8(0).bytes},
        {"IO state without buses",
         [](auto& out) {
             const Bytes none = Builder().zeros(14).bytes;
             auto in = reader(none);
             PluginIOState(in).write(out);
         },
         Builder().zeros(14).bytes},
        {"bus of two channels", [](auto& out) { PluginAudioBus(String("L"), 4, 2).write(out); },
         Builder().ascii("L").i32(2).i32(4).i32(5).bytes},
        {"bus with an empty name and no channels", [](auto& out) { PluginAudioBus(String(), 0, 0).write(out); },
         Builder().i32(0).i32(0).bytes},
        {"remote controls without pages", [](auto& out) { RemoteControls().write(out); }, Builder().i32(0).bytes},
        {"separator item", [](auto& out) { ContextMenuInfo({makeRef<SeparatorContextMenuItemInfo>()}).write(out); },
         Builder().i32(1).i32(2).bytes},
        {"bus names changed, both lists empty", [](auto& out) { BusNamesChangedNotification({}, {}).write(out); },
         Builder().u8(9).i32(0).i32(0).bytes},
        {"update parameter", [](auto& out) { UpdateParameterNotification(3, 1.0).write(out); },
         Builder().u8(0).i32(3).i32(0).i32(0x3FF00000).bytes},
        {"released menu", [](auto& out) { InvokeParameterMenuItemActionNotification(3, -1).write(out); },
         Builder().u8(13).i32(3).i32(-1).bytes},
        {"empty batch", [](auto& out) { PluginNotifications(7, {}).write(out); }, Builder().i32(7).i32(0).bytes},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.write), c.expected) << c.what;
}

// The key names have no sparse form: a single name makes the state send an entry for every channel
// and key, with a zero length where there is no name.
TEST(ProtocolGoldenBytes, OneKeyNameSendsTheWholeTableAndReadsBackAsAbsentNames)
{
    auto state = emptyState();
    // Channel 1, key 36 is entry 164, the same position the expected bytes use below.
    state->mKeyNames[1 * 128 + 36] = String("Kick");
    state->mHasKeyNames = true;
    const Bytes bytes = written([&](auto& out) { state->write(out); });

    Builder expected;
    // No parameters, no not-automatable values, no programs, then flag 1 to say that the table
    // follows.
    expected.i32(0).u8(0).i32(0).u8(1);
    for (int i = 0; i < PluginInstanceState::KEY_NAMES; ++i) {
        if (i == 128 + 36)
            expected.ascii("Kick");
        else
            expected.i32(0);
    }
    // The two support flags come after the table, so a table of the wrong length would shift them.
    expected.u8(0).u8(0);
    ASSERT_EQ(bytes, expected.bytes);
    // Checks the size by arithmetic: 12 bytes for the empty state, 2047 empty names of 4 bytes
    // each, and 8 for "Kick" (length plus four characters), 8208 in total.
    EXPECT_EQ(bytes.size(), 12u + 2047u * 4u + 8u);

    const auto back = readState(bytes);
    EXPECT_TRUE(back->mHasKeyNames);
    // Visits all 2048 entries; the expected value is false only for channel 1, key 36, so a name
    // that landed in a wrong or additional slot is noticed.
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < 128; ++key)
            EXPECT_EQ(back->getKeyName(channel, key).isEmpty(), channel != 1 || key != 36);
    EXPECT_EQ(back->getKeyName(1, 36), String("Kick"));
    EXPECT_EQ(written([&](auto& out) { back->write(out); }), bytes);
}

// Writes each filled record, reads it and writes it again. Equal bytes alone can't reveal a field
// that the writer leaves out, so the next test looks at the values themselves.
TEST(ProtocolRoundTrip, RecordsReadBackToTheSameBytes)
{
    struct Case {
        const char* what;
        Bytes bytes;
        // Constructs the record from the input and writes it straight to the output, which lets
        // one loop handle unrelated record classes.
        std::function<void(base::core::AbstractInputStream&, base::core::OutputStream&)> reread;
    };
    const std::vector<Case> cases = {
        {"instance state", written([](auto& out) { fullState()->write(out); }),
         [](auto& in, auto& out) { PluginInstanceState(in).write(out); }},
        {"IO state", written([](auto& out) { ioState()->write(out); }),
         [](auto& in, auto& out) { PluginIOState(in).write(out); }},
        {"remote controls", written([](auto& out) { remoteControls()->write(out); }),
         [](auto& in, auto& out) { RemoteControls(in).write(out); }},
        {"context menu", written([](auto& out) { contextMenu()->write(out); }),
         [](auto& in, auto& out) { ContextMenuInfo(in).write(out); }},
        {"parameter info", written([](auto& out) { parameterInfo(2, 3)->write(out); }),
         [](auto& in, auto& out) { PluginParameterInfo(in).write(out); }},
    };
    for (const auto& c : cases) {
        auto in = reader(c.bytes);
        const Bytes again = written([&](auto& out) { c.reread(in, out); });
        EXPECT_EQ(again, c.bytes) << c.what;
        // Equal output could still leave input unread, so the end of the stream is checked
        // separately.
        EXPECT_EQ(in.available(), 0u) << c.what;
    }
}

// Checks fields one by one against the values set in fullState and contextMenu; a change to those
// fixtures has to be repeated here.
TEST(ProtocolRoundTrip, ReadRecordsKeepTheirFields)
{
    const auto state = readState(written([](auto& out) { fullState()->write(out); }));
    ASSERT_EQ(state->mParameters.size(), 2u);
    const PluginParameterInfo& info = *state->mParameters[0]->mInfo;
    EXPECT_EQ(state->mParameters[0]->mValue, 0.75);
    EXPECT_EQ(state->mParameters[0]->mText, String("750 Hz"));
    EXPECT_EQ(state->mParameters[1]->mText, String("\u00e9t\u00e9"));
    EXPECT_EQ(info.mIndex, 4);
    EXPECT_EQ(info.mId, 1004);
    // An info that was read belongs to no instance yet: its list position is -1 and its instance
    // pointer is null.
    EXPECT_EQ(info.mListPosition, -1);
    EXPECT_EQ(info.mInstance, nullptr);
    EXPECT_EQ(info.mShortName, String("Cut"));
    EXPECT_EQ(info.mCategory, String("Filter"));
    EXPECT_EQ(info.mUnit, String("Hz"));
    // The fixture sets only the first two flags, so the other two must still be false; a shifted
    // or swapped flag shows up here.
    EXPECT_TRUE(info.mIsAutomatable && info.mIsInteger && !info.mIsBoolean && !info.mIsReadOnly);
    EXPECT_EQ(info.mIntMin, -3);
    EXPECT_EQ(info.mIntMax, 12);
    EXPECT_EQ(info.mDefaultNormalized, 0.5);
    // Must stop the test on failure, because the next check dereferences the pointer.
    ASSERT_TRUE(state->mNotAutomatableValues);
    EXPECT_EQ(state->mNotAutomatableValues->mValues, (std::vector<NotAutomatableParameterValues::Value>{{70, 0.5f}}));
    ASSERT_EQ(state->mPrograms.size(), 2u);
    EXPECT_EQ(state->mPrograms[0]->mName, String("Init"));
    EXPECT_TRUE(state->mSupportsMpe);
    // The fixture sets MPE support but not this flag, so the two support flags can't be exchanged
    // unnoticed.
    EXPECT_FALSE(state->mSupportsNoteExpressions);

    auto in = reader(written([](auto& out) { contextMenu()->write(out); }));
    const ContextMenuInfo menu(in);
    ASSERT_EQ(menu.mItems.size(), 4u);
    const auto* toggle = dynamic_cast<const ToggleContextMenuItemInfo*>(menu.mItems[1].get());
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->mTitle, String("Lock"));
    EXPECT_FALSE(toggle->mEnabled);
    EXPECT_EQ(toggle->mActionId, 6);
    EXPECT_TRUE(toggle->mChecked);
    EXPECT_EQ(menu.mItems[0]->getKind(), ContextMenuItemInfo::KIND_ACTION);
    EXPECT_EQ(menu.mItems[2]->getKind(), ContextMenuItemInfo::KIND_SEPARATOR);
    // A cast to a reference throws std::bad_cast if the item has another class, so a wrong kind
    // fails the test without a null check.
    EXPECT_EQ(dynamic_cast<const TitleContextMenuItemInfo&>(*menu.mItems[3]).mTitle, String("Cutoff"));
}

// The type byte at the front is what lets readPluginNotification choose the class, so the test
// ties that byte to getType() before it compares type, text and bytes of the object read back.
TEST(ProtocolRoundTrip, EveryNotificationReadsBackToItsClassAndBytes)
{
    // One slot per type, marked as the cases run, so that the loop at the end can name any type
    // that notificationCases doesn't cover.
    std::vector<bool> seen(PLUGIN_NOTIFICATION_TYPES, false);
    for (const auto& c : notificationCases()) {
        const Bytes bytes = written([&](auto& out) { c.notification->write(out); });
        // Guards the access to the first byte below.
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], c.notification->getType());
        auto in = reader(bytes);
        const auto back = readPluginNotification(in);
        EXPECT_EQ(in.available(), 0u) << c.trace;
        EXPECT_EQ(back->getType(), c.notification->getType());
        EXPECT_EQ(back->toString(), c.notification->toString());
        EXPECT_EQ(written([&](auto& out) { back->write(out); }), bytes) << c.trace;
        seen[static_cast<size_t>(c.notification->getType())] = true;
    }
    for (int32_t type = 0; type < PLUGIN_NOTIFICATION_TYPES; ++type)
        EXPECT_TRUE(seen[static_cast<size_t>(type)]) << getPluginNotificationName(type);
}

// Sends all cases through one batch. The trace of a batch is the text of each notification in
// order, each followed by a newline, including the last one.
TEST(ProtocolRoundTrip, ABatchKeepsItsOrderAndTrace)
{
    std::vector<SmartPtr<PluginHostNotification>> all;
    std::string trace;
    for (const auto& c : notificationCases()) {
        all.push_back(c.notification);
        trace += std::string(c.trace) + "\n";
    }
    // The instance id 12 travels in front of the notifications and is checked after reading, apart
    // from the trace, which doesn't contain it.
    const PluginNotifications batch(12, all);
    EXPECT_EQ(batch.toString().toStdString(), trace);
    const Bytes bytes = written([&](auto& out) { batch.write(out); });
    auto in = reader(bytes);
    const PluginNotifications back(in);
    EXPECT_EQ(back.mInstanceId, 12);
    ASSERT_EQ(back.mNotifications.size(), all.size());
    EXPECT_EQ(back.toString().toStdString(), trace);
    EXPECT_EQ(written([&](auto& out) { back.write(out); }), bytes);
}

TEST(ProtocolTrace, EveryNotificationHasItsText)
{
    for (const auto& c : notificationCases())
        EXPECT_EQ(c.notification->toString().toStdString(), c.trace);
    // These names come from a lookup by type and not from toString(), so they can differ: type 1
    // is traced as "UpdateAllParameterNotification". Types run from 0 to 16, and 17, the first
    // number past the end, gives null.
    EXPECT_STREQ(getPluginNotificationName(1), "UpdateAllParametersNotification");
    EXPECT_STREQ(getPluginNotificationName(16), "TransportPlayRequest");
    EXPECT_EQ(getPluginNotificationName(17), nullptr);
}

// Each receiver records the class it was given.
class RecordingListener final : public PluginHostNotificationListener {
public:
// Turns one entry of the notification list into an override that stores the receiver's own name,
// made a string by #receiver, and the type of the object. The remaining macro parameters are
// unused but must stay, since the list passes six arguments per entry.
#define VANTOR_RECORDING_RECEIVER(code, Class, Base, receiver, fields, traceText)                                      \
    void receiver(const Class& notification) override                                                                  \
    {                                                                                                                  \
        received.push_back(#receiver);                                                                                 \
        types.push_back(notification.getType());                                                                       \
    }
    // Expands to one override per list entry, so a notification added to the list is recorded
    // without a change to this class.
    VANTOR_PLUGIN_NOTIFICATIONS(VANTOR_RECORDING_RECEIVER)
#undef VANTOR_RECORDING_RECEIVER
    std::vector<std::string> received;
    // Grows in step with the received names: index i in both belongs to the same call.
    std::vector<int32_t> types;
};

// Checks types for every position and receiver names at three of them. The begin and end forms of
// an edit reach the same receiver and appear as two calls.
TEST(ProtocolDispatch, EachNotificationReachesTheReceiverOfItsClassInBatchOrder)
{
    std::vector<SmartPtr<PluginHostNotification>> all;
    for (const auto& c : notificationCases())
        all.push_back(c.notification);
    // Writes the batch and dispatches from what is read back, so the receivers get objects made by
    // the reader and not the originals.
    auto in = reader(written([&](auto& out) { PluginNotifications(3, all).write(out); }));
    RecordingListener listener;
    PluginNotifications(in).dispatchTo(listener);
    // The loop below indexes both lists, so a differing count has to end the test first.
    ASSERT_EQ(listener.types.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(listener.types[i], all[i]->getType());
    EXPECT_EQ(listener.received.front(), "updateParameter");
    EXPECT_EQ(listener.received[2], "beginOrEndEditParameter");
    EXPECT_EQ(listener.received.back(), "transportPlayRequest");

    // A batch with a count of 0 is valid and calls no receiver.
    RecordingListener none;
    const Bytes emptyBatch = Builder().i32(3).i32(0).bytes;
    auto empty = reader(emptyBatch);
    PluginNotifications(empty).dispatchTo(none);
    EXPECT_TRUE(none.received.empty());
}

TEST(ProtocolReadFailures, BadBodiesFailWithAClearMessage)
{
    // These wrappers give the readers one common signature. The constructed object is dropped at
    // once, since only the exception matters.
    const auto readNotification = [](auto& in) { readPluginNotification(in); };
    const auto readBatch = [](auto& in) { PluginNotifications batch(in); };
    const auto readMenu = [](auto& in) { ContextMenuInfo menu(in); };
    const auto readIO = [](auto& in) { PluginIOState state(in); };
    const auto readStateBody = [](auto& in) { PluginInstanceState state(in); };
    const auto readControls = [](auto& in) { RemoteControls controls(in); };
    struct Case {
        const char* what;
        Bytes bytes;
        std::function<void(base::core::AbstractInputStream&)> read;
        // The complete exception text, including the offending number where there is one, so
        // rewording a message means changing it here as well.
        std::string message;
    };
    // Most count cases go one past the limit, and the body ends right after the count; getting the
    // limit message and not "End of stream" shows that the count is checked before any element is
    // read. The truncated update has only 4 of the 8 bytes of its double. The top bit of a string
    // length marks the wide form and isn't part of the length, so 0x80100001 is reported as
    // 1048577 units. The last batch has a count of 65536, exactly at the limit, and so fails only
    // when its bytes run out.
    const std::vector<Case> cases = {
        {"bool byte 2", Builder().u8(2).i32(1).u8(2).bytes, readNotification, "Unexpected value for bool"},
        {"type 17", Builder().u8(17).bytes, readNotification, "Unknown notification type"},
        {"type 255", Builder().u8(255).bytes, readNotification, "Unknown notification type"},
        {"menu item kind 4", Builder().i32(1).i32(4).bytes, readMenu, "Unknown context menu item info kind"},
        {"menu item kind -1", Builder().i32(1).i32(-1).bytes, readMenu, "Unknown context menu item info kind"},
        {"truncated update", Builder().u8(0).i32(1).i32(0).bytes, readNotification, "End of stream"},
        {"empty body", Bytes{}, readStateBody, "End of stream"},
        {"state with a bad flag", Builder().i32(0).u8(0).i32(0).u8(0).u8(3).u8(0).bytes, readStateBody,
         "Unexpected value for bool"},
        {"parameter count 65536", Builder().i32(65536).bytes, readStateBody,
         "parameter count 65536 exceeds the limit of 65535"},
        {"negative parameter count", Builder().i32(-1).bytes, readStateBody, "Invalid parameter count: -1"},
        {"257 input buses", Builder().i32(257).bytes, readIO, "input bus count 257 exceeds the limit of 256"},
        {"257 output buses", Builder().i32(0).i32(257).bytes, readIO, "output bus count 257 exceeds the limit of 256"},
        {"1025 channels", Builder().i32(1).ascii("Main").i32(1025).bytes, readIO,
         "bus channel count 1025 exceeds the limit of 1024"},
        {"renamed buses 257", Builder().u8(9).i32(257).bytes, readNotification,
         "renamed bus count 257 exceeds the limit of 256"},
        {"batch of 65537", Builder().i32(1).i32(65537).bytes, readBatch,
         "notification count 65537 exceeds the limit of 65536"},
        {"4097 menu items", Builder().i32(4097).bytes, readMenu,
         "context menu item count 4097 exceeds the limit of 4096"},
        {"65536 pages", Builder().i32(65536).bytes, readControls,
         "remote-control page count 65536 exceeds the limit of 65535"},
        {"65536 controls", Builder().i32(1).ascii("P").i32(0).i32(65536).bytes, readControls,
         "remote control count 65536 exceeds the limit of 65535"},
        {"string of 1 Mi + 1 units", Builder().u8(8).i32((1 << 20) + 1).bytes, readNotification,
         "A string of 1048577 units exceeds the limit of 1048576"},
        {"wide string of 1 Mi + 1 units",
         Builder().u8(8).i32(static_cast<int32_t>(0x80000000u | ((1u << 20) + 1))).bytes, readNotification,
         "A string of 1048577 units exceeds the limit of 1048576"},
        {"a batch that announces more than it holds", Builder().i32(1).i32(65536).u8(6).bytes, readBatch,
         "End of stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.bytes, c.read), c.message) << c.what;
}

// The counterpart to the failures one unit above: a length of exactly 1 << 20 = 1048576 must be
// accepted, so the limit is inclusive.
TEST(ProtocolReadFailures, AStringAtTheLimitIsRead)
{
    Builder bytes;
    // Type 8 is the notification that carries a message. The top bit of the length is clear, so
    // the text is in the narrow form with one byte per unit, and 1048576 bytes complete the body.
    bytes.u8(8).i32(1 << 20);
    bytes.bytes.insert(bytes.bytes.end(), size_t{1} << 20, 'a');
    auto in = reader(bytes.bytes);
    const auto notification = readPluginNotification(in);
    // The cast confirms the class, and the length shows that the text was neither cut nor
    // rejected.
    EXPECT_EQ(dynamic_cast<const PluginMisbehavingNotification&>(*notification).getMessage().length(), 1 << 20);
}

} // namespace
