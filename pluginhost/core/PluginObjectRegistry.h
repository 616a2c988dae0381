// The plug-in host's registry of objects by id, with lookups from any thread.
//
// The vector holds the objects in creation order and keeps them alive; an
// ObjectArray maps an id to its object without owning it. Ids run from 1 to
// MAXIMUM_ID (slot 0 stays empty). Growth builds a larger array (twice the
// capacity, or id + 5 when that is more), copies the slots and publishes it
// with one store before the new slot is written; the arrays it replaced are
// kept until the registry dies (a few KB), so a reader never sees a freed
// array.
//
// A reader counts itself in mReaders around loading the array and the slot
// and taking its reference; removal clears the slot and waits until no
// reader is inside before it lets the object go, so a reader never takes a
// reference to a destroyed object. The reader's section is a few loads: it
// never blocks, and the wait on the main thread is as short.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginException.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <sched.h>
#include <vector>

namespace pluginhost {

class PluginHost;

template <typename T>
class PluginObjectRegistry : public base::core::NonCopyable, public base::core::NonMovable {
public:
    static constexpr int32_t INITIAL_CAPACITY = 4;
    static constexpr int32_t MAXIMUM_ID = 1 << 20;

    class ObjectArray : public base::core::Object {
    public:
        explicit ObjectArray(int32_t capacity) : mCapacity(capacity), mSlots(new std::atomic<T*>[capacity]())
        {
            for (int32_t i = 0; i < capacity; ++i)
                mSlots[i].store(nullptr, std::memory_order_relaxed);
        }
        int32_t getCapacity() const { return mCapacity; }
        std::atomic<T*>& slot(int32_t id) const { return mSlots[id]; }

    private:
        int32_t mCapacity;
        std::unique_ptr<std::atomic<T*>[]> mSlots;
    };

    explicit PluginObjectRegistry(PluginHost& host) : mHost(&host)
    {
        mObjects.reserve(INITIAL_CAPACITY);
        publish(base::core::makeRef<ObjectArray>(INITIAL_CAPACITY));
    }

    // Throws PluginException "invalid instance id N" for an id outside 1 ...
    // MAXIMUM_ID. Any thread.
    static void checkId(int32_t id)
    {
        if (id < 1 || id > MAXIMUM_ID)
            throw PluginException(base::core::String("invalid instance id ") + base::core::String::valueOf(id));
    }

    // Main thread. Registers the object under a checked id that is not in use
    // (PluginException "instance id N is already in use").
    void add(int32_t id, base::core::SmartPtr<T> object)
    {
        checkId(id);
        if (contains(id))
            throw PluginException(base::core::String("instance id ") + base::core::String::valueOf(id) +
                                  base::core::String(" is already in use"));
        mObjects.push_back(object);
        ObjectArray* array = mArray.load(std::memory_order_relaxed);
        if (id >= array->getCapacity()) {
            auto grown = base::core::makeRef<ObjectArray>(std::max(2 * array->getCapacity(), id + 5));
            for (int32_t i = 0; i < array->getCapacity(); ++i)
                grown->slot(i).store(array->slot(i).load(std::memory_order_relaxed), std::memory_order_relaxed);
            array = grown.get();
            publish(std::move(grown));
        }
        array->slot(id).store(object.get(), std::memory_order_seq_cst);
    }

    // Main thread. Unregisters the object of the id and answers it (null when
    // none); the caller's reference is the last one the registry gave out.
    base::core::SmartPtr<T> remove(int32_t id)
    {
        base::core::SmartPtr<T> removed;
        ObjectArray* array = mArray.load(std::memory_order_relaxed);
        if (id < 1 || id >= array->getCapacity())
            return removed;
        T* object = array->slot(id).exchange(nullptr, std::memory_order_seq_cst);
        if (object == nullptr)
            return removed;
        while (mReaders.load(std::memory_order_seq_cst) != 0)
            sched_yield();
        const auto found = std::find_if(mObjects.begin(), mObjects.end(),
                                        [object](const base::core::SmartPtr<T>& held) { return held.get() == object; });
        if (found != mObjects.end()) {
            removed = std::move(*found);
            mObjects.erase(found);
        }
        return removed;
    }

    // Any thread. The object registered under id, or null.
    base::core::SmartPtr<T> get(int32_t id) const
    {
        base::core::SmartPtr<T> found;
        mReaders.fetch_add(1, std::memory_order_seq_cst);
        const ObjectArray* array = mArray.load(std::memory_order_seq_cst);
        if (id > 0 && id < array->getCapacity()) {
            if (T* object = array->slot(id).load(std::memory_order_seq_cst))
                found = base::core::SmartPtr<T>(object);
        }
        mReaders.fetch_sub(1, std::memory_order_seq_cst);
        return found;
    }

    // Main thread. The objects in creation order.
    const std::vector<base::core::SmartPtr<T>>& getObjects() const { return mObjects; }
    // Any thread (a snapshot).
    int32_t getCapacity() const { return mArray.load(std::memory_order_acquire)->getCapacity(); }
    PluginHost& getHost() const { return *mHost; }

    // Main thread. Releases the objects in creation order, then the arrays.
    void clear()
    {
        ObjectArray* array = mArray.load(std::memory_order_relaxed);
        for (int32_t i = 0; i < array->getCapacity(); ++i)
            array->slot(i).store(nullptr, std::memory_order_seq_cst);
        while (mReaders.load(std::memory_order_seq_cst) != 0)
            sched_yield();
        for (auto& object : mObjects)
            object.reset();
        mObjects.clear();
    }

    ~PluginObjectRegistry() { clear(); }

private:
    bool contains(int32_t id) const
    {
        const ObjectArray* array = mArray.load(std::memory_order_relaxed);
        return id < array->getCapacity() && array->slot(id).load(std::memory_order_relaxed) != nullptr;
    }

    void publish(base::core::SmartPtr<ObjectArray> array)
    {
        ObjectArray* current = array.get();
        mArrays.push_back(std::move(array));
        mArray.store(current, std::memory_order_seq_cst);
    }

    PluginHost* mHost;
    std::vector<base::core::SmartPtr<T>> mObjects;
    std::atomic<ObjectArray*> mArray{nullptr};
    // The current array and those it replaced.
    std::vector<base::core::SmartPtr<ObjectArray>> mArrays;
    mutable std::atomic<int32_t> mReaders{0};
};

} // namespace pluginhost
