// The engine class of preview_note_player: each call of the user interface
// becomes one message of the player's node, its id the operation's place
// (0 to 7), its arguments the parameters in order (Int32 as Int32, Float as
// Float). A note call whose channel lies outside 0 to 15 or whose key lies
// outside 0 to 127 is dropped, since the node indexes tables of 16 channels
// by 128 keys with them; the first of each kind is reported. Without a node
// a call is dropped. Its node is a PreviewNotePlayerNode
// (engine/nodes/tracks/). Model thread.
#pragma once

#include "zorva_core/PreviewNotePlayerBase.h"

#include <cstdint>

namespace zrv::core {

class PreviewNotePlayer : public PreviewNotePlayerBase {
public:
    enum Message : int32_t {
        kStartPlayingNote = 0,
        kStopPlayingNote = 1,
        kSendMidi = 2,
        kUpdateNoteTranspose = 3,
        kUpdateNoteAmplitude = 4,
        kUpdateNotePan = 5,
        kUpdateNoteTimbre = 6,
        kUpdateNotePressure = 7,
    };

    engine::EngineNodePtr createNode() override;

    void doStartPlayingNote(int32_t channel, int32_t key, float velocity) override;
    void doStopPlayingNote(int32_t channel, int32_t key, float velocity) override;
    void doSendMidi(int32_t status, int32_t data1, int32_t data2) override;
    void doUpdateNoteTranspose(int32_t channel, int32_t key, float transpose) override;
    void doUpdateNoteAmplitude(int32_t channel, int32_t key, float amplitude) override;
    void doUpdateNotePan(int32_t channel, int32_t key, float pan) override;
    void doUpdateNoteTimbre(int32_t channel, int32_t key, float timbre) override;
    void doUpdateNotePressure(int32_t channel, int32_t key, float pressure) override;

private:
    // Posts (channel, key, value) as message id, unless channel or key is
    // out of range.
    void sendNoteCall(Message id, int32_t channel, int32_t key, float value);

    bool mChannelReported = false;
    bool mKeyReported = false;
};

} // namespace zrv::core
