// The node of note_source_arpeggiator_component: turns the held notes into
// a sequence of steps on the musical grid.
//
// Musical time is 32.32 beats. The step length is trunc(rate x 2^32) (no
// steps for a rate that is not above zero), the gate trunc(step length x
// gate length). A note-on into an empty list aligns the grid: the next step
// falls on the next multiple of the step length. At each step everything
// sounding stops, the step index moves on by one (modulo the period of the
// mode) and the note of pattern index k(s) plays (every held note in mode
// `all`); at the gate's end everything sounding stops. The pattern index
// runs over L = (octaves + 1) x held notes: held note k mod n, k / n octaves
// up, folded into the top octave above key 127. With L <= 0 the step index
// is 0 and nothing plays.
//
// The held notes (at most kMaxNotes; more are dropped) are sorted by key x
// 128 + channel except in `all` and `flow`, which keep the order of arrival.
// Note-ons are taken, not passed on; the note-off of a held note stops it at
// once; pressure (type 6, and wrapped polyphonic key pressure) sets a held
// note's velocity when pressure is velocity, and is passed on with the
// sounding key. Input events are handled at their frame (time >> 8), in
// order; events past the block at its last frame.
//
// While the transport plays, the step grid follows its beat position and its
// continuous beat count (from the history, else the block's positions);
// while it is stopped, a free-running position of its own at the block's
// tempo. Everything held is let go when the transport starts or stops, on
// request and when disabled (note-offs at frame 0). A new mode applies at the
// next block; a mode value outside the enumeration keeps the previous one
// (reported once).
//
// The transport record is the one setTransportInformation gave for the
// block, else the block's own.
//
// Threads: construction on the model thread; messages, the transport entry
// and processing on the audio thread.
#pragma once

#include "engine/nodes/notes/NoteStageNode.h"
#include "engine/nodes/routing/NoteInputSourceNodes.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/system/Realtime.h"
#include "base/core/system/Report.h"

#include <cstdint>

namespace zrv::core {

class NoteSourceArpeggiatorComponent;

class NoteSourceArpeggiatorComponentNode final : public NoteStageNode, public ArpeggiatorTransportInput {
public:
    static constexpr int32_t kMaxNotes = 32;
    // note_source_arpeggiator_mode value ids.
    enum Mode : int32_t {
        kAll = 0,
        kUp,
        kUpDown,
        kUpThenDown,
        kDown,
        kDownUp,
        kDownThenUp,
        kFlow,
        kRandom,
        kConvergeUp,
        kConvergeDown,
        kDivergeUp,
        kDivergeDown,
        kThumbUp,
        kThumbDown,
        kPinkyUp,
        kPinkyDown,
        kModeCount
    };

    // Enabled, shuffle, rate, gate length and octaves from the component;
    // flow in effect until the component's mode applies at the first block.
    explicit NoteSourceArpeggiatorComponentNode(NoteSourceArpeggiatorComponent& component);

    // NoteSourceArpeggiatorComponent's messages 0-7; others as ComponentNode.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void setTransportInformation(const engine::BlockTimeInfo& transport) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The period of the step index for L = length in a mode (0: the index
    // stays 0), and the pattern index k(s) (-1 for L <= 0 or an unknown
    // mode; random draws from the engine's generator).
    static int32_t periodOf(int32_t mode, int32_t length) noexcept VANTOR_NONBLOCKING;
    static int32_t patternIndexOf(int32_t mode, int32_t s, int32_t length) noexcept VANTOR_NONBLOCKING;
    // A key shifted past 127 folded into the top octave.
    static int32_t foldKey(int32_t key) noexcept VANTOR_NONBLOCKING;

    int32_t heldCount() const noexcept VANTOR_NONBLOCKING { return mCount; }
    int32_t heldKey(int32_t i) const noexcept VANTOR_NONBLOCKING { return mHeld[i].key; }
    float heldVelocity(int32_t i) const noexcept VANTOR_NONBLOCKING { return mHeld[i].velocity; }
    int32_t mode() const noexcept VANTOR_NONBLOCKING { return mMode; }
    int32_t stepIndex() const noexcept VANTOR_NONBLOCKING { return mStepIndex; }
    int64_t stepLength() const noexcept VANTOR_NONBLOCKING { return mStepLength; }
    int64_t gate() const noexcept VANTOR_NONBLOCKING { return mGate; }
    bool isReleasePending() const noexcept VANTOR_NONBLOCKING { return mReleasePending; }

private:
    struct Held {
        uint8_t channel;
        uint8_t key;
        bool sounding;
        uint8_t soundingKey; // 0xff when none
        float velocity;
    };

    void setRate(double rate) noexcept VANTOR_NONBLOCKING;
    void setGateLength(double gateLength) noexcept VANTOR_NONBLOCKING;
    bool sorts() const noexcept VANTOR_NONBLOCKING { return mMode != kAll && mMode != kFlow; }
    void sortHeld() noexcept VANTOR_NONBLOCKING;
    int32_t find(int32_t channel, int32_t key) const noexcept VANTOR_NONBLOCKING;
    int32_t length() const noexcept VANTOR_NONBLOCKING;
    void updateStepIndex(int32_t v) noexcept VANTOR_NONBLOCKING;
    void play(int32_t k, int32_t time) noexcept VANTOR_NONBLOCKING;
    void stop(int32_t i, int32_t time) noexcept VANTOR_NONBLOCKING;
    void allOff(int32_t time) noexcept VANTOR_NONBLOCKING;
    // All-off at 0, the list emptied, free-run position and step index 0,
    // no release requested.
    void reset() noexcept VANTOR_NONBLOCKING override;
    void applyPendingMode() noexcept VANTOR_NONBLOCKING;
    void handleEvent(const engine::NoteEvent& e, int64_t a, int64_t b) noexcept VANTOR_NONBLOCKING;
    // A held note's velocity from pressure; the event passed on with the
    // sounding key.
    void takePressure(engine::NoteEvent e, int32_t channel, int32_t key, float velocity,
                      bool wrapped) noexcept VANTOR_NONBLOCKING;
    void updateProxy() noexcept VANTOR_NONBLOCKING { showOwnOutport(mEnabled || mReleasePending); }

    base::core::ReportRing& mReports;
    const engine::BlockTimeInfo* mTransport = nullptr; // for the coming block only
    bool mEnabled;
    bool mReleasePending = false;
    bool mShuffle;
    bool mPressureAsVelocity = true;
    bool mReleaseRequested = false;
    bool mModeChangePending = false;
    bool mBadModeReported = false;
    int64_t mStepLength = 0;
    double mGateLength = 0.0;
    int64_t mGate = 0;
    int32_t mMode = kFlow;
    int32_t mRequestedMode = kAll;
    int32_t mOctaves;
    int32_t mStepIndex = 0;
    int64_t mFreeRunPosition = 0;
    int64_t mNextStepTime = 0;
    int64_t mGateEndTime = 0;
    uint8_t mCount = 0;
    Held mHeld[kMaxNotes] = {};
};

} // namespace zrv::core
