// The stretch kit: the instance interface that the kit-backed stretch worker
// drives, declared here from what that worker expects of it and backed by the
// Rubber Band library in real-time mode with threading off.
//
// Pull model. An instance hands out exactly the output frames asked for:
// framesNeeded(n) answers how many input frames must come with the next
// process call so that its output FIFO holds n frames, and that process call
// feeds all of them, retrieves everything the stretcher has made into the
// FIFO and takes n frames out of it. A shortfall (the stretcher gave less
// than its estimate promised) is padded with silence and counted. The
// FIFO keeps a reserve of output beyond each request, and the stretcher
// keeps input back as its look-ahead; framesConsumed leaves both out: it
// counts the input frames that the output handed out so far stands for (at
// the stretch each output frame was made with), so a caller that keeps it
// equal to its timeline keeps the output on the timeline.
//
// Alignment. At creation and at each reset the stretcher is fed its
// preferred start pad of silence and the start delay is dropped from its
// output, so that input frame 0 leaves as output frame 0.
//
// Modes: 0 pro (R3 engine), 1 standard (R2), 2 eco (R2, short window), 3
// and 4 solo (R3, short window). Envelope factors other than 1 act in the
// R3 modes only (pro and solo); the R2 modes ignore them. The envelope
// factor reads the formant envelope at e times the frequency of the
// pitch-shifted output: 1 lets the formants follow the pitch, 1 / pitch
// keeps them where the source has them.
//
// The standstill switch (true) holds the output until the next stretch and
// pitch call: frames-needed answers 0 and process hands out silence without
// consuming or making anything. The integer setting is stored and has no
// other effect. The set-up call takes no options (null).
//
// Limits: at most kMaxInputFrames input frames per process call (the
// worker's 512-frame sub-blocks at the smallest stretch factor, 0.125, need
// 4096, plus the stretcher's own hop); the stretcher's buffers are sized
// for that at creation, so processing allocates nothing once settled. The
// R2 modes (standard, eco) reconfigure their windows, allocating, when the
// stretch jumps across a window size's bounds (a standstill never reaches
// the stretcher, see below); gradual changes and the R3 modes do not.
//
// Threads: create and destroy on any thread but the audio threads (they
// allocate); one thread at a time per instance for everything else.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace platform::elastique {

// Results of create and process.
enum KitResult : int32_t {
    kKitOk = 0,
    kKitOutOfMemory = 1000001,
    // maxFramesPerCall not in 1..1024, a minimum stretch factor <= 0 (or not
    // a number), an unknown mode; for process, missing or oversized buffers.
    kKitBadArgument = 5000003,
    kKitBadSampleRate = 5000004,   // outside 8000..384000
    kKitBadChannelCount = 5000005, // outside 1..48
};

enum KitMode : int32_t {
    kKitModePro = 0,
    kKitModeStandard = 1,
    kKitModeEco = 2,
    kKitModeSolo = 3,
    kKitModeSoloAlternative = 4,
};

inline constexpr int32_t kMaxFramesPerCall = 1024;
inline constexpr int32_t kMaxInputFrames = 8192;
inline constexpr int32_t kMaxChannels = 48;
inline constexpr float kMinSampleRate = 8000.0f;
inline constexpr float kMaxSampleRate = 384000.0f;

class CElastiqueProV3If {
public:
    // Makes an instance into `instance` (null on failure) and answers a
    // KitResult. maxFramesPerCall (the engine block) is checked; every
    // instance serves up to kMaxFramesPerCall output frames per call, so the
    // worker's 512-frame sub-blocks fit on any engine block.
    static int32_t createInstance(CElastiqueProV3If*& instance, int32_t maxFramesPerCall, int32_t channelCount,
                                  float sampleRate, int32_t mode, float minimumStretchFactor);
    // Null is allowed.
    static void destroyInstance(CElastiqueProV3If* instance);

    virtual ~CElastiqueProV3If() = default;

    // Takes optional set-up data; null: the defaults (there are no others).
    virtual void setUp(const void* options) noexcept = 0;
    // Forgets all audio: the FIFO, the stretcher's state, the counts; the
    // stretch, pitch and envelope factors stay.
    virtual void reset() noexcept = 0;
    virtual void setIntegerSetting(int32_t value) noexcept VANTOR_NONBLOCKING = 0;
    // Input frames that the output handed out since creation or the last
    // reset stands for (see above).
    virtual int32_t framesConsumed() const noexcept VANTOR_NONBLOCKING = 0;
    // stretch: output frames per input frame; pitch: the pitch factor. A
    // factor that is not a positive number leaves the old one. The third
    // argument is unused (0). Ends a standstill.
    virtual void setStretchAndPitch(float stretch, const float* pitch, int32_t unused) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setStandstill(bool on, float value) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setEnvelopeFactor(float factor) noexcept VANTOR_NONBLOCKING = 0;
    // Input frames the next process call needs to hand out outputFrames
    // (held to kMaxFramesPerCall); at most kMaxInputFrames.
    virtual int32_t framesNeeded(int32_t outputFrames) noexcept VANTOR_NONBLOCKING = 0;
    // Consumes inputFrames frames of every channel and writes the frame
    // count of the last framesNeeded into every output channel. Non-zero
    // (kKitBadArgument) for null arrays or more than kMaxInputFrames.
    virtual int32_t process(const float* const* input, int32_t inputFrames,
                            float* const* output) noexcept VANTOR_NONBLOCKING = 0;

    // ---- diagnostics of this layer (not kit calls)

    // Input frames handed in since creation or the last reset.
    virtual int64_t framesHandedIn() const noexcept = 0;
    // Output frames padded with silence since creation.
    virtual int64_t shortfallFrames() const noexcept = 0;
    virtual int32_t integerSetting() const noexcept = 0;
    // 2 or 3: the stretcher's engine.
    virtual int32_t engineVersion() const noexcept = 0;
};

} // namespace platform::elastique
