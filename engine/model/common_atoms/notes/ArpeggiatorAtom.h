// The engine class of arpeggiator_atom: its processor is
// ArpeggiatorAtomProcessor, which takes transport_time_alignment_delay from
// the atom when it is built and later changes as message 0. Model thread.
#pragma once

#include "engine/model/common_atoms/notes/ArpeggiatorAtomMessages.h"
#include "zorva_common_atoms/ArpeggiatorAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class ArpeggiatorAtom : public ArpeggiatorAtomBase {
public:
    // Stores the value when it differs, then posts it (an int32) as
    // kAlignmentDelayMessage; without a node the message is dropped.
    void applyTransportTimeAlignmentDelay(int32_t value) override;
    // ProcessorCreatorSingleton<ArpeggiatorAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
