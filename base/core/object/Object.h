// Reference-counted objects.
//
// Every long-lived heap object derives from Object (intrusive atomic count,
// deleted mark) or from the lighter RefCountable (no deleted mark, no hooks).
// SmartPtr holds exactly one reference. A new object starts at count 0; the
// first SmartPtr that receives it takes the first reference.
//
// Any thread may add or drop references; onLastReferenceReleased and destroy
// run on the thread that dropped the last one.
//
// An object may keep its last reference (allowKeepingLastReference, then
// keepLastReference): dropping what would be the last one asks it first,
// with the count still 1, and an object that answers true holds that
// reference itself, so its count never reaches zero in between (no revival
// from zero, no hook run). It drops it later through decrementRefCount.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace base::core {

class String;

class ObjectBase {};

class NonCopyable {
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

class NonMovable {
protected:
    NonMovable() = default;
    ~NonMovable() = default;

public:
    NonMovable(NonMovable&&) = delete;
    NonMovable& operator=(NonMovable&&) = delete;
};

class Object : public ObjectBase, public NonCopyable, public NonMovable {
public:
    static constexpr int32_t OBJECT_WAS_DELETED_MASK = static_cast<int32_t>(0xFF000000u);

    Object() = default;
    virtual ~Object();

    // The demangled run-time class name, '@' and the address in lower-case hex.
    virtual String toString() const;
    virtual Object* asObject() { return this; }
    virtual const Object* asObject() const { return this; }

    // Called when the count reaches zero. Answer false to keep the object alive
    // (the override then owns its deletion).
    virtual bool onLastReferenceReleased() { return true; }
    // Called when onLastReferenceReleased answered true.
    virtual void destroy() { delete this; }
    // Asked, on the dropping thread, when the last reference is about to go
    // from an object that allows it (see above): true takes that reference
    // over, the count staying 1. Must not drop references to this object.
    virtual bool keepLastReference() { return false; }
    bool mayKeepLastReference() const noexcept { return mMayKeepLast; }

    void incrementRefCount() noexcept { mRefCount.fetch_add(1); }
    // incrementRefCount for an object no other thread can know yet (just
    // made, in its maker's hands alone): a plain store, no atomic step.
    void incrementUnsharedRefCount() noexcept
    {
        mRefCount.store(mRefCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Answers the new count (1 when kept); deletes the object at zero (see above).
    int32_t decrementRefCount();
    // n counted references at once, in one atomic step (n >= 1).
    void incrementRefCountBy(int32_t n) noexcept { mRefCount.fetch_add(n); }
    // Drops n counted references that the caller holds (n >= 1): one atomic
    // step while others hold some too; otherwise the last one goes the way
    // of decrementRefCount.
    void decrementRefCountBy(int32_t n);

    int32_t getRefCount() const noexcept { return mRefCount.load(); }

protected:
    // Before the object is known to another thread: decrementRefCount asks
    // keepLastReference from then on.
    void allowKeepingLastReference() noexcept { mMayKeepLast = true; }

private:
    int32_t decrementKeeping();

    std::atomic<int32_t> mRefCount{0};
    bool mMayKeepLast = false;
};

class RefCountable : public NonCopyable, public NonMovable {
public:
    RefCountable() = default;
    virtual ~RefCountable() = default;

    void incrementRefCount() noexcept { mRefCount.fetch_add(1); }
    int32_t decrementRefCount() noexcept
    {
        const int32_t now = mRefCount.fetch_sub(1) - 1;
        if (now == 0)
            delete this;
        return now;
    }
    // Takes back a reference just added, leaving the object alive even at
    // zero: for a hand-over that failed, so that the giver keeps the object.
    void revokeRefCount() noexcept { mRefCount.fetch_sub(1); }
    int32_t getRefCount() const noexcept { return mRefCount.load(); }

private:
    std::atomic<int32_t> mRefCount{0};
};

// Holds one reference to an Object or a RefCountable (or anything with the
// same incrementRefCount/decrementRefCount pair).
template <typename T>
class SmartPtr {
public:
    using element_type = T;

    SmartPtr() noexcept = default;
    SmartPtr(std::nullptr_t) noexcept {}
    // Takes a reference to the object: a new one (adopted) or one held
    // elsewhere too.
    explicit SmartPtr(T* p) noexcept : mPtr(p) { retain(mPtr); }
    SmartPtr(const SmartPtr& other) noexcept : mPtr(other.mPtr) { retain(mPtr); }
    SmartPtr(SmartPtr&& other) noexcept : mPtr(std::exchange(other.mPtr, nullptr)) {}

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(const SmartPtr<U>& other) noexcept : mPtr(other.get())
    {
        retain(mPtr);
    }

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(SmartPtr<U>&& other) noexcept : mPtr(other.release())
    {
    }

    ~SmartPtr() { reset(); }

    SmartPtr& operator=(const SmartPtr& other) { return assign(other.mPtr); }
    SmartPtr& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }
    SmartPtr& operator=(SmartPtr&& other)
    {
        if (this != &other) {
            T* old = std::exchange(mPtr, std::exchange(other.mPtr, nullptr));
            if (old)
                old->decrementRefCount();
        }
        return *this;
    }

    // Takes a reference to p (a new object, adopted, or one held elsewhere
    // too) and lets go of the old one.
    void reset(T* p) { assign(p); }

    // The slot is empty before the old object is released, so code run by the
    // release sees null.
    void reset()
    {
        if (T* old = std::exchange(mPtr, nullptr))
            old->decrementRefCount();
    }

    // Exchanges the objects held, counting no reference.
    void swap(SmartPtr& other) noexcept { std::swap(mPtr, other.mPtr); }

    // Gives up the reference without releasing it.
    [[nodiscard]] T* release() noexcept { return std::exchange(mPtr, nullptr); }
    // Holds a reference already counted for the holder (the inverse of
    // release).
    [[nodiscard]] static SmartPtr adopt(T* p) noexcept
    {
        SmartPtr held;
        held.mPtr = p;
        return held;
    }

    T* get() const noexcept { return mPtr; }
    T* operator->() const noexcept { return mPtr; }
    T& operator*() const noexcept { return *mPtr; }
    explicit operator bool() const noexcept { return mPtr != nullptr; }
    bool isNull() const noexcept { return mPtr == nullptr; }

    friend bool operator==(const SmartPtr& a, const SmartPtr& b) noexcept { return a.mPtr == b.mPtr; }
    friend bool operator==(const SmartPtr& a, const T* b) noexcept { return a.mPtr == b; }
    friend bool operator==(const SmartPtr& a, std::nullptr_t) noexcept { return a.mPtr == nullptr; }

private:
    static void retain(T* p) noexcept
    {
        if (p)
            p->incrementRefCount();
    }

    SmartPtr& assign(T* p)
    {
        if (p == mPtr)
            return *this;
        retain(p);
        T* old = std::exchange(mPtr, p);
        if (old)
            old->decrementRefCount();
        return *this;
    }

    T* mPtr = nullptr;
};

template <typename T, typename... Args>
SmartPtr<T> makeRef(Args&&... args)
{
    return SmartPtr<T>(new T(std::forward<Args>(args)...));
}

template <typename T, typename U>
SmartPtr<T> staticPointerCast(const SmartPtr<U>& p) noexcept
{
    return SmartPtr<T>(static_cast<T*>(p.get()));
}

template <typename T, typename U>
SmartPtr<T> dynamicPointerCast(const SmartPtr<U>& p) noexcept
{
    return SmartPtr<T>(dynamic_cast<T*>(p.get()));
}

} // namespace base::core
