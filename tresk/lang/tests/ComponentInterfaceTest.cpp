// The compiled-atom interface against entry points compiled by outside
// compilers (judge.c): which constructors run with which mono state, in
// which order instances and mono state go, what memory the code is given,
// what is refused, and the event-buffer view as C code reads it.
#include "tresk/lang/tests/JudgeLibrary.h"

#include "tresk/lang/AssertionHook.h"
#include "tresk/lang/ComponentInterface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace tresk::lang::tests {
namespace {

using base::core::SmartPtr;

class ComponentInterfaceTest : public testing::TestWithParam<JudgeBuild> {
protected:
    // The judge keeps its log in static variables, so each test starts by clearing them. The reset
    // also removes the assertion hook, so constructors don't throw, and sets the bytes to check to
    // 0, so they scan no memory.
    ComponentInterfaceTest() : mJudge(GetParam().path) { mJudge.reset(0); }

    // A prototype whose descriptor has the judge's entry points.
    SmartPtr<ComponentInterface> prototype(uint64_t instanceSize, uint64_t monoSize) const
    {
        SmartPtr<ComponentInterface::Descriptor> descriptor(new ComponentInterface::Descriptor());
        descriptor->sampleRate = 48000;
        descriptor->blockSize = 128;
        // entry() casts the looked-up symbol without checking its signature, so each function type
        // named here must match the C definition in the judge.
        descriptor->constructor = mJudge.entry<ConstructorFunction>("judge_constructor");
        descriptor->destructor = mJudge.entry<InstanceFunction>("judge_destructor");
        descriptor->process = mJudge.entry<ProcessFunction>("judge_process");
        descriptor->monoConstructor = mJudge.entry<MonoFunction>("judge_mono_constructor");
        descriptor->monoDestructor = mJudge.entry<MonoFunction>("judge_mono_destructor");
        // Both sizes are passed on unrounded and unchecked, which lets the tests probe the
        // rounding and the limits of the interface itself.
        descriptor->instanceSize = instanceSize;
        descriptor->monoSize = monoSize;
        SmartPtr<ComponentInterface> made(new ComponentInterface());
        made->setDescriptor(descriptor.get());
        return made;
    }

    // Lists the logged calls in order. The log has 64 slots while its count goes on rising, so a
    // test may make at most 64 calls between resets for these indices to stay valid.
    std::vector<int32_t> kinds() const
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < mJudge.callCount(); ++i)
            out.push_back(mJudge.call(i).kind);
        return out;
    }

    // As a fixture member it outlives the locals of the test body, so destructors that run at the
    // end of a test still find the library's code loaded.
    JudgeLibrary mJudge;
};

TEST_P(ComponentInterfaceTest, WithoutMonoSizeEveryInstanceIsConstructedWithoutMonoState)
{
    const SmartPtr<ComponentInterface> proto = prototype(16, 0);
    const SmartPtr<ComponentInterface> first = proto->createWithNewMonoCtx();
    const SmartPtr<ComponentInterface> second = first->createSharingMonoCtx();
    EXPECT_EQ(first->getMonoCtx(), nullptr);
    EXPECT_EQ(second->getMonoCtx(), nullptr);
    EXPECT_EQ(first->getSampleRate(), 48000);
    EXPECT_EQ(second->getBlockSize(), 128);
    // A mono size of 0 means that no mono constructor runs at all: the log holds just the two
    // instance constructors. The check is fatal because the lines below index both entries.
    ASSERT_EQ(kinds(), (std::vector<int32_t>{kConstructorCall, kConstructorCall}));
    EXPECT_EQ(mJudge.call(0).instance, first->getInstance());
    EXPECT_EQ(mJudge.call(0).mono, nullptr);
    EXPECT_EQ(mJudge.call(1).instance, second->getInstance());
    EXPECT_EQ(mJudge.call(1).mono, nullptr);
}

TEST_P(ComponentInterfaceTest, ThreeVoicesShareOneMonoStateThatGoesAfterTheLastVoice)
{
    const SmartPtr<ComponentInterface> proto = prototype(40, 24);
    SmartPtr<ComponentInterface> voices[3];
    voices[0] = proto->createWithNewMonoCtx();
    voices[1] = voices[0]->createSharingMonoCtx();
    voices[2] = voices[0]->createSharingMonoCtx();
    ASSERT_NE(voices[0]->getMonoCtx(), nullptr);
    // The address is kept for comparison after the voices are gone; it is not read through.
    void* const mono = voices[0]->getMonoCtx()->getMemory();
    ASSERT_EQ(kinds(),
              (std::vector<int32_t>{kMonoConstructorCall, kConstructorCall, kConstructorCall, kConstructorCall}));
    EXPECT_EQ(mJudge.call(0).mono, mono);
    EXPECT_TRUE(mJudge.call(0).aligned) << "mono state 16-byte aligned";
    // Entry 0 is the mono constructor, so voice i is found at entry 1 + i.
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mJudge.call(1 + i).instance, voices[i]->getInstance());
        EXPECT_EQ(mJudge.call(1 + i).mono, mono);
        EXPECT_EQ(voices[i]->getMonoCtx(), voices[0]->getMonoCtx());
    }
    void* const instances[3] = {voices[0]->getInstance(), voices[1]->getInstance(), voices[2]->getInstance()};

    // Starts the log afresh, so that the destructor calls are counted from entry 0.
    mJudge.reset(0);
    voices[0] = nullptr; // the voice that made the mono state goes first
    voices[2] = nullptr;
    EXPECT_EQ(kinds(), (std::vector<int32_t>{kDestructorCall, kDestructorCall}));
    voices[1] = nullptr;
    // The prototype is still alive here, so the mono destructor's call also shows that the
    // prototype holds no share in the mono state.
    ASSERT_EQ(kinds(), (std::vector<int32_t>{kDestructorCall, kDestructorCall, kDestructorCall, kMonoDestructorCall}));
    EXPECT_EQ(mJudge.call(0).instance, instances[0]);
    EXPECT_EQ(mJudge.call(1).instance, instances[2]);
    EXPECT_EQ(mJudge.call(2).instance, instances[1]);
    EXPECT_EQ(mJudge.call(3).mono, mono);
}

TEST_P(ComponentInterfaceTest, InstanceMemoryIsRoundedUpTo32BytesAlignedAndClearedWhole)
{
    struct Case {
        uint64_t size;
        // The size rounded up to the next multiple of 32: 33 needs a second block and gives 64,
        // while 32 stays 32.
        uint64_t reserved;
    };
    // Size 0 still gets one block, so that the code is never given null.
    for (const Case c : {Case{1, 32}, Case{31, 32}, Case{32, 32}, Case{33, 64}, Case{64, 64}, Case{0, 32}}) {
        SCOPED_TRACE(c.size);
        // Must come before the instance is made, as the constructor scans this many bytes. For
        // size 33 it reads 64, which takes in the 31 bytes past the size.
        mJudge.reset(static_cast<size_t>(c.reserved));
        const SmartPtr<ComponentInterface> proto = prototype(c.size, 0);
        const SmartPtr<ComponentInterface> instance = proto->createWithNewMonoCtx();
        EXPECT_EQ(instance->getInstanceMemorySize(), c.reserved);
        ASSERT_EQ(mJudge.callCount(), 1);
        EXPECT_TRUE(mJudge.call(0).cleared) << "the bytes past the size are cleared too";
        EXPECT_TRUE(mJudge.call(0).aligned);
        // Every reserved byte is the instance's to write.
        std::memset(instance->getInstance(), 0x5a, static_cast<size_t>(c.reserved));
    }
}

TEST_P(ComponentInterfaceTest, SizesAbove64MiBAreRefusedAsOutOfMemoryBeforeAnyCodeRuns)
{
    struct Case {
        uint64_t instanceSize;
        uint64_t monoSize;
    };
    const uint64_t limit = ComponentInterface::kMaximumMemorySize;
    // Either size alone is enough for a refusal. UINT64_MAX catches a limit checked after
    // rounding: adding 31 wraps to 30, which rounds down to 0 and would pass.
    for (const Case c : {Case{limit + 1, 0}, Case{UINT64_MAX, 0}, Case{32, limit + 1}, Case{32, UINT64_MAX}}) {
        SCOPED_TRACE(testing::Message() << c.instanceSize << " " << c.monoSize);
        mJudge.reset(0);
        const SmartPtr<ComponentInterface> proto = prototype(c.instanceSize, c.monoSize);
        EXPECT_THROW(proto->createWithNewMonoCtx(), std::bad_alloc);
        EXPECT_EQ(mJudge.callCount(), 0);
    }
    // The direct allocation has to refuse as well, not just the creation of a whole instance.
    EXPECT_THROW(prototype(limit + 1, 0)->allocateInstance(), std::bad_alloc);
}

TEST_P(ComponentInterfaceTest, AConstructorThatThrowsLeavesNoInstanceToDestroyButEndsItsMonoState)
{
    const SmartPtr<ComponentInterface> proto = prototype(16, 8);
    // Set after the fixture's reset, which clears the hook. The judge's constructor logs its call
    // before it calls the hook, so the failed construction still appears in the log.
    mJudge.setAssertionHook(&__tresk_assertion_failed);
    try {
        proto->createWithNewMonoCtx();
        ADD_FAILURE() << "the constructor's assertion did not reach the caller";
    } catch (const TreskAssertionFailedException& e) {
        EXPECT_EQ(e.getMessage().toStdString(),
                  "Tresk Assertion Failed: (voices > 0) line 12:3, msg: in the constructor");
    }
    // No destructor call appears, since the instance was never fully constructed, but the mono
    // state made before it is ended during unwinding.
    EXPECT_EQ(kinds(), (std::vector<int32_t>{kMonoConstructorCall, kConstructorCall, kMonoDestructorCall}));
}

TEST_P(ComponentInterfaceTest, APrototypeGoesWithoutCallingTheDestructor)
{
    // The temporary is destroyed at the end of this statement, so the count below is read after it
    // has gone. No constructor ran, so there is nothing to destroy.
    prototype(16, 8);
    EXPECT_EQ(mJudge.callCount(), 0);
}

// The host side of an event output: grows by one event at a time.
struct GrowingBuffer {
    std::vector<uint8_t> bytes;
    int32_t grows = 0;
};

// The C code passes nothing but the view, so the buffer is reached through growContext. Resizing
// keeps the old events but may move them, so events must be set again. With a stride of 12,
// growing from 12 to 24 bytes raises the capacity from 1 to 2.
void growByOne(EventBufferView* view)
{
    auto* buffer = static_cast<GrowingBuffer*>(view->growContext);
    ++buffer->grows;
    buffer->bytes.resize(buffer->bytes.size() + static_cast<size_t>(view->stride));
    view->events = buffer->bytes.data();
    view->capacity = static_cast<int32_t>(buffer->bytes.size() / static_cast<size_t>(view->stride));
}

TEST_P(ComponentInterfaceTest, CompiledCodeReadsAndGrowsEventViewsByTheFixedLayout)
{
    const SmartPtr<ComponentInterface> instance = prototype(16, 0)->createWithNewMonoCtx();
    // Three events of 12 bytes, filled with 1 to 36. No value repeats, so an event copied to the
    // wrong place or with the wrong stride shows up in the final comparison.
    std::vector<uint8_t> source(3 * 12);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i + 1);
    // The empty braces zero the remaining fields. The input's grow stays null, which is allowed
    // because the judge grows just the output.
    EventBufferView inputs[1] = {};
    inputs[0].events = source.data();
    inputs[0].count = 3;
    inputs[0].capacity = 3;
    inputs[0].stride = 12;
    GrowingBuffer target;
    target.bytes.resize(12);
    EventBufferView outputs[1] = {};
    outputs[0].events = target.bytes.data();
    outputs[0].grow = &growByOne;
    outputs[0].growContext = &target;
    outputs[0].capacity = 1;
    outputs[0].stride = 12;

    // The call below passes null for both audio arrays, which the judge ignores, and an input mask
    // of 1. Bit 0 marks input 0 as constant, so the judge sets bit 0 here.
    uint64_t outputMask = 0;
    const int32_t status =
        instance->getDescriptor()->process(instance->getInstance(), nullptr, 1, nullptr, &outputMask, inputs, outputs);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(outputMask, 1u);
    EXPECT_EQ(outputs[0].count, 3);
    EXPECT_EQ(outputs[0].capacity, 3);
    // Room for one event grows to two and then three, which takes two calls; the judge reads the
    // capacity again before each.
    EXPECT_EQ(target.grows, 2);
    EXPECT_EQ(target.bytes, source);
}

INSTANTIATE_TEST_SUITE_P(Judges, ComponentInterfaceTest, testing::ValuesIn(kJudgeBuilds), judgeName);

} // namespace
} // namespace tresk::lang::tests
