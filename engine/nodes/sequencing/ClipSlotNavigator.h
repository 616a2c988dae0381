// The clip-slot navigation of a track's launcher: which clip a follow action
// plays next, read from the track's slots node (MatrixSlotNodes.h) in slot
// order. A slot is occupied when its node holds a clip node; a block is a
// maximal run of adjacent occupied slots, numbered from 0 in slot order.
// "c's slot" is the first slot whose clip is c; the operations that need it
// give null when c is in no slot (and for a null c, but findFirstClipInBlock,
// which looks for the first empty slot then).
//
// Random choices draw from the track's own MT19937, with the uniform index
// below (not std::uniform_int_distribution, whose mapping differs between
// standard libraries), so a seeded generator gives the same choices
// everywhere. The candidates of a choice are counted, the index drawn, and
// the candidate at that index walked to again: nothing is allocated.
//
// Threads: construction, the seed and setSlots on the thread that builds
// the track's graph; the queries on the audio thread.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <random>

namespace engine {
class EngineNode;
} // namespace engine

namespace zrv::core {

class MatrixTrackSlotsNode;

class ClipSlotNavigator {
public:
    // A seed from the system's random source (getrandom); a source that
    // fails gives one from the clock. Model thread.
    static uint32_t systemSeed() noexcept;

    // Uniform index in [0, n) for n >= 1: n = 1 gives 0 without a draw;
    // otherwise 32-bit draws x are taken until x / n < (2^32 - 1) / n or
    // (2^32 - 1) mod n = n - 1, and the result is x mod n. n = 0 gives 0
    // without a draw.
    static uint32_t uniformIndex(std::mt19937& engine, uint32_t n) noexcept VANTOR_NONBLOCKING;

    explicit ClipSlotNavigator(uint32_t seed) noexcept : mEngine(seed) {}

    void setSlots(const MatrixTrackSlotsNode* slots) noexcept { mSlots = slots; }
    const MatrixTrackSlotsNode* slots() const noexcept VANTOR_NONBLOCKING { return mSlots; }
    std::mt19937& randomEngine() noexcept VANTOR_NONBLOCKING { return mEngine; }

    // --- the slots -------------------------------------------------------------
    int32_t slotCount() const noexcept VANTOR_NONBLOCKING;
    // The clip node of slot i, null when empty or out of range.
    engine::EngineNode* clipAt(int32_t i) const noexcept VANTOR_NONBLOCKING;
    // c's slot (the first slot holding c), -1 when none; a null c finds the
    // first empty slot.
    int32_t slotOf(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING;
    // The slot node's index in the list, -1 when not in it.
    int32_t indexOfSlotNode(const engine::EngineNode* slot) const noexcept VANTOR_NONBLOCKING;
    // The slot node at i, null out of range.
    engine::EngineNode* slotNodeAt(int32_t i) const noexcept VANTOR_NONBLOCKING;

    // --- navigation ------------------------------------------------------------
    engine::EngineNode* findFirstClip() const noexcept VANTOR_NONBLOCKING;
    engine::EngineNode* findLastClip() const noexcept VANTOR_NONBLOCKING;
    // The clip of the slot right after c's slot (null when that slot is
    // empty or c's slot is the last).
    engine::EngineNode* findNextSlotClip(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING;
    // The clip of the slot right before c's slot.
    engine::EngineNode* findPreviousSlotClip(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING;
    // The next occupied slot's clip after c's slot.
    engine::EngineNode* findNextOccupiedClip(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING;
    engine::EngineNode* pickRandomClip() noexcept VANTOR_NONBLOCKING;
    engine::EngineNode* pickOtherClip(const engine::EngineNode* c) noexcept VANTOR_NONBLOCKING;
    // The clip at the start of c's block (c itself when the slot before it
    // is empty or it is first). With c null: slot 0's clip when slot 0 is
    // occupied and some slot is empty, else null.
    engine::EngineNode* findFirstClipInBlock(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING;
    engine::EngineNode* findLastClipInBlock(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING;
    // Candidates i, i - 1, i - 2, ... while occupied, then i + 1, ... while
    // occupied; without i for pickOtherClipInBlock.
    engine::EngineNode* pickRandomClipInBlock(const engine::EngineNode* c) noexcept VANTOR_NONBLOCKING;
    engine::EngineNode* pickOtherClipInBlock(const engine::EngineNode* c) noexcept VANTOR_NONBLOCKING;
    // Below c's slot, past the first empty slot, the start of the block of
    // the first occupied slot; without one (or without c's slot)
    // findFirstClipInBlock(null).
    engine::EngineNode* findFirstClipInPreviousBlock(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING;
    // Above c's slot, past the first empty slot, the first occupied slot's
    // clip; null at the end (no wrap-around).
    engine::EngineNode* findFirstClipInNextBlock(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING;
    // The first clip of a uniformly random block other than c's; null with
    // one block or without c's slot.
    engine::EngineNode* pickFirstClipOfOtherBlock(const engine::EngineNode* c) noexcept VANTOR_NONBLOCKING;
    // The number of the block holding slot s, or of the last block before it
    // when s is empty; -1 for s < 0 (and before the first block).
    int32_t blockIndexOfSlot(int32_t s) const noexcept VANTOR_NONBLOCKING;

private:
    bool occupied(int32_t i) const noexcept VANTOR_NONBLOCKING { return clipAt(i) != nullptr; }
    // The first slot of the block holding slot i.
    int32_t blockStart(int32_t i) const noexcept VANTOR_NONBLOCKING;
    // A random slot of i's block (i first), i itself left out when `other`.
    engine::EngineNode* pickInBlock(int32_t i, bool other) noexcept VANTOR_NONBLOCKING;

    const MatrixTrackSlotsNode* mSlots = nullptr;
    std::mt19937 mEngine;
};

} // namespace zrv::core
