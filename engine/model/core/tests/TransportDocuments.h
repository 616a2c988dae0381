// The transport model's sample document (testing/data/transport-model.json:
// one object of each concrete class of the transport, launcher-matrix,
// tonal-space, event and timeline areas, optional members left out) and the
// objects of it that the tests look at, by their place in the holder.
#pragma once

#include "engine/model/core/timeline/TrackTimeline.h"
#include "engine/model/core/track/MatrixTrackSlots.h"
#include "engine/model/core/transport/Metronome.h"
#include "zorva_core/ArrangementTimeline.h"
#include "zorva_core_test/TestHolder.h"

#include "engine/model/core/transport/Transport.h"

#include <fstream>
#include <sstream>
#include <string>

namespace zrv::core_test::transport {

inline std::string sampleDocument()
{
    std::ifstream in(VANTOR_DOCUMENTS_DIR "/transport-model.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample document's objects as a holder of them holds them.
struct Sample {
    explicit Sample(ostrel::core::ModelObject* root) : holder(dynamic_cast<TestHolder*>(root))
    {
        if (!holder || holder->getObjectCount() != 14)
            return;
        arrangement = dynamic_cast<zrv::core::ArrangementTimeline*>(holder->getObject(0));
        transport = dynamic_cast<zrv::core::Transport*>(holder->getObject(1));
        metronome = dynamic_cast<zrv::core::Metronome*>(holder->getObject(2));
        track = dynamic_cast<zrv::core::TrackTimeline*>(holder->getObject(3));
        slots = dynamic_cast<zrv::core::MatrixTrackSlots*>(holder->getObject(4));
    }
    template <typename T>
    T* held(uint64_t index) const
    {
        return dynamic_cast<T*>(holder->getObject(index));
    }
    bool complete() const { return arrangement && transport && metronome && track && slots; }

    TestHolder* holder;
    zrv::core::ArrangementTimeline* arrangement = nullptr;
    zrv::core::Transport* transport = nullptr;
    zrv::core::Metronome* metronome = nullptr;
    zrv::core::TrackTimeline* track = nullptr;
    zrv::core::MatrixTrackSlots* slots = nullptr;
};

} // namespace zrv::core_test::transport
