// MIDI event expressions as the mappings' byte arrays hold them, and MIDI
// messages packed as the inputs deliver them, for the expression tests.
#pragma once

#include "engine/io/midi/MidiEventExpression.h"

#include <cstdint>
#include <vector>

namespace miditest {

// The prefix codes as the mappings' byte arrays hold them: little-endian.
inline std::vector<int8_t> bytesOf(const std::vector<int64_t>& codes)
{
    std::vector<int8_t> bytes;
    for (int64_t code : codes) {
        const auto value = static_cast<uint32_t>(code);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<int8_t>(static_cast<uint8_t>(value >> shift)));
    }
    return bytes;
}

inline base::core::SmartPtr<MidiSystem::MidiEventExpression> read(const std::vector<int64_t>& codes)
{
    return MidiSystem::readMidiEventExpression(bytesOf(codes));
}

constexpr uint32_t message(uint32_t status, uint32_t data1 = 0, uint32_t data2 = 0)
{
    return status | data1 << 8 | data2 << 16;
}

} // namespace miditest
