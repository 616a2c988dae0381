// What a processable wants called once per block: an object and a member
// function of it taking the block's BlockTimeInfo.
//
// A pointer to member cannot name a member of a virtual base portably, so
// the callback holds the object already converted to the class that declares
// the member (the conversion, virtual-base displacement included, happens
// once when the callback is made) and a per-member thunk that calls it. Two
// callbacks are equal when object and thunk are. Per block that is one test
// of the thunk and one direct call: no allocation, no virtual dispatch (unless
// the member itself is virtual).
#pragma once

#include "base/core/system/Realtime.h"

namespace engine {

struct BlockTimeInfo;

template <auto Member>
struct ProcessMember;

// The class that declares Member, and the thunk that calls it. Matching any
// member function type keeps noexcept and function-effect marks out of the way.
template <typename C, typename F, F C::*Member>
struct ProcessMember<Member> {
    using Class = C;
    static void call(void* object, BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        (static_cast<C*>(object)->*Member)(time);
    }
};

class ProcessCallback {
public:
    using Thunk = void (*)(void* object, BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The empty callback: nothing to call.
    constexpr ProcessCallback() noexcept = default;

    // Calls Member (a member function of T or of any base of T, virtual bases
    // included, taking a BlockTimeInfo*; its result is ignored) on object.
    //     ProcessCallback::make<&Mixer::process>(this)
    template <auto Member, typename T>
    static ProcessCallback make(T* object) noexcept VANTOR_NONBLOCKING
    {
        using Class = typename ProcessMember<Member>::Class;
        Class* declaring = object; // adjusts to the declaring subobject
        return ProcessCallback(static_cast<void*>(declaring), &ProcessMember<Member>::call);
    }

    // false for a callback without a function (nothing is called); else calls
    // it with time and answers true. Audio thread.
    static bool invoke(const ProcessCallback& callback, BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        if (!callback.mThunk)
            return false;
        callback.mThunk(callback.mObject, time);
        return true;
    }

    bool isEmpty() const noexcept VANTOR_NONBLOCKING { return mThunk == nullptr; }
    void* object() const noexcept VANTOR_NONBLOCKING { return mObject; }

    friend bool operator==(const ProcessCallback& a, const ProcessCallback& b) noexcept VANTOR_NONBLOCKING
    {
        return a.mObject == b.mObject && a.mThunk == b.mThunk;
    }

private:
    constexpr ProcessCallback(void* object, Thunk thunk) noexcept : mObject(object), mThunk(thunk) {}

    void* mObject = nullptr;
    Thunk mThunk = nullptr;
};

} // namespace engine
