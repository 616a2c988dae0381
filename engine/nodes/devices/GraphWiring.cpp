/*
 * Works out how one inport is fed and builds the parts that decision needs. resolveFeed turns the
 * facts of a connection into a kind of feed, with the type predicates as its tests. addToStock
 * runs planInport over the same facts and makes a constant outport or a converter where a decision
 * calls for one. Stock entries are searched by key first, so repeating a connection adds nothing
 * twice.
 */
#include "engine/nodes/devices/GraphWiring.h"

#include "engine/processors/OutportConverter.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <cmath>
#include <string>

namespace zrv::core::wiring {

namespace {

bool isEventType(uint32_t type) noexcept VANTOR_NONBLOCKING
{
    // The range takes in the discrete parameter codes 24 and 25, so those also feed a plain event
    // inport (8) directly.
    return (type >= 8 && type <= 28) || (type & engine::kCustomEventPortFlag) != 0;
}

bool isCustomEventType(uint32_t type) noexcept VANTOR_NONBLOCKING { return (type & engine::kCustomEventPortFlag) != 0; }

// The count doubles with the code: 0 gives 1 channel, 1 gives 2, 2 gives 4 and 3 gives 8. The type
// must have passed the test for audio (at most 3) first.
uint32_t audioChannels(uint32_t type) noexcept { return 1u << type; }

} // namespace

bool compatibleTypes(uint32_t source, uint32_t destination) noexcept VANTOR_NONBLOCKING
{
    if (source == destination)
        return true;
    if ((isCustomEventType(source) && isEventType(destination)) ||
        (isCustomEventType(destination) && isEventType(source)))
        return true;
    // One way only: 24 feeds 8, but 8 does not feed 24 by this rule.
    if (destination == 8 && isEventType(source))
        return true;
    return (source == 14 && destination == 9) || (source == 24 && destination == 13);
}

bool takesConstant(uint32_t type) noexcept VANTOR_NONBLOCKING
{
    return type <= 3 || type == 24 || type == 25 || type == kCustomBoolDiscreteType;
}

Feed resolveFeed(const InportFacts& facts) noexcept VANTOR_NONBLOCKING
{
    // Equal types are not enough: a stereo port at shift 1 feeding a stereo inport at shift 0 goes
    // on to the conversion test.
    if (facts.sourceShift == facts.destinationShift && compatibleTypes(facts.sourceType, facts.destinationType))
        return Feed::Direct;
    if (engine::OutportConverter::conversionFor(facts.sourceType, facts.destinationType) ==
        engine::OutportConversion::Refused)
        return Feed::Disconnect;
    // A converter lives in its source's execution record.
    return facts.sourceHasRecord ? Feed::Converter : unconnectedFeed(facts.destinationType);
}

std::unique_ptr<engine::Outport> makeConstantOutport(uint32_t type, double value, uint32_t frames)
{
    if (type <= 3) {
        auto port = std::make_unique<engine::AudioOutport>(frames, audioChannels(type));
        // Eight samples serve the widest audio code (3). They are all filled, so narrower ports
        // need no case of their own.
        float frame[8];
        for (float& sample : frame)
            sample = static_cast<float>(value);
        engine::AudioBuffer::setConstantFrame(*port->buffer(), frame);
        return port;
    }
    if (type == 24) {
        auto port = std::make_unique<engine::DiscreteParameterOutport>(type, 1);
        // Truncation goes toward zero, 2.9 to 2 and -2.9 to -2. The range is tested while the
        // number is still a double, since casting one that does not fit an int is undefined.
        const double truncated = std::trunc(value);
        // Held to the int range; a NaN reads 0.
        const int32_t number = !(truncated == truncated)    ? 0
                               : truncated >= 2147483647.0  ? INT32_MAX
                               : truncated <= -2147483648.0 ? INT32_MIN
                                                            : static_cast<int32_t>(truncated);
        port->pushIntEvent(kCarriedOverTime, number);
        return port;
    }
    if (type == 25 || type == kCustomBoolDiscreteType) {
        auto port = std::make_unique<engine::DiscreteParameterOutport>(type, 1);
        // A NaN differs from 0.0 and so reads true here, unlike the integer case above.
        port->pushBoolEvent(kCarriedOverTime, value != 0.0);
        return port;
    }
    return nullptr;
}

void addToStock(WiringStock& stock, const InportFacts& facts, const engine::EngineNode* destination, uint32_t inport,
                int32_t moduleVoices, uint32_t frames)
{
    // Tested once per call, ahead of the plan, so a destination of many voices does not repeat the
    // report for each voice.
    if (facts.source != nullptr && facts.destinationType != engine::kNoPortType &&
        facts.destinationType != engine::kNoConverterPortType &&
        engine::OutportConverter::conversionFor(facts.sourceType, facts.destinationType) ==
            engine::OutportConversion::Refused)
        base::core::report(base::core::String(("Root module: cant make a audio<->event connection (outport code " +
                                               std::to_string(facts.sourceType) + ", inport code " +
                                               std::to_string(facts.destinationType) + "), left unconnected")
                                                  .c_str()));
    planInport(facts, moduleVoices, [&](const VoiceFeed& feed) {
        if (feed.feed == Feed::Constant) {
            const ConstantKey key{destination, inport, facts.destinationType, facts.unconnectedValue};
            // The return leaves just the lambda; the plan goes on with the next voice.
            for (const ConstantEntry& entry : stock.constants)
                if (entry.key == key)
                    return;
            if (auto port = makeConstantOutport(facts.destinationType, facts.unconnectedValue, frames))
                stock.constants.push_back({key, std::move(port), false});
        } else if (feed.feed == Feed::Converter) {
            // The key names no destination node, so inports can share a converter. A monophonic
            // source feeding four voices gives source voice 0 four times and stocks one converter;
            // a polyphonic source stocks four.
            const ConverterKey key{facts.source,          facts.outport,          feed.sourceVoice,
                                   facts.destinationType, facts.destinationShift, facts.highQuality};
            for (const ConverterEntry& entry : stock.converters)
                if (entry.key == key)
                    return;
            // Made without its source, which the node binds (rebindSource).
            if (auto converter =
                    engine::OutportConverter::create(nullptr, facts.sourceShift, facts.destinationShift,
                                                     facts.sourceType, facts.destinationType, {}, facts.highQuality))
                stock.converters.push_back({key, std::move(converter), false});
        }
    });
}

WiringStock::WiringStock() = default;
WiringStock::~WiringStock() = default;
WiringStock::WiringStock(WiringStock&&) noexcept = default;
WiringStock& WiringStock::operator=(WiringStock&&) noexcept = default;

} // namespace zrv::core::wiring
