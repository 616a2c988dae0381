// The shared-memory records that the analysis nodes write and the user
// interface reads: one layout per analysing object, all in this header.
//
// A record is an 8-byte header followed by its data area. The header is one
// little-endian 64-bit word: bits 0-23 hold the data area's size in bytes,
// bits 24-63 belong to the user interface; the engine only clears them
// (keeping bits 0-23) when it stops writing the record. A handle names a
// record: chunk (handle >> 24) of the project's area, header at byte offset
// (handle & 0xFFFFFF). Offsets below count from the data area.
//
// Writers store every word through std::atomic_ref: meter and observer words
// with relaxed 32-bit stores (a reader never sees a torn float), snapshot
// records (the oscilloscopes) under their handshake byte: acquire load of 0
// before writing, release store of 2 after the snapshot. Another process
// reads these bytes: the offsets are pinned by static_asserts and never move.
#pragma once

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zrv::core::records {

// ---- the header -------------------------------------------------------------
inline constexpr uint32_t kHeaderBytes = 8;
inline constexpr uint64_t kHeaderSizeMask = 0xFFFFFFu;

// ---- word stores (audio thread) ----------------------------------------------
// Relaxed stores of naturally aligned words at a byte offset of a data area.
inline void storeInt(std::byte* data, size_t offset, int32_t value) noexcept VANTOR_NONBLOCKING
{
    std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(data + offset)).store(value, std::memory_order_relaxed);
}
inline void storeFloat(std::byte* data, size_t offset, float value) noexcept VANTOR_NONBLOCKING
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    storeInt(data, offset, bits);
}
inline void storeByte(std::byte* data, size_t offset, uint8_t value) noexcept VANTOR_NONBLOCKING
{
    std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(data + offset)).store(value, std::memory_order_relaxed);
}
inline void storeUint16(std::byte* data, size_t offset, uint16_t value) noexcept VANTOR_NONBLOCKING
{
    std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(data + offset)).store(value, std::memory_order_relaxed);
}
inline uint16_t loadUint16(const std::byte* data, size_t offset) noexcept VANTOR_NONBLOCKING
{
    auto* cell = const_cast<uint16_t*>(reinterpret_cast<const uint16_t*>(data + offset));
    return std::atomic_ref<uint16_t>(*cell).load(std::memory_order_relaxed);
}
inline void storeWord64(std::byte* data, size_t offset, uint64_t value) noexcept VANTOR_NONBLOCKING
{
    std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(data + offset)).store(value, std::memory_order_relaxed);
}
inline int32_t loadInt(const std::byte* data, size_t offset) noexcept VANTOR_NONBLOCKING
{
    auto* cell = const_cast<int32_t*>(reinterpret_cast<const int32_t*>(data + offset));
    return std::atomic_ref<int32_t>(*cell).load(std::memory_order_relaxed);
}
inline float loadFloat(const std::byte* data, size_t offset) noexcept VANTOR_NONBLOCKING
{
    const int32_t bits = loadInt(data, offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// ---- snapshot handshake (byte 0 of the oscilloscope records) ---------------
inline constexpr uint8_t kSnapshotFree = 0;    // the reader has read the record
inline constexpr uint8_t kSnapshotWriting = 1; // the engine writes
inline constexpr uint8_t kSnapshotReady = 2;   // a snapshot waits for the reader

// Byte 0 is free (acquire: the reader's reads of the old snapshot are done):
// marks it written and answers true; else false and nothing changes.
inline bool beginSnapshot(std::byte* data) noexcept VANTOR_NONBLOCKING
{
    std::atomic_ref<uint8_t> state(*reinterpret_cast<uint8_t*>(data));
    if (state.load(std::memory_order_acquire) != kSnapshotFree)
        return false;
    state.store(kSnapshotWriting, std::memory_order_relaxed);
    return true;
}
// Publishes the snapshot (release: its contents before the state).
inline void endSnapshot(std::byte* data) noexcept VANTOR_NONBLOCKING
{
    std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(data)).store(kSnapshotReady, std::memory_order_release);
}

// ---- layouts ------------------------------------------------------------------
// boolean_observer_atom: byte 0 the value.
struct BooleanObserver {
    static constexpr size_t value = 0;
    static constexpr size_t bytes = 1;
};

// int_observer_atom, note_led_atom, trigger_led_atom: int32 at 0.
struct IntValue {
    static constexpr size_t value = 0;
    static constexpr size_t bytes = 4;
};

// value_led_atom: float at 0.
struct FloatValue {
    static constexpr size_t value = 0;
    static constexpr size_t bytes = 4;
};

// vu_meter_atom.
struct VuMeter {
    static constexpr size_t peakLeft = 0;
    static constexpr size_t peakRight = 4;
    static constexpr size_t rmsLeft = 8;
    static constexpr size_t rmsRight = 12;
    static constexpr size_t clip = 16; // byte
    static constexpr size_t peakHold = 20;
    static constexpr size_t bytes = 24;
};
static_assert(VuMeter::peakHold + 4 == VuMeter::bytes);

// note_observer_atom: bit sets of 128 keys as two little-endian 64-bit
// words, then four rows of 128 floats.
struct NoteObserver {
    static constexpr size_t heldKeys = 0;
    static constexpr size_t endedKeys = 16;
    static constexpr size_t velocity = 32;
    static constexpr size_t tuning = 544;    // expression type 2
    static constexpr size_t timbre = 1056;   // expression type 5
    static constexpr size_t pressure = 1568; // expression type 6
    static constexpr size_t bytes = 2080;
};
static_assert(NoteObserver::velocity + 128 * 4 == NoteObserver::tuning);
static_assert(NoteObserver::tuning + 128 * 4 == NoteObserver::timbre);
static_assert(NoteObserver::timbre + 128 * 4 == NoteObserver::pressure);
static_assert(NoteObserver::pressure + 128 * 4 == NoteObserver::bytes);

// polyphonic_observer_atom: int32 count, then per voice 3 x 32-bit values.
struct PolyphonicObserver {
    static constexpr size_t count = 0;
    static constexpr size_t voices = 4;
    static constexpr size_t voiceStride = 12;
    static constexpr int32_t maxVoices = 128;
    static constexpr size_t bytes = voices + maxVoices * voiceStride;
};
static_assert(PolyphonicObserver::bytes == 1540);

// scope_observer_component: int32 write index, then 1,024 {min, max} points.
struct ScopeObserver {
    static constexpr size_t writeIndex = 0;
    static constexpr size_t points = 4;
    static constexpr int32_t pointCount = 1024;
    static constexpr size_t bytes = points + pointCount * 8;
};
static_assert(ScopeObserver::bytes == 8196);

// spectrum_analyser_component and spectrum_readout_component: int32 frame
// counter, then N/2 float powers.
struct Spectrum {
    static constexpr size_t frameCounter = 0;
    static constexpr size_t powers = 4;
    static constexpr size_t bytesFor(int32_t bins) noexcept { return powers + static_cast<size_t>(bins) * 4; }
};

// oscilloscope_atom: a snapshot record of two 675-point traces.
struct Oscilloscope {
    static constexpr size_t state = 0;        // handshake
    static constexpr size_t flag = 1;         // input 9
    static constexpr size_t triggerMode = 2;  // byte
    static constexpr size_t triggerLevel = 4; // float
    static constexpr size_t value3 = 8;       // input 3
    static constexpr size_t value4 = 12;      // input 4
    static constexpr size_t pointCount = 16;  // int32 c
    static constexpr size_t signalA = 20;
    static constexpr int32_t points = 675;
    static constexpr size_t signalB = signalA + points * 8;
    static constexpr size_t bytes = signalB + points * 8;
};
static_assert(Oscilloscope::signalB == 5420);
static_assert(Oscilloscope::bytes == 10820);

// lightweight_oscilloscope_atom: as many points as the data area holds.
struct LightweightOscilloscope {
    static constexpr size_t state = 0;           // handshake
    static constexpr size_t freeRunning = 1;     // byte
    static constexpr size_t pointsRequested = 4; // int32, written by the reader
    static constexpr size_t pointsWritten = 8;   // int32
    static constexpr size_t generation = 12;     // int32
    static constexpr size_t points = 16;         // n entries of {min, max} per point
    static constexpr size_t minBytes = points;   // a record this small holds no point
};

// audio_port_observer: the observed buffer's means and peaks, a history of
// channel 0 (one sample every 100 frames, x 127 as int8) and its constant
// flag.
struct AudioPortObserver {
    static constexpr size_t value1 = 0;
    static constexpr size_t value2 = 4;
    static constexpr size_t peak1 = 8;
    static constexpr size_t peak2 = 12;
    static constexpr size_t historyPosition = 16; // uint16, 0-1023
    static constexpr size_t history = 18;         // int8 x 1024
    static constexpr int32_t historyLength = 1024;
    static constexpr size_t constantFlag = history + historyLength;
    static constexpr size_t bytes = constantFlag + 1;
};
static_assert(AudioPortObserver::constantFlag == 1042);
static_assert(AudioPortObserver::bytes == 1043);

// discrete_parameter_port_observer: int32 current value.
// event_port_observer: int32 activity, 10 after a block with events, down by
// one per block without.
struct PortValueObserver {
    static constexpr size_t value = 0;
    static constexpr size_t bytes = 4;
};

} // namespace zrv::core::records
