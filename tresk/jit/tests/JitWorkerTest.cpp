// One JIT worker on LLVM's real JIT: compiled code against the same C built
// natively, the LLVM 8 attribute upgrade, bad IR, missing entry points,
// mono functions, port limits, two modules with the same entry names, and
// an assertion thrown through compiled frames.
#include "tresk/jit/JitWorker.h"
#include "tresk/jit/tests/JitFixtures.h"
#include "tresk/lang/AssertionHook.h"
#include "tresk/llvm/Compiler.h"
#include "tresk/llvm/LlvmStartup.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
// These come from gain.c built with NATIVE_COPY, which puts native_ before each name. The
// declarations are written by hand, so they must follow gain.c; its View has the same fields in
// the same order as EventBufferView.
uint64_t native_gain_sizeof(void);
void native_gain_construct(void* instance, void* mono);
int32_t native_gain_process(void* instance, void* const* in, uint64_t inMask, void* const* out, uint64_t* outMask,
                            tresk::lang::EventBufferView* eventsIn, tresk::lang::EventBufferView* eventsOut);
}

namespace tresk::jit {
namespace {

using base::core::SmartPtr;
using testing::EntrySpec;
using testing::makeEntry;
using testing::readFixture;
using tresk::lang::ComponentInterface;
using tresk::lang::EventBufferView;

// All tests share this one worker, so modules compiled by earlier tests are still in it when later
// ones run. LLVM is initialised before the worker is constructed, and the worker is never deleted,
// so static destruction at exit does not touch it.
JitWorker& worker()
{
    static JitWorker* const made = [] {
        tresk::llvm::initialiseLlvm();
        return new JitWorker(1);
    }();
    return *made;
}

// Returns the task whether or not compilation succeeded; the caller must check getState before
// using the component.
SmartPtr<JitTask> compile(const EntrySpec& spec)
{
    const SmartPtr<JitTask> task(new JitTask(makeEntry(spec).get(), spec.ir));
    worker().compile(*task);
    return task;
}

EntrySpec gainSpec() { return EntrySpec{readFixture("gain.ll"), "gain"}; }

// Sized for the fixtures: gain.c always runs 64 frames and writes eventsOut[0]. Nothing resets
// outMask between calls, so a bit set by one call is still there in the next.
struct Block {
    std::array<float, 64> in{};
    std::array<float, 64> out{};
    uint64_t outMask = 0;
    std::array<EventBufferView, 1> eventsOut{};
};

// Compiled code (typed non-blocking) and its native copy (not).
template <typename Process>
int32_t runProcess(Process process, void* instance, Block& block, uint64_t inMask)
{
    // One port each way, so this suits only compiled code that touches nothing beyond in[0] and
    // out[0]. Event inputs are passed as null, which the C fixtures ignore.
    void* const in[] = {block.in.data()};
    void* const out[] = {block.out.data()};
    return process(instance, in, inMask, out, &block.outMask, nullptr, block.eventsOut.data());
}

TEST(JitWorkerTest, CompiledGainComputesWhatTheNativeBuildComputes)
{
    const SmartPtr<JitTask> task = compile(gainSpec());
    ASSERT_EQ(task->getState(), JitTask::STATE_DONE) << task->getError();
    ComponentInterface::Descriptor* d = task->getComponent()->getDescriptor();
    ASSERT_NE(d, nullptr);
    // Gain is a float and three int32_t, so both sides should answer 16.
    EXPECT_EQ(d->instanceSize, native_gain_sizeof());
    EXPECT_EQ(d->sampleRate, 48000);
    EXPECT_EQ(d->blockSize, 64);
    EXPECT_EQ(d->monoSize, 0u);
    EXPECT_EQ(d->audioInputIndices, (std::vector<int32_t>{0}));
    EXPECT_EQ(d->audioOutputIndices, (std::vector<int32_t>{1}));
    EXPECT_EQ(d->eventOutputIndices, (std::vector<int32_t>{2}));
    EXPECT_EQ(d->eventOutputEventSizes, (std::vector<int32_t>{16}));
    ASSERT_NE(d->start, nullptr);
    ASSERT_NE(d->stop, nullptr);
    ASSERT_NE(d->initValueOutports, nullptr);

    const SmartPtr<ComponentInterface> jit = task->getComponent()->createWithNewMonoCtx();
    // Must start zeroed: the constructor sets only the gain, while starts, stops and blocks count
    // up from whatever is there. The JIT instance gets the same start from allocateInstance, which
    // clears its memory.
    alignas(32) std::array<uint8_t, 64> native{};
    native_gain_construct(native.data(), nullptr);
    Block a, b;
    // A ramp from -2.0 to 1.9375 that passes through 0 at sample 32, so both signs and the bend of
    // tanh are covered.
    for (size_t i = 0; i < a.in.size(); ++i)
        a.in[i] = b.in[i] = -2.0f + 0.0625f * static_cast<float>(i);
    // The order matters. The first call must leave the output mask at 0 and answer 0; the second
    // sets bit 0 and answers 1, because blocks has reached 2. With mask 1 first, the bit would
    // linger and hide what the other pass does.
    for (const uint64_t mask : {uint64_t{0}, uint64_t{1}}) {
        const int32_t jitStatus = runProcess(d->process, jit->getInstance(), a, mask);
        const int32_t nativeStatus = runProcess(native_gain_process, native.data(), b, mask);
        EXPECT_EQ(jitStatus, nativeStatus);
        EXPECT_EQ(a.outMask, b.outMask);
        for (size_t i = 0; i < a.out.size(); ++i)
            EXPECT_NEAR(a.out[i], b.out[i], 1e-5f) << i;
    }
    // Unequal numbers of calls, so that start and stop bound the wrong way round would show in the
    // counters.
    d->start(jit->getInstance());
    d->stop(jit->getInstance());
    d->stop(jit->getInstance());
    // Reads Gain as 32-bit words: word 0 is the float gain, word 1 starts, word 2 stops.
    const auto* fields = static_cast<const int32_t*>(jit->getInstance());
    EXPECT_EQ(fields[1], 1); // starts
    EXPECT_EQ(fields[2], 2); // stops
    EventBufferView views[1] = {};
    d->initValueOutports(jit->getInstance(), views);
    EXPECT_EQ(views[0].count, 1);
}

TEST(JitWorkerTest, TheLongDoubleMathNamesBindToTheDoubleFunctions)
{
    const SmartPtr<JitTask> task = compile(EntrySpec{readFixture("longmath.ll"), "longmath"});
    ASSERT_EQ(task->getState(), JitTask::STATE_DONE) << task->getError();
    const SmartPtr<ComponentInterface> instance = task->getComponent()->createWithNewMonoCtx();
    // Both values of a are positive, which keeps sqrt, pow and log1p in their domains, and b is
    // never 0, the divisor of fmod. The first pair has a negative b, so copysign, fabs and trunc
    // have a sign to act on.
    for (const auto& [a, b] : {std::pair{2.75, -1.5}, std::pair{0.5, 3.0}}) {
        double in[2] = {a, b};
        double out[14] = {};
        // Block holds floats, so the double buffers are passed directly here rather than through
        // runProcess.
        void* const ins[] = {in};
        void* const outs[] = {out};
        uint64_t mask = 0;
        task->getComponent()->getDescriptor()->process(instance->getInstance(), ins, 0, outs, &mask, nullptr, nullptr);
        // Must keep the order in which longmath_process fills y[0] to y[13]. The last entry goes
        // through fabsf on a float; -1.5 and 3.0 are exact in float, so the tight tolerance still
        // holds.
        const double expected[14] = {std::atan2(a, b),  std::copysign(a, b), std::fabs(b),     std::floor(a),
                                     std::ceil(a),      std::sqrt(a),        std::hypot(a, b), std::pow(a, b),
                                     std::fma(a, b, a), std::fmod(a, b),     std::cbrt(a),     std::log1p(a),
                                     std::trunc(b),     std::fabs(b)};
        // Absolute near zero and relative for larger results: an expected -1.375 allows an error
        // of 2.375e-12.
        for (size_t i = 0; i < 14; ++i)
            EXPECT_NEAR(out[i], expected[i], 1e-12 * (1.0 + std::fabs(expected[i]))) << i << " at " << a << ", " << b;
    }
}

TEST(JitWorkerTest, LlvmEightIrWithUntypedByvalAndSretCompilesAfterTheUpgrade)
{
    EntrySpec spec{readFixture("llvm8-byval.ll"), "old"};
    // Built by hand instead of through compile, because the entry's symbol names have to be
    // changed before the worker sees the task.
    const SmartPtr<JitTask> task(new JitTask(makeEntry(spec).get(), spec.ir));
    SmartPtr<tresk_cache::TreskCompilerCacheEntry> entry(task->getEntry());
    // Gives old_construct for the first suffix and old_init for the second.
    for (const char* suffix : {"construct", "init_value_outports"})
        testing::setSymbol(*entry, suffix, std::string("old_") + (suffix[0] == 'c' ? "construct" : "init"));
    // One function can serve all three, since they share the signature void(void* instance).
    for (const char* suffix : {"destruct", "start", "stop"})
        testing::setSymbol(*entry, suffix, "old_instance");
    worker().compile(*task);
    ASSERT_EQ(task->getState(), JitTask::STATE_DONE) << task->getError();
    ComponentInterface::Descriptor* d = task->getComponent()->getDescriptor();
    const SmartPtr<ComponentInterface> instance = task->getComponent()->createWithNewMonoCtx();
    Block block;
    block.in[0] = 1.5f;
    block.in[1] = 2.0f;
    EXPECT_EQ(runProcess(d->process, instance->getInstance(), block, 0), 0);
    EXPECT_FLOAT_EQ(block.out[0], 7.0f);
}

TEST(JitWorkerTest, TheAttributeUpgradeTypesOnlyUntypedByvalAndSret)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The added type is the pointee of the parameter, and it may be a literal struct or a vector
    // with spaces and commas inside. Attributes that already carry a type stay as they are, and so
    // do values and comments that merely contain the words byval or sret.
    const Case cases[] = {
        {"define void @f(%T* byval align 8 %p)", "define void @f(%T* byval(%T) align 8 %p)"},
        {"call void @f({ i32, float }* nocapture byval %p, i8* sret %q)",
         "call void @f({ i32, float }* nocapture byval({ i32, float }) %p, i8* sret(i8) %q)"},
        {"define void @f(%T* byval(%T) %p)", "define void @f(%T* byval(%T) %p)"},
        {"define void @f(<4 x float>* sret %p)", "define void @f(<4 x float>* sret(<4 x float>) %p)"},
        {"@byval = global i32 0 ; %byval.x sret", "@byval = global i32 0 ; %byval.x sret"},
        {"  %sret = load i32, i32* %byval", "  %sret = load i32, i32* %byval"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tresk::llvm::upgradeTypedAttributes(c.in), c.out) << c.in;
}

TEST(JitWorkerTest, IrThatDoesNotParseFailsWithTheParsersMessage)
{
    EntrySpec spec = gainSpec();
    // Only the IR is swapped; the entry still names the gain functions.
    spec.ir = readFixture("bad.ll");
    const SmartPtr<JitTask> task = compile(spec);
    EXPECT_EQ(task->getState(), JitTask::STATE_FAILED);
    EXPECT_NE(task->getError().find("expected"), std::string::npos) << task->getError();
}

TEST(JitWorkerTest, IrThatBreaksLlvmsRulesFailsInsteadOfReachingTheOptimiser)
{
    EntrySpec spec = gainSpec();
    spec.ir = "define i32 @f() {\n  ret i64 0\n}\n";
    EXPECT_EQ(compile(spec)->getState(), JitTask::STATE_FAILED);
    // This one is well-formed text, as IR may name a value before its definition. But %a uses %b
    // in the same block ahead of where %b is computed, which breaks the rule that a definition
    // dominates its uses.
    spec.ir = "define i32 @f() {\nentry:\n  %a = add i32 %b, 1\n  %b = add i32 %a, 1\n  ret i32 %a\n}\n";
    const SmartPtr<JitTask> task = compile(spec);
    EXPECT_EQ(task->getState(), JitTask::STATE_FAILED);
    EXPECT_FALSE(task->getError().empty());
}

TEST(JitWorkerTest, AMissingEntryPointFailsTheTaskWithAnEmptyError)
{
    // Each round starts from a fresh entry and spoils one symbol, so every name is shown to be
    // required by itself.
    for (const char* suffix : {"construct", "destruct", "process", "start", "stop", "sizeof", "init_value_outports"}) {
        const EntrySpec spec = gainSpec();
        const SmartPtr<JitTask> task(new JitTask(makeEntry(spec).get(), spec.ir));
        testing::setSymbol(*task->getEntry(), suffix, std::string("missing_") + suffix);
        worker().compile(*task);
        EXPECT_EQ(task->getState(), JitTask::STATE_FAILED) << suffix;
        EXPECT_EQ(task->getError(), "") << suffix;
        // Holds even when process itself was present in the module: a failed task exposes no
        // process function, though its descriptor exists.
        EXPECT_EQ(task->getComponent()->getDescriptor()->process, nullptr) << suffix;
    }
}

TEST(JitWorkerTest, MonoFunctionsAreLookedUpOnlyForPolyphonicEntriesWithAMonoSizeof)
{
    struct Case {
        bool polyphonic;
        bool monoSymbols;
        uint64_t monoSize;
    };
    // Either condition alone leaves the mono size at 0. With both, it is sizeof(Mono), four
    // int32_t, so 16.
    for (const Case c : {Case{false, true, 0}, Case{true, false, 0}, Case{true, true, 16}}) {
        EntrySpec spec{readFixture("voices.ll"), "voices"};
        spec.polyphonic = c.polyphonic;
        spec.monoSymbols = c.monoSymbols;
        const SmartPtr<JitTask> task = compile(spec);
        ASSERT_EQ(task->getState(), JitTask::STATE_DONE) << task->getError();
        const ComponentInterface::Descriptor* d = task->getComponent()->getDescriptor();
        EXPECT_EQ(d->monoSize, c.monoSize);
        EXPECT_EQ(d->monoConstructor != nullptr, c.monoSize != 0);
        EXPECT_EQ(d->monoDestructor != nullptr, c.monoSize != 0);
    }
}

TEST(JitWorkerTest, VoicesShareTheCompiledMonoState)
{
    EntrySpec spec{readFixture("voices.ll"), "voices"};
    spec.polyphonic = true;
    spec.monoSymbols = true;
    const SmartPtr<JitTask> task = compile(spec);
    ASSERT_EQ(task->getState(), JitTask::STATE_DONE) << task->getError();
    // Creates the mono state and constructs voice 0 in it. The sharing calls below must go through
    // this instance, because the prototype has no mono context to share.
    const SmartPtr<ComponentInterface> first = task->getComponent()->createWithNewMonoCtx();
    std::vector<SmartPtr<ComponentInterface>> voices{first};
    for (int i = 0; i < 3; ++i)
        voices.push_back(first->createSharingMonoCtx());
    const auto* mono = static_cast<const int32_t*>(first->getMonoCtx()->getMemory());
    // mono[0] is the constructed flag and mono[1] the voice count: one from the first instance
    // plus three sharing it. Running the mono constructor again would have set the count back to
    // 0.
    EXPECT_EQ(mono[0], 1);
    EXPECT_EQ(mono[1], 4);
    Block block;
    // Must be above 0, or voices_process reports a failed assertion.
    block.in[0] = 1.0f;
    // voices[2] was the third to be constructed, so its own number is 2, written to out[1]; out[0]
    // receives the shared count of 4. The returned 2 is a constant in the fixture.
    EXPECT_EQ(runProcess(task->getComponent()->getDescriptor()->process, voices[2]->getInstance(), block, 0), 2);
    EXPECT_EQ(block.out[0], 4.0f);
    EXPECT_EQ(block.out[1], 2.0f);
}

TEST(JitWorkerTest, TooManyAudioPortsFailTheTask)
{
    struct Case {
        int32_t inputs, outputs;
        bool compiles;
    };
    // The first case sits exactly on both limits, 64 inputs and 32 outputs; each of the others
    // exceeds just one. The input limit matches the 64 bits of the input mask. The code is
    // compiled here but not run, as Block has one port each way.
    for (const Case c : {Case{64, 32, true}, Case{65, 1, false}, Case{1, 33, false}}) {
        EntrySpec spec = gainSpec();
        spec.audioInputs = c.inputs;
        spec.audioOutputs = c.outputs;
        const SmartPtr<JitTask> task = compile(spec);
        EXPECT_EQ(task->getState(), c.compiles ? JitTask::STATE_DONE : JitTask::STATE_FAILED)
            << c.inputs << " " << c.outputs;
        if (!c.compiles) {
            EXPECT_NE(task->getError().find("Too many audio"), std::string::npos) << task->getError();
        }
    }
}

TEST(JitWorkerTest, ALaterModuleWithTheSameEntryNamesLeavesTheFirstOnesCode)
{
    const SmartPtr<JitTask> half = compile(gainSpec());
    const SmartPtr<JitTask> quarter = compile(EntrySpec{readFixture("gain-quarter.ll"), "gain"});
    ASSERT_EQ(half->getState(), JitTask::STATE_DONE);
    ASSERT_EQ(quarter->getState(), JitTask::STATE_DONE);
    const SmartPtr<ComponentInterface> a = half->getComponent()->createWithNewMonoCtx();
    const SmartPtr<ComponentInterface> b = quarter->getComponent()->createWithNewMonoCtx();
    // The gain is the first field of the instance, so this shows which module's constructor ran.
    EXPECT_EQ(*static_cast<const float*>(a->getInstance()), 0.5f);
    EXPECT_EQ(*static_cast<const float*>(b->getInstance()), 0.25f);
    Block x, y;
    x.in.fill(1.0f);
    y.in.fill(1.0f);
    runProcess(half->getComponent()->getDescriptor()->process, a->getInstance(), x, 0);
    runProcess(quarter->getComponent()->getDescriptor()->process, b->getInstance(), y, 0);
    // With an input of 1 the output is tanh(gain) + sqrt(0.25), about 0.962 for the first module
    // and 0.745 for the second. Running the other module's process on the same instance would give
    // the same numbers, as the gain is read from the instance.
    EXPECT_NEAR(x.out[0], std::tanh(0.5f) + 0.5f, 1e-5f);
    EXPECT_NEAR(y.out[0], std::tanh(0.25f) + 0.5f, 1e-5f);
}

TEST(JitWorkerTest, AFailedAssertionThrowsThroughTheCompiledFrames)
{
    const SmartPtr<JitTask> task = compile(EntrySpec{readFixture("voices.ll"), "voices"});
    ASSERT_EQ(task->getState(), JitTask::STATE_DONE) << task->getError();
    const SmartPtr<ComponentInterface> instance = task->getComponent()->createWithNewMonoCtx();
    Block block;
    // Makes the fixture's x[0] > 0 false. A zero would do the same, so an untouched Block also
    // triggers the assertion.
    block.in[0] = -1.0f;
    try {
        runProcess(task->getComponent()->getDescriptor()->process, instance->getInstance(), block, 0);
        // Without this, a process call that returned normally would let the test pass.
        ADD_FAILURE() << "no exception";
    } catch (const tresk::TreskAssertionFailedException& failure) {
        // The fixture passes a null text, so the message ends after line and column with no msg
        // part. The hook leaves the real-time checks off on this thread, so whatever runs on it
        // afterwards goes without them.
        EXPECT_EQ(failure.getMessage().toStdString(), "Tresk Assertion Failed: (x > 0) line 3:4");
    }
}

} // namespace
} // namespace tresk::jit
