// The requests and replies on the wire: golden bytes (type code and body)
// and trace texts of every one, reading each back through the type-code
// factory, and the engine side's readReply.

#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginHostRequests.h"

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
using protocol_bytes::reader;
using protocol_bytes::written;

// Puts the type code in front of the body, because writeBody emits only the fields. The factory
// needs that leading byte to choose the class when the bytes are read back.
Bytes typeAndBody(const PluginHostRequest& request)
{
    return written([&](base::core::OutputStream& out) {
        out.writeByte(request.getType());
        request.writeBody(out);
    });
}

// One expected request. make is a factory and not a finished object, so each test that walks the
// table builds a fresh request; bytes include the leading type code.
struct RequestRow {
    const char* name;
    std::function<SmartPtr<PluginHostRequest>()> make;
    Bytes bytes;
    const char* trace;
};

// The rows run in type code order, from 0 (create) to 22 (debug), and a new request type needs a
// row here. The instance ids matter beyond the bytes: FlagsFollowTheTable relies on 1 for create,
// 3 for destroy and 4 for the other requests that belong to an instance.
std::vector<RequestRow> requestRows()
{
    using B = Builder;
    // A menu with a single separator. On the wire it adds the two int32 values 1 and 2 after the
    // instance id. The menu row captures this reference by value, because its factory runs after
    // this function has returned.
    const auto menu =
        makeRef<ContextMenuInfo>(std::vector<SmartPtr<ContextMenuItemInfo>>{makeRef<SeparatorContextMenuItemInfo>()});
    // Traces are compared character for character and need not follow the wire: create writes
    // a.vst3, cid, p.vtp but traces a.vst3, p.vtp, cid, and mapping writes instance id 4 but
    // traces only 2 and 3.
    return {
        {"create",
         [] { return makeRef<CreatePluginInstanceRequest>(1, 1, String("a.vst3"), String("cid"), String("p.vtp")); },
         B().u8(0).i32(1).u8(1).ascii("a.vst3").ascii("cid").ascii("p.vtp").bytes,
         "CreatePluginInstance(1, a.vst3, p.vtp, cid)"},
        {"destroy", [] { return makeRef<DestroyPluginInstanceRequest>(3); }, B().u8(1).i32(3).bytes,
         "DestroyPluginInstance(3)"},
        {"open",
         [] {
             // Both optional pairs are present here, so a byte 1 stands before 5 and 6 and another
             // before 640 and 480. 0x1234 takes 64 bits on the wire and is traced in decimal as
             // 4660; -20 covers a negative coordinate.
             return makeRef<OpenGUIRequest>(4, 0x1234, true, String("T"), true, 5, 6, true, 640, 480, 1.5, 0, -20, 1920,
                                            1080);
         },
         B().u8(2)
             .i32(4)
             .i64(0x1234)
             .u8(1)
             .ascii("T")
             .u8(1)
             .i32(5)
             .i32(6)
             .u8(1)
             .i32(640)
             .i32(480)
             .f64(1.5)
             .i32(0)
             .i32(-20)
             .i32(1920)
             .i32(1080)
             .bytes,
         "OpenGUI(4, 4660, true, T, true, 5, 6, true, 640, 480, 1.5, 0, -20, 1920, 1080)"},
        {"close", [] { return makeRef<CloseGUIRequest>(4); }, B().u8(3).i32(4).bytes, "CloseGUI(4)"},
        {"load", [] { return makeRef<LoadPresetRequest>(4, String("/p/a.vtp")); },
         B().u8(4).i32(4).ascii("/p/a.vtp").bytes, "LoadPreset(4, /p/a.vtp)"},
        {"save", [] { return makeRef<SavePresetRequest>(4, String("/p/b.vtp")); },
         B().u8(5).i32(4).ascii("/p/b.vtp").bytes, "SavePreset(4, /p/b.vtp)"},
        {"program", [] { return makeRef<SetCurrentProgramRequest>(4, 2); }, B().u8(6).i32(4).i32(2).bytes,
         "SetCurrentProgram(4, 2)"},
        {"text", [] { return makeRef<ComputeParameterTextFromNormalizedValueRequest>(4, 1, 0.5); },
         B().u8(7).i32(4).i32(1).f64(0.5).bytes, "ComputeParameterTextFromNormalizedValue(4, 1, 0.5)"},
        {"value", [] { return makeRef<ComputeParameterNormalizedValueFromTextRequest>(4, 1, String("High")); },
         B().u8(8).i32(4).i32(1).ascii("High").bytes, "ComputeParameterNormalizedValueFromText(4, 1, High)"},
        {"bus", [] { return makeRef<SetAudioInputBusActiveStateRequest>(4, 1, true); },
         B().u8(9).i32(4).i32(1).u8(1).bytes, "SetAudioInputBusActiveState(4, 1, true)"},
        {"show", [] { return makeRef<ShowAllGUIsRequest>(); }, B().u8(10).bytes, "ShowAllGUIs"},
        {"hide", [] { return makeRef<HideAllGUIsRequest>(); }, B().u8(11).bytes, "HideAllGUIs"},
        {"activate", [] { return makeRef<ActivateAppGUIRequest>(); }, B().u8(12).bytes, "ActivateAppGUI("},
        {"deactivate", [] { return makeRef<DeactivateAppGUIRequest>(); }, B().u8(13).bytes, "DeactivateAppGUI("},
        {"shutdown", [] { return makeRef<ShutdownRequest>(); }, B().u8(14).bytes, "Shutdown("},
        {"ping", [] { return makeRef<PingRequest>(); }, B().u8(15).bytes, "Ping("},
        {"title", [] { return makeRef<SetWindowTitleRequest>(4, String("Bass EQ")); },
         B().u8(16).i32(4).ascii("Bass EQ").bytes, "SetWindowTitle(4, Bass EQ)"},
        {"track", [] { return makeRef<UpdateTrackInfoRequest>(4, String("Bass"), 0xFF00, 3, String("u-1")); },
         B().u8(17).i32(4).ascii("Bass").i32(0xFF00).i32(3).ascii("u-1").bytes,
         "UpdateTrackInfo(4, Bass, 65280, 3, u-1)"},
        {"restart", [] { return makeRef<ReadyToRestartProcessingRequest>(4); }, B().u8(18).i32(4).bytes,
         "ReadyToRestartProcessing(4)"},
        {"unload", [] { return makeRef<UnloadPluginRequest>(4); }, B().u8(19).i32(4).bytes, "UnloadPlugin(4)"},
        {"mapping", [] { return makeRef<UpdateHardwareChannelMappingRequest>(4, 2, 3); },
         B().u8(20).i32(4).i32(2).i32(3).bytes, "UpdateHardwareChannelMapping(2, 3)"},
        {"menu", [menu] { return makeRef<CreatedContextMenuRequest>(4, menu); }, B().u8(21).i32(4).i32(1).i32(2).bytes,
         "CreatedContextMenuRequest"},
        {"debug", [] { return makeRef<InvokeDebugActionPluginRequest>(4, String("simulate-hang")); },
         B().u8(22).i32(4).ascii("simulate-hang").bytes, "InvokeDebugAction(4, simulate-hang)"},
    };
}

// Checks both directions: the object made in code must give the golden bytes, and the golden bytes
// must give an object that behaves the same.
TEST(RequestCatalogue, EveryRequestWritesItsGoldenBytesAndTraceAndReadsBackThroughTheFactory)
{
    const auto rows = requestRows();
    // A type added without a row stops the test here, before a loop over an incomplete table could
    // pass.
    ASSERT_EQ(rows.size(), static_cast<size_t>(PLUGIN_HOST_REQUEST_TYPES));
    for (const RequestRow& row : rows) {
        SCOPED_TRACE(row.name);
        const SmartPtr<PluginHostRequest> request = row.make();
        EXPECT_EQ(typeAndBody(*request), row.bytes);
        EXPECT_EQ(request->toString().toStdString(), row.trace);

        auto in = reader(row.bytes);
        // Reading the byte also moves the stream on to the first field, which is where readBody
        // has to start. The factory yields a request whose fields are still to be filled.
        const SmartPtr<PluginHostRequest> read = createPluginHostRequest(in.readByte());
        read->readBody(in);
        // Reading has to consume exactly what writing produced; a leftover byte would be taken for
        // the start of whatever follows in a real stream.
        EXPECT_EQ(in.available(), 0u);
        EXPECT_EQ(read->getType(), request->getType());
        // Writing the read object again compares all transmitted fields at once, without a check
        // for each class.
        EXPECT_EQ(typeAndBody(*read), row.bytes);
        EXPECT_EQ(read->toString().toStdString(), row.trace);
        // The async id is not part of the body, so a request that was only read by readBody keeps
        // -1.
        EXPECT_EQ(read->mAsyncId, -1);
    }
}

TEST(RequestCatalogue, FlagsFollowTheTable)
{
    for (const RequestRow& row : requestRows()) {
        SCOPED_TRACE(row.name);
        const SmartPtr<PluginHostRequest> request = row.make();
        const int32_t type = request->getType();
        // The types that are answered: create, load, save, the two parameter conversions, ping,
        // restart and unload. Changing whether a type has a reply means changing this list.
        const bool expects =
            type == 0 || type == 4 || type == 5 || type == 7 || type == 8 || type == 15 || type == 18 || type == 19;
        EXPECT_EQ(request->expectsReply(), expects);
        EXPECT_EQ(request->isAsync(), type != PingRequest::TYPE);
        // Types 10 to 15 (show, hide, activate, deactivate, shutdown, ping) concern the whole
        // host, so they must deny belonging even to instance 4.
        const bool forInstance = !(type >= 10 && type <= 15);
        // Asks with the id the row was built with: 1 for type 0, 3 for type 1, otherwise 4. Type 6
        // must therefore say yes to 4, while type 12 must say no to it.
        EXPECT_EQ(request->isForInstance(type == 0 ? 1 : type == 1 ? 3 : 4), forInstance);
        // No row uses 99, so a request that ignored its argument and always said yes would fail
        // here.
        EXPECT_FALSE(request->isForInstance(99));
    }
}

TEST(RequestCatalogue, OpenGUIWithoutPositionOrSizeLeavesThemOffTheWire)
{
    // Real values are passed along with both false flags, to show that the flags decide what is
    // written: 5, 6, 640 and 480 must not appear in the bytes.
    const auto request =
        makeRef<OpenGUIRequest>(4, 7, false, String("T"), false, 5, 6, false, 640, 480, 1.0, 1, 2, 3, 4);
    // After the text come two zero flag bytes in a row, then directly the 1.0; each absent pair
    // saves eight bytes.
    const Bytes expected =
        Builder().u8(2).i32(4).i64(7).u8(0).ascii("T").u8(0).u8(0).f64(1.0).i32(1).i32(2).i32(3).i32(4).bytes;
    ASSERT_EQ(typeAndBody(*request), expected);

    auto in = reader(expected);
    // Skips the type code, since the class is chosen by hand here and readBody starts at the
    // instance id.
    in.readByte();
    OpenGUIRequest read;
    read.readBody(in);
    // The reader sees neither pair, so these are the values a request has when nothing was sent:
    // position 0, 0 and size -1, -1, not the sender's 5, 6, 640, 480.
    EXPECT_EQ(read.mX, 0);
    EXPECT_EQ(read.mY, 0);
    EXPECT_EQ(read.mWidth, -1);
    EXPECT_EQ(read.mHeight, -1);
    EXPECT_FALSE(read.mPositionKnown);
    EXPECT_FALSE(read.mSizeKnown);
    // The last field on the wire. It comes out as 4 only if the reader skipped the same fields as
    // the writer.
    EXPECT_EQ(read.mDisplayHeight, 4);
}

TEST(RequestCatalogue, AnUnknownTypeCodeOrABadBodyIsAnIOException)
{
    // 23 is the first code after the table's last, 255 the largest a single byte can hold, and -1
    // shows that the message prints the number with its sign.
    for (const int32_t type : {23, 255, -1}) {
        try {
            createPluginHostRequest(type);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // codes are still tried.
            ADD_FAILURE() << type;
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), "Unknown request type " + std::to_string(type));
        }
    }
    // The two ints are valid and the flag byte is 7: a bool other than the known values is refused
    // instead of being read as true.
    EXPECT_EQ(protocol_bytes::failure(
                  Builder().i32(4).i32(1).u8(7).bytes,
                  [](base::core::AbstractInputStream& in) { SetAudioInputBusActiveStateRequest().readBody(in); }),
              "Unexpected value for bool");
    // The body stops before the eight bytes of the double. Only the fact that reading fails is
    // required; the wording of the message is left open.
    EXPECT_NE(protocol_bytes::failure(Builder().i32(4).i32(1).bytes,
                                      [](base::core::AbstractInputStream& in) {
                                          ComputeParameterTextFromNormalizedValueRequest().readBody(in);
                                      }),
              "(nothing thrown)");
}

// The smallest instance state (nothing in it) and IO state (no buses).
const Bytes EMPTY_STATE = Builder().i32(0).u8(0).i32(0).u8(0).u8(0).u8(0).bytes;
const Bytes EMPTY_IO_STATE = Builder().i32(0).i32(0).u8(0).u8(0).i32(0).bytes;

// The body alone, without the kind; the kind is checked separately through getType.
Bytes replyBody(const PluginHostReply& reply)
{
    return written([&](base::core::OutputStream& out) { reply.write(out); });
}

TEST(RequestCatalogue, RepliesWriteTheirBodiesAndTracesAndReadBackThroughTheirRequests)
{
    // The request is part of the row because a reply is read through the request it answers, which
    // supplies what the body leaves out.
    struct Row {
        const char* name;
        SmartPtr<PluginHostRequest> request;
        Bytes body;
        int32_t kind;
        const char* trace;
    };
    // The text row shows the split: its body holds 1, 1, 101 and Low, while the 3 in the trace
    // comes from the request. The two restart rows differ in the leading byte, which says whether
    // an instance state precedes the IO state. Save, load and unload have empty bodies.
    const std::vector<Row> rows = {
        {"create", makeRef<CreatePluginInstanceRequest>(3, 1, String("a"), String(), String()),
         Builder().i32(3).i32(64).u8(1).raw(EMPTY_STATE).raw(EMPTY_IO_STATE).bytes, 0, "CreatePluginInstanceReply"},
        {"save", makeRef<SavePresetRequest>(3, String("/s")), {}, 1, "SavePresetReply"},
        {"load", makeRef<LoadPresetRequest>(3, String("/l")), {}, 2, "LoadPresetReply"},
        {"restart without state", makeRef<ReadyToRestartProcessingRequest>(3),
         Builder().u8(0).raw(EMPTY_IO_STATE).bytes, 3, "ReadyToRestartProcessing"},
        {"restart with state", makeRef<ReadyToRestartProcessingRequest>(3),
         Builder().u8(1).raw(EMPTY_STATE).raw(EMPTY_IO_STATE).bytes, 3, "ReadyToRestartProcessing"},
        {"text", makeRef<ComputeParameterTextFromNormalizedValueRequest>(3, 1, 0.5),
         Builder().i32(1).i32(1).i32(101).ascii("Low").bytes, 4,
         "ComputeParameterTextFromNormalizedValue(3, 1, 1, 101, Low)"},
        {"value", makeRef<ComputeParameterNormalizedValueFromTextRequest>(3, 1, String("High")),
         Builder().i32(1).i32(1).i32(101).f64(0.25).bytes, 5,
         "ComputeParameterNormalizedValueFromText(3, 1, 1, 101, 0.25)"},
        {"unload", makeRef<UnloadPluginRequest>(3), {}, 6, "PluginUnloaded"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto in = reader(row.body);
        const SmartPtr<PluginHostReply> reply = row.request->readReply(in);
        // Fatal on purpose, since the reply is dereferenced right after.
        ASSERT_TRUE(reply);
        EXPECT_EQ(in.available(), 0u);
        EXPECT_EQ(reply->getType(), row.kind);
        EXPECT_EQ(replyBody(*reply), row.body);
        EXPECT_EQ(reply->toString().toStdString(), row.trace);
    }
}

TEST(RequestCatalogue, RepliesReadOnTheEngineSideCarryWhatTheRequestKnows)
{
    // An empty stream serves several replies below, because none of them reads a byte from it.
    auto none = reader({});
    const auto saved = makeRef<SavePresetRequest>(8, String("/x.vtp"))->readReply(none);
    // The cast is unchecked and rests on the request type, which determines the reply class.
    EXPECT_EQ(static_cast<const PathReply&>(*saved).mInstanceId, 8);
    EXPECT_EQ(static_cast<const PathReply&>(*saved).mPath.toStdString(), "/x.vtp");
    const auto unloaded = makeRef<UnloadPluginRequest>(9)->readReply(none);
    EXPECT_EQ(static_cast<const PluginUnloadedReply&>(*unloaded).mInstanceId, 9);

    auto body = reader(Builder().u8(0).raw(EMPTY_IO_STATE).bytes);
    const auto restart = makeRef<ReadyToRestartProcessingRequest>(6)->readReply(body);
    const auto& restarted = static_cast<const ReadyToRestartProcessingReply&>(*restart);
    EXPECT_EQ(restarted.mInstanceId, 6);
    // The leading 0 leaves the state null, while the IO state is read in either case.
    EXPECT_FALSE(restarted.mState);
    EXPECT_TRUE(restarted.mIOState);

    auto created = reader(Builder().i32(3).i32(64).u8(1).raw(EMPTY_STATE).raw(EMPTY_IO_STATE).bytes);
    // The request is default constructed, so the id 3, the latency 64 and the editor flag can only
    // have come from the body.
    const auto reply = makeRef<CreatePluginInstanceRequest>()->readReply(created);
    const auto& create = static_cast<const CreatePluginInstanceReply&>(*reply);
    EXPECT_TRUE(create.mHasEditor);
    EXPECT_EQ(create.mInstanceId, 3);
    EXPECT_EQ(create.mLatency, 64);
    EXPECT_TRUE(create.mState && create.mIOState);

    // The base of the two parameter replies has kind 4 too; the request
    // without a reply reads none.
    EXPECT_EQ(ComputeParameterTextFromNormalizedValueReply(1, 2, 3, 4, String("t")).getType(), 4);
    EXPECT_FALSE(makeRef<CloseGUIRequest>(1)->readReply(none));
}

} // namespace
