// The engine class of midi_event_value_matcher: takes a value of a known
// width out of MIDI events.
//
// - match runs on the thread of the matcher's MIDI input. It answers NONE
//   (no value), PARTIAL (an event kept, no value yet) or VALUE.
// - The width is known once the matcher has been read: 1 to 32 bits, or 0
//   for a matcher whose data failed its checks (logged once), which never
//   gives a value.
#pragma once

#include "zorva_engine_configuration/MidiEventValueMatcherBase.h"

#include "base/core/system/Realtime.h"
#include "engine/graph/EventRecords.h"

#include <cstdint>

namespace zrv::engine_configuration {

struct MatchedMidiValue {
    uint64_t value = 0; // below 2^bitCount
    int32_t bitCount = 0;
};

class MidiEventValueMatcher : public MidiEventValueMatcherBase {
public:
    enum class Match : uint8_t { NONE, PARTIAL, VALUE };
    static constexpr int32_t MAXIMUM_BIT_COUNT = 32;

    virtual Match match(const engine::MidiEvent& event, MatchedMidiValue& out) noexcept VANTOR_NONBLOCKING = 0;

    // The width of every value it gives; 0 when unusable.
    int32_t getBitCount() const noexcept { return mBitCount; }
    bool isUsable() const noexcept { return mBitCount > 0; }

protected:
    // After the read: the width, or 0 with the reason logged (reason null:
    // a part of the matcher logged already).
    void accept(int32_t bitCount) noexcept { mBitCount = bitCount; }
    void refuse(const char* reason);

private:
    int32_t mBitCount = 0;
};

} // namespace zrv::engine_configuration
