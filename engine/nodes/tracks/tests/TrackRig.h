// What the track node tests share: a track made from its model objects on
// the node bench (a device chain, a track mixer, a track source that may
// select a live stereo input, an input summation point), its node made,
// attached and told it has no document, as the track group does; a device
// of known gain for the chain; and readers of the track node's parts.
#pragma once

#include "engine/nodes/tracks/AutoMonitorProcessor.h"
#include "engine/nodes/tracks/MixerModuleNode.h"
#include "engine/nodes/tracks/TrackNode.h"
#include "engine/nodes/tracks/tests/MixerTestSupport.h"

#include "engine/nodes/devices/tests/DeviceChainRig.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/routing/ComputerKeyboardSource.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/routing/SourceSelector.h"
#include "engine/model/core/routing/TrackAudioDestination.h"
#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/TrackMixerModule.h"

#include "engine/nodes/routing/IoBusNodes.h"
#include "engine/nodes/routing/NoteInputSourceNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/AudioBusType.h"
#include "zorva_core/CrossfadeModeValueAtom.h"
#include "zorva_core/MuteValueAtom.h"
#include "zorva_core/PanValueAtom.h"
#include "zorva_core/VolumeValueAtom.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/object/Object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace track_rig {

inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

struct Options {
    bool arm = false;
    bool monitor = false;
    bool autoMonitor = true;
    bool liveInput = false; // the track source selects a stereo source
    bool keyboard = false;  // the track source selects a computer keyboard
    int32_t inputDelay = 0; // delay_at_input_relative_to_sequencer
    int32_t sequencerDelay = 0;
};

// A track and its parts; attach() makes the node. The track comes first,
// so that it goes last: its parts go before it, as contained objects do.
struct TrackRig {
    TrackRig(atom_bench::NodeBench& nodeBench, const Options& options = {})
        : bench(nodeBench),
          track(bench.object<zrv::core::Track>(core()->getTrackClass())),
          chain(bench.object<zrv::core::DeviceChain>(core()->getDeviceChainClass())),
          mixer(bench.object<zrv::core::TrackMixerModule>(core()->getTrackMixerModuleClass())),
          volume(bench, core()->getVolumeValueAtomClass(), 0.0, 2.0, 1.0),
          pan(bench, core()->getPanValueAtomClass(), -1.0, 1.0, 0.0),
          mute(bench.object<zrv::core::MuteValueAtom>(core()->getMuteValueAtomClass())),
          crossfade(bench.object<zrv::core::CrossfadeModeValueAtom>(core()->getCrossfadeModeValueAtomClass())),
          selector(bench.object<zrv::core::SourceSelector>(core()->getSourceSelectorClass())),
          live(bench.object<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass())),
          summation(bench.object<zrv::core::TrackAudioDestination>(core()->getTrackAudioDestinationClass())),
          keys(bench.object<zrv::core::ComputerKeyboardSource>(core()->getComputerKeyboardSourceClass())),
          liveAudio(bench.audio(2))
    {
        chain->setPositionOfFirstInstrumentRaw(-1);
        mixer->setVolumeRaw(volume.atom.get());
        mixer->setPanRaw(pan.atom.get());
        mixer->setMuteRaw(mute.get());
        mixer->setCrossfadeModeRaw(crossfade.get());
        live->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
        summation->setAudioBusTypeRaw(zrv::core::AudioBusType::stereo());
        if (options.keyboard)
            selector->setEngineSourceRaw(keys.get());
        if (options.liveInput) {
            selector->setEngineSourceRaw(live.get());
            dynamic_cast<zrv::core::AudioSourceNode*>(live->provideNode())->setOutput(&liveAudio);
        }
        track->setDeviceChainRaw(chain.get());
        track->setMixerRaw(mixer.get());
        track->setTrackSourceRaw(selector.get());
        track->setInputSummationPointRaw(summation.get());
        track->setActiveRaw(true);
        track->setArmRaw(options.arm);
        track->setMonitorRaw(options.monitor);
        track->setAutoMonitorRaw(options.autoMonitor);
        track->setIsArrangementActiveRaw(false);
        track->setDelayAtInputRelativeToSequencerRaw(options.inputDelay);
        track->setTrackSequencerDelayRaw(options.sequencerDelay);
    }
    ~TrackRig() { chain->removeAllPlaybackDevices(); }

    // The node as the group builds it: made (initialize, nodeAttached),
    // settings attached, told it has no document.
    zrv::core::TrackNode& attach()
    {
        node = dynamic_cast<zrv::core::TrackNode*>(&bench.attach(*track));
        EXPECT_NE(node, nullptr);
        node->attachSettingsNode();
        node->attachToDocument(nullptr);
        node->refreshProcessCallback();
        return *node;
    }
    void add(device_chain_test::Device& device)
    {
        chain->insertPlaybackDevice(device.model.get(), chain->getPlaybackDeviceCount());
        device.giveContents();
        node->refreshAndNotifyParent();
    }
    // One block of the track; false without a callback.
    bool run(engine::BlockTimeInfo* time = nullptr)
    {
        engine::BlockTimeInfo& t = time != nullptr ? *time : bench.time().frames(bench.blockSize()).build();
        return engine::ProcessCallback::invoke(node->processCallback(), &t);
    }
    zrv::core::AutoMonitorProcessor& monitor() const { return *node->autoMonitor(); }
    // The keyboard plays these notes in the next block.
    void play(std::initializer_list<engine::NoteEvent> events)
    {
        auto* keyboard = dynamic_cast<zrv::core::ComputerKeyboardSourceNode*>(keys->provideNode());
        keyboard->clearNotes();
        for (const engine::NoteEvent& e : events)
            keyboard->ownNotes().push(e);
    }

    atom_bench::NodeBench& bench;
    base::core::SmartPtr<zrv::core::Track> track;
    base::core::SmartPtr<zrv::core::DeviceChain> chain;
    base::core::SmartPtr<zrv::core::TrackMixerModule> mixer;
    mixer_test::Decimal<zrv::core::VolumeValueAtom> volume;
    mixer_test::Decimal<zrv::core::PanValueAtom> pan;
    base::core::SmartPtr<zrv::core::MuteValueAtom> mute;
    base::core::SmartPtr<zrv::core::CrossfadeModeValueAtom> crossfade;
    base::core::SmartPtr<zrv::core::SourceSelector> selector;
    base::core::SmartPtr<zrv::core::SelectableAudioSource> live;
    base::core::SmartPtr<zrv::core::TrackAudioDestination> summation;
    base::core::SmartPtr<zrv::core::ComputerKeyboardSource> keys;
    engine::AudioOutport& liveAudio;
    zrv::core::TrackNode* node = nullptr;
};

} // namespace track_rig
