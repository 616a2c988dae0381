// A decoder of MIDI synchronisation messages, after the MIDI 1.0 standard:
// timing clock (0xF8), Start (0xFA), Continue (0xFB), Stop (0xFC), the song
// position pointer (0xF2, 14 bits in sixteenth notes), MIDI timecode quarter
// frames (0xF1, pieces 0-7) and full frames (F0 7F 7F 01 01 hh mm ss ff F7,
// the rate in bits 5-6 of hh). Each message is fed whole, with a time in
// any unit the caller chooses (samples, nanoseconds); the decoder keeps what
// it saw in order. Header only; any thread that owns the decoder.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace midi_sync {

struct Timecode {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    int rateCode = 0; // 0 24, 1 25, 2 29.97 drop, 3 30 frames per second

    // The seconds the fields name at a frame rate.
    double toSeconds(double framesPerSecond) const
    {
        return hours * 3600.0 + minutes * 60.0 + seconds + frames / framesPerSecond;
    }
    bool operator==(const Timecode&) const = default;
};

class Decoder {
public:
    enum Transport { kStart = 0xFA, kContinue = 0xFB, kStop = 0xFC };

    struct Event {
        int64_t time;
        int kind;  // the status byte (0xF2 for a song position, 0xF0 for a full frame)
        int value; // the song position in sixteenths; else 0
    };
    struct TimecodeAt {
        int64_t time; // of the message that completed it
        Timecode code;
    };

    // One whole message.
    void feed(int64_t time, const uint8_t* bytes, size_t count)
    {
        if (count == 0)
            return;
        const uint8_t status = bytes[0];
        switch (status) {
        case 0xF8: clocks.push_back(time); return;
        case 0xFA:
        case 0xFB:
        case 0xFC: events.push_back({time, status, 0}); return;
        case 0xF2:
            if (count >= 3)
                events.push_back({time, status, (bytes[1] & 0x7F) | ((bytes[2] & 0x7F) << 7)});
            return;
        case 0xF1:
            if (count >= 2)
                quarterFrame(time, bytes[1]);
            return;
        case 0xF0:
            if (count == 10 && bytes[1] == 0x7F && bytes[3] == 0x01 && bytes[4] == 0x01 && bytes[9] == 0xF7) {
                Timecode code{bytes[5] & 0x1F, bytes[6] & 0x3F, bytes[7] & 0x3F, bytes[8] & 0x1F, (bytes[5] >> 5) & 3};
                fullFrames.push_back({time, code});
                events.push_back({time, 0xF0, 0});
                mPiecesSeen = 0; // a full frame restarts the quarter-frame sequence
            }
            return;
        default: return;
        }
    }
    // A short message packed as the engine packs it: status in the low
    // byte, data bytes above it.
    void feedPacked(int64_t time, uint32_t message)
    {
        const uint8_t bytes[3] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                                  static_cast<uint8_t>(message >> 16)};
        feed(time, bytes, 3);
    }

    // Quarter notes per minute from the clock spacing between clocks first
    // and last (indexes), with `unitsPerSecond` time units per second; 0
    // with fewer than two clocks.
    double tempo(double unitsPerSecond, size_t first = 0, size_t last = SIZE_MAX) const
    {
        if (last >= clocks.size())
            last = clocks.size() - 1;
        if (clocks.size() < 2 || last <= first)
            return 0.0;
        const double seconds = static_cast<double>(clocks[last] - clocks[first]) / unitsPerSecond;
        return 60.0 * static_cast<double>(last - first) / (24.0 * seconds);
    }
    // The standard deviation of the clock spacing, in time units.
    double spacingSpread() const
    {
        if (clocks.size() < 3)
            return 0.0;
        double sum = 0.0;
        double squares = 0.0;
        const auto n = static_cast<double>(clocks.size() - 1);
        for (size_t i = 1; i < clocks.size(); ++i) {
            const auto d = static_cast<double>(clocks[i] - clocks[i - 1]);
            sum += d;
            squares += d * d;
        }
        const double mean = sum / n;
        return std::sqrt(std::max(0.0, squares / n - mean * mean));
    }
    // The statuses of the transport and song-position events, in order.
    std::vector<int> eventKinds() const
    {
        std::vector<int> kinds;
        for (const Event& e : events)
            kinds.push_back(e.kind);
        return kinds;
    }

    std::vector<int64_t> clocks;
    std::vector<Event> events;
    std::vector<int64_t> quarterFrameTimes;
    std::vector<int> quarterFramePieces;
    std::vector<TimecodeAt> timecodes; // one per eight quarter frames in order, 0 to 7
    std::vector<TimecodeAt> fullFrames;

private:
    void quarterFrame(int64_t time, uint8_t data)
    {
        const int piece = (data >> 4) & 7;
        const int nibble = data & 0x0F;
        quarterFrameTimes.push_back(time);
        quarterFramePieces.push_back(piece);
        if (piece == 0)
            mPiecesSeen = 0;
        if (piece != mPiecesSeen) { // out of order: wait for the next piece 0
            mPiecesSeen = -1;
            return;
        }
        switch (piece) {
        case 0: mCode.frames = nibble; break;
        case 1: mCode.frames |= (nibble & 1) << 4; break;
        case 2: mCode.seconds = nibble; break;
        case 3: mCode.seconds |= (nibble & 3) << 4; break;
        case 4: mCode.minutes = nibble; break;
        case 5: mCode.minutes |= (nibble & 3) << 4; break;
        case 6: mCode.hours = nibble; break;
        default:
            mCode.hours |= (nibble & 1) << 4;
            mCode.rateCode = (nibble >> 1) & 3;
            timecodes.push_back({time, mCode});
            break;
        }
        ++mPiecesSeen;
    }

    Timecode mCode;
    int mPiecesSeen = -1;
};

} // namespace midi_sync
