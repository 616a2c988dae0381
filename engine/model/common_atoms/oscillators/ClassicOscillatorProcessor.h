// The classic oscillator's processor: one UnisonOscillator over the engine blocks.
//
// Inports: 0 pitch in semitones (note 0 = 8.175798915 Hz), sampled at the
// first frame of each piece of at most 32 frames; 1 shape [-1, 1] and
// 4 sub mix [-1, 1], read at each edge; 2 width and 3 sub width
// [0.001, 0.999], read at each edge that starts a cycle; 5 sync in
// semitones (first frame; a constant zero block, or none, disables hard
// sync); 6 unison detune in semitones (last frame); all audio, channel 0
// read. 7 the voice count (integer discrete parameter, last event, 1 when
// unconnected, held to 1 .. 16); 8 retrigger events, each resetting the
// waveform at its frame (carried-over events are none). Outport 0 stereo
// audio, per sample. Sync and detune are held to +-128 semitones and
// values that are not finite read as 0.
//
// The first block (and the first after deactivate) starts the OscillatorBase
// again at its pitch with random phases; retriggers reset the phases to
// zero. Built on the model thread; callbacks on the audio thread.
#pragma once

#include "engine/model/common_atoms/oscillators/ClassicOscillator.h"

#include "engine/graph/PortSignature.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include <array>
#include <cstdint>

namespace zrv::common_atoms {

class alignas(64) ClassicOscillatorProcessor final : public engine::FixedPortsProcessor<ClassicOscillatorProcessor> {
public:
    static constexpr int32_t kPitchFrames = 32;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort,
                          engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort,
                          engine::kFloatAudioPort, engine::kIntegerValuePort},
                         9, engine::kEventPort, 9),
        engine::portRule({engine::kStereoAudioPort}, 1)};

    // Throws std::bad_alloc.
    explicit ClassicOscillatorProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}
    // Only sets the re-start flag.
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    std::array<engine::Inport*, 9> inports() noexcept VANTOR_NONBLOCKING
    {
        return {&mPitch, &mShape, &mWidth, &mSubWidth, &mSubMix, &mSync, &mDetune, &mVoices, &mRetrigger};
    }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOut}; }

    const UnisonOscillator& unison() const noexcept VANTOR_NONBLOCKING { return mOscillator; }
    bool restartPending() const noexcept VANTOR_NONBLOCKING { return mRestart; }

private:
    engine::AudioInport mPitch;
    engine::AudioInport mShape;
    engine::AudioInport mWidth;
    engine::AudioInport mSubWidth;
    engine::AudioInport mSubMix;
    engine::AudioInport mSync;
    engine::AudioInport mDetune;
    engine::DiscreteParameterInport mVoices;
    engine::EventInport mRetrigger;
    engine::AudioOutport mOut;
    UnisonOscillator mOscillator;
    bool mRestart = true;
};

} // namespace zrv::common_atoms
