// The envelope and dynamics processors on the audio thread: once built and
// connected, their blocks, gate events, activation and callback choices
// allocate, free, lock and block nothing.
#include "engine/model/common_atoms/dynamics/DynamicsAtomProcessors.h"
#include "engine/model/common_atoms/dynamics/EnvelopeAtomProcessors.h"

#include "engine/model/common_atoms/dynamics/DynamicsGainComputerAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_common_atoms/DynamicsGainComputerAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "engine/processors/AnalogAdsrProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::common_atoms;

TEST(DynamicsAtomsRealtime, BlocksAllocateNothing)
{
    AtomBench bench(128);
    std::vector<std::unique_ptr<Processor>> processors;
    processors.push_back(DescriptionBuilder().in(25).in(0, 8).out(0).out(25).makeWith<AhdsrAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(25).in(0, 4).out(0).out(25).makeWith<engine::AnalogAdsrProcessor>());
    processors.push_back(DescriptionBuilder().in(9).in(0, 2).out(0).makeWith<ExponentialDecayAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0, 7).out(0).makeWith<DynamicsGainComputerAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0).out(0).makeWith<GateGainComputerAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(0, 3).out(0).makeWith<LimiterGainComputerAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(1).in(0, 2).in(24).out(0).makeWith<GainDetectorAtomProcessor>());
    processors.push_back(DescriptionBuilder().in(1).in(0, 6).out(1).out(0).makeWith<FeedbackCompressorAtomProcessor>());
    processors.push_back(
        DescriptionBuilder().in(0, 6).in(0).out(0, 6).out(0).makeWith<FeedbackCompressorAtomProcessor>());
    std::vector<std::pair<EventOutport*, uint32_t>> sources;
    for (auto& p : processors) {
        for (uint32_t i = 0; i < p->getInportCount(); ++i) {
            Inport* inport = p->getInport(i);
            if (dynamic_cast<EventInport*>(inport) != nullptr) {
                const uint32_t code = i == 0 && dynamic_cast<ExponentialDecayAtomProcessor*>(p.get()) ? 9
                                      : i == 0                                                        ? 25
                                                                                                      : 24;
                sources.emplace_back(&bench.events(code), code);
                bench.connect(*p, i, *sources.back().first);
                continue;
            }
            AudioOutport& audio = bench.audio(i == 0 && dynamic_cast<GainDetectorAtomProcessor*>(p.get()) ? 2 : 1);
            setFrames(audio, 128, [i](int32_t k, uint32_t c) {
                return i == 0 ? 0.8f * std::sin(0.05f * static_cast<float>(k + 7 * c))
                              : 0.002f + 0.0001f * static_cast<float>(k);
            });
            bench.connect(*p, i, audio);
        }
    }
    const realtime_kit::RealtimeScope scope("the envelope and dynamics blocks");
    for (int block = 0; block < 16; ++block) {
        bench.beginBlock();
        for (const auto& [source, code] : sources) {
            for (int k = 0; k < 6; ++k) {
                const int32_t t = at(std::min(127, block * 3 + k * 21)); // in time order
                if (code == 9)
                    pushFloat(*source, t, 0.3f * static_cast<float>(k));
                else if (code == 25)
                    pushBool(*source, t, (k + block) % 2 == 0);
                else
                    pushInt(*source, t, block % 2);
            }
        }
        for (auto& p : processors) {
            if (block == 9) {
                p->deactivate();
                p->activate();
            }
            p->refreshProcessCallback();
            bench.run(*p);
        }
    }
}

TEST(DynamicsAtomsRealtime, PublishingLevelsAllocatesNothing)
{
    NodeBench bench(128);
    base::core::SmartPtr<DynamicsGainComputerAtom> atom =
        bench.object<DynamicsGainComputerAtom>(commonAtoms()->getDynamicsGainComputerAtomClass());
    atom->applyChannelCount(zrv::core::ChannelCount::mono());
    for (int i = 0; i < 7; ++i)
        addInPort(*atom, coreModule()->getAudioPortClass());
    addOutPort(*atom, coreModule()->getAudioPortClass());
    zrv::core::EngineSharedMemoryHelper* helper = bench.helper(*atom);
    const int32_t record = bench.area().allocate(8);
    helper->applySharedMemoryId(record);
    engine::EngineNode& node = bench.attach(*atom);
    for (uint32_t i = 0; i < 7; ++i) {
        AudioOutport& input = bench.audio(1);
        setFrames(input, 128, [i](int32_t k, uint32_t) {
            return i == 0 ? -40.0f + 0.3f * static_cast<float>(k) : (i % 2 == 0 ? 1.0f : -20.0f);
        });
        bench.connect(node, i, input);
    }
    bench.module().states[0] = FakeModule::VoiceState::playing;
    {
        const realtime_kit::RealtimeScope scope("the soft knee publishing its levels");
        for (int block = 0; block < 8; ++block) {
            EXPECT_TRUE(bench.run(node, 0, block % 3 == 0));
            if (block == 5)
                node.deactivate();
        }
    }
    EXPECT_EQ(bench.area().loadFloat(record, 0), -40.0f);
}

} // namespace
