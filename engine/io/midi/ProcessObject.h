// A process-wide object made on first use, or earlier by the engine's
// ordered initialisation, and kept until the process ends (the MIDI
// callbacks may still use it while the process exits).
#pragma once

#include "base/core/system/Realtime.h"

#include <atomic>
#include <mutex>

namespace MidiSystem {

template <typename T>
class ProcessObject {
public:
    constexpr ProcessObject() noexcept = default;
    ProcessObject(const ProcessObject&) = delete;
    ProcessObject& operator=(const ProcessObject&) = delete;

    // Any thread; only the first call may allocate. The engine makes its
    // objects at start-up, before an audio thread asks for one.
    T& get() VANTOR_NONBLOCKING
    {
        if (T* object = mObject.load(std::memory_order_acquire))
            return *object;
        VANTOR_REALTIME_ESCAPE(MODEL_THREAD, return make(););
    }
    // Makes the object; false when it was there.
    bool create()
    {
        bool made = false;
        std::call_once(mOnce, [&] {
            mObject.store(new T, std::memory_order_release);
            made = true;
        });
        return made;
    }

private:
    T& make()
    {
        create();
        return *mObject.load(std::memory_order_acquire);
    }

    std::atomic<T*> mObject{nullptr};
    std::once_flag mOnce;
};

} // namespace MidiSystem
