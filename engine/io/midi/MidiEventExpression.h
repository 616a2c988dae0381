// MIDI event expressions: small int32 expressions over one packed MIDI
// message (status in bits 0-7, first data byte in 8-15, second in 16-23),
// read from a prefix-coded sequence of int32 values into a tree of counted
// nodes and evaluated for every incoming event.
//
// - One table of kinds ({code, arity, operation}, MidiEventExpression.cpp)
//   drives both the reader and the evaluation: a node keeps its kind, its
//   operands and, for code 21, its literal.
// - Arithmetic wraps modulo 2^32 and shifts take the count AND 31; they are
//   done on unsigned values, so no input is undefined. Division and
//   remainder by 0 give 0, and so does INT32_MIN / -1 (its remainder too).
// - Reading refuses with IOException what it cannot build: an unknown code
//   ("Invalid MIDI event Expression type"), a tree deeper than MAXIMUM_DEPTH
//   nodes, and an end of input in the middle of a tree (the stream's
//   end-of-stream error, an IOException too).
//
// Threads: a tree is read and released on one thread (the model thread);
// once read it is never changed, so any thread may evaluate it. evaluate
// never allocates, locks or throws.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "engine/graph/EventRecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace MidiSystem {

class MidiEventExpression;

// One row of the table: what a code reads and how its node evaluates.
struct MidiEventExpressionKind {
    enum class Operands : int32_t { None, Literal, One, Two };

    int32_t code;
    Operands operands;
    const char* name;
    int32_t (*evaluate)(const MidiEventExpression& node, uint32_t message) noexcept VANTOR_NONBLOCKING;
};

class MidiEventExpression final : public base::core::Object {
public:
    // The deepest tree the reader accepts, counting the root as 1.
    static constexpr int32_t MAXIMUM_DEPTH = 256;
    // Codes 0 to 26 are defined.
    static constexpr int32_t KIND_COUNT = 27;

    // The kind of a code; null when the code is undefined.
    static const MidiEventExpressionKind* kindOf(int32_t code) noexcept;

    int32_t evaluate(uint32_t message) const noexcept VANTOR_NONBLOCKING { return mKind->evaluate(*this, message); }
    int32_t evaluate(const engine::MidiEvent& event) const noexcept VANTOR_NONBLOCKING
    {
        return evaluate(event.message);
    }

    const MidiEventExpressionKind& kind() const noexcept { return *mKind; }
    // The operands (null where the kind has fewer) and the literal of code 21.
    const MidiEventExpression* left() const noexcept { return mLeft.get(); }
    const MidiEventExpression* right() const noexcept { return mRight.get(); }
    int32_t literal() const noexcept { return mLiteral; }

private:
    friend class MidiEventExpressionReader;

    MidiEventExpression(const MidiEventExpressionKind& kind, base::core::SmartPtr<MidiEventExpression> left,
                        base::core::SmartPtr<MidiEventExpression> right, int32_t literal) noexcept;

    const MidiEventExpressionKind* mKind;
    base::core::SmartPtr<MidiEventExpression> mLeft;
    base::core::SmartPtr<MidiEventExpression> mRight;
    int32_t mLiteral;
};

// Reads one tree in prefix order from the stream, with the stream's int32
// reader (so its byte order). Raises IOException as the file comment says;
// nothing is kept of a tree that fails.
base::core::SmartPtr<MidiEventExpression> readMidiEventExpression(base::core::AbstractInputStream& in);
// The same over a byte array in little-endian order (the mappings'
// attributes). Bytes after the tree are ignored.
base::core::SmartPtr<MidiEventExpression> readMidiEventExpression(const int8_t* bytes, size_t size);
inline base::core::SmartPtr<MidiEventExpression> readMidiEventExpression(const std::vector<int8_t>& bytes)
{
    return readMidiEventExpression(bytes.data(), bytes.size());
}

} // namespace MidiSystem
