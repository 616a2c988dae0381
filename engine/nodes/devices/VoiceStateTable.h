// The voice allocation of a root generic module: a state byte per voice
// (0 free, 1 playing, 3 released, other nonzero values as the note-handling
// atoms set them), the allocated voices in allocation order and the set of
// released voices, and a counter per voice (samples since release: a
// release inside a block sets it to minus the release's sample offset, the
// voice combiner advances it).
//
// setState(voice, s): a nonzero state on a free voice starts it (the owner's
// startVoice) and appends it to the allocated list; 0 on an allocated voice
// stops it (stopVoice) and removes it, keeping the others' order; 3 sets and
// 1 clears the voice's released bit.
//
// Room for kMaxVoices is made at construction (model thread): a new voice
// count (resize) and every state change happen on the audio thread without
// allocating.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrv::core {

class VoiceStateTable {
public:
    static constexpr int32_t kMaxVoices = 666;

    class Owner {
    public:
        virtual void startVoice(int32_t voice) noexcept VANTOR_NONBLOCKING = 0;
        virtual void stopVoice(int32_t voice) noexcept VANTOR_NONBLOCKING = 0;

    protected:
        ~Owner() = default;
    };

    // voices held to 1 .. kMaxVoices, every one free. Model thread.
    VoiceStateTable(Owner& owner, int32_t voices);

    int32_t getVoiceCount() const noexcept VANTOR_NONBLOCKING { return mVoices; }
    // 0 for a voice outside the table.
    uint8_t getState(int32_t voice) const noexcept VANTOR_NONBLOCKING;
    // A voice outside the table is ignored.
    void setState(int32_t voice, uint8_t state) noexcept VANTOR_NONBLOCKING;
    bool isReleased(int32_t voice) const noexcept VANTOR_NONBLOCKING;
    // 0 for a voice outside the table; setting one outside is ignored.
    int32_t getCounter(int32_t voice) const noexcept VANTOR_NONBLOCKING;
    void setCounter(int32_t voice, int32_t samples) noexcept VANTOR_NONBLOCKING;

    int32_t getAllocatedCount() const noexcept VANTOR_NONBLOCKING { return static_cast<int32_t>(mAllocated.size()); }
    // The index-th allocated voice (below getAllocatedCount).
    int32_t getAllocated(int32_t index) const noexcept VANTOR_NONBLOCKING
    {
        return mAllocated[static_cast<size_t>(index)];
    }

    // Stops every allocated voice, newest first.
    void freeAll() noexcept VANTOR_NONBLOCKING;
    // freeAll, then the table stands for voices voices (held as above).
    void resize(int32_t voices) noexcept VANTOR_NONBLOCKING;

private:
    Owner& mOwner;
    int32_t mVoices;
    std::vector<uint8_t> mStates;
    std::vector<int32_t> mAllocated;
    std::vector<uint64_t> mReleased;
    std::vector<int32_t> mCounters;
};

} // namespace zrv::core
