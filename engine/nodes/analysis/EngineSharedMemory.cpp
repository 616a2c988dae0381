/*
 * Keeps the one process-wide client for the project's shared memory and turns 32-bit handles into
 * SharedRecord objects. Replacing or clearing the client advances a generation number that a
 * record copies when it is resolved, and the record's destructor compares the two before it
 * touches the header. resolveSharedRecord handles the silent rejections and the logging, while
 * refusal checks the handle against the mapped chunk and builds the record.
 */
#include "engine/nodes/analysis/EngineSharedMemory.h"

#include "engine/nodes/analysis/AnalysisRecords.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"

#include <atomic>
#include <string>
#include <utility>

namespace zrv::core {

using base::core::SmartPtr;
using base::core::String;

namespace {

SmartPtr<base::core::SharedMemoryClient> gClient;
// Counts the clients made, so that a record outliving its client leaves the
// next client's memory alone.
uint64_t gClientGeneration = 0;

// Why the handle names no record (empty when it does; record then set).
std::string refusal(int32_t handle, SmartPtr<SharedRecord>& record)
{
    // Unsigned, so that the shift brings in zeros: handle 0x80000010 gives chunk 128 and offset
    // 16, where a signed shift would give chunk -128.
    const auto bits = static_cast<uint32_t>(handle);
    const auto chunk = static_cast<int32_t>(bits >> 24);
    const uint64_t offset = bits & 0xFFFFFFu;
    SmartPtr<base::core::SharedMemoryChunk> mapped;
    try {
        mapped = gClient->getChunk(chunk);
    } catch (const base::core::Exception& e) {
        return "chunk " + std::to_string(chunk) + " cannot be mapped: " + e.getMessage().toStdString();
    }
    if (!mapped || mapped->getData() == nullptr)
        return "chunk " + std::to_string(chunk) + " does not exist";
    const uint64_t chunkBytes = mapped->getSize();
    if (offset + records::kHeaderBytes > chunkBytes)
        return "the header at offset " + std::to_string(offset) + " lies past chunk " + std::to_string(chunk) + " of " +
               std::to_string(chunkBytes) + " bytes";
    auto* header = static_cast<std::byte*>(mapped->getData()) + offset;
    // Tested before the load below, since std::atomic_ref needs the word at its natural alignment.
    if (offset % 8 != 0)
        return "the header at offset " + std::to_string(offset) + " is not 8-byte aligned";
    const uint64_t word =
        std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(header)).load(std::memory_order_acquire);
    const uint64_t dataBytes = word & records::kHeaderSizeMask;
    // An exact fit passes: in a chunk of 4096 bytes, a header at offset 4000 leaves 88 bytes for
    // data, so a size of 89 is refused.
    if (offset + records::kHeaderBytes + dataBytes > chunkBytes)
        return "the record at offset " + std::to_string(offset) + " (" + std::to_string(dataBytes) +
               " bytes) does not fit chunk " + std::to_string(chunk) + " of " + std::to_string(chunkBytes) + " bytes";
    record = SmartPtr<SharedRecord>(
        new SharedRecord(std::move(mapped), header, static_cast<uint32_t>(dataBytes), gClientGeneration, handle));
    return {};
}

} // namespace

SharedRecord::SharedRecord(SmartPtr<base::core::SharedMemoryChunk> chunk, std::byte* header, uint32_t dataBytes,
                           uint64_t clientGeneration, int32_t handle) noexcept
    : mChunk(std::move(chunk)),
      mHeader(header),
      mDataBytes(dataBytes),
      mClientGeneration(clientGeneration),
      mHandle(handle)
{
}

SharedRecord::~SharedRecord()
{
    // A record resolved through an earlier client carries an older generation and leaves its
    // header as it is. The atomic AND changes the word in one step and keeps the size bits.
    if (gClient && mClientGeneration == gClientGeneration)
        std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(mHeader))
            .fetch_and(records::kHeaderSizeMask, std::memory_order_release);
}

void setEngineSharedMemory(const String& name, int32_t blockSize, int32_t initialBlocks)
{
    // The old client goes before the new settings are checked, so a refused name or size leaves no
    // client rather than the previous one.
    gClient = nullptr;
    ++gClientGeneration;
    std::string text = name.toStdString();
    // Drops one slash only: "/meters" becomes "meters", but "//meters" keeps one and is refused
    // below.
    if (!text.empty() && text.front() == '/')
        text.erase(0, 1);
    if (text.empty() || blockSize <= 0 || initialBlocks <= 0)
        return;
    if (text.find('/') != std::string::npos || text.find('\0') != std::string::npos) {
        base::core::report(String("Refused the project's shared memory name \"") + name +
                           String("\": it may hold no \"/\" but a leading one"));
        return;
    }
    gClient.reset(new base::core::SharedMemoryClient(String(text), blockSize, initialBlocks));
}

void clearEngineSharedMemory()
{
    gClient = nullptr;
    ++gClientGeneration;
}

base::core::SharedMemoryClient* engineSharedMemory() { return gClient.get(); }

SmartPtr<SharedRecord> resolveSharedRecord(int32_t handle)
{
    SmartPtr<SharedRecord> record;
    if (!gClient || handle == kNoSharedMemoryHandle)
        return record;
    const std::string why = refusal(handle, record);
    if (!why.empty())
        base::core::report(String("Shared-memory handle ") + String::valueOf(handle) + String(" names no record: ") +
                           String(why));
    return record;
}

} // namespace zrv::core
