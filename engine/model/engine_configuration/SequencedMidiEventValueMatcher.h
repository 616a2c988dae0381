// The engine class of sequenced_midi_event_value_matcher: joins the values
// of two consecutive matches (the two halves of a 14-bit controller). It
// waits for the first matcher's value a (i bits), then for the second's c
// (j bits): the value is (a << j) | c when the first event holds the most
// significant bits, else a | (c << i), of i + j bits. An event the second
// matcher does not accept keeps it waiting.
//
// Usable when both matchers are and i + j is at most 32 (a wider join
// would shift beyond the value; logged). The waiting state belongs to the
// input's thread.
#pragma once

#include "zorva_engine_configuration/SequencedMidiEventValueMatcherBase.h"

namespace zrv::engine_configuration {

class SequencedMidiEventValueMatcher : public SequencedMidiEventValueMatcherBase {
public:
    void onReadComplete(ostrel::core::ReadOptions* options) override;
    Match match(const engine::MidiEvent& event, MatchedMidiValue& out) noexcept VANTOR_NONBLOCKING override;

    bool isWaitingForSecondEvent() const noexcept { return mWaitingForSecond; }

private:
    MidiEventValueMatcher* mFirst = nullptr;
    MidiEventValueMatcher* mSecond = nullptr;
    bool mWaitingForSecond = false;
    MatchedMidiValue mFirstValue;
};

} // namespace zrv::engine_configuration
