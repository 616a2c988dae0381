// The tresk atom in a minimal engine graph: its node built by the node bench
// (with a model thread of its own), a cache entry file written with the
// compact encoder over the JIT fixtures (gain.c, voices.c), LLVM's real JIT
// behind them, and the reports the atom sends through a recording client.
#include "engine/model/common_atoms/math/TreskAtom.h"
#include "engine/model/common_atoms/math/TreskAtomNode.h"
#include "engine/model/common_atoms/math/TreskAtomProcessor.h"
#include "engine/model/core/ports/TreskEventPort.h"
#include "engine/model/tresk/TreskModels.h"
#include "engine/model/tresk/testing/TreskTestModel.h"
#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/nodes/values/tests/ValueTestRecorders.h"
#include "testing/atoms/NodeBench.h"
#include "tresk/jit/tests/JitFixtures.h"

#include "tresk_cache/PortInfo.h"
#include "tresk_cache/TreskCompilerCacheEntry.h"
#include "zorva_common_atoms/TreskAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/TreskEventPortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "engine/processors/ProcessorReports.h"

#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/registry/OperationDefinition.h"

#include "base/core/object/Boxed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;
using tresk::jit::testing::EntrySpec;

// The operations the atoms send, as a client would send them.
struct Sent {
    std::string operation;
    bool result = false;
    std::string reason;
};

// The client of the test's atoms while it lives: what they send.
class RecordingClient final : public value_tests::InstalledChangeRecorder {
public:
    std::vector<Sent> sent;

    void recordInvocation(ostrel::core::ModelObject*, ostrel::core::OperationDefinition* operation,
                          const std::vector<SmartPtr<base::core::Object>>& arguments, bool) override
    {
        Sent s;
        s.operation = operation->getName().toStdString();
        if (arguments.size() == 2) {
            s.result = dynamic_cast<base::core::BoolObject*>(arguments[0].get())->getValue();
            s.reason =
                dynamic_cast<base::core::Value<base::core::String>*>(arguments[1].get())->getValue().toStdString();
        }
        sent.push_back(std::move(s));
    }
};

// The bench's model is the engine model in which cache entries decode.
void useBenchModelAsEngineModel()
{
    static const bool done = [] {
        tresk_cache::setEngineModel(benchModel());
        tresk_testing::engineModel();
        return true;
    }();
    (void)done;
}

// A tresk atom whose voice count a test sets (the enclosing module's, in
// the engine).
class VoicedTreskAtom final : public ca::TreskAtom {
public:
    int32_t getPolyphony() const override { return voices; }
    int32_t voices = 1;
};

// A cache entry of the fixture, in the ports of an atom of one mono audio
// input, one mono audio output and one event output: compact-encoded into a
// file of the test's own.
std::string writeEntry(EntrySpec spec, int32_t sampleRate, int32_t blockSize)
{
    useBenchModelAsEngineModel();
    const SmartPtr<tresk_cache::TreskCompilerCacheEntry> entry = tresk::jit::testing::makeEntry(spec);
    entry->applySampleRate(sampleRate);
    entry->applyBlockSize(blockSize);
    entry->getAudioOutput(0)->applyIndex(0); // outports count apart from inports
    entry->getEventOutput(0)->applyIndex(1);
    std::vector<uint8_t> bytes;
    entry->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    const std::string path = "/tmp/" + uniqueAreaName("tresk-entry") + ".bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

EntrySpec gainSpec()
{
    EntrySpec spec;
    spec.ir = tresk::jit::testing::readFixture("gain.ll");
    spec.prefix = "gain";
    return spec;
}

EntrySpec voicesSpec()
{
    EntrySpec spec;
    spec.ir = tresk::jit::testing::readFixture("voices.ll");
    spec.prefix = "voices";
    spec.polyphonic = true;
    spec.monoSymbols = true;
    return spec;
}

// An atom over the entry file, its ports as the entry's, ready for the engine.
template <typename Atom = ca::TreskAtom>
SmartPtr<Atom> treskAtom(const std::string& path, bool ready = true)
{
    SmartPtr<Atom> atom;
    if constexpr (std::is_same_v<Atom, ca::TreskAtom>)
        atom = makeAtom<Atom>(commonAtoms()->getTreskAtomClass());
    else
        atom = ostrel::core::make<Atom>();
    atom->setChannelCountRaw(zrv::core::ChannelCount::mono());
    addInPort(*atom, coreModule()->getAudioPortClass());
    addOutPort(*atom, coreModule()->getAudioPortClass());
    addOutPort(*atom, coreModule()->getTreskEventPortClass());
    dynamic_cast<zrv::core::TreskEventPort*>(atom->getOutPort(1))->setEventDataSizeRaw(16);
    atom->applyCompilerCacheEntryPath(base::core::String(path));
    atom->setReadyForEngineRaw(ready);
    return atom;
}

ca::TreskAtomNode& nodeOf(engine::EngineNode& node) { return dynamic_cast<ca::TreskAtomNode&>(node); }

ca::TreskAtomProcessor* voice(engine::EngineNode& node, uint32_t v)
{
    return dynamic_cast<ca::TreskAtomProcessor*>(nodeOf(node).getProcessor(v));
}

// The source's 64 samples: x[i] = (i - 32) / 16.
engine::AudioOutport& ramp(NodeBench& bench)
{
    engine::AudioOutport& source = bench.audio(1);
    engine::AudioBuffer& b = *source.buffer();
    b.mode = 1;
    for (int i = 0; i < 64; ++i)
        b.samples()[i] = static_cast<float>(i - 32) / 16.0f;
    return source;
}

// One atom over an entry file in a 64-frame engine, its node attached and
// the model thread's jobs run once; the file goes with it.
struct OneAtom {
    explicit OneAtom(std::string entryPath, double engineRate = 48000.0, bool ready = true)
        : bench(64, engineRate, 1, true),
          path(std::move(entryPath)),
          atom(treskAtom(path, ready)),
          node(bench.attach(*atom)),
          jobs(bench.runModelThread())
    {
    }
    ~OneAtom() { std::remove(path.c_str()); }

    NodeBench bench;
    std::string path;
    SmartPtr<ca::TreskAtom> atom;
    engine::EngineNode& node;
    size_t jobs;
};

TEST(TreskAtomInAnEngineGraph, ACacheEntryFileReachesARunningNodeWhoseOutputIsTheCompiledCodes)
{
    RecordingClient client;
    OneAtom g(writeEntry(gainSpec(), 48000, 64)); // its job waits for the compilation, then message 0
    NodeBench& bench = g.bench;
    engine::EngineNode& node = g.node;
    ASSERT_TRUE(nodeOf(node).isInstalled());
    ca::TreskAtomProcessor* processor = voice(node, 0);
    ASSERT_NE(processor, nullptr);
    ASSERT_TRUE(processor->isBound()) << "the compiled ports are the processor's";
    bench.connect(node, 0, ramp(bench));

    ASSERT_TRUE(bench.run(node));
    const engine::AudioBuffer& out = *resolve(processor->getOutport(0));
    ASSERT_FALSE(out.isConstant());
    for (int i = 0; i < 64; ++i) {
        const float x = static_cast<float>(i - 32) / 16.0f;
        EXPECT_FLOAT_EQ(out.samples()[i], std::tanh(0.5f * x) + 0.5f * x) << i;
    }
    EXPECT_TRUE(nodeOf(node).getActivityFlag()) << "status 0 on the first block";
    ASSERT_TRUE(bench.run(node));
    EXPECT_FALSE(nodeOf(node).getActivityFlag()) << "status 1 afterwards: the chain may let it sleep";

    // Every started report has its finished one, with success.
    bool started = false;
    for (const Sent& s : client.sent) {
        if (s.operation == "started_compiling_on_engine")
            started = true;
        if (s.operation == "finished_compiling_on_engine") {
            EXPECT_TRUE(started);
            EXPECT_TRUE(s.result) << s.reason;
            EXPECT_EQ(s.reason, "");
        }
    }
    EXPECT_EQ(zrv::core::runningCompilations(), 0) << "the count came back";
}

TEST(TreskAtomInAnEngineGraph, AnUnconnectedInputReadsConstantZeroAndAConstantOutputRepeatsItsFrame)
{
    OneAtom g(writeEntry(gainSpec(), 48000, 64));
    engine::EngineNode& node = g.node;
    ca::TreskAtomProcessor* processor = voice(node, 0);
    ASSERT_NE(processor, nullptr);
    node.connectVoiceInport(0, 0, nullptr); // the module's wiring leaves it unconnected
    node.refreshProcessCallback();
    ASSERT_TRUE(g.bench.run(node)) << "runs without its input";
    const engine::AudioBuffer& out = *resolve(processor->getOutport(0));
    EXPECT_TRUE(out.isConstant()) << "the code flagged the output constant";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out.samples()[i], 0.0f);
}

TEST(TreskAtomInAnEngineGraph, TwoAtomsWithOneIrShareAPrototypeAndEachVoiceHasItsOwnInstance)
{
    NodeBench bench(64, 48000.0, 1, true);
    EntrySpec spec = gainSpec();
    spec.ir += "\n; shared by two atoms\n";
    const std::string path = writeEntry(spec, 48000, 64);
    SmartPtr<ca::TreskAtom> first = treskAtom(path);
    SmartPtr<ca::TreskAtom> second = treskAtom(path);
    engine::EngineNode& a = bench.attach(*first);
    engine::EngineNode& b = bench.attach(*second);
    bench.runModelThread();
    ASSERT_NE(voice(a, 0)->getComponent(), nullptr);
    ASSERT_NE(voice(b, 0)->getComponent(), nullptr);
    EXPECT_EQ(voice(a, 0)->getComponent()->getDescriptor(), voice(b, 0)->getComponent()->getDescriptor())
        << "one compilation";
    EXPECT_NE(voice(a, 0)->getComponent()->getInstance(), voice(b, 0)->getComponent()->getInstance());
    std::remove(path.c_str());
}

TEST(TreskAtomInAnEngineGraph, FourVoicesWithMonoStateShareOneAndRefuseParallelProcessing)
{
    NodeBench bench(64, 48000.0, 4, true);
    const std::string path = writeEntry(voicesSpec(), 48000, 64);
    SmartPtr<VoicedTreskAtom> atom = treskAtom<VoicedTreskAtom>(path, false);
    atom->voices = 4;
    engine::EngineNode& node = bench.attach(*atom);
    EXPECT_TRUE(nodeOf(node).allowsParallelVoices()) << "nothing installed yet";
    atom->applyReadyForEngine(true); // the update's hook waits for the compilation and installs
    bench.runModelThread();
    ASSERT_EQ(nodeOf(node).getProcessorCount(), 4u);
    EXPECT_TRUE(nodeOf(node).hasMonoState());
    EXPECT_FALSE(nodeOf(node).allowsParallelVoices());
    tresk::lang::ComponentInterface::MonoCtx* mono = voice(node, 0)->getComponent()->getMonoCtx();
    ASSERT_NE(mono, nullptr);
    for (uint32_t v = 0; v < 4; ++v) {
        ASSERT_NE(voice(node, v)->getComponent(), nullptr) << v;
        EXPECT_EQ(voice(node, v)->getComponent()->getMonoCtx(), mono) << "one mono state, voice " << v;
    }
    // voices.c: the mono constructor sets constructed = 1 and voices = 0;
    // each voice constructor counts itself in.
    const auto* state = static_cast<const int32_t*>(mono->getMemory());
    EXPECT_EQ(state[0], 1) << "one mono constructor call";
    EXPECT_EQ(state[1], 4) << "four constructor calls sharing it";
    std::remove(path.c_str());
}

TEST(TreskAtomInAnEngineGraph, ARateMismatchIsRefusedReportedAndSilent)
{
    RecordingClient client;
    OneAtom g(writeEntry(gainSpec(), 48000, 64), 44100.0);
    engine::EngineNode& node = g.node;
    ASSERT_FALSE(nodeOf(node).isInstalled()) << "the engine keeps running, the prototype is refused";
    ca::TreskAtomProcessor* processor = voice(node, 0);
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->getComponent(), nullptr);
    EXPECT_FALSE(g.bench.run(node)) << "no callback until a matching prototype arrives";

    bool refused = false;
    for (const Sent& s : client.sent)
        if (s.operation == "finished_compiling_on_engine" && !s.result) {
            refused = true;
            EXPECT_EQ(s.reason, "Got invalid tresk component interface 48000 vs 44100; 64 vs 64");
        }
    EXPECT_TRUE(refused) << "finished_compiling_on_engine(false, the text)";
}

TEST(TreskAtomInAnEngineGraph, AFailedCompilationIsReportedWithItsErrorAndInstallsNothing)
{
    RecordingClient client;
    EntrySpec spec = gainSpec();
    spec.ir = tresk::jit::testing::readFixture("bad.ll");
    OneAtom g(writeEntry(spec, 48000, 64));
    EXPECT_FALSE(nodeOf(g.node).isInstalled());
    bool failed = false;
    for (const Sent& s : client.sent)
        if (s.operation == "finished_compiling_on_engine") {
            failed = true;
            EXPECT_FALSE(s.result) << "not success with an empty reason";
            EXPECT_NE(s.reason, "");
        }
    EXPECT_TRUE(failed);
}

TEST(TreskAtomInAnEngineGraph, NotReadyForTheEngineNothingIsReadOrCompiled)
{
    RecordingClient client;
    OneAtom g("/nonexistent/entry.bin", 48000.0, false);
    EXPECT_EQ(g.jobs, 0u);
    EXPECT_FALSE(nodeOf(g.node).isInstalled());
    EXPECT_TRUE(client.sent.empty());
}

TEST(TreskAtomInAnEngineGraph, AnUnreadableEntryFileIsReportedAndCompilesNothing)
{
    RecordingClient client;
    OneAtom g("/nonexistent/entry.bin");
    EXPECT_EQ(g.jobs, 0u) << "no compilation to wait for";
    EXPECT_FALSE(nodeOf(g.node).isInstalled());
    EXPECT_TRUE(client.sent.empty()) << "no notification";
}

TEST(TreskAtomInAnEngineGraph, TheStatusCountRisesWhileACompilationRunsAndComesBack)
{
    RecordingClient client;
    EntrySpec spec = gainSpec();
    spec.ir += "\n; counted\n";
    const int32_t before = zrv::core::runningCompilations();
    OneAtom g(writeEntry(spec, 48000, 64));
    const auto posted = static_cast<int32_t>(g.jobs);
    // A compilation that the request found queued or running was counted
    // once, reported started, awaited by the one posted job, and uncounted.
    int32_t started = 0, finished = 0;
    for (const Sent& s : client.sent) {
        started += s.operation == "started_compiling_on_engine" ? 1 : 0;
        finished += s.operation == "finished_compiling_on_engine" ? 1 : 0;
    }
    EXPECT_EQ(started, posted);
    EXPECT_EQ(finished, posted);
    EXPECT_EQ(zrv::core::runningCompilations(), before);
    g.atom->trackCompilation(+1);
    EXPECT_EQ(zrv::core::runningCompilations(), before + 1) << "what the status record publishes";
    g.atom->trackCompilation(-1, false, "failed");
    EXPECT_EQ(zrv::core::runningCompilations(), before);
    ASSERT_FALSE(client.sent.empty());
    EXPECT_FALSE(client.sent.back().result);
    EXPECT_EQ(client.sent.back().reason, "failed");
}

// A fresh process runs the test body (threadsafe style): the JIT's threads
// are not forked.
TEST(TreskAtomInAnEngineGraphDeathTest, AFailedAssertionInCompiledCodeWritesItsLineAndEndsTheEngine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            OneAtom g(writeEntry(voicesSpec(), 48000, 64));
            engine::AudioOutport& source = g.bench.audio(1);
            source.buffer()->mode = 1;
            source.buffer()->samples()[0] = -1.0f; // voices.c asserts x > 0
            g.bench.connect(g.node, 0, source);
            std::remove(g.path.c_str());
            g.bench.run(g.node);
        },
        "TreskAtom: , Tresk Assertion Failed: \\(x > 0\\) line 3:4");
}

} // namespace
