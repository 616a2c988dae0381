// Playback-event byte arrays for tests, written record by record as the
// user interface packs them: 38 bytes each, little-endian: position (int64,
// 32.32 beats), type, channel, key, expression (uint8 each), flags
// (uint16), value and slope (float), and the 32-bit media and warp ids of a
// stream start at bytes 22 and 30 (the rest of their 8-byte fields zero).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace playback_events {

inline constexpr int64_t kBeat = int64_t{1} << 32;

inline int64_t beats(double b) { return static_cast<int64_t>(b * static_cast<double>(kBeat)); }

class Builder {
public:
    Builder& record(double position, uint8_t type, uint8_t channel, uint8_t key, uint8_t expression, uint16_t flags,
                    float value, float slope, int32_t media = 0, int32_t warp = 0)
    {
        uint8_t r[38] = {};
        put(r, 0, static_cast<uint64_t>(beats(position)), 8);
        r[8] = type;
        r[9] = channel;
        r[10] = key;
        r[11] = expression;
        put(r, 12, flags, 2);
        put(r, 14, bitsOf(value), 4);
        put(r, 18, bitsOf(slope), 4);
        put(r, 22, static_cast<uint32_t>(media), 4);
        put(r, 30, static_cast<uint32_t>(warp), 4);
        mBytes.insert(mBytes.end(), reinterpret_cast<const int8_t*>(r), reinterpret_cast<const int8_t*>(r) + 38);
        return *this;
    }
    Builder& noteOn(double at, uint8_t channel, uint8_t key, float velocity)
    {
        return record(at, 1, channel, key, 0, 0, velocity, 0.0f);
    }
    Builder& noteOff(double at, uint8_t channel, uint8_t key, float velocity = 0.0f)
    {
        return record(at, 2, channel, key, 0, 0, velocity, 0.0f);
    }
    // A note from `at` for `length` beats.
    Builder& note(double at, double length, uint8_t channel, uint8_t key, float velocity = 1.0f)
    {
        return noteOn(at, channel, key, velocity).noteOff(at + length, channel, key);
    }
    Builder& expression(double at, uint8_t channel, uint8_t key, uint8_t kind, float value, float slope)
    {
        return record(at, 5, channel, key, kind, 0, value, slope);
    }
    // flags: bit 0 reverse, bits 8-11 warp mode; value and slope: the start
    // and end offsets in seconds.
    Builder& streamStart(double at, uint8_t slot, uint16_t flags, float startSeconds, float endSeconds,
                         int32_t media = 1, int32_t warp = 0)
    {
        return record(at, 3, 0, slot, 0, flags, startSeconds, endSeconds, media, warp);
    }
    Builder& streamStop(double at, uint8_t slot) { return record(at, 4, 0, slot, 0, 0, 0.0f, 0.0f); }
    Builder& streamPosition(double at, uint8_t slot, float position, float rate)
    {
        return record(at, 6, 0, slot, 0, 0, position, rate);
    }
    Builder& gainRamp(double at, float gain, float slope) { return record(at, 7, 0, 0, 0, 0, gain, slope); }
    Builder& streamValue(double at, uint8_t slot, float value) { return record(at, 8, 0, slot, 0, 0, value, 0.0f); }

    const std::vector<int8_t>& bytes() const { return mBytes; }

private:
    static uint32_t bitsOf(float f)
    {
        uint32_t b = 0;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }
    static void put(uint8_t* r, int32_t at, uint64_t v, int32_t bytes)
    {
        for (int32_t i = 0; i < bytes; ++i)
            r[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    std::vector<int8_t> mBytes;
};

} // namespace playback_events
