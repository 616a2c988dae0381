// What the mixer and send tests share: a track mixer made from its model
// objects on the node bench (volume and pan over linear ranges without
// smoothing, the mute atom, a VU meter, the crossfade mode), a send with
// its amount and output source, and readers of audio and boolean outports.
#pragma once

#include "engine/nodes/tracks/MixerModuleNode.h"
#include "engine/nodes/tracks/SendModuleNode.h"

#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/analysis/VuMeterAtom.h"
#include "engine/model/core/routing/SendAudioSource.h"
#include "engine/model/core/track/SendModule.h"
#include "engine/model/core/track/TrackMixerModule.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/processors/BoolAttributeProcessor.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/AudioBusType.h"
#include "zorva_core/CrossfadeModeValueAtom.h"
#include "zorva_core/MuteValueAtom.h"
#include "zorva_core/PanValueAtom.h"
#include "zorva_core/SendValueAtom.h"
#include "zorva_core/VolumeValueAtom.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/threads/SmallObjectPool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mixer_test {

inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

inline void fill(engine::AudioOutport& port, int32_t frames, float value)
{
    engine::AudioBuffer& b = *port.buffer();
    for (int32_t i = 0; i < frames * static_cast<int32_t>(b.channels); ++i)
        b.samples()[i] = value;
    b.mode = static_cast<int32_t>(b.channels);
}

inline std::vector<float> channel(const engine::Outport* port, int32_t frames, int32_t c)
{
    std::vector<float> out;
    const auto* buffer = port != nullptr ? static_cast<const engine::AudioBuffer*>(port->resolveBuffer()) : nullptr;
    for (int32_t i = 0; buffer != nullptr && i < frames; ++i)
        out.push_back(buffer->samples()[i * buffer->mode + (buffer->mode > 1 ? c : 0)]);
    return out;
}
inline std::vector<float> left(const engine::Outport* port, int32_t frames) { return channel(port, frames, 0); }
inline std::vector<float> right(const engine::Outport* port, int32_t frames) { return channel(port, frames, 1); }

// The last value of a boolean event stream (false without events).
inline bool lastBool(const engine::Outport* port)
{
    const auto* events =
        port != nullptr ? static_cast<const engine::EventBuffer<engine::BoolEvent>*>(port->resolveBuffer()) : nullptr;
    if (events == nullptr || events->getCount() == 0)
        return false;
    return events->eventAt(static_cast<uint16_t>(events->getCount() - 1))->value != 0;
}

// A linear decimal value over [min, max], unsmoothed.
template <typename Atom>
struct Decimal {
    Decimal(atom_bench::NodeBench& bench, ostrel::core::ClassDefinition* cls, double min, double max, double value)
        : atom(bench.object<Atom>(cls)),
          type(bench.object<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass()))
    {
        type->setMinRaw(min);
        type->setMaxRaw(max);
        type->setParameterSmoothingRaw(false);
        atom->setValueTypeRaw(type.get());
        atom->setValueRaw(value);
    }
    base::core::SmartPtr<Atom> atom;
    base::core::SmartPtr<zrv::core::DecimalValueType> type;
};

// A send of the given amount with its stereo output source.
struct Send {
    explicit Send(atom_bench::NodeBench& bench, double value = 1.0)
        : model(bench.object<zrv::core::SendModule>(core()->getSendModuleClass())),
          amount(bench, core()->getSendValueAtomClass(), 0.0, 1.0, value),
          output(bench.object<zrv::core::SendAudioSource>(core()->getSendAudioSourceClass()))
    {
        output->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
        model->setSendAmountRaw(amount.atom.get());
        model->setSendOutputRaw(output.get());
    }
    // The node on its own, adopted by the bench.
    void attach(atom_bench::NodeBench& bench) { (void)bench.attach(*model); }
    zrv::core::SendModuleNode* node() const { return dynamic_cast<zrv::core::SendModuleNode*>(model->getNode()); }

    // The send first, so that its parts go before it (as contained objects
    // do).
    base::core::SmartPtr<zrv::core::SendModule> model;
    Decimal<zrv::core::SendValueAtom> amount;
    base::core::SmartPtr<zrv::core::SendAudioSource> output;
};

// A track mixer and its node, input connected to `input`.
struct Strip {
    explicit Strip(atom_bench::NodeBench& bench, double gain = 1.0, double position = 0.0, bool withMeter = true)
        : model(bench.object<zrv::core::TrackMixerModule>(core()->getTrackMixerModuleClass())),
          volume(bench, core()->getVolumeValueAtomClass(), 0.0, 2.0, gain),
          pan(bench, core()->getPanValueAtomClass(), -1.0, 1.0, position),
          mute(bench.object<zrv::core::MuteValueAtom>(core()->getMuteValueAtomClass())),
          meter(bench.object<zrv::core::VuMeterAtom>(core()->getVuMeterAtomClass())),
          crossfade(bench.object<zrv::core::CrossfadeModeValueAtom>(core()->getCrossfadeModeValueAtomClass())),
          input(bench.audio(2))
    {
        model->setVolumeRaw(volume.atom.get());
        model->setPanRaw(pan.atom.get());
        model->setMuteRaw(mute.get());
        if (withMeter)
            model->setVuMeterRaw(meter.get());
        model->setCrossfadeModeRaw(crossfade.get());
        node = dynamic_cast<zrv::core::TrackMixerModuleNode*>(&bench.attach(*model));
        node->connectInport(0, &input);
    }
    // The track node's part: the document's solo-as-cue switch (or none
    // when off), set before the first block.
    engine::BoolAttributeProcessor& soloAsCue(bool on)
    {
        mCue = engine::makeBoolAttributeProcessorDescription(engine::PortTypeList{}, engine::PortTypeList{25});
        mCueProcessor.reset(static_cast<engine::BoolAttributeProcessor*>(mCue->creator->create(*mCue, {})));
        engine::Arguments value;
        value.addBool(on);
        mCueProcessor->handleMessage(engine::BoolAttributeProcessor::kValueMessage, &value);
        node->setSoloAsCueSource(on ? mCueProcessor.get() : nullptr);
        node->refreshProcessCallback();
        return *mCueProcessor;
    }
    // One block: the cue switch (when given), then the mixer.
    void run(atom_bench::NodeBench& bench, engine::BoolAttributeProcessor* cue = nullptr)
    {
        if (cue != nullptr) {
            cue->refreshProcessCallback();
            (void)engine::ProcessCallback::invoke(cue->processCallback(), nullptr);
        }
        (void)bench.run(*node);
    }

    // The mixer first, so that its parts go before it.
    base::core::SmartPtr<zrv::core::TrackMixerModule> model;
    Decimal<zrv::core::VolumeValueAtom> volume;
    Decimal<zrv::core::PanValueAtom> pan;
    base::core::SmartPtr<zrv::core::MuteValueAtom> mute;
    base::core::SmartPtr<zrv::core::VuMeterAtom> meter;
    base::core::SmartPtr<zrv::core::CrossfadeModeValueAtom> crossfade;
    engine::AudioOutport& input;
    zrv::core::TrackMixerModuleNode* node = nullptr;

private:
    std::unique_ptr<engine::ProcessorDescription> mCue;
    std::unique_ptr<engine::BoolAttributeProcessor> mCueProcessor;
};

} // namespace mixer_test
