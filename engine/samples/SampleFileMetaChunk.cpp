/*
 * Holds chunk payloads in memory and copies them unchanged into a buffer that the caller has sized
 * with getPayloadSize().
 */
#include "engine/samples/SampleFileMetaChunk.h"

#include "engine/samples/File.h"

#include <cstring>
#include <utility>

namespace engine {

WaveRawChunk::WaveRawChunk(uint32_t id, uint64_t size)
    : SampleFileMetaChunk(id), mSize(size), mData(new uint8_t[size ? size : 1]())
{
}

void WaveRawChunk::copyPayload(void* target) const noexcept
{
    if (mSize)
        std::memcpy(target, mData.get(), mSize);
}

VantorWarpMarkerChunk::VantorWarpMarkerChunk(std::vector<uint8_t> payload)
    : SampleFileMetaChunk(fourCC("VTXM")), mPayload(std::move(payload))
{
}

void VantorWarpMarkerChunk::copyPayload(void* target) const noexcept
{
    // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
    if (!mPayload.empty())
        std::memcpy(target, mPayload.data(), mPayload.size());
}

} // namespace engine
