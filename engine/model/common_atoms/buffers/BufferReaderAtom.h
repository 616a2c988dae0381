// The engine class of buffer_reader_atom: a changed buffer relationship is
// posted as message 0, a SharedBufferSetArguments pack with the writer's
// rings for every voice of the reader (all made here, on the model thread;
// empty entries when the relationship is cleared). Each processor swaps its
// ring with its voice's entry, so the ones it gave up are released with the
// pack, on the model thread. interpolation_mode and oversample reach the
// processors through the generated base's forwarded messages. Its processor
// is BufferReaderAtomProcessor. Model thread.
#pragma once

#include "engine/model/common_atoms/buffers/SharedAudioBuffer.h"

#include "engine/graph/Arguments.h"

#include "zorva_common_atoms/BufferReaderAtomBase.h"

#include <cstdint>
#include <vector>

namespace zrv::common_atoms {

// Message 0's pack: entry v the ring of voice v (or null).
class SharedBufferSetArguments final : public engine::Arguments {
public:
    explicit SharedBufferSetArguments(std::vector<base::core::SmartPtr<SharedAudioBuffer>> voices) noexcept
        : buffers(std::move(voices))
    {
    }
    std::vector<base::core::SmartPtr<SharedAudioBuffer>> buffers;
};

class BufferReaderAtom : public BufferReaderAtomBase {
public:
    static constexpr int32_t kBufferMessage = 0;

    // Stores the target, then posts kBufferMessage (without a node nothing
    // is sent).
    void setBuffer(::zrv::common_atoms::BufferWriterAtom* target) override;
    // ProcessorCreatorSingleton<BufferReaderAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
