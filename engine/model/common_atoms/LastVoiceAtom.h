// The engine class of last_voice_atom, the component below the last-voice
// kinds (audio and integer events): it makes a LastVoiceAtomNode with its
// port type code. Model thread.
#pragma once

#include "zorva_common_atoms/LastVoiceAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class LastVoiceAtom : public LastVoiceAtomBase {
public:
    static constexpr uint32_t kInvalidPortType = 29;
    static constexpr uint32_t kIntEventPortType = 13;

    // A new LastVoiceAtomNode.
    engine::EngineNodePtr createNode() override;
    // The integer-event kind: 13; the audio kind: the channel count's audio
    // code (1, 2, 4, 8 channels: 0 to 3), else 29 (invalid).
    uint32_t getPortTypeCode() const;
};

} // namespace zrv::common_atoms
