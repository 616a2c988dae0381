/*
 * Checks the reference counting that the object classes share, then the boxed values, the
 * exceptions and some small helpers built around them. A new object starts at count 0 and the
 * first SmartPtr takes it to 1. A drop that leaves no reference first offers it to the object, if
 * the object allows that, and otherwise calls onLastReferenceReleased, whose answer decides about
 * deletion. Small Object subclasses record these steps for the tests to read. Where threads take
 * part, they are joined before the results are checked.
 */
#include "base/core/object/Boxed.h"
#include "base/core/object/Exception.h"
#include "base/core/object/Utilities.h"

#include "gtest/gtest.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

using namespace base::core;

namespace {

struct Tracked : Object {
    explicit Tracked(int* deletions) : mDeletions(deletions) {}
    ~Tracked() override { ++*mDeletions; }
    // Points at the test's own counter, which must outlive the object because the destructor
    // writes to it.
    int* mDeletions;
};

// Keeps itself alive at count 0 until asked to go.
struct Deferred : Object {
    bool onLastReferenceReleased() override
    {
        mReachedZero = true;
        // False means the object is not deleted, so whoever made it must still do that.
        return false;
    }
    bool mReachedZero = false;
};

TEST(Object, FirstSmartPtrTakesTheFirstReferenceAndTheLastDeletes)
{
    int deletions = 0;
    auto* raw = new Tracked(&deletions);
    EXPECT_EQ(raw->getRefCount(), 0);
    {
        SmartPtr<Tracked> a(raw);
        EXPECT_EQ(raw->getRefCount(), 1);
        SmartPtr<Tracked> b = a;
        EXPECT_EQ(raw->getRefCount(), 2);
        // Both hold the same object, so the count must end where it began, at 2.
        a = b; // same object: unchanged
        const SmartPtr<Tracked>& self = b;
        b = self; // self-assignment
        EXPECT_EQ(raw->getRefCount(), 2);
    }
    // Leaving the scope drops two references, but only the second drop deletes.
    EXPECT_EQ(deletions, 1);
}

// A raw pointer enters a SmartPtr only by its constructor or reset, written
// out: never by conversion or plain assignment.
static_assert(!std::is_convertible_v<Tracked*, SmartPtr<Tracked>>);
static_assert(!std::is_assignable_v<SmartPtr<Tracked>&, Tracked*>);
static_assert(std::is_constructible_v<SmartPtr<Tracked>, Tracked*>);

TEST(Object, ResetWithAPointerTakesItsReferenceAndReleasesTheOld)
{
    int deletions = 0;
    auto* first = new Tracked(&deletions);
    auto* second = new Tracked(&deletions);
    SmartPtr<Tracked> slot(first);
    // slot held the only reference to first, so first is deleted at once.
    slot.reset(second);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(second->getRefCount(), 1);
    // The count is 1 here: releasing the old pointer before taking the new one would delete the
    // very object being stored.
    slot.reset(second); // the same object: unchanged
    EXPECT_EQ(second->getRefCount(), 1);
    slot.reset(nullptr);
    EXPECT_EQ(deletions, 2);
}

TEST(Object, OverrideAnsweringFalseKeepsTheObjectAtZero)
{
    auto* d = new Deferred();
    // The temporary takes the count from 0 to 1 and reset brings it back to 0, where the override
    // keeps the object.
    SmartPtr<Deferred>(d).reset();
    EXPECT_TRUE(d->mReachedZero);
    EXPECT_EQ(d->getRefCount(), 0);
    // No SmartPtr owns it any more, so the test deletes it by hand.
    delete d;
}

// Offered its last reference, takes it over while keeping is set; records
// the offers, the count at each and the last-reference hook.
struct Keeper : Object {
    explicit Keeper(bool allowed)
    {
        // Permission is given during construction, before any reference exists that could be the
        // last.
        if (allowed)
            allowKeepingLastReference();
    }
    bool keepLastReference() override
    {
        // Runs on whichever thread made the last drop, hence the atomics. The count read here
        // still includes the offered reference, so it is 1.
        countAtOffer.store(getRefCount());
        offers.fetch_add(1);
        return keeping.load();
    }
    bool onLastReferenceReleased() override
    {
        ++hooks;
        // Never deleted by a release, which is what lets the tests keep a Keeper on the stack.
        return false;
    }
    std::atomic<int> offers{0};
    std::atomic<int32_t> countAtOffer{0};
    std::atomic<bool> keeping{true};
    // A plain int is enough: at most one drop per round gets here, and the tests read it only
    // after the joins.
    int hooks = 0;
};

// Holders on four threads drop at once: the one whose drop is the last is
// offered it, at count 1, and the count never reaches zero; a reference
// taken again and dropped is no last one; declined, the last reference
// goes the usual way. An object that does not allow it is never asked.
TEST(Object, AnObjectMayKeepItsLastReference)
{
    // Which thread drops last depends on timing, so the race is run many times.
    for (int round = 0; round < 40; ++round) {
        Keeper keeper(true);
        std::vector<std::vector<SmartPtr<Keeper>>> held(4);
        // The temporary goes only after 16 copies exist, so no drop during setup is a last one.
        // The four vectors together hold 64 references.
        for (auto& mine : held)
            mine.assign(16, SmartPtr<Keeper>(&keeper));
        std::vector<std::thread> droppers;
        for (auto& mine : held)
            droppers.emplace_back([&mine] { mine.clear(); });
        for (std::thread& dropper : droppers)
            dropper.join();
        ASSERT_EQ(keeper.offers.load(), 1) << round;
        // The object now owns this one reference itself, although no SmartPtr is left.
        EXPECT_EQ(keeper.countAtOffer.load(), 1);
        EXPECT_EQ(keeper.getRefCount(), 1);
        EXPECT_EQ(keeper.hooks, 0);

        // Goes from 1 to 2 and back, so nothing is offered.
        SmartPtr<Keeper>(&keeper).reset();
        EXPECT_EQ(keeper.offers.load(), 1);
        EXPECT_EQ(keeper.getRefCount(), 1);

        // Now the offer is refused: the kept reference is dropped by hand, the object is asked a
        // second time, and the count reaches 0 with one hook call.
        keeper.keeping.store(false);
        EXPECT_EQ(keeper.decrementRefCount(), 0);
        EXPECT_EQ(keeper.offers.load(), 2);
        EXPECT_EQ(keeper.hooks, 1);
    }
    // Without permission the drop skips the offer and goes straight to the hook.
    Keeper plain(false);
    SmartPtr<Keeper>(&plain).reset();
    EXPECT_EQ(plain.offers.load(), 0);
    EXPECT_EQ(plain.hooks, 1);
}

// Dropping several references at once: only the drop that leaves none goes
// the last-reference way (offered first where keeping is allowed), once.
TEST(Object, ReferencesDroppedSeveralAtOnceGoTheLastWayOnlyWhenNoneIsLeft)
{
    struct Case {
        // References that stay after the drop; dropped is how many go in one call.
        int32_t others;
        int32_t dropped;
        bool keepingAllowed;
        int32_t countAfter;
        int offers;
        int hooks;
    };
    // With 3 others, dropping 16 goes from 19 to 3 and nothing more happens. With none, 16 goes to
    // 0 and calls the hook once, or, where keeping is allowed, ends at 1 with one offer and no
    // hook.
    const Case cases[] = {
        {3, 1, false, 3, 0, 0},  {3, 16, false, 3, 0, 0}, {1, 16, true, 1, 0, 0}, {0, 1, false, 0, 0, 1},
        {0, 16, false, 0, 0, 1}, {0, 2, true, 1, 1, 0},   {0, 16, true, 1, 1, 0},
    };
    for (const Case& c : cases) {
        Keeper keeper(c.keepingAllowed);
        keeper.incrementRefCountBy(c.others + c.dropped);
        keeper.decrementRefCountBy(c.dropped);
        EXPECT_EQ(keeper.getRefCount(), c.countAfter) << c.others << " " << c.dropped;
        EXPECT_EQ(keeper.offers.load(), c.offers) << c.others << " " << c.dropped;
        EXPECT_EQ(keeper.hooks, c.hooks) << c.others << " " << c.dropped;
    }

    // Four threads each drop 16 at once, after taking and dropping more
    // several at a time, while a fifth takes and drops single ones before
    // it drops its own: one last drop, in every round.
    for (int round = 0; round < 40; ++round) {
        for (const bool allowed : {false, true}) {
            Keeper keeper(allowed);
            // 65 references: 16 for each of the four threads and one for the fifth. All are taken
            // before any thread starts, so an early finisher cannot bring the count to zero.
            keeper.incrementRefCountBy(4 * 16 + 1);
            std::vector<std::thread> holders;
            for (int i = 0; i < 4; ++i)
                holders.emplace_back([&keeper] {
                    for (int j = 0; j < 16; ++j) {
                        // The thread still holds its own 16 here, so dropping these 3 can never be
                        // the last drop.
                        keeper.incrementRefCountBy(3);
                        keeper.decrementRefCountBy(3);
                    }
                    keeper.decrementRefCountBy(16);
                });
            holders.emplace_back([&keeper] {
                // The thread's own reference is held throughout the loop, so these short-lived
                // ones never leave zero behind.
                for (int i = 0; i < 64; ++i)
                    SmartPtr<Keeper>(&keeper).reset();
                keeper.decrementRefCount();
            });
            for (std::thread& holder : holders)
                holder.join();
            // The last drop is either offered and kept or goes to the hook, never both, so the sum
            // is 1. A kept reference leaves the count at 1.
            ASSERT_EQ(keeper.offers.load() + keeper.hooks, 1) << round;
            EXPECT_EQ(keeper.getRefCount(), allowed ? 1 : 0);
        }
    }
}

TEST(Object, ResetEmptiesTheSlotBeforeTheRelease)
{
    struct Probe : Object {
        SmartPtr<Probe>* mSlot = nullptr;
        bool mSawEmptySlot = false;
        bool* mResult = nullptr;
        // Looks at the slot while the object is being destroyed. The answer goes to a variable
        // outside, since the object's own fields end with it.
        ~Probe() override { *mResult = mSlot->isNull(); }
    };
    bool slotWasEmpty = false;
    SmartPtr<Probe> slot(new Probe());
    slot->mSlot = &slot;
    slot->mResult = &slotWasEmpty;
    // The slot must be null before the count drops; otherwise the destructor would still find a
    // pointer to the dying object in it.
    slot.reset();
    EXPECT_TRUE(slotWasEmpty);
}

// Releases through a pointer to an object whose destructor already ran: the
// very misuse under test, so the sanitizer's type check stays out of it.
__attribute__((no_sanitize("vptr"))) void releaseDestroyed(Object* junk) { junk->decrementRefCount(); }

TEST(ObjectDeathTest, ReleasingADeletedObjectIsReported)
{
    // This style starts the test program anew for the child instead of only forking, which suits a
    // program that runs threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The object lives in a local buffer, so its bytes are still there after the destructor has
    // run and the deleted mark in mRefCount can be read. The expected text is a regular
    // expression, which is why its brackets are escaped.
    EXPECT_DEATH(
        {
            alignas(Tracked) unsigned char storage[sizeof(Tracked)];
            int deletions = 0;
            auto* t = new (storage) Tracked(&deletions);
            t->~Tracked();
            releaseDestroyed(std::launder(t));
        },
        "Assertion failed in process [0-9]+\n\nCondition: \\(mRefCount & OBJECT_WAS_DELETED_MASK\\) == 0\n"
        "Trying to call decrementRefCount\\(\\) on an object which is already deleted \\(or junk\\)\n\n"
        "File: base-cpp/core/src/main/cpp/object\nLine: 96");
}

TEST(Object, ToStringNamesTheClassAndAddress)
{
    SmartPtr<Int32> v(new Int32(1));
    // The qualified call goes past the override in Int32 to the base version, which prints the
    // class name and the address in hex without a 0x.
    const std::string text = v->Object::toString().toStdString();
    char expected[64];
    std::snprintf(expected, sizeof(expected), "base::core::Int32@%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v.get())));
    EXPECT_EQ(text, expected);
}

TEST(Boxed, IntegerConversionsKeepLowBitsAndNegationWraps)
{
    SmartPtr<Int8> minusOne(new Int8(-1));
    // Compared as unsigned, so that the bit pattern is checked and not the sign.
    EXPECT_EQ(static_cast<uint8_t>(minusOne->byteValue()), 0xFF);
    SmartPtr<Int16> minusTwo(new Int16(-2));
    EXPECT_EQ(minusTwo->intValue(), -2);
    EXPECT_EQ(minusTwo->longValue(), -2);
    // Narrowing cuts from the top: 0x12345678 gives 0x5678 as a short and 0x78 as a byte.
    SmartPtr<Int32> wide(new Int32(0x12345678));
    EXPECT_EQ(static_cast<uint16_t>(wide->shortValue()), 0x5678);
    EXPECT_EQ(static_cast<uint8_t>(wide->byteValue()), 0x78);
    // The positive counterpart, 2147483648, does not fit 32 bits, so negation gives the same value
    // back.
    SmartPtr<Int32> smallest(new Int32(std::numeric_limits<int32_t>::min()));
    SmartPtr<Int32> negated(smallest->negate());
    EXPECT_EQ(negated->getValue(), std::numeric_limits<int32_t>::min());
}

TEST(Boxed, RealNegationFlipsTheSignBitOnly)
{
    SmartPtr<Double> zero(new Double(0.0));
    SmartPtr<Double> minusZero(zero->negate());
    // Minus zero equals zero in a comparison, so only the sign bit can tell them apart.
    EXPECT_TRUE(std::signbit(minusZero->getValue()));
    // A NaN is not equal even to itself, so the bits are compared: 0x7FC01234 must become
    // 0xFFC01234, with the payload kept.
    const uint32_t payload = 0x7FC01234u;
    SmartPtr<Float> nan(new Float(std::bit_cast<float>(payload)));
    SmartPtr<Float> negatedNan(nan->negate());
    EXPECT_EQ(std::bit_cast<uint32_t>(negatedNan->getValue()), payload | 0x80000000u);
}

TEST(Boxed, RealToIntegerFollowsX86)
{
    // NaN and values out of range give the smallest integer of the target type, and fractions are
    // cut towards zero. 2147483648.0 is one past the 32-bit maximum, so asInt is the minimum while
    // asLong holds it exactly.
    const struct {
        double value;
        int32_t asInt;
        int64_t asLong;
    } cases[] = {
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {std::nan(""), std::numeric_limits<int32_t>::min(), std::numeric_limits<int64_t>::min()},
        {1e300, std::numeric_limits<int32_t>::min(), std::numeric_limits<int64_t>::min()},
        {-2147483648.0, std::numeric_limits<int32_t>::min(), -2147483648LL},
        {2147483648.0, std::numeric_limits<int32_t>::min(), 2147483648LL},
    };
    for (const auto& c : cases) {
        SmartPtr<Double> d(new Double(c.value));
        EXPECT_EQ(d->intValue(), c.asInt) << c.value;
        EXPECT_EQ(d->longValue(), c.asLong) << c.value;
    }
}

TEST(Boxed, ToStringTexts)
{
    const struct {
        SmartPtr<Object> box;
        const char* text;
    } cases[] = {
        {SmartPtr<Object>(new Double(2)), "2.0"},
        {SmartPtr<Object>(new Double(1e10)), "1e+10.0"},
        {SmartPtr<Object>(new Double(0.5)), "0.5"},
        {SmartPtr<Object>(new Float(0.25f)), "0.25"},
        {SmartPtr<Object>(new Int8(-5)), "-5"},
        {SmartPtr<Object>(new Int64(-9000000000LL)), "-9000000000"},
        {SmartPtr<Object>(BoolObject::trueObject()), "true"},
        {SmartPtr<Object>(BoolObject::falseObject()), "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.box->toString().toStdString(), c.text);
    // The same shared buffer every time.
    EXPECT_EQ(BoolObject::trueObject()->toString().buffer(), BoolObject::trueObject()->toString().buffer());
}

TEST(Boxed, StaticBoolsSurviveEveryRelease)
{
    // Each pass takes a reference and drops it again. The shared object must hold one of its own,
    // or the first pass would already be its last release.
    for (int i = 0; i < 3; ++i)
        SmartPtr<BoolObject> p(BoolObject::valueOf(true));
    EXPECT_GE(BoolObject::trueObject()->getRefCount(), 1);
    EXPECT_TRUE(BoolObject::valueOf(true)->getValue());
}

TEST(Exception, CauseIsStoredAsAClone)
{
    IOException cause("disk gone");
    // The cause is a local object that ends with this scope, so the new exception must not hold a
    // reference to it; the unchanged count shows that it does not.
    const int32_t countBefore = cause.getRefCount();
    IOException e("could not save", cause);
    EXPECT_EQ(cause.getRefCount(), countBefore);
    ASSERT_NE(e.getCause(), nullptr);
    EXPECT_NE(e.getCause(), &cause);
    EXPECT_EQ(e.getCause()->getMessage().toStdString(), "disk gone");
    // The clone keeps the dynamic type, so a handler can still tell what kind of cause it was.
    EXPECT_NE(dynamic_cast<const IOException*>(e.getCause()), nullptr);
}

TEST(Exception, MessagesAndClones)
{
    EXPECT_EQ(EOSException().getMessage().toStdString(), "End of stream");
    EXPECT_EQ(EOSException("Broken pipe").getMessage().toStdString(), "End of stream: Broken pipe");
    NumberFormatException nfe("4x");
    EXPECT_EQ(nfe.getMessage().toStdString(), "Invalid number: 4x");
    // The clone arrives as a new object at count 0; the SmartPtr takes its first reference and
    // deletes it at the end.
    SmartPtr<Exception> nfeClone(nfe.clone());
    EXPECT_EQ(static_cast<NumberFormatException*>(nfeClone.get())->getText().toStdString(), "4x");
    InvalidUUIDException uuid("nope");
    SmartPtr<Exception> uuidClone(uuid.clone());
    EXPECT_EQ(uuidClone->getMessage().toStdString(), "Invalid UUID: nope");
    // This clone carries the message but not the separate text, unlike the number exception above;
    // the original still has its text.
    EXPECT_TRUE(static_cast<InvalidUUIDException*>(uuidClone.get())->getText().isEmpty());
    EXPECT_EQ(uuid.getText().toStdString(), "nope");
}

TEST(Exception, ThrownByValueCaughtByReference)
{
    try {
        throw TextDecodingException("Invalid UTF8 encoding");
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Invalid UTF8 encoding");
        // Cloning through the base reference still yields the derived type, where a plain copy
        // would cut it down to IOException.
        SmartPtr<Exception> copy(e.clone());
        EXPECT_NE(dynamic_cast<TextDecodingException*>(copy.get()), nullptr);
    }
}

TEST(Utilities, AlignedClassAllocatesOnCacheLines)
{
    // The payload is a single byte, so the alignment has to come from the base class and not from
    // the member.
    struct Aligned : AlignedClass<64> {
        char mByte;
    };
    for (int i = 0; i < 8; ++i) {
        auto* p = new Aligned();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        delete p;
    }
    // 1000 is no multiple of 64; the start must be aligned all the same.
    AlignedPtr block(1000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % 64, 0u);
    block.reset();
    EXPECT_EQ(block.get(), nullptr);
}

TEST(Utilities, ComPtrReleasesOnceAndEmptiesFirst)
{
    struct Interface {
        int mReleases = 0;
        // ComPtr is used here with a type that has only Release, so its constructor takes over the
        // caller's reference without adding one.
        void Release() { ++mReleases; }
    } iface;
    {
        ComPtr<Interface> slot(&iface);
        // The first reset releases and empties the slot; the second reset and the destructor then
        // find nothing to release.
        slot.reset();
        slot.reset();
    }
    EXPECT_EQ(iface.mReleases, 1);
}

TEST(Utilities, WideStringKeepsAUtf16Copy)
{
    // An "a" and one four-byte UTF-8 character outside the 16-bit range: three UTF-16 units,
    // because that character needs a surrogate pair, but a String length of 2.
    WideString w(String("a\xF0\x9F\x98\x80"));
    EXPECT_EQ(w.wide(), std::u16string(u"a\U0001F600"));
    EXPECT_EQ(w.string().length(), 2);
}

} // namespace
