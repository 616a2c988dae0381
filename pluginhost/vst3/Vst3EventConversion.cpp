/*
 * Translates one block between the engine's records and the VST 3 structures, in both directions.
 * On the way in, parameter changes go first and the editor queue is published; input events then
 * take a slot in the event list or, for mapped controllers, become parameter points found through
 * the event maps. Note ids are built from channel and key in the same way for MIDI and for note
 * expressions, so both can name the same note. On the way out, notes and pressure are appended
 * behind the output records already there. The conversion functions keep nothing between calls;
 * their state lives in the route, the lists and the maps.
 */
#include "pluginhost/vst3/Vst3EventConversion.h"

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/vst3/ProcessorToEditorParamUpdateQueue.h"
#include "pluginhost/vst3/Vst3EventList.h"
#include "pluginhost/vst3/Vst3ParameterChanges.h"

#include <algorithm>
#include <cstring>

namespace pluginhost {

using namespace vst3;

namespace {

constexpr double ONE_BY_127 = 1.0 / 127;
// The quotient is rounded to float before it is widened, so products with it can differ in the
// last digits from a division done in double.
constexpr double ONE_BY_16383 = static_cast<double>(1.0f / 16383);
constexpr double ONE_BY_240 = static_cast<double>(1.0f / 240);

// Note-expression kinds of the engine's records.
constexpr uint8_t EXPRESSION_VOLUME = 0;
constexpr uint8_t EXPRESSION_PAN = 1;
constexpr uint8_t EXPRESSION_TUNING = 2;
constexpr uint8_t EXPRESSION_BRIGHTNESS = 3;
constexpr uint8_t EXPRESSION_PRESSURE = 4;

// Field offsets inside PluginEvent::data (record offset - 12).
constexpr size_t NOTE_CHANNEL = 0;
// A note record holds the channel in bytes 0-1, the key in 2-3, the float value in 4-7 and the
// expression kind in byte 8, so a changed width moves the offsets behind it.
constexpr size_t NOTE_KEY = 2;
constexpr size_t NOTE_VALUE = 4;
constexpr size_t NOTE_EXPRESSION_KIND = 8;

// A count from the plug-in audio memory, held to 0 .. capacity.
int32_t heldCount(const int32_t* count, int32_t capacity) VANTOR_NONBLOCKING
{
    if (count == nullptr)
        return 0;
    // A stored count of 300 with a capacity of 256 gives 256, and -1 gives 0. The capacity must
    // not be negative, since std::clamp needs ordered bounds.
    return std::clamp(*count, 0, capacity);
}

template <typename T>
T readAt(const PluginEvent& event, size_t offset) VANTOR_NONBLOCKING
{
    // Copying the bytes avoids the alignment and aliasing trouble of a cast pointer into the byte
    // array. Callers keep offset plus the size of T inside data.
    T value;
    std::memcpy(&value, event.data + offset, sizeof(T));
    return value;
}

template <typename T>
void writeAt(PluginEvent& event, size_t offset, T value) VANTOR_NONBLOCKING
{
    std::memcpy(event.data + offset, &value, sizeof(T));
}

// The list's next event, built in place with the fields every event
// shares; null when the list is full. (An event assembled on the stack and
// copied whole stalls on the narrow stores it is read back from.)
Event* startEvent(Vst3EventList& list, const PluginEvent& engineEvent, uint16 type) VANTOR_NONBLOCKING
{
    Event* event = list.append();
    if (event == nullptr)
        return nullptr;
    // append has cleared the slot, so fields set neither here nor by the caller hold their
    // defaults, not values of an earlier block.
    event->sampleOffset = engineEvent.sampleOffset;
    event->ppqPosition = engineEvent.beatPosition;
    event->type = type;
    return event;
}

// A mapped controller's value: a point for the processor and, when its id
// has an index, a value for the editor.
void addMappedValue(const Vst3InputRoute& route, const Vst3EventMaps::Target& target, int32_t sampleOffset,
                    double value) VANTOR_NONBLOCKING
{
    // The two destinations are independent: when no queue can be had for the id, the point is
    // dropped but the editor still gets the value.
    if (route.changes != nullptr) {
        if (Vst3ParamValueQueue* queue = route.changes->queueFor(target.id)) {
            int32 index = 0;
            queue->addPoint(sampleOffset, value, index);
        }
    }
    if (target.index >= 0 && route.editorQueue != nullptr)
        route.editorQueue->push(target.index, value);
}

void addMapped(const Vst3InputRoute& route, int32_t channel, int32_t controller, int32_t sampleOffset,
               double value) VANTOR_NONBLOCKING
{
    if (route.eventMaps == nullptr)
        return;
    // An unmapped controller leaves no trace, neither an event nor a point.
    if (const Vst3EventMaps::Target* target = route.eventMaps->find(channel, controller))
        addMappedValue(route, *target, sampleOffset, value);
}

void addMidi(Vst3EventList& list, const Vst3InputRoute& route, const PluginEvent& engineEvent) VANTOR_NONBLOCKING
{
    const uint8_t status = engineEvent.data[0];
    const uint8_t data1 = engineEvent.data[1];
    const uint8_t data2 = engineEvent.data[2];
    const auto channel = static_cast<int16>(status & 0x0F);
    // Channel 2 and key 60 give (2 << 8) | 60 = 572. Note on, note off and pressure share this id,
    // which ties them to one note.
    const int32 noteId = (channel << 8) | data1;
    const int32_t offset = engineEvent.sampleOffset;
    switch (status & 0xF0) {
    case 0x90: // a note on at velocity 0 stays a note on
        if (Event* event = startEvent(list, engineEvent, Event::kNoteOnEvent))
            event->noteOn = {channel, data1, 0.0f, static_cast<float>(data2 * ONE_BY_127), -1, noteId};
        return;
    case 0x80:
        if (Event* event = startEvent(list, engineEvent, Event::kNoteOffEvent))
            event->noteOff = {channel, data1, static_cast<float>(data2 * ONE_BY_127), noteId, 0.0f};
        return;
    case 0xA0:
        if (Event* event = startEvent(list, engineEvent, Event::kPolyPressureEvent))
            event->polyPressure = {channel, data1, static_cast<float>(data2 * ONE_BY_127), noteId};
        return;
    // The mask keeps the controller number within 0 to 127, so a data byte cannot reach the table
    // entries of channel pressure and pitch bend.
    case 0xB0: addMapped(route, channel, data1 & 0x7F, offset, (data2 & 0x7F) * ONE_BY_127); return;
    case 0xD0: addMapped(route, channel, kAfterTouch, offset, (data1 & 0x7F) * ONE_BY_127); return;
    case 0xE0:
        // The second data byte is the high half of a 14-bit value: bytes 0 and 64 give 8192, which
        // becomes about 0.50003, just above the middle.
        addMapped(route, channel, kPitchBend, offset, (((data2 & 0x7F) << 7) | (data1 & 0x7F)) * ONE_BY_16383);
        return;
    case 0xC0:
        if (route.programs != nullptr)
            route.programs->setProgramFromProcessing(data1 & 0x7F, offset);
        return;
    default: return;
    }
}

// Without a range from the plug-in the curve is cubic and capped: 1.0 gives 0.25, and 2.0 gives
// 2.0, held to 1.0. With a range, two straight lines meet at its default: for minimum 0, default
// 0.25 and maximum 1, an input of 0.5 gives 0.125 and 1.5 gives 0.625.
double volumeValue(double v, const Vst3EventMaps* maps) VANTOR_NONBLOCKING
{
    if (maps == nullptr || !maps->hasVolumeExpression())
        return std::min(v * v * v * 0.25, 1.0);
    const NoteExpressionValueDescription& range = maps->volumeExpression();
    // Returned directly, so 1.0 yields the default exactly, without rounding.
    if (v == 1.0)
        return range.defaultValue;
    if (v > 1.0)
        return range.defaultValue + (range.maximum - range.defaultValue) * (v - 1.0);
    return range.minimum + (range.defaultValue - range.minimum) * v;
}

void addNoteExpression(Vst3EventList& list, const Vst3InputRoute& route,
                       const PluginEvent& engineEvent) VANTOR_NONBLOCKING
{
    const auto channel = readAt<uint16_t>(engineEvent, NOTE_CHANNEL);
    const auto key = readAt<uint16_t>(engineEvent, NOTE_KEY);
    const auto v = static_cast<double>(readAt<float>(engineEvent, NOTE_VALUE));
    const int32 noteId = (channel << 8) | key;
    const uint8_t kind = engineEvent.data[NOTE_EXPRESSION_KIND];
    // Pressure has an event type of its own, so it leaves before the switch and its value is
    // passed on unscaled.
    if (kind == EXPRESSION_PRESSURE) {
        if (Event* event = startEvent(list, engineEvent, Event::kPolyPressureEvent))
            event->polyPressure = {static_cast<int16>(channel), static_cast<int16>(key), static_cast<float>(v), noteId};
        return;
    }
    // The value is worked out before a slot is taken, so an unknown kind returns without leaving
    // an empty event in the list.
    NoteExpressionValueEvent value{};
    switch (kind) {
    case EXPRESSION_VOLUME: value = {kVolumeTypeID, noteId, volumeValue(v, route.eventMaps)}; break;
    // Shifts -1 .. 1 to 0 .. 1, with the centre 0 at 0.5.
    case EXPRESSION_PAN: value = {kPanTypeID, noteId, (v + 1.0) * 0.5}; break;
    // Zero tuning sits at 0.5; 12 gives 12 / 240 + 0.5 = 0.55, and -120 .. 120 spans 0 .. 1.
    case EXPRESSION_TUNING: value = {kTuningTypeID, noteId, v * ONE_BY_240 + 0.5}; break;
    case EXPRESSION_BRIGHTNESS: value = {kBrightnessTypeID, noteId, v}; break;
    default: return;
    }
    if (Event* event = startEvent(list, engineEvent, Event::kNoteExpressionValueEvent))
        event->noteExpressionValue = value;
}

} // namespace

// Vst3EventMaps.

void Vst3EventMaps::clear()
{
    for (auto& channel : mTargets)
        std::fill(std::begin(channel), std::end(channel), Target{});
    mAssigned = 0;
    // The range itself stays stored; the flag alone tells whether it applies.
    mHasVolumeExpression = false;
}

void Vst3EventMaps::assign(int32_t channel, int32_t controller, ParamID id, int32_t index)
{
    if (channel < 0 || channel >= CHANNELS || controller < 0 || controller >= CONTROLLERS || id == kNoParamId)
        return;
    Target& target = mTargets[channel][controller];
    // Counts occupied slots, not calls: replacing a taken slot leaves the count alone, which
    // empty() relies on.
    if (target.id == kNoParamId)
        ++mAssigned;
    target = {id, index};
}

void Vst3EventMaps::unassign(ParamID id)
{
    for (auto& channel : mTargets) {
        for (Target& target : channel) {
            // Without the second test, passing kNoParamId would match the empty slots and drive
            // the count below zero.
            if (target.id == id && id != kNoParamId) {
                target = Target{};
                --mAssigned;
            }
        }
    }
}

const Vst3EventMaps::Target* Vst3EventMaps::find(int32_t channel, int32_t controller) const
{
    if (channel < 0 || channel >= CHANNELS || controller < 0 || controller >= CONTROLLERS)
        return nullptr;
    const Target& target = mTargets[channel][controller];
    // The pointer refers into the table itself, so a later assign, unassign or clear changes what
    // it shows.
    return target.id == kNoParamId ? nullptr : &target;
}

void Vst3EventMaps::setVolumeExpression(const NoteExpressionValueDescription& range)
{
    mVolume = range;
    mHasVolumeExpression = true;
}

// The conversions.

Vst3EngineRecords recordsOf(PluginAudioContext& context)
{
    Vst3EngineRecords records;
    records.changes = context.mParameterChanges;
    // A null count pointer reads as 0, so the loop over the changes does not run.
    records.changeCount = heldCount(context.mParameterChangeCount, context.mParameterChangeCapacity);
    records.events = context.mInputEvents;
    records.eventCount = heldCount(context.mInputEventCount, context.mInputEventCapacity);
    records.outputs = context.mOutputEvents;
    // With no output array the count pointer is dropped too, and convertOutputEvents then returns
    // at once.
    records.outputCount = context.mOutputEvents != nullptr ? context.mOutputEventCount : nullptr;
    records.outputCapacity = context.mOutputEventCapacity;
    return records;
}

void applyEngineParameterChanges(const Vst3InputRoute& route, PluginAudioContext* context)
{
    if (context != nullptr)
        applyEngineParameterChanges(route, recordsOf(*context));
}

void applyEngineParameterChanges(const Vst3InputRoute& route, const Vst3EngineRecords& records)
{
    // Comes before the parameter changes, so the requested program is set at offset 0 ahead of
    // this block's points.
    if (route.pendingProgram != nullptr) {
        int32_t program = 0;
        if (route.pendingProgram->take(program) && route.programs != nullptr)
            route.programs->setProgramFromProcessing(program, 0);
    }
    Vst3ParamValueQueue* queue = nullptr;
    ParamID previousId = kNoParamId;
    // Needed because previousId starts as kNoParamId: a first id equal to it would otherwise skip
    // the lookup.
    bool havePrevious = false;
    for (int32_t i = 0; i < records.changeCount; ++i) {
        const PluginParameterChange change = records.changes[i];
        const int32_t index = change.parameterIndex;
        if (index >= route.parameterCount)
            continue;
        const ParamID id = route.indexToId[index];
        // A run of changes to one id looks its queue up once: ids 7, 7, 9 need two lookups. A null
        // result is kept for the run as well.
        if (!havePrevious || id != previousId) {
            queue = route.changes != nullptr ? route.changes->queueFor(id) : nullptr;
            previousId = id;
            havePrevious = true;
        }
        const auto value = static_cast<double>(change.value);
        if (queue != nullptr) {
            int32 pointIndex = 0;
            // The mask strips flag bits such as NO_ECHO, leaving the sample offset.
            queue->addPoint(change.offsetAndFlags & PluginParameterChange::OFFSET_MASK, value, pointIndex);
        }
        const bool fromPlugin = (change.offsetAndFlags & PluginParameterChange::NO_ECHO) != 0;
        const bool hasInfo = route.hasParameterInfo == nullptr || route.hasParameterInfo[index] != 0;
        // A value that came from the plug-in is still a point for the processor; it is just not
        // echoed to the editor.
        if (!fromPlugin && hasInfo && route.editorQueue != nullptr)
            route.editorQueue->push(index, value);
    }
    // Publishes even in a block without changes, so values held back while the last set was
    // undrained still go out. Values pushed later by mapped controllers wait for the next call.
    if (route.editorQueue != nullptr)
        route.editorQueue->publish();
}

void addEngineEvent(Vst3EventList& list, const Vst3InputRoute& route, const PluginEvent& event)
{
    switch (event.kind) {
    case PLUGIN_EVENT_MIDI: addMidi(list, route, event); return;
    case PLUGIN_EVENT_RAW_MIDI: {
        // Readers take 1 to 16 bytes.
        if (event.byteCount == 0 || event.byteCount > sizeof(event.data))
            return;
        // The event points at the record's bytes instead of copying them, so the record must stay
        // in place and unchanged until the processor has read the list.
        if (Event* data = startEvent(list, event, Event::kDataEvent))
            data->data = {event.byteCount, DataEvent::kMidiSysEx, event.data};
        return;
    }
    case PLUGIN_EVENT_NOTE_EXPRESSION: addNoteExpression(list, route, event); return;
    default: return; // note on and off records are the engine's output only
    }
}

void addEngineEvents(Vst3EventList& list, const Vst3InputRoute& route, const Vst3EngineRecords& records)
{
    // Goes on when the list is full, since mapped controllers and program changes need no slot in
    // it.
    for (int32_t i = 0; i < records.eventCount; ++i)
        addEngineEvent(list, route, records.events[i]);
}

void convertOutputEvents(const Vst3EventList& list, const Vst3EngineRecords& records, int32_t blockSize)
{
    if (records.outputCount == nullptr || records.outputs == nullptr)
        return;
    const int32_t capacity = records.outputCapacity;
    // Starts behind the records already in the output list, so those are kept.
    int32_t count = heldCount(records.outputCount, capacity);
    const int32_t lastFrame = blockSize > 0 ? blockSize - 1 : 0;
    const Event* events = list.events();
    for (int32_t i = 0; i < list.size(); ++i) {
        if (count >= capacity)
            break;
        const Event& event = events[i];
        uint16_t kind = 0;
        uint16_t channel = 0;
        uint16_t pitch = 0;
        float value = 0.0f;
        switch (event.type) {
        case Event::kNoteOnEvent:
            kind = PLUGIN_EVENT_NOTE_ON;
            channel = static_cast<uint16_t>(event.noteOn.channel);
            pitch = static_cast<uint16_t>(event.noteOn.pitch);
            value = event.noteOn.velocity;
            break;
        case Event::kNoteOffEvent:
            kind = PLUGIN_EVENT_NOTE_OFF;
            channel = static_cast<uint16_t>(event.noteOff.channel);
            pitch = static_cast<uint16_t>(event.noteOff.pitch);
            value = event.noteOff.velocity;
            break;
        case Event::kPolyPressureEvent:
            kind = PLUGIN_EVENT_NOTE_EXPRESSION;
            channel = static_cast<uint16_t>(event.polyPressure.channel);
            pitch = static_cast<uint16_t>(event.polyPressure.pitch);
            value = event.polyPressure.pressure;
            break;
        // Goes to the next event with count unchanged, so a skipped event uses no output record.
        default: continue;
        }
        // Built in place: a record assembled on the stack and copied whole
        // stalls on the narrow stores it is read back from.
        PluginEvent& out = records.outputs[count];
        // Clears what is not set below, so a reused record carries nothing over from its earlier
        // use.
        std::memset(&out, 0, sizeof(out));
        out.kind = kind;
        // In a block of 512 frames an offset of 600 becomes 511 and -3 becomes 0.
        out.sampleOffset = static_cast<uint16_t>(std::clamp(event.sampleOffset, 0, lastFrame));
        if (kind == PLUGIN_EVENT_NOTE_EXPRESSION)
            out.data[NOTE_EXPRESSION_KIND] = EXPRESSION_PRESSURE;
        writeAt<uint16_t>(out, NOTE_CHANNEL, channel & 0x0F);
        writeAt<uint16_t>(out, NOTE_KEY, pitch);
        writeAt<float>(out, NOTE_VALUE, value);
        // The shared count is written once, after the loop, when the records it covers are
        // complete.
        ++count;
    }
    *records.outputCount = count;
}

} // namespace pluginhost
