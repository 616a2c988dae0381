// Named shared memory (POSIX shm objects, "/" + name, mode 0600), plain and
// chunked. The contents are synchronised by their users.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <string>
#include <vector>

namespace base::core {

class SharedMemory final : public Object {
public:
    // Creates the section; the creator unlinks the name when the object
    // goes. Every SharedMemory holds a shared lock on its section while it
    // lives. A section of this user that exists already is taken over when
    // nobody holds it (left by a killed process: it is cleared to zeros and
    // owned from then on), and shared, as the system shares it, while
    // somebody does, if it is large enough. Sections of other users and
    // sizes of 4 GiB and more are refused.
    static SmartPtr<SharedMemory> create(const String& name, uint64_t size);
    // Opens a section that another process created; refuses one smaller than size.
    static SmartPtr<SharedMemory> open(const String& name, uint64_t size);
    // Removes the section's name, as a creator does with what a crashed run
    // left (processes that mapped it keep their view). Answers whether a name
    // was removed.
    static bool remove(const String& name);
    // Removes this user's sections whose names start with the prefix and
    // that nobody holds (a killed process leaves them behind); answers how
    // many. A section being created at the same time is safe: create makes
    // it again when its name went before its lock was taken. Any thread.
    static int32_t removeStale(const String& prefix);
    // The file that holds the section's name, for a caller that must remove
    // the name where no allocation may happen (a crash handler).
    static std::string systemPath(const String& name);

    ~SharedMemory() override;

    void* getView() const { return mView; }
    uint64_t getSize() const { return mSize; }
    bool wasOpened() const { return mOpened; }
    const String& getName() const { return mName; }

private:
    SharedMemory() = default;

    int mMapping = -1;
    void* mView = nullptr;
    uint64_t mSize = 0;
    bool mOpened = false;
    bool mUnlinkOnClose = false;
    String mName;
};

class SharedMemoryClient;

class SharedMemoryChunk final : public Object {
public:
    SharedMemoryChunk(SharedMemoryClient* owner, int32_t index, const SmartPtr<SharedMemory>& memory)
        : mOwner(owner), mIndex(index), mMemory(memory), mData(memory->getView())
    {
    }

    int32_t getIndex() const { return mIndex; }
    void* getData() const { return mData; }
    uint64_t getSize() const { return mMemory->getSize(); }
    SharedMemoryClient* getOwner() const { return mOwner; }

private:
    SharedMemoryClient* mOwner;
    int32_t mIndex;
    SmartPtr<SharedMemory> mMemory;
    void* mData;
};

// Maps the sections of an area that another process creates in chunks:
// chunk i (named name + "-" + i) holds baseCount * 2^(i-1) elements for i >= 1,
// and chunk 0 holds baseCount elements. Used by one thread (its owner).
class SharedMemoryClient final : public Object {
public:
    SharedMemoryClient(const String& name, int32_t elementSize, int32_t baseCount)
        : mName(name), mElementSize(elementSize), mBaseCount(baseCount)
    {
    }

    // Maps the chunk on first use. Raises IOException.
    SmartPtr<SharedMemoryChunk> getChunk(int32_t index);
    bool isMapped(int32_t index) const
    {
        return index >= 0 && static_cast<size_t>(index) < mChunks.size() && mChunks[static_cast<size_t>(index)];
    }
    // Bytes of chunk index.
    uint64_t chunkBytes(int32_t index) const;

private:
    String mName;
    int32_t mElementSize;
    int32_t mBaseCount;
    std::vector<SmartPtr<SharedMemoryChunk>> mChunks;
};

} // namespace base::core
