// The metronome made from its model objects on the node bench (with a
// stereo selectable audio source as its output), driven by the transport
// node of the transport rig: per block the transport's steps, then the
// metronome's callback; the left channel of every block is kept. Declare it
// after the bench.
#pragma once

#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/transport/Metronome.h"
#include "engine/nodes/routing/IoBusNodes.h"
#include "engine/nodes/sequencing/MetronomeNode.h"
#include "engine/nodes/sequencing/tests/TransportRig.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/AudioBusType.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <cstdint>
#include <vector>

namespace metronome_rig {

inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

struct MetronomeSettings {
    bool enabled = true;
    double level = 0.0;
    bool playTicks = false;
    int32_t delay = 0;
};

inline transport_rig::RigOptions benchTransport()
{
    transport_rig::RigOptions options;
    options.useBenchManager = true;
    return options;
}

class MetronomeRig {
public:
    // start: the transport's first block (at its fixed first tempo) spent
    // stopped, then played from the start position, the output kept from
    // there.
    MetronomeRig(atom_bench::NodeBench& bench, const MetronomeSettings& settings, bool start = true,
                 const transport_rig::RigOptions& transport = benchTransport())
        : metronome(bench.object<zrv::core::Metronome>(core()->getMetronomeClass())),
          output(bench.object<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass())),
          rig(transport)
    {
        output->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
        metronome->setOutputRaw(output.get());
        metronome->setMetronomeEnabledRaw(settings.enabled);
        metronome->setLevelRaw(settings.level);
        metronome->setPlayTicksRaw(settings.playTicks);
        metronome->setTimeAlignmentDelayRaw(settings.delay);
        node = dynamic_cast<zrv::core::MetronomeNode*>(&bench.attach(*metronome));
        if (!start)
            return;
        block(64);
        rig.message(transport_rig::TransportNode::kPlayOrStop, true);
        left.clear();
    }

    // One block; its left channel is appended to `left`.
    engine::BlockTimeInfo& block(int32_t frames)
    {
        engine::BlockTimeInfo& time = rig.block(frames);
        engine::ProcessCallback::invoke(node->processCallback(), &time);
        const engine::AudioBuffer& out = *node->processor().output()->buffer();
        for (int32_t i = 0; i < frames; ++i)
            left.push_back(out.isConstant() ? out.samples()[0] : out.samples()[i * out.mode]);
        return time;
    }
    void run(int64_t samples, int32_t frames)
    {
        for (int64_t done = 0; done < samples; done += frames)
            block(static_cast<int32_t>(done + frames <= samples ? frames : samples - done));
    }

    base::core::SmartPtr<zrv::core::Metronome> metronome;
    base::core::SmartPtr<zrv::core::SelectableAudioSource> output;
    transport_rig::TransportRig rig;
    zrv::core::MetronomeNode* node = nullptr;
    std::vector<float> left;
};

// Where a click starts: a sample that sounds after one that does not.
inline std::vector<int64_t> clickStarts(const std::vector<float>& samples)
{
    std::vector<int64_t> starts;
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f && (i == 0 || samples[i - 1] == 0.0f))
            starts.push_back(static_cast<int64_t>(i));
    return starts;
}

} // namespace metronome_rig
