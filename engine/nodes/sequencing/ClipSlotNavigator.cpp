/*
 * Answers each query by walking the slots node afresh, so there is no stored index or block table
 * to keep in step with it. Clips are read through clipAt, whose range check makes positions
 * outside the list look empty, and the block walks rely on that to stop at both edges. Most
 * queries turn a clip into a slot index with slotOf, then step, scan or draw from there. The
 * random engine is the only state they change, so the number of draws made affects later choices.
 */
#include "engine/nodes/sequencing/ClipSlotNavigator.h"

#include "engine/nodes/timeline/MatrixSlotNodes.h"

#include <sys/random.h>

#include <chrono>

namespace zrv::core {

uint32_t ClipSlotNavigator::systemSeed() noexcept
{
    uint32_t seed = 0;
    // An error (-1) or a short read fails this comparison, so a partly filled seed is never
    // returned.
    if (getrandom(&seed, sizeof seed, 0) == static_cast<ssize_t>(sizeof seed))
        return seed;
    return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

uint32_t ClipSlotNavigator::uniformIndex(std::mt19937& engine, uint32_t n) noexcept VANTOR_NONBLOCKING
{
    if (n <= 1)
        return 0;
    constexpr uint32_t top = UINT32_MAX;
    const bool whole = top % n == n - 1; // n divides 2^32: every draw is fair
    for (;;) {
        const auto x = static_cast<uint32_t>(engine());
        // Drops the incomplete last group of n values, which would favour small results. For n =
        // 3, top / n is 1431655765, so only x = 4294967295 is drawn again. For n = 4 the last
        // group is complete and `whole` keeps it.
        if (whole || x / n < top / n)
            return x % n;
    }
}

int32_t ClipSlotNavigator::slotCount() const noexcept VANTOR_NONBLOCKING
{
    // A null slots node counts as zero slots, so the range checks built on this count also guard
    // every use of mSlots.
    return mSlots != nullptr ? static_cast<int32_t>(mSlots->getSlotCount()) : 0;
}

engine::EngineNode* ClipSlotNavigator::slotNodeAt(int32_t i) const noexcept VANTOR_NONBLOCKING
{
    if (i < 0 || i >= slotCount())
        return nullptr;
    return mSlots->getSlot(static_cast<uint32_t>(i));
}

engine::EngineNode* ClipSlotNavigator::clipAt(int32_t i) const noexcept VANTOR_NONBLOCKING
{
    if (i < 0 || i >= slotCount())
        return nullptr;
    const MatrixSlotNode* slot = mSlots->getSlot(static_cast<uint32_t>(i));
    return slot != nullptr ? slot->getClipNode() : nullptr;
}

int32_t ClipSlotNavigator::slotOf(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING
{
    const int32_t k = slotCount();
    for (int32_t i = 0; i < k; ++i)
        if (clipAt(i) == c)
            return i;
    return -1;
}

int32_t ClipSlotNavigator::indexOfSlotNode(const engine::EngineNode* slot) const noexcept VANTOR_NONBLOCKING
{
    const int32_t k = slotCount();
    // The null test keeps a null argument from matching a null entry in the list.
    for (int32_t i = 0; i < k && slot != nullptr; ++i)
        if (slotNodeAt(i) == slot)
            return i;
    return -1;
}

engine::EngineNode* ClipSlotNavigator::findFirstClip() const noexcept VANTOR_NONBLOCKING
{
    const int32_t k = slotCount();
    for (int32_t i = 0; i < k; ++i)
        if (occupied(i))
            return clipAt(i);
    return nullptr;
}

engine::EngineNode* ClipSlotNavigator::findLastClip() const noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = slotCount() - 1; i >= 0; --i)
        if (occupied(i))
            return clipAt(i);
    return nullptr;
}

engine::EngineNode* ClipSlotNavigator::findNextSlotClip(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING
{
    const int32_t i = c != nullptr ? slotOf(c) : -1;
    // The test on i matters: with -1, i + 1 would wrongly give slot 0's clip.
    return i >= 0 ? clipAt(i + 1) : nullptr;
}

engine::EngineNode*
ClipSlotNavigator::findPreviousSlotClip(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING
{
    const int32_t i = c != nullptr ? slotOf(c) : -1;
    return i > 0 ? clipAt(i - 1) : nullptr;
}

engine::EngineNode*
ClipSlotNavigator::findNextOccupiedClip(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING
{
    const int32_t i = c != nullptr ? slotOf(c) : -1;
    if (i < 0)
        return nullptr;
    const int32_t k = slotCount();
    for (int32_t j = i + 1; j < k; ++j)
        if (occupied(j))
            return clipAt(j);
    return nullptr;
}

engine::EngineNode* ClipSlotNavigator::pickRandomClip() noexcept VANTOR_NONBLOCKING { return pickOtherClip(nullptr); }

engine::EngineNode* ClipSlotNavigator::pickOtherClip(const engine::EngineNode* c) noexcept VANTOR_NONBLOCKING
{
    // Candidates: every occupied slot whose clip is not c (with c null:
    // every occupied slot).
    const int32_t k = slotCount();
    uint32_t n = 0;
    for (int32_t i = 0; i < k; ++i)
        if (occupied(i) && clipAt(i) != c)
            ++n;
    if (n == 0)
        return nullptr;
    uint32_t pick = uniformIndex(mEngine, n);
    // Must apply the same test as the counting loop. The decrement runs for candidates only: with
    // clips A, B, C, c = B and pick = 1, A lowers pick to 0 and C is returned.
    for (int32_t i = 0; i < k; ++i)
        if (occupied(i) && clipAt(i) != c && pick-- == 0)
            return clipAt(i);
    return nullptr;
}

int32_t ClipSlotNavigator::blockStart(int32_t i) const noexcept VANTOR_NONBLOCKING
{
    while (i > 0 && occupied(i - 1))
        --i;
    return i;
}

engine::EngineNode*
ClipSlotNavigator::findFirstClipInBlock(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING
{
    // No null guard here, unlike the neighbouring queries: findFirstClipInPreviousBlock passes
    // null on purpose.
    const int32_t i = slotOf(c);
    return i >= 0 ? clipAt(blockStart(i)) : nullptr;
}

engine::EngineNode*
ClipSlotNavigator::findLastClipInBlock(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING
{
    int32_t i = c != nullptr ? slotOf(c) : -1;
    if (i < 0)
        return nullptr;
    while (occupied(i + 1))
        ++i;
    return clipAt(i);
}

// Slot i must be occupied, which holds for both callers because they look up a non-null clip.
engine::EngineNode* ClipSlotNavigator::pickInBlock(int32_t i, bool other) noexcept VANTOR_NONBLOCKING
{
    // In candidate order: i, i - 1, ... while occupied, then i + 1, ...
    const int32_t first = blockStart(i);
    int32_t last = i;
    while (occupied(last + 1))
        ++last;
    const uint32_t n = static_cast<uint32_t>(last - first + 1) - (other ? 1u : 0u);
    if (n == 0)
        return nullptr;
    const auto pick = static_cast<int32_t>(uniformIndex(mEngine, n));
    // Example: block 2 to 5, i = 4, other set: n = 3 and below = 2, so picks 0, 1, 2 give slots 3,
    // 2, 5. With other clear, picks 0 to 3 give 4, 3, 2, 5.
    const int32_t below = i - first + (other ? 0 : 1); // candidates at i and under
    if (pick < below)
        return clipAt(other ? i - 1 - pick : i - pick);
    return clipAt(i + 1 + (pick - below));
}

engine::EngineNode* ClipSlotNavigator::pickRandomClipInBlock(const engine::EngineNode* c) noexcept VANTOR_NONBLOCKING
{
    const int32_t i = c != nullptr ? slotOf(c) : -1;
    return i >= 0 ? pickInBlock(i, false) : nullptr;
}

engine::EngineNode* ClipSlotNavigator::pickOtherClipInBlock(const engine::EngineNode* c) noexcept VANTOR_NONBLOCKING
{
    const int32_t i = c != nullptr ? slotOf(c) : -1;
    return i >= 0 ? pickInBlock(i, true) : nullptr;
}

engine::EngineNode*
ClipSlotNavigator::findFirstClipInPreviousBlock(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING
{
    const int32_t i = c != nullptr ? slotOf(c) : -1;
    if (i >= 0) {
        bool pastEmpty = false;
        for (int32_t j = i - 1; j >= 0; --j) {
            if (!occupied(j))
                pastEmpty = true;
            else if (pastEmpty)
                return clipAt(blockStart(j));
        }
    }
    return findFirstClipInBlock(nullptr);
}

engine::EngineNode*
ClipSlotNavigator::findFirstClipInNextBlock(const engine::EngineNode* c) const noexcept VANTOR_NONBLOCKING
{
    const int32_t i = c != nullptr ? slotOf(c) : -1;
    if (i < 0)
        return nullptr;
    const int32_t k = slotCount();
    bool pastEmpty = false;
    for (int32_t j = i + 1; j < k; ++j) {
        if (!occupied(j))
            pastEmpty = true;
        else if (pastEmpty)
            return clipAt(j);
    }
    return nullptr;
}

int32_t ClipSlotNavigator::blockIndexOfSlot(int32_t s) const noexcept VANTOR_NONBLOCKING
{
    if (s < 0)
        return -1;
    int32_t starts = 0;
    const int32_t k = slotCount();
    // Slot 0 can start a block because occupied(-1) is false. With slots 0, 1 and 3 occupied, s =
    // 3 gives 1 and s = 2 gives 0.
    for (int32_t j = 0; j <= s && j < k; ++j)
        if (occupied(j) && !occupied(j - 1))
            ++starts;
    return starts - 1;
}

engine::EngineNode*
ClipSlotNavigator::pickFirstClipOfOtherBlock(const engine::EngineNode* c) noexcept VANTOR_NONBLOCKING
{
    const int32_t i = c != nullptr ? slotOf(c) : -1;
    if (i < 0)
        return nullptr;
    const int32_t b = blockIndexOfSlot(i);
    // The last block's number equals the count of blocks other than c's.
    const int32_t m = blockIndexOfSlot(slotCount() - 1);
    if (m <= 0)
        return nullptr;
    auto d = static_cast<int32_t>(uniformIndex(mEngine, static_cast<uint32_t>(m)));
    // Shifts the draw past c's block and keeps it uniform: with m = 3 and b = 1, draws 0, 1, 2
    // become blocks 0, 2, 3.
    if (d >= b)
        ++d;
    // The start of block d.
    int32_t seen = -1;
    const int32_t k = slotCount();
    for (int32_t j = 0; j < k; ++j)
        if (occupied(j) && !occupied(j - 1) && ++seen == d)
            return clipAt(j);
    return nullptr;
}

} // namespace zrv::core
