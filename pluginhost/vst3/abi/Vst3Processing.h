// The processing side of a component: buses, the process set-up, the block's
// buffers, transport context, events and parameter changes, and the
// IComponent and IAudioProcessor interfaces.
#pragma once

#include "pluginhost/vst3/abi/Vst3Base.h"
#include "pluginhost/vst3/abi/Vst3Factory.h"

#include <cstddef>

namespace pluginhost::vst3 {

// Declared ahead because ProcessData holds pointers to them, while IEventList needs Event, which
// comes later.
class IParamValueQueue;
class IParameterChanges;
class IEventList;

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ParamID = uint32;
using ParamValue = double;
using TSamples = int64;
using TQuarterNotes = double;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;

// The largest uint32, so it must not be compared as a signed -1 of a wider type.
inline constexpr ParamID kNoParamId = 0xFFFFFFFF;

// The functions take these values as plain int32 aliases. Swapping a media type and a direction
// therefore compiles without a word.
enum MediaTypes : MediaType { kAudio = 0, kEvent = 1 };
enum BusDirections : BusDirection { kInput = 0, kOutput = 1 };
enum BusTypes : BusType { kMain = 0, kAux = 1 };
enum IoModes : IoMode { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

// Filled by getBusInfo; 12 + 256 bytes put busType at 268.
struct BusInfo {
    enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

// Names a channel on a bus; channel -1 stands for all channels.
struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// 12 bytes of integers precede the double. x86-64 adds 4 bytes of padding, i386 none: sampleRate
// is at 16 or at 12.
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel, channel 0 lowest: 3 marks the first two channels as silent. The buffers
    // must still hold zeros, as the flag is only a hint.
    uint64 silenceFlags;
    // symbolicSampleSize in ProcessData selects the member. Both are pointers to an array of
    // numChannels channel pointers, so the union has the size of one pointer.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

// The nominal rate plus flags: 29.97 drop-frame is 30 with both flags set, value 3.
struct FrameRate {
    enum FrameRateFlags : uint32 { kPullDownRate = 1 << 0, kDropRate = 1 << 1 };

    uint32 framesPerSecond;
    uint32 flags;
};

// The Valid bits say which fields may be read; a field whose bit is clear holds no usable value.
// Playing with valid tempo and time signature gives 2 + 1024 + 8192 = 9218. sampleRate and
// projectTimeSamples have no bit and are expected in each block.
struct ProcessContext {
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kContTimeValid = 1 << 17,
        kProjectTimeMusicValid = 1 << 9,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTempoValid = 1 << 10,
        kTimeSigValid = 1 << 13,
        kChordValid = 1 << 18,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15
    };

    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    // The start of the current bar in quarter notes: in steady 3/4, position 7.5 lies in the bar
    // that starts at 6.0.
    TQuarterNotes barPositionMusic;
    // kCycleValid covers both ends of the cycle, and kCycleActive says separately whether looping
    // is on.
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// One block's input and output, valid for the duration of the process call.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // May be 0, with which a host passes parameter changes without audio.
    int32 numSamples;
    // Counts buses, not channels; it is the length of the inputs array, and each bus has its own
    // numChannels.
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// Events.

using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

// Values are normalized to 0 to 1. For tuning 0.5 is no change and the full range is 240
// semitones, so one semitone up is 0.5 + 1/240, about 0.5042.
enum NoteExpressionTypeIDs : NoteExpressionTypeID {
    kVolumeTypeID = 0,
    kPanTypeID = 1,
    kTuningTypeID = 2,
    kVibratoTypeID = 3,
    kExpressionTypeID = 4,
    kBrightnessTypeID = 5,
    kTextTypeID = 6,
    kPhonemeTypeID = 7,
    kCustomStart = 100000
};

// Tuning comes before velocity here but after it in NoteOffEvent. Fields read through the wrong
// union member would take one for the other.
struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    // -1 when the sender gives no id; a note is then matched by channel and pitch.
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent {
    enum DataTypes : uint32 { kMidiSysEx = 0 };

    uint32 size;
    uint32 type;
    // The record holds just the pointer, so copying an Event does not copy the bytes, and whoever
    // queues it must keep them alive. The text pointers of the events below behave the same way.
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    NoteExpressionValue value;
};

struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

// For output from the plug-in only. controlNumber uses ControllerNumbers, and its unsigned type is
// needed for values such as 129; value2 serves messages with a second data byte.
struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

struct Event {
    enum EventFlags : uint16 { kIsLive = 1 << 0, kUserReserved1 = 1 << 14, kUserReserved2 = 1 << 15 };
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        // The top of uint16, away from the values that count up from 0, so a table indexed by type
        // must treat it separately.
        kLegacyMIDICCOutEvent = 65535
    };

    int32 busIndex;
    // Position inside the block, in samples from its start.
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    // type decides which member is valid. The largest is NoteExpressionTextEvent with 24 bytes on
    // x86-64 but NoteOnEvent with 20 on i386.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

// One parameter's points in a block, in order of sampleOffset. The value runs in a straight line
// between points: from 0.0 at sample 0 to 1.0 at 100, it is 0.25 at 25.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

    static constexpr Uid iid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};

protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 getParameterCount() = 0;
    // The queue belongs to the list, so the caller does not release it.
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;

    static constexpr Uid iid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};

protected:
    ~IParameterChanges() = default;
};

class IEventList : public FUnknown {
public:
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& event) = 0;
    virtual tresult addEvent(Event& event) = 0;

    static constexpr Uid iid{0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44};

protected:
    ~IEventList() = default;
};

// The host's order is initialize, setActive(true), then IAudioProcessor::setProcessing(true) and
// process; shutting down runs backwards to terminate.
class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection direction) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection direction, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection direction, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

    static constexpr Uid iid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};

protected:
    ~IComponent() = default;
};

// Offered by the same object as IComponent but not derived from it, so it is reached through
// queryInterface.
class IAudioProcessor : public FUnknown {
public:
    // An arrangement has one bit per speaker, so its bit count is the channel count: stereo, 3,
    // has two.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection direction, int32 index, SpeakerArrangement& arrangement) = 0;
    // Yes is kResultTrue, which is 0, so compare the answer instead of using it as a condition.
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    // Must be called while the component is inactive, since buffers are sized from
    // maxSamplesPerBlock on activation.
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;

    static constexpr Uid iid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};

protected:
    ~IAudioProcessor() = default;
};

inline constexpr uint32 kNoTail = 0;
// Check for this before calculating with a tail length: adding 1 in uint32 wraps to 0.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFF;

static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, busType) == 268);
static_assert(sizeof(RoutingInfo) == 12 && sizeof(Chord) == 4 && sizeof(FrameRate) == 8);
static_assert(offsetof(Event, sampleOffset) == 4 && offsetof(Event, ppqPosition) == 8);
static_assert(offsetof(Event, flags) == 16 && offsetof(Event, type) == 18);
static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16 && sizeof(PolyPressureEvent) == 12);
static_assert(offsetof(NoteExpressionValueEvent, value) == 8);
// Holds on both platforms, as the double fills exactly the 8 bytes before it.
static_assert(offsetof(ProcessContext, timeSigNumerator) == offsetof(ProcessContext, tempo) + 8);
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFF
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, frameRate) == 96 && offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, processContext) == 72);
// The members before the union end at 20; its pointers and doubles need a multiple of 8, hence 24.
static_assert(sizeof(Event) == 48 && offsetof(Event, noteOn) == 24);
static_assert(sizeof(DataEvent) == 16 && sizeof(NoteExpressionTextEvent) == 24);
#else
// i386: 64-bit members of records align on 4 bytes.
static_assert(sizeof(ProcessSetup) == 20 && offsetof(ProcessSetup, sampleRate) == 12);
// 4 + 8 + 4 bytes without padding.
static_assert(sizeof(AudioBusBuffers) == 16 && offsetof(AudioBusBuffers, channelBuffers32) == 12);
static_assert(sizeof(ProcessContext) == 104 && offsetof(ProcessContext, tempo) == 68);
static_assert(sizeof(ProcessData) == 48 && offsetof(ProcessData, processContext) == 44);
static_assert(sizeof(Event) == 40 && offsetof(Event, noteOn) == 20);
#endif

} // namespace pluginhost::vst3
