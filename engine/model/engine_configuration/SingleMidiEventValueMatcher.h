// The engine class of single_midi_event_value_matcher: when its event
// expression accepts an event, the value is the value expression's result
// masked to value_bit_count bits. Both expressions are parsed after the
// read; data that does not parse, or a value_bit_count outside 1-31, leaves
// the matcher unusable (logged).
#pragma once

#include "zorva_engine_configuration/SingleMidiEventValueMatcherBase.h"

#include "engine/io/midi/MidiEventExpression.h"

#include "base/core/object/Object.h"

namespace zrv::engine_configuration {

class SingleMidiEventValueMatcher : public SingleMidiEventValueMatcherBase {
public:
    static constexpr int32_t MAXIMUM_VALUE_BIT_COUNT = 31;

    void onReadComplete(ostrel::core::ReadOptions* options) override;
    Match match(const engine::MidiEvent& event, MatchedMidiValue& out) noexcept VANTOR_NONBLOCKING override;

private:
    base::core::SmartPtr<MidiSystem::MidiEventExpression> mEventExpression;
    base::core::SmartPtr<MidiSystem::MidiEventExpression> mValueExpression;
};

} // namespace zrv::engine_configuration
