// The engine class of buffer_writer_atom: the per-voice rings
// (SharedAudioBuffer) its processors record into and readers read, made on
// the model thread when a writer or reader processor or a reader atom asks
// for a voice first; sized then by buffer_length, oversample, channel_count
// and the engine's rate, and kept at that size until the atom goes. Its
// processor is BufferWriterAtomProcessor. Model thread.
#pragma once

#include "engine/model/common_atoms/buffers/SharedAudioBuffer.h"

#include "zorva_common_atoms/BufferWriterAtomBase.h"

#include <cstdint>
#include <vector>

namespace zrv::common_atoms {

class BufferWriterAtom : public BufferWriterAtomBase {
public:
    // The ring of voice (0 or more), made with those of the voices before
    // it when missing; null when the rings' memory limit refused it.
    base::core::SmartPtr<SharedAudioBuffer> bufferForVoice(int32_t voice);
    // Samples per channel in each frame of the writer's ports: 4 with
    // oversample, else 1.
    int32_t samplesPerFrame() const { return getOversample() ? 4 : 1; }
    // Channels of the rings made now: with oversample 2 for octa ports, else
    // 1; without, 2 for stereo and parent, else 1.
    int32_t ringChannels() const;

    // ProcessorCreatorSingleton<BufferWriterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;

private:
    std::vector<base::core::SmartPtr<SharedAudioBuffer>> mBuffers;
};

} // namespace zrv::common_atoms
