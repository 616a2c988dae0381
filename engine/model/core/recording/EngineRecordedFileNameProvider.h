// The engine class of engine_recorded_file_name_provider: its node gives the
// track recorder's node the base name and the numbers of new recordings.
// The node copies base_name and recording_number when it is made; later
// changes reach only nodes made later. Model thread.
#pragma once

#include "zorva_core/EngineRecordedFileNameProviderBase.h"

#include "engine/graph/EngineObjectNode.h"

#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"

#include <atomic>
#include <cstdint>

namespace zrv::core {

class EngineRecordedFileNameProvider : public EngineRecordedFileNameProviderBase {
public:
    engine::EngineNodePtr createNode() override;
};

// No processing. The numbers come from any thread (the recorder's audio
// thread): the counter after an atomic increment, so recording_number 7
// gives 8, then 9.
class alignas(64) EngineRecordedFileNameProviderNode final : public EngineObjectNode {
public:
    EngineRecordedFileNameProviderNode(EngineRecordedFileNameProvider* provider, base::core::String baseName,
                                       int32_t firstNumber) noexcept
        : EngineObjectNode(provider), mBaseName(std::move(baseName)), mCounter(firstNumber)
    {
    }

    const base::core::String& getBaseName() const noexcept VANTOR_NONBLOCKING { return mBaseName; }
    int32_t nextRecordingNumber() noexcept VANTOR_NONBLOCKING
    {
        return mCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    }

private:
    const base::core::String mBaseName;
    std::atomic<int32_t> mCounter;
};

} // namespace zrv::core
