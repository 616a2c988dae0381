// The boundary between the engine and code that the JIT compiled: what one
// compilation yields (Descriptor), one compiled atom instance or prototype
// (ComponentInterface), the state that all voices of one atom share
// (MonoCtx), and the native calling interface of every entry point.
//
// Ownership: all three are reference counted (atomic counts), since
// prototypes are shared between the JIT's workers and the model thread and
// the last instance may go on any thread. An instance holds its Descriptor
// and its MonoCtx counted; a MonoCtx holds the Descriptor, so its mono
// destructor can run after the last instance let go.
//
// Memory: instance memory is instanceSize rounded up to a multiple of 32
// bytes, 32-byte aligned and cleared whole (also the bytes past
// instanceSize); mono memory is monoSize bytes, 16-byte aligned and not
// cleared (the mono constructor initialises it). Sizes come from compiled
// code: either above kMaximumMemorySize is refused with std::bad_alloc, like
// a failed allocation.
//
// Threads: the create operations run on the thread that installs components
// and call compiled code there; the entry points of one instance are never
// called concurrently.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tresk::lang {

struct EventBufferView;

// Entry points, platform C calling convention. Instance and mono pointers
// are the memories above; the mono pointer is null without a mono context.
// Those that run on the audio thread (start, stop, process, init value
// outports) are typed non-blocking: compiled code is trusted not to
// allocate, lock or wait, by the DSP language's contract, so the engine code
// that calls them keeps the compile-time effect check.
using ConstructorFunction = void (*)(void* instance, void* mono);
using InstanceFunction = void (*)(void* instance);
using RealtimeInstanceFunction = void (*)(void* instance) VANTOR_NONBLOCKING;
// Answers 0, 1 or 2. Input mask bit i: audio input i is constant or not
// connected; *outputConstantMask starts at 0, bit i set by the code declares
// audio output i constant.
using ProcessFunction = int32_t (*)(void* instance, void* const* audioInputs, uint64_t inputConstantMask,
                                    void* const* audioOutputs, uint64_t* outputConstantMask,
                                    EventBufferView* eventInputs, EventBufferView* eventOutputs) VANTOR_NONBLOCKING;
using InitValueOutportsFunction = void (*)(void* instance, EventBufferView* eventOutputs) VANTOR_NONBLOCKING;
using MonoFunction = void (*)(void* mono);
using SizeofFunction = uint64_t (*)();
using GrowFunction = void (*)(EventBufferView* view);

// The record that compiled code receives for each event port. Compiled code
// depends on this exact layout (40 bytes, little-endian, natural alignment).
// An input carries the connected source buffer's pointer, count, capacity
// and stride (all zero when not connected) and no grow function; an output
// starts every call with count 0.
struct EventBufferView {
    void* events;      // the first event of the engine event buffer
    GrowFunction grow; // event outputs only
    void* growContext; // event outputs only: the engine event buffer
    int32_t count;     // events
    int32_t capacity;  // in events
    int32_t stride;    // bytes per event slot
    int32_t unused;
};
static_assert(sizeof(EventBufferView) == 40);
static_assert(offsetof(EventBufferView, events) == 0);
static_assert(offsetof(EventBufferView, grow) == 8);
static_assert(offsetof(EventBufferView, growContext) == 16);
static_assert(offsetof(EventBufferView, count) == 24);
static_assert(offsetof(EventBufferView, capacity) == 28);
static_assert(offsetof(EventBufferView, stride) == 32);
static_assert(offsetof(EventBufferView, unused) == 36);

class ComponentInterface : public base::core::RefCountable {
public:
    // The most bytes an instance or a mono state may take: 64 MiB.
    static constexpr uint64_t kMaximumMemorySize = uint64_t{64} << 20;
    static constexpr size_t kInstanceAlignment = 32;
    static constexpr size_t kMonoAlignment = 16;

    // One successful compilation, shared by every component interface made
    // from it; read-only once the compilation is done. Entry points belong to
    // the execution engine that compiled them and stay valid for the life of
    // the process; an absent one is null.
    class Descriptor : public base::core::RefCountable {
    public:
        int32_t sampleRate = 0;
        int32_t blockSize = 0;
        bool parallelVoiceProcessing = false;
        ConstructorFunction constructor = nullptr;
        InstanceFunction destructor = nullptr;
        RealtimeInstanceFunction start = nullptr;
        RealtimeInstanceFunction stop = nullptr;
        ProcessFunction process = nullptr;
        InitValueOutportsFunction initValueOutports = nullptr;
        MonoFunction monoConstructor = nullptr;
        MonoFunction monoDestructor = nullptr;
        // Per compiled port, in compiled port order: the engine port index,
        // and the port's settings.
        std::vector<int32_t> audioInputIndices, audioOutputIndices;
        std::vector<int32_t> eventInputIndices, eventOutputIndices;
        std::vector<int32_t> eventInputEventSizes, eventOutputEventSizes;
        std::vector<int32_t> audioInputChannelCounts, audioOutputChannelCounts;
        std::vector<bool> audioInputDoublePrecision, audioOutputDoublePrecision;
        uint64_t instanceSize = 0;
        // 0: no mono state.
        uint64_t monoSize = 0;
    };

    // The state shared by all voices of one polyphonic atom. Its
    // destruction (after the last instance lets go) calls the mono
    // destructor, when there is one, with the memory, frees it and releases
    // the Descriptor.
    class MonoCtx : public base::core::RefCountable {
    public:
        // monoSize bytes of the descriptor's, not cleared. std::bad_alloc when
        // they cannot be had or exceed kMaximumMemorySize.
        explicit MonoCtx(Descriptor* descriptor);
        ~MonoCtx() override;

        void* getMemory() const { return mMemory; }
        Descriptor* getDescriptor() const { return mDescriptor.get(); }

    private:
        void* mMemory = nullptr;
        base::core::SmartPtr<Descriptor> mDescriptor;
    };

    // A prototype: no instance memory, no mono context, no descriptor until
    // setDescriptor.
    ComponentInterface() = default;
    // When the descriptor has a destructor and the instance was constructed
    // (its constructor returned): calls the destructor with the instance
    // memory; then frees the memory, releases the Descriptor, releases the
    // mono context.
    ~ComponentInterface() override;

    // The compilation's result; set once, on the prototype.
    void setDescriptor(Descriptor* descriptor) { mDescriptor.reset(descriptor); }
    Descriptor* getDescriptor() const { return mDescriptor.get(); }
    MonoCtx* getMonoCtx() const { return mMonoCtx.get(); }
    // Null for a prototype.
    void* getInstance() const { return mInstance; }
    // Bytes reserved for the instance: instanceSize rounded up to 32 (0
    // without instance memory).
    uint64_t getInstanceMemorySize() const { return mInstanceMemorySize; }

    int32_t getSampleRate() const { return mDescriptor->sampleRate; }
    int32_t getBlockSize() const { return mDescriptor->blockSize; }

    // A new component interface sharing this one's Descriptor, with fresh
    // instance memory; no mono context, no constructor call (so it goes
    // without a destructor call unless constructed later). std::bad_alloc
    // when the memory cannot be had or instanceSize exceeds
    // kMaximumMemorySize.
    base::core::SmartPtr<ComponentInterface> allocateInstance() const;
    // allocateInstance, then: with monoSize 0 the new instance takes this
    // one's mono context (often none) and is constructed with its memory or
    // none; otherwise a new MonoCtx is made, mono-constructed when there is
    // a mono constructor, and the instance constructed with its memory. When
    // an allocation fails or a constructor throws, the exception passes on
    // and nothing is left behind: the instance goes without its destructor,
    // a mono state that was constructed with its mono destructor.
    base::core::SmartPtr<ComponentInterface> createWithNewMonoCtx() const;
    // allocateInstance, sharing this one's mono context (counted); the
    // constructor is called with the context's memory, or none.
    base::core::SmartPtr<ComponentInterface> createSharingMonoCtx() const;

private:
    void construct();

    base::core::SmartPtr<MonoCtx> mMonoCtx;
    base::core::SmartPtr<Descriptor> mDescriptor;
    void* mInstance = nullptr;
    uint64_t mInstanceMemorySize = 0;
    // Set once the constructor returned: an instance that was never
    // constructed is not destroyed.
    bool mConstructed = false;
};

} // namespace tresk::lang
