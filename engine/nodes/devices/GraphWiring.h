// How a root generic module feeds the inports of the components it executes,
// shared by the two sides that must agree on it: the model thread, which
// builds the converters and constant outports a wiring will need (they
// allocate), and the audio thread, which wires the graph from them between
// blocks.
//
// For one inport, given the facts of its two ends (planInport):
// - an inport of type 29 or 30 is skipped;
// - with a source, in a module of more than one voice, a polyphonic
//   destination is fed voice by voice (voice v from the source's voice v, or
//   from voice 0 of a monophonic source); a monophonic destination of a
//   polyphonic source is disconnected; otherwise every voice is fed from the
//   source's voice 0;
// - a source feeds directly when both ends run at one oversampling shift and
//   the types are compatible (compatibleTypes), else through a converter
//   that the source's execution record keeps (ConverterKey); a source without
//   a record, or a refused pair (audio with events), is treated as no source;
// - without a source, audio inports (0-3) and the discrete parameters (24,
//   25, 0x18001) read a constant outport holding the unconnected value
//   (ConstantKey); other inports are disconnected.
//
// WiringStock carries what the model thread built to the root module's node
// in the rewire message; the node takes what it lacks and hands the rest
// back. Entries are matched by key, so a node reuses what it holds already
// and only a changed connection takes a new part.
#pragma once

#include "engine/graph/Ports.h"
#include "engine/processors/OutportConverter.h"

#include "base/core/system/Realtime.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class EngineNode;
} // namespace engine

namespace zrv::core::wiring {

inline constexpr uint32_t kCustomBoolDiscreteType = 0x18001;
// The time stamp of the one event of a constant event outport: carried over
// from before the block, so readers take it as the standing value.
inline constexpr int32_t kCarriedOverTime = INT32_MIN;

// Whether an outport of the source type feeds an inport of the destination
// type as it is: equal codes; a custom event type with an event or custom
// type; any event into a plain event inport (8); note triggers (14) into a
// float-event inport (9); an integer discrete parameter (24) into an
// int-event inport (13).
bool compatibleTypes(uint32_t source, uint32_t destination) noexcept VANTOR_NONBLOCKING;
// Whether an unconnected inport of the type reads a constant.
bool takesConstant(uint32_t type) noexcept VANTOR_NONBLOCKING;
// A constant outport of the type holding value: audio, a constant buffer of
// frames with value on every channel; 24, one int event of the truncated
// value; 25 and 0x18001, one bool event of value != 0. Null for a type that
// takes no constant. Model thread (allocates).
std::unique_ptr<engine::Outport> makeConstantOutport(uint32_t type, double value, uint32_t frames);

struct ConverterKey {
    const engine::EngineNode* source = nullptr;
    uint32_t outport = 0;
    uint32_t sourceVoice = 0;
    uint32_t destinationType = 0;
    int32_t destinationShift = 0;
    bool highQuality = true;

    friend bool operator==(const ConverterKey&, const ConverterKey&) = default;
};

struct ConstantKey {
    const engine::EngineNode* destination = nullptr;
    uint32_t inport = 0;
    uint32_t type = 0;
    double value = 0.0;

    friend bool operator==(const ConstantKey& a, const ConstantKey& b) noexcept
    {
        // Compared by bits, so that a NaN value still finds its own constant.
        return a.destination == b.destination && a.inport == b.inport && a.type == b.type &&
               std::bit_cast<uint64_t>(a.value) == std::bit_cast<uint64_t>(b.value);
    }
};

struct ConverterEntry {
    ConverterKey key;
    std::unique_ptr<engine::OutportConverter> converter;
    bool used = false;
};

struct ConstantEntry {
    ConstantKey key;
    std::unique_ptr<engine::Outport> port;
    bool used = false;
};

// Converters and constants built off the audio thread. Destroyed on the
// model thread.
struct WiringStock {
    WiringStock();
    ~WiringStock();
    WiringStock(WiringStock&&) noexcept;
    WiringStock& operator=(WiringStock&&) noexcept;

    std::vector<ConverterEntry> converters;
    std::vector<ConstantEntry> constants;
};

// The two ends of one inport connection.
struct InportFacts {
    uint32_t destinationType = engine::kNoPortType;
    int32_t destinationShift = 0;
    bool destinationPolyphonic = false;
    // The source component's node; null when unconnected.
    const engine::EngineNode* source = nullptr;
    bool sourceHasRecord = false;
    uint32_t outport = 0;
    uint32_t sourceType = engine::kNoPortType;
    int32_t sourceShift = 0;
    bool sourcePolyphonic = false;
    bool highQuality = true;
    double unconnectedValue = 0.0;
};

enum class Feed : uint8_t { Skip, Disconnect, Direct, Converter, Constant };

// One decision: for destination voice `voice` (-1: the whole inport), what
// feeds it; sourceVoice for Direct and Converter.
struct VoiceFeed {
    Feed feed = Feed::Skip;
    int32_t voice = -1;
    uint32_t sourceVoice = 0;
};

// Calls sink(VoiceFeed) once for the whole inport, or once per voice of a
// polyphonic destination in a module of moduleVoices voices. Not marked
// itself: it is as real-time safe as its sink (the node's wires, the model's
// builds).
template <typename Sink>
void planInport(const InportFacts& facts, int32_t moduleVoices, Sink&& sink);

// Adds to stock the converters and the constant that the inport's plan
// needs and stock does not hold yet (constants of frames). Model thread
// (allocates).
void addToStock(WiringStock& stock, const InportFacts& facts, const engine::EngineNode* destination, uint32_t inport,
                int32_t moduleVoices, uint32_t frames);

// The decision for one voice of a connected inport.
Feed resolveFeed(const InportFacts& facts) noexcept VANTOR_NONBLOCKING;
// What an inport without a usable source reads.
inline Feed unconnectedFeed(uint32_t destinationType) noexcept VANTOR_NONBLOCKING
{
    return takesConstant(destinationType) ? Feed::Constant : Feed::Disconnect;
}

template <typename Sink>
void planInport(const InportFacts& facts, int32_t moduleVoices, Sink&& sink)
{
    if (facts.destinationType == engine::kNoPortType || facts.destinationType == engine::kNoConverterPortType) {
        sink(VoiceFeed{Feed::Skip, -1, 0});
        return;
    }
    if (facts.source == nullptr) {
        sink(VoiceFeed{unconnectedFeed(facts.destinationType), -1, 0});
        return;
    }
    if (moduleVoices > 1 && facts.destinationPolyphonic) {
        const Feed feed = resolveFeed(facts);
        for (int32_t voice = 0; voice < moduleVoices; ++voice)
            sink(VoiceFeed{feed, voice, facts.sourcePolyphonic ? static_cast<uint32_t>(voice) : 0u});
        return;
    }
    if (moduleVoices > 1 && facts.sourcePolyphonic) {
        sink(VoiceFeed{Feed::Disconnect, -1, 0});
        return;
    }
    sink(VoiceFeed{resolveFeed(facts), -1, 0});
}

} // namespace zrv::core::wiring
