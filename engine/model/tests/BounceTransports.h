// A bounce's transport double for the tests of the recording and rendering
// classes.
#pragma once

#include "engine/model/core/rendering/BounceProgressCallback.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace modeltests {

// Drives a song (anything with a playing flag and a 32.32 position, the
// clock above among them); records what the bounce asked.
template <typename Song>
class SongTransport final : public zrv::core::BounceTransport {
public:
    explicit SongTransport(Song& song) : mSong(song) {}
    void moveTo(int64_t start) noexcept VANTOR_NONBLOCKING override
    {
        mSong.playing = false;
        mSong.position = start;
        ++moves;
    }
    void startPlayback(int64_t start) noexcept VANTOR_NONBLOCKING override
    {
        mSong.position = start;
        mSong.playing = true;
        ++starts;
    }
    void stopPlayback() noexcept VANTOR_NONBLOCKING override
    {
        mSong.playing = false;
        ++stops;
    }
    void deliverNodeMessages() override { ++deliveries; }

    int moves = 0;
    int starts = 0;
    int stops = 0;
    int deliveries = 0;

private:
    Song& mSong;
};
} // namespace modeltests
