/*
 * Turns 32-bit handles into addresses inside the chunks of one process-wide client. A single check
 * yields either an address or a text saying why there is none; one public resolver drops that
 * text, the other logs it and marks the helper so that it is not tried again. The client pointer
 * has no lock, so setting, clearing and resolving belong on one thread.
 */
#include "engine/runtime/EngineSharedMemory.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"

#include <algorithm>
#include <string>

namespace zrv::core {

using base::core::SmartPtr;
using base::core::String;

namespace {

SmartPtr<base::core::SharedMemoryClient> gClient;

// Why the handle names no record, or empty.
std::string refusal(int32_t handle, uint32_t recordBytes, void*& address)
{
    // Cleared first, so each refusal leaves null: resolveSharedMemoryHandle ignores the text and
    // relies on this alone.
    address = nullptr;
    if (!gClient)
        return "no shared memory is mapped";
    if (handle < 0)
        return "the handle is negative";
    // Handle 0x02000010 gives chunk 2 and offset 16, so its data starts at byte 24.
    const int32_t chunk = static_cast<int32_t>(static_cast<uint32_t>(handle) >> 24);
    const uint64_t offset = static_cast<uint32_t>(handle) & 0xFFFFFFu;
    SmartPtr<base::core::SharedMemoryChunk> mapped;
    try {
        mapped = gClient->getChunk(chunk);
    } catch (const base::core::Exception& e) {
        return "chunk " + std::to_string(chunk) + " cannot be mapped: " + e.getMessage().toStdString();
    }
    if (!mapped)
        return "chunk " + std::to_string(chunk) + " does not exist";
    // The sum is 64-bit, so a huge recordBytes cannot wrap past the test; 40 bytes at offset 16
    // need a chunk of at least 64.
    if (offset + 8 + recordBytes > mapped->getSize())
        return "the record at offset " + std::to_string(offset) + " (" + std::to_string(recordBytes) +
               " bytes) does not fit chunk " + std::to_string(chunk) + " of " + std::to_string(mapped->getSize()) +
               " bytes";
    address = static_cast<char*>(mapped->getData()) + offset + 8;
    return {};
}

} // namespace

void setEngineSharedMemory(const String& name, int32_t blockSize, int32_t initialBlocks)
{
    // Dropped before the checks, so a refused or empty name does not leave the former client in
    // use.
    gClient = nullptr;
    std::string text = name.toStdString();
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

void clearEngineSharedMemory() { gClient = nullptr; }

base::core::SharedMemoryClient* engineSharedMemory() { return gClient.get(); }

void* resolveSharedMemoryHandle(int32_t handle, uint32_t recordBytes)
{
    void* address = nullptr;
    refusal(handle, recordBytes, address);
    return address;
}

void* resolveAddress(EngineSharedMemoryHelper& helper, uint32_t recordBytes)
{
    const int32_t handle = helper.getSharedMemoryId();
    // Handle -1 and a missing client are not refusals: the helper stays unmarked and a later call
    // may still resolve it.
    if (!gClient || handle == -1 || helper.getResolvedAddress() != nullptr || helper.wasRefused())
        return helper.getResolvedAddress();
    void* address = nullptr;
    const std::string why = refusal(handle, recordBytes, address);
    if (!why.empty()) {
        helper.setRefused();
        base::core::report(String("Shared-memory handle ") + String::valueOf(handle) + String(" names no record: ") +
                           String(why));
        return nullptr;
    }
    helper.setResolvedAddress(address);
    return address;
}

} // namespace zrv::core
