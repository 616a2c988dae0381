// The node of note_latch_component: holds notes after their keys are
// released.
//
// Up to kMaxNotes (channel, key) entries are latched; a note-on beyond them
// is dropped. Per block, while enabled:
// - everything is released at frame 0 when a release was requested, when
//   the transport stopped since the previous block, or when mono mode finds
//   more than one note latched;
// - the input's events are handled in order: events other than note on and
//   off pass; note events by mode. chord: a note-on while a chord is held
//   (not mono) joins it; any other note-on releases everything at its time
//   and starts a chord with it as the root; the root's note-off ends the
//   chord (its notes keep sounding until the next chord), other note-offs
//   are dropped. toggle: a note-on latches its note or, when latched,
//   releases it; note-offs are dropped. velocity: a note-on at or above the
//   threshold (velocity x 127) latches, a softer one releases its note;
//   note-offs are dropped. Another mode value drops the note events.
// While disabled, what is latched is released at frame 0 of the next block;
// after that the proxy passes the input on untouched.
//
// The latched count goes, when it changed, as an int32 into word 0 of the
// data area of the component's engine_analysis_helper (none without one).
// The helper's node is its existing one, else one this node makes and owns
// (the helper then forgets rather than disposes of it); either way its
// message 0 stays with the helper's node.
//
// Threads: construction and initialize on the model thread; messages and
// processing on the audio thread.
#pragma once

#include "engine/nodes/notes/NoteStageNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ProcessCallback.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

class EmbeddedHelperNode;
class EngineSharedMemoryHelper;
class EngineSharedMemoryHelperNode;
class NoteLatchComponent;

class NoteLatchComponentNode final : public NoteStageNode {
public:
    static constexpr int32_t kMaxNotes = 32;
    // note_latch_mode value ids.
    static constexpr int32_t kChordMode = 0;
    static constexpr int32_t kToggleMode = 1;
    static constexpr int32_t kVelocityMode = 2;

    // Enabled, mode, velocity threshold and mono from the component.
    explicit NoteLatchComponentNode(NoteLatchComponent& component);

    // Lets an owned helper node go (model thread).
    ~NoteLatchComponentNode() override;

    // The node of the component's helper (see the file comment). Model
    // thread.
    void initialize() override;

    // NoteLatchComponent's messages 0-4; others as ComponentNode.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t latchedCount() const noexcept VANTOR_NONBLOCKING { return mCount; }
    bool isEnabled() const noexcept VANTOR_NONBLOCKING { return mEnabled; }
    bool isChordActive() const noexcept VANTOR_NONBLOCKING { return mChordActive; }
    EngineSharedMemoryHelperNode* helperNode() const noexcept VANTOR_NONBLOCKING { return mHelper; }

private:
    struct Entry {
        uint8_t channel;
        uint8_t key;
    };

    int32_t find(int32_t channel, int32_t key) const noexcept VANTOR_NONBLOCKING;
    void latch(const engine::NoteEvent& e) noexcept VANTOR_NONBLOCKING;
    void unlatch(const engine::NoteEvent& e) noexcept VANTOR_NONBLOCKING;
    void releaseAll(int32_t time) noexcept VANTOR_NONBLOCKING;
    void handleNote(const engine::NoteEvent& e) noexcept VANTOR_NONBLOCKING;
    void reportCount() noexcept VANTOR_NONBLOCKING;
    void updateProxy() noexcept VANTOR_NONBLOCKING { showOwnOutport(mEnabled || mCount > 0); }

    NoteLatchComponent& mComponent;
    bool mEnabled;
    int32_t mMode;
    int32_t mVelocityThreshold;
    bool mMono;
    base::core::SmartPtr<EngineSharedMemoryHelper> mHelperObject;
    std::unique_ptr<EmbeddedHelperNode> mOwnedHelper;
    EngineSharedMemoryHelperNode* mHelper = nullptr; // the existing or the owned one
    uint8_t mCount = 0;
    Entry mNotes[kMaxNotes] = {};
    uint8_t mRootKey = 0;
    uint8_t mRootChannel = 0;
    bool mChordActive = false;
    bool mReleaseRequested = false;
    bool mWasPlaying = false;
};

} // namespace zrv::core
