// The sample player: one note at a time (the voices around it give the
// polyphony). A note asks the current sample resource which samples sound
// (SamplerResourceData::forEachSample) and starts each of the first eight
// on a layer (SamplePlayerLayer.h); samples beyond the eighth count only in
// the three weighted zone-parameter sums.
//
// Inports (from the description; a port of the wrong kind counts as
// unconnected, an unconnected audio inport reads 0):
//   0  pointer events: the SamplerResourceData (last event of the block)
//   1  note triggers: gate, key, velocity, hold-round-robin (signed bytes)
//   2  pitch offset, semitones, per frame      3  select 0-1, at the note
//   4  start offset (fraction of the range), at the note and each block
//      start; scrubbing, the per-frame play position 0-1
//   5  loop start offset, 6 loop length factor: at the note, each block start
//   7  int events: mode (0 normal, 1 granular, 2 period-synchronous)
//   8  speed factor, per frame                 9  grain length, seconds
//   10 grain rate ratio                        11 bool events: scrub
//   12 key-tracked pitch offset, per frame     13 int events: one-shot (1)
//   14 fade-in, 15 fade-out, seconds (one-shot) 16 grain position jitter
// Outports:
//   0  stereo sound (4 sub-frames per frame when oversampled)
//   1  bool events: playing (true when a note starts a layer, false once
//      no layer sounds; false at time 0 from construction)
//   2  play position, seconds, of the last layer rendered (0 for none)
//   3  the zone index of the note's first layer
//   4-6  the three weighted zone-parameter sums of the last note
// 2 to 6 are constant per block.
//
// A block walks the note triggers in order with a render cursor: gate-0
// events release every layer where the walk meets them (the layers keep
// sounding), a note starts at its frame, and the layers render the frames
// between events (the first to sound writes, the later ones add).
//
// Message 0 (bool): module oversampling. Built on the model thread; the
// callback, messages and deactivate on the audio thread: no allocation, no
// lock.
#pragma once

#include "engine/model/common_atoms/sampling/SamplePlayerLayer.h"

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace engine {
struct NoteTriggerEvent;
} // namespace engine

namespace zrv::core {
class SamplerResourceData;
} // namespace zrv::core

namespace zrv::common_atoms {

struct SamplePlayerOptions {
    // Layer i's generator starts from seed + i; 0 seeds each from the
    // platform's random device.
    uint32_t seed = 0;
    // Makes each layer's prime location (one reference, the layer's);
    // empty: ModelThreadPrimeLocation::create.
    std::function<LayerPrimeLocation*()> makePrimeLocation;
};

class alignas(64) SamplePlayerProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr int32_t kLayers = 8;
    static constexpr int32_t kOversamplingMessage = 0;

    enum Inport : uint32_t {
        RESOURCE,
        NOTES,
        PITCH,
        SELECT,
        START_OFFSET,
        LOOP_START_OFFSET,
        LOOP_LENGTH,
        MODE,
        SPEED,
        GRAIN_LENGTH,
        GRAIN_RATIO,
        SCRUB,
        KEY_PITCH,
        ONE_SHOT,
        FADE_IN,
        FADE_OUT,
        JITTER,
        INPORTS
    };
    enum Outport : uint32_t { SOUND, PLAYING, POSITION, ZONE_INDEX, PARAMETER_1, PARAMETER_2, PARAMETER_3, OUTPORTS };

    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::PortKind::code(27), engine::PortKind::code(14), engine::kFloatAudioPort,
                          engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort,
                          engine::kFloatAudioPort, engine::kIntegerValuePort},
                         INPORTS),
        engine::portRule({engine::kStereoAudioPort, engine::kBooleanParameterPort, engine::kMonoAudioPort,
                          engine::kMonoAudioPort, engine::kMonoAudioPort, engine::kMonoAudioPort,
                          engine::kMonoAudioPort},
                         OUTPORTS)};

    // Oversampling from the description's atom (a SamplePlayerAtom), else off.
    explicit SamplePlayerProcessor(const engine::ProcessorDescription& description);
    SamplePlayerProcessor(const engine::ProcessorDescription& description, const SamplePlayerOptions& options);
    // Each layer disposes of its prime location and gives its data back.
    // Model thread.
    ~SamplePlayerProcessor() override;

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // Stops every layer; a false on outport 1 when playing.
    void deactivate() noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // For tests, on the thread that runs the processor.
    const SamplePlayerLayer& layer(int32_t index) const noexcept VANTOR_NONBLOCKING { return *mLayers[index]; }
    SamplePlayerLayer& layer(int32_t index) noexcept VANTOR_NONBLOCKING { return *mLayers[index]; }
    bool isPlaying() const noexcept VANTOR_NONBLOCKING { return mPlaying; }
    bool isOversampled() const noexcept VANTOR_NONBLOCKING { return mOversampled; }
    float zoneIndex() const noexcept VANTOR_NONBLOCKING { return mZoneIndex; }
    double parameterSum(int32_t index) const noexcept VANTOR_NONBLOCKING { return mParameterSums[index]; }
    zrv::core::SamplerResourceData* resource() const noexcept VANTOR_NONBLOCKING { return mResource; }

private:
    // The audio input of an inport (the zero input when it has none).
    LayerInput input(uint32_t index) const noexcept VANTOR_NONBLOCKING;
    // The integer of the last event at or before time on an int inport,
    // else held.
    int32_t intAt(uint32_t index, int32_t time, int32_t held) const noexcept VANTOR_NONBLOCKING;
    void startNote(const engine::NoteTriggerEvent& trigger, int32_t frame, double rate) noexcept VANTOR_NONBLOCKING;
    void releaseLayers() noexcept VANTOR_NONBLOCKING;
    void renderRange(int32_t from, int32_t to, float* out, const LayerInputs& inputs) noexcept VANTOR_NONBLOCKING;
    void setPlaying(bool playing, int32_t time) noexcept VANTOR_NONBLOCKING;
    void writeConstant(uint32_t outport, float value) noexcept VANTOR_NONBLOCKING;

    std::array<engine::AudioInport*, INPORTS> mAudio{};
    std::array<const engine::EventInport*, INPORTS> mEvents{};
    std::array<std::unique_ptr<SamplePlayerLayer>, kLayers> mLayers;
    double mParameterSums[3] = {};
    zrv::core::SamplerResourceData* mResource = nullptr;
    bool mPlaying = false;
    bool mOversampled = false;
    bool mScrub = false;
    float mZoneIndex = 0.0f;
    float mPosition = 0.0f;
    int32_t mMode = 0;    // held between blocks (inport 7)
    int32_t mOneShot = 0; // held between blocks (inport 13)
};

} // namespace zrv::common_atoms
