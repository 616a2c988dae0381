// The engine's records of a block into the processor's input and its output
// back: MIDI into notes, mapped controllers into parameter points, note
// expressions, system-exclusive data, program changes; the parameter changes
// with the pending program and the editor's share; and the output notes with
// their offsets held to the block.
#include "pluginhost/vst3/Vst3EventConversion.h"

#include "pluginhost/vst3/ProcessorToEditorParamUpdateQueue.h"
#include "pluginhost/vst3/Vst3EventList.h"
#include "pluginhost/vst3/Vst3ParameterChanges.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace pluginhost;
using namespace pluginhost::vst3;

// Checks both directions of the block's event conversion on hand-made records. Input goes through
// addEngineEvent() or applyEngineParameterChanges() with the route of a Block, and the results are
// read back from its event list, parameter changes, program recorder and editor queue. Output goes
// from the event list through convertOutputEvents() into a plain array with a count and a
// capacity. Most cases are table rows, each run on a new Block so that no state carries over. Many
// values are compared exactly, so expected numbers are built with the same arithmetic as the
// results, such as multiplying by this reciprocal.
constexpr double BY_127 = 1.0 / 127;

// The default offset 7 and the beat position 2.5 are not zero, so a field that the conversion
// forgets to copy shows up in the comparison.
PluginEvent midi(uint8_t status, uint8_t data1, uint8_t data2, uint16_t offset = 7)
{
    PluginEvent event{};
    event.kind = PLUGIN_EVENT_MIDI;
    event.sampleOffset = offset;
    event.beatPosition = 2.5;
    event.data[0] = status;
    event.data[1] = data1;
    event.data[2] = data2;
    event.byteCount = 3;
    return event;
}

PluginEvent expression(uint8_t kind, float value, uint16_t channel = 2, uint16_t key = 60)
{
    PluginEvent event{};
    event.kind = PLUGIN_EVENT_NOTE_EXPRESSION;
    event.sampleOffset = 9;
    // Channel in bytes 0 and 1, key in 2 and 3, value in 4 to 7, kind in 8. The fields are copied
    // because a byte array promises no alignment for wider types; the output test reads the same
    // layout back.
    std::memcpy(event.data + 0, &channel, 2);
    std::memcpy(event.data + 2, &key, 2);
    std::memcpy(event.data + 4, &value, 4);
    event.data[8] = kind;
    return event;
}

// Records what the instance is asked to do with a program change.
struct ProgramRecorder final : Vst3ProgramTarget {
    std::vector<std::pair<int32_t, int32_t>> calls;
    void setProgramFromProcessing(int32_t program, int32_t sampleOffset) VANTOR_NONBLOCKING override
    {
        calls.emplace_back(program, sampleOffset);
    }
};

// An instance's share of one block: its lists, maps, tables and editor queue.
struct Block {
    // Declared before the changes that are built on it, so it is there when they are constructed
    // and still there when the destructor releases them.
    Vst3ParamValueQueuePool pool{16};
    Vst3ParameterChanges* changes = new Vst3ParameterChanges(pool);
    Vst3EventList* events = new Vst3EventList(8);
    // Eight parameters give the small queue, which rounds to single precision and drains the
    // highest index first. The editor values expected below depend on both.
    std::unique_ptr<ProcessorToEditorParamUpdateQueue> editor = ProcessorToEditorParamUpdateQueue::create(8);
    Vst3EventMaps maps;
    ProgramRecorder programs;
    Vst3ProgramRequest pendingProgram;
    // Index and id differ on purpose, index 3 being id 103, so mixing them up fails a test. The
    // last parameter, index 7, has no info entry.
    std::vector<ParamID> indexToId = {100, 101, 102, 103, 104, 105, 106, 107};
    std::vector<uint8_t> hasInfo = {1, 1, 1, 1, 1, 1, 1, 0};
    Vst3InputRoute route;

    Block()
    {
        maps.clear();
        // The route holds bare pointers into this Block, so it is valid only as long as the Block
        // is.
        route.changes = changes;
        route.editorQueue = editor.get();
        route.indexToId = indexToId.data();
        route.parameterCount = static_cast<int32_t>(indexToId.size());
        route.hasParameterInfo = hasInfo.data();
        route.eventMaps = &maps;
        route.programs = &programs;
        route.pendingProgram = &pendingProgram;
    }
    ~Block()
    {
        // Both objects were made with new and are counted, so the first reference is given up with
        // release() rather than delete.
        events->release();
        changes->release();
    }
    // A copy would carry a route that points into the original, and both destructors would release
    // the same two objects.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Collects the points from every queue that carries the id, in queue order; an id without a
    // queue gives an empty list.
    std::vector<std::pair<int32, double>> points(ParamID id)
    {
        std::vector<std::pair<int32, double>> found;
        for (int32 i = 0; i < changes->getParameterCount(); ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue->getParameterId() != id)
                continue;
            for (int32 p = 0; p < queue->getPointCount(); ++p) {
                int32 offset = 0;
                double value = 0;
                queue->getPoint(p, offset, value);
                found.emplace_back(offset, value);
            }
        }
        return found;
    }
    std::vector<std::pair<int32_t, double>> editorValues()
    {
        std::vector<std::pair<int32_t, double>> drained;
        // A drain hands over only what has been published, and a converted event merely pushes its
        // value, so the helper publishes first.
        editor->publish();
        editor->drain(&drained, [](void* context, int32_t index, double value) {
            static_cast<std::vector<std::pair<int32_t, double>>*>(context)->emplace_back(index, value);
        });
        return drained;
    }
};

// NoteOn, NoteOff and PolyPressure from MIDI, with the common fields.
TEST(Vst3EventConversionTest, MidiNotesAndPressureBecomeVst3Events)
{
    struct Row {
        const char* name;
        PluginEvent in;
        uint16 type;
        int16 pitch;
        float velocity;
    };
    // The low four bits of the status byte are the channel: 0x93 is a note on for channel 3 and
    // 0x8F a note off for channel 15. Velocity 0 must not turn a note on into a note off.
    const std::vector<Row> rows = {
        {"note on", midi(0x93, 64, 100), Event::kNoteOnEvent, 64, static_cast<float>(100 * BY_127)},
        {"note on at velocity 0 stays a note on", midi(0x90, 60, 0), Event::kNoteOnEvent, 60, 0.0f},
        {"note off", midi(0x8F, 61, 127), Event::kNoteOffEvent, 61, static_cast<float>(127 * BY_127)},
        {"poly pressure", midi(0xA1, 62, 64), Event::kPolyPressureEvent, 62, static_cast<float>(64 * BY_127)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Block block;
        addEngineEvent(*block.events, block.route, row.in);
        ASSERT_EQ(block.events->getEventCount(), 1);
        Event e{};
        ASSERT_EQ(block.events->getEvent(0, e), kResultOk);
        EXPECT_EQ(e.type, row.type);
        EXPECT_EQ(e.busIndex, 0);
        EXPECT_EQ(e.sampleOffset, 7);
        EXPECT_EQ(e.ppqPosition, 2.5);
        EXPECT_EQ(e.flags, 0);
        const int16 channel = row.in.data[0] & 0x0F;
        // The note id joins channel and pitch, so a note off finds its note on without any table:
        // channel 3 with pitch 64 gives 3 * 256 + 64 = 832.
        const int32 noteId = (channel << 8) | row.pitch;
        // The three kinds keep their values in different structs of the event, so only the one
        // that the type names is read.
        switch (e.type) {
        case Event::kNoteOnEvent:
            EXPECT_EQ(e.noteOn.channel, channel);
            EXPECT_EQ(e.noteOn.pitch, row.pitch);
            EXPECT_EQ(e.noteOn.velocity, row.velocity);
            EXPECT_EQ(e.noteOn.tuning, 0.0f);
            EXPECT_EQ(e.noteOn.length, -1);
            EXPECT_EQ(e.noteOn.noteId, noteId);
            break;
        case Event::kNoteOffEvent:
            EXPECT_EQ(e.noteOff.channel, channel);
            EXPECT_EQ(e.noteOff.pitch, row.pitch);
            EXPECT_EQ(e.noteOff.velocity, row.velocity);
            EXPECT_EQ(e.noteOff.noteId, noteId);
            break;
        default:
            EXPECT_EQ(e.polyPressure.channel, channel);
            EXPECT_EQ(e.polyPressure.pitch, row.pitch);
            EXPECT_EQ(e.polyPressure.pressure, row.velocity);
            EXPECT_EQ(e.polyPressure.noteId, noteId);
        }
        // Notes and pressure must not leave a parameter point behind as well.
        EXPECT_TRUE(block.points(100).empty());
    }
}

// Controllers, channel pressure and pitch bend that the plug-in maps become
// points of their parameter and, with an index, values for the editor;
// unmapped ones and other status bytes are dropped.
TEST(Vst3EventConversionTest, MappedControllersBecomeParameterPoints)
{
    // The reciprocal is rounded to single precision before it is widened, and the product comes to
    // 0.5 + 1/32768. Dividing 8192.0 by 16383 gives a slightly different double, which the exact
    // comparison would reject.
    const double bendCentre = 8192 * static_cast<double>(1.0f / 16383);
    struct Row {
        const char* name;
        PluginEvent in;
        std::vector<std::pair<int32, double>> points; // of parameter 103
        std::vector<std::pair<int32_t, double>> editor;
    };
    // Offset 7 comes from midi(). 0x87 and 0xFF count as 7 and 127, channel pressure takes its
    // value from the first data byte, and the bend bytes 0 and 0x40 give 0x40 * 128 = 8192. Points
    // keep double precision, while the editor's values pass through float.
    const std::vector<Row> rows = {
        {"a mapped controller", midi(0xB2, 7, 64), {{7, 64 * BY_127}}, {{3, static_cast<float>(64 * BY_127)}}},
        {"a mapped controller's data bytes lose their top bit",
         midi(0xB2, 0x87, 0xFF),
         {{7, 127 * BY_127}},
         {{3, static_cast<float>(127 * BY_127)}}},
        {"channel pressure", midi(0xD2, 32, 0), {{7, 32 * BY_127}}, {{3, static_cast<float>(32 * BY_127)}}},
        {"pitch bend 0x2000 lies just above the centre",
         midi(0xE2, 0, 0x40),
         {{7, bendCentre}},
         {{3, static_cast<float>(bendCentre)}}},
        {"an unmapped controller", midi(0xB2, 8, 64), {}, {}},
        {"a controller on another channel", midi(0xB3, 7, 64), {}, {}},
        {"a system message", midi(0xF8, 0, 0), {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Block block;
        // Three sources on channel 2 lead to the same parameter, id 103 with index 3, so all rows
        // can be checked in one place. Channel 3 and controller 8 stay unmapped.
        block.maps.assign(2, 7, 103, 3);
        block.maps.assign(2, kAfterTouch, 103, 3);
        block.maps.assign(2, kPitchBend, 103, 3);
        addEngineEvent(*block.events, block.route, row.in);
        EXPECT_EQ(block.events->getEventCount(), 0);
        EXPECT_EQ(block.points(103), row.points);
        EXPECT_EQ(block.editorValues(), row.editor);
    }
    // The range 0 to 16383 has no whole middle value, so the bend's rest position cannot be
    // exactly 0.5. The second check bounds the rounding error of the reciprocal.
    EXPECT_GT(bendCentre, 0.5);
    EXPECT_NEAR(bendCentre, 8192.0 / 16383, 1e-7);
}

TEST(Vst3EventConversionTest, AMappedParameterWithoutAnIndexGetsThePointAlone)
{
    Block block;
    // Index -1 marks a mapping without a place in the parameter table. The point needs only the
    // id, but the editor's queue goes by index, so nothing is pushed there.
    block.maps.assign(0, 1, 555, -1);
    addEngineEvent(*block.events, block.route, midi(0xB0, 1, 127));
    EXPECT_EQ(block.points(555), (std::vector<std::pair<int32, double>>{{7, 127 * BY_127}}));
    EXPECT_TRUE(block.editorValues().empty());
}

TEST(Vst3EventConversionTest, AProgramChangeGoesToTheInstance)
{
    Block block;
    // The top bit of the data byte is dropped, so 0x85 becomes program 5. The offset is passed on,
    // and the channel is not part of the call.
    addEngineEvent(*block.events, block.route, midi(0xC4, 0x85, 0, 12));
    EXPECT_EQ(block.programs.calls, (std::vector<std::pair<int32_t, int32_t>>{{5, 12}}));
    EXPECT_EQ(block.events->getEventCount(), 0);
}

TEST(Vst3EventConversionTest, NoteExpressionsBecomeTheirVst3Values)
{
    // The first three values are the default, the minimum and the maximum. Volume 1.5 goes half of
    // the way from 0.4 to 0.9 and gives 0.65; volume 0.5 lies half of the way from 0.1 to 0.4 and
    // gives 0.25.
    const NoteExpressionValueDescription volume{0.4, 0.1, 0.9, 0};
    struct Row {
        const char* name;
        PluginEvent in;
        bool listsVolume;
        uint16 type;
        NoteExpressionTypeID typeId;
        double value;
    };
    // Without a listed volume type fixed values apply: 1 gives 0.25 and 2 gives 1. Pan -0.5 lands
    // on 0.25, and a tuning of 12 gives 12 / 240 + 0.5, about 0.55. Kind and type id are not the
    // same number, as kind 3 becomes type 5, and kind 4 leaves as a PolyPressure event.
    const std::vector<Row> rows = {
        {"volume 1 is the listed default", expression(0, 1.0f), true, Event::kNoteExpressionValueEvent, 0, 0.4},
        {"volume above 1 reaches toward the maximum", expression(0, 1.5f), true, Event::kNoteExpressionValueEvent, 0,
         0.4 + 0.5 * 0.5},
        {"volume below 1 reaches toward the minimum", expression(0, 0.5f), true, Event::kNoteExpressionValueEvent, 0,
         0.1 + 0.3 * 0.5},
        {"volume without a listed type", expression(0, 1.0f), false, Event::kNoteExpressionValueEvent, 0, 0.25},
        {"volume without a listed type is at most 1", expression(0, 2.0f), false, Event::kNoteExpressionValueEvent, 0,
         1.0},
        {"pan", expression(1, -0.5f), false, Event::kNoteExpressionValueEvent, 1, 0.25},
        {"tuning", expression(2, 12.0f), false, Event::kNoteExpressionValueEvent, 2,
         12.0 * static_cast<double>(1.0f / 240) + 0.5},
        {"brightness", expression(3, 0.625f), false, Event::kNoteExpressionValueEvent, 5, 0.625},
        {"pressure", expression(4, 0.75f), false, Event::kPolyPressureEvent, 0, 0.75},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Block block;
        // A new Block has cleared maps, so the other rows run without a volume description.
        if (row.listsVolume)
            block.maps.setVolumeExpression(volume);
        addEngineEvent(*block.events, block.route, row.in);
        ASSERT_EQ(block.events->getEventCount(), 1);
        Event e{};
        block.events->getEvent(0, e);
        EXPECT_EQ(e.type, row.type);
        EXPECT_EQ(e.sampleOffset, 9);
        if (row.type == Event::kPolyPressureEvent) {
            EXPECT_EQ(e.polyPressure.channel, 2);
            EXPECT_EQ(e.polyPressure.pitch, 60);
            EXPECT_EQ(e.polyPressure.pressure, static_cast<float>(row.value));
            EXPECT_EQ(e.polyPressure.noteId, (2 << 8) | 60);
        } else {
            EXPECT_EQ(e.noteExpressionValue.typeId, row.typeId);
            EXPECT_EQ(e.noteExpressionValue.noteId, (2 << 8) | 60);
            // Allows a few units in the last place, because the expected sums may be rounded in
            // another order than the converted value.
            EXPECT_DOUBLE_EQ(e.noteExpressionValue.value, row.value);
        }
    }
    // An unknown expression kind is dropped, and so is a record of the note-on kind: notes come in
    // as MIDI records, and the direct kind is what the output side writes.
    Block block;
    addEngineEvent(*block.events, block.route, expression(5, 1.0f));
    PluginEvent noteOn = expression(0, 1.0f);
    noteOn.kind = PLUGIN_EVENT_NOTE_ON;
    addEngineEvent(*block.events, block.route, noteOn);
    EXPECT_EQ(block.events->getEventCount(), 0);
}

// System-exclusive data of 1 to 16 bytes points at the record's own bytes.
TEST(Vst3EventConversionTest, SystemExclusiveDataOfOneToSixteenBytesIsPassedInPlace)
{
    // 0 and 17 lie just outside the accepted range, 1 and 16 are its ends.
    for (const uint8_t count : {0, 1, 3, 16, 17}) {
        SCOPED_TRACE(static_cast<int>(count));
        Block block;
        PluginEvent sysex{};
        sysex.kind = PLUGIN_EVENT_RAW_MIDI;
        sysex.sampleOffset = 4;
        sysex.data[0] = 0xF0;
        sysex.byteCount = count;
        addEngineEvent(*block.events, block.route, sysex);
        const bool accepted = count >= 1 && count <= 16;
        ASSERT_EQ(block.events->getEventCount(), accepted ? 1 : 0);
        if (accepted) {
            Event e{};
            block.events->getEvent(0, e);
            EXPECT_EQ(e.type, Event::kDataEvent);
            EXPECT_EQ(e.data.size, count);
            EXPECT_EQ(e.data.type, DataEvent::kMidiSysEx);
            // Compares addresses, not contents. The event borrows the bytes, so the engine's
            // record has to stay in place until the event has been processed.
            EXPECT_EQ(e.data.bytes, sysex.data);
        }
    }
}

PluginParameterChange change(uint16_t index, float value, uint16_t offset, bool fromPlugin = false)
{
    // The origin flag shares the 16-bit field with the offset, so a reader has to take it out:
    // offset 2 with the flag set must still give a point at 2.
    return {value, index, static_cast<uint16_t>(offset | (fromPlugin ? PluginParameterChange::NO_ECHO : 0))};
}

// The pending program first, then each change as a point of its parameter;
// the editor gets the values that did not come from the plug-in and have an
// info entry, published at the end.
TEST(Vst3EventConversionTest, EngineParameterChangesBecomePointsAndEditorValues)
{
    Block block;
    block.pendingProgram.request(3);
    // Index 0 comes twice and gives two points but one editor value, the later one. Index 1 came
    // from the plug-in, index 7 has no info entry, and index 8 is the first one outside the table
    // of eight.
    std::vector<PluginParameterChange> changes = {
        change(0, 0.25f, 0), change(0, 0.5f, 5),   change(1, 0.75f, 2, true),
        change(8, 1.0f, 0),  change(7, 0.125f, 1), change(2, 0.5f, 3),
    };
    // Offsets run from 10 to 18 and values from 0 to 0.5. Eight points fit, so the last one kept
    // is offset 17 with 0.4375.
    for (uint16_t i = 0; i < 9; ++i) // nine points for one parameter: the ninth is dropped
        changes.push_back(change(4, 0.0625f * i, static_cast<uint16_t>(10 + i)));
    Vst3EngineRecords records;
    records.changes = changes.data();
    records.changeCount = static_cast<int32_t>(changes.size());
    applyEngineParameterChanges(block.route, records);

    // The request is used up by the block and applied at its first sample, offset 0; were it left
    // pending, the next block would change the program again.
    EXPECT_EQ(block.programs.calls, (std::vector<std::pair<int32_t, int32_t>>{{3, 0}}));
    EXPECT_FALSE(block.pendingProgram.isPending());
    using Points = std::vector<std::pair<int32, double>>;
    EXPECT_EQ(block.points(100), (Points{{0, 0.25}, {5, 0.5}}));
    EXPECT_EQ(block.points(101), (Points{{2, 0.75}}));
    EXPECT_EQ(block.points(107), (Points{{1, 0.125}}));
    EXPECT_EQ(block.points(102), (Points{{3, 0.5}}));
    EXPECT_EQ(block.points(104).size(), 8u);
    EXPECT_EQ(block.points(104).back(), (std::pair<int32, double>{17, 0.0625 * 7}));
    // Ids 100, 101, 102, 104 and 107. The change with index 8 creates no queue.
    EXPECT_EQ(block.changes->getParameterCount(), 5);
    // Published by the block: index 1 came from the plug-in, index 7 has no
    // info entry, index 8 lies outside the table.
    EXPECT_TRUE(block.editor->isPublished());
    std::vector<std::pair<int32_t, double>> drained;
    // Drained directly, since editorValues() would publish by itself and could hide a block that
    // had not.
    block.editor->drain(&drained, [](void* context, int32_t index, double value) {
        static_cast<std::vector<std::pair<int32_t, double>>*>(context)->emplace_back(index, value);
    });
    // Highest index first. Parameter 4 shows 0.5, the value of the ninth change: its point found
    // no room, yet the editor still gets the latest value.
    EXPECT_EQ(drained, (std::vector<std::pair<int32_t, double>>{{4, 0.5}, {2, 0.5}, {0, 0.5}}));
}

// NoteOn, NoteOff and PolyPressure reach the engine with their offsets held
// to the block; other events are skipped; a full engine list ends it.
TEST(Vst3EventConversionTest, OutputNotesReachTheEngineWithinTheBlock)
{
    struct Row {
        const char* name;
        uint16 type;
        int32 offset;
        std::optional<uint16_t> kind; // none: skipped
        uint16_t engineOffset;
    };
    // For a block of 64 samples the valid offsets are 0 to 63, so -5 becomes 0 and 64 becomes 63.
    // Without this the engine would get an offset that lies outside the block.
    const std::vector<Row> rows = {
        {"a note on before the block", Event::kNoteOnEvent, -5, PLUGIN_EVENT_NOTE_ON, 0},
        {"a note on past the block", Event::kNoteOnEvent, 64, PLUGIN_EVENT_NOTE_ON, 63},
        {"a note off inside", Event::kNoteOffEvent, 10, PLUGIN_EVENT_NOTE_OFF, 10},
        {"poly pressure", Event::kPolyPressureEvent, 3, PLUGIN_EVENT_NOTE_EXPRESSION, 3},
        {"data", Event::kDataEvent, 3, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Block block;
        Event e{};
        e.type = row.type;
        e.sampleOffset = row.offset;
        // 0x13 has a bit above the low four, so the engine has to see channel 3.
        e.noteOn.channel = 0x13; // the engine keeps the low four bits
        e.noteOn.pitch = 72;
        // Channel and pitch come first in all three note structs, so writing them through noteOn
        // serves every row. Velocity and pressure do not share one place and are set through the
        // event's own struct.
        if (row.type == Event::kNoteOnEvent)
            e.noteOn.velocity = 0.5f;
        else if (row.type == Event::kNoteOffEvent)
            e.noteOff.velocity = 0.5f;
        else
            e.polyPressure.pressure = 0.5f;
        block.events->addEvent(e);
        PluginEvent out[2]{};
        int32_t count = 0;
        Vst3EngineRecords records;
        records.outputs = out;
        records.outputCount = &count;
        records.outputCapacity = 2;
        convertOutputEvents(*block.events, records, 64);
        // A skipped event must leave the count alone, or the engine would read a record that was
        // never written.
        ASSERT_EQ(count, row.kind ? 1 : 0);
        if (!row.kind)
            continue;
        EXPECT_EQ(out[0].kind, *row.kind);
        EXPECT_EQ(out[0].sampleOffset, row.engineOffset);
        uint16_t channel = 0;
        uint16_t key = 0;
        float value = 0;
        std::memcpy(&channel, out[0].data, 2);
        std::memcpy(&key, out[0].data + 2, 2);
        std::memcpy(&value, out[0].data + 4, 4);
        EXPECT_EQ(channel, 3);
        EXPECT_EQ(key, 72);
        EXPECT_EQ(value, 0.5f);
        // The engine has no pressure record of its own: the event becomes a note expression of
        // kind 4, the same kind that the input side turns into PolyPressure. Notes leave this byte
        // at 0.
        EXPECT_EQ(out[0].data[8], row.type == Event::kPolyPressureEvent ? 4 : 0);
    }

    Block block;
    Event note{};
    note.type = Event::kNoteOnEvent;
    for (int i = 0; i < 3; ++i)
        block.events->addEvent(note);
    PluginEvent out[2]{};
    // Conversion appends behind what is there. With one of two places taken, only the first of the
    // three notes fits, and the count stops at the capacity instead of running past the array.
    int32_t count = 1; // one record already written this block
    Vst3EngineRecords records;
    records.outputs = out;
    records.outputCount = &count;
    records.outputCapacity = 2;
    convertOutputEvents(*block.events, records, 64);
    EXPECT_EQ(count, 2);
}

TEST(Vst3EventListTest, AFullListRefusesAndCountsAndAnIndexOutOfRangeIsFalse)
{
    auto* list = new Vst3EventList(2);
    Event e{};
    EXPECT_EQ(list->addEvent(e), kResultOk);
    EXPECT_EQ(list->addEvent(e), kResultOk);
    // The refused event changes neither the count of events nor those already stored; it only
    // raises the dropped count.
    EXPECT_EQ(list->addEvent(e), kOutOfMemory);
    EXPECT_EQ(list->getDroppedCount(), 1);
    EXPECT_EQ(list->getEventCount(), 2);
    // Two events make 0 and 1 valid, so 2 and -1 test both ends.
    EXPECT_EQ(list->getEvent(2, e), kResultFalse);
    EXPECT_EQ(list->getEvent(-1, e), kResultFalse);
    list->clear();
    EXPECT_EQ(list->getEventCount(), 0);
    list->release();
}

} // namespace
