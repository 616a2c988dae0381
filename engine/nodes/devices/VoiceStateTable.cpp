/*
 * Keeps per-voice state for a module and tells its owner when a voice starts or stops. Allocation
 * changes all go through setState, which keeps one rule: a voice is in the allocated list exactly
 * while its state is nonzero. freeAll and resize build on that rule.
 */
#include "engine/nodes/devices/VoiceStateTable.h"

#include <algorithm>

namespace zrv::core {

namespace {

int32_t heldVoices(int32_t voices) noexcept VANTOR_NONBLOCKING
{
    return std::clamp(voices, 1, VoiceStateTable::kMaxVoices);
}

} // namespace

// Every array is sized for kMaxVoices whatever the count, so mVoices is only a bound that resize
// can move.
VoiceStateTable::VoiceStateTable(Owner& owner, int32_t voices)
    : mOwner(owner),
      mVoices(heldVoices(voices)),
      mStates(kMaxVoices, 0),
      mReleased((kMaxVoices + 63) / 64, 0),
      mCounters(kMaxVoices, 0)
{
    mAllocated.reserve(kMaxVoices);
}

uint8_t VoiceStateTable::getState(int32_t voice) const noexcept VANTOR_NONBLOCKING
{
    return voice >= 0 && voice < mVoices ? mStates[static_cast<size_t>(voice)] : 0;
}

bool VoiceStateTable::isReleased(int32_t voice) const noexcept VANTOR_NONBLOCKING
{
    if (voice < 0 || voice >= mVoices)
        return false;
    // Voice 70 is bit 6 of word 1.
    return (mReleased[static_cast<size_t>(voice) / 64] >> (voice % 64) & 1u) != 0;
}

int32_t VoiceStateTable::getCounter(int32_t voice) const noexcept VANTOR_NONBLOCKING
{
    return voice >= 0 && voice < mVoices ? mCounters[static_cast<size_t>(voice)] : 0;
}

void VoiceStateTable::setCounter(int32_t voice, int32_t samples) noexcept VANTOR_NONBLOCKING
{
    if (voice >= 0 && voice < mVoices)
        mCounters[static_cast<size_t>(voice)] = samples;
}

void VoiceStateTable::setState(int32_t voice, uint8_t state) noexcept VANTOR_NONBLOCKING
{
    if (voice < 0 || voice >= mVoices)
        return;
    uint8_t& current = mStates[static_cast<size_t>(voice)];
    const uint64_t bit = uint64_t{1} << (voice % 64);
    uint64_t& released = mReleased[static_cast<size_t>(voice) / 64];
    // List and state are updated before either callback, so the owner already sees the new
    // allocation. A voice started with state 3 goes on to get its released bit below.
    if (state != 0 && current == 0) {
        current = state;
        base::core::appendWithinCapacity(mAllocated, voice); // room for every voice was made
        mOwner.startVoice(voice);
    } else if (state == 0 && current != 0) {
        current = 0;
        mAllocated.erase(std::find(mAllocated.begin(), mAllocated.end(), voice));
        released &= ~bit;
        mOwner.stopVoice(voice);
        return;
    }
    // States other than 1 and 3 leave the released bit as it was.
    current = state;
    if (state == 3)
        released |= bit;
    else if (state == 1)
        released &= ~bit;
}

void VoiceStateTable::freeAll() noexcept VANTOR_NONBLOCKING
{
    while (!mAllocated.empty())
        setState(mAllocated.back(), 0);
}

void VoiceStateTable::resize(int32_t voices) noexcept VANTOR_NONBLOCKING
{
    // Must precede the new count: setState ignores voices at or above mVoices, so after shrinking
    // 16 to 8 an allocated voice 12 could never leave the list and freeAll would not end.
    freeAll();
    mVoices = heldVoices(voices);
}

} // namespace zrv::core
