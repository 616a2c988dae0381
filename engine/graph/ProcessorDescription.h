// What a processor is made from: its oversampling shift and the port type
// codes of its inports and outports (Ports.h), the creator of its class and
// the atom it was made for. Built on the model thread; owned by the node
// once delivered.
//
// Each processor class X has one creator, ProcessorCreatorSingleton<X>::
// instance(), a function-local static made on first use (thread-safe). It
// constructs X from the description and the voice information, from the
// description alone or from nothing, whichever constructor X has, on storage
// aligned to 64 bytes: X itself must be declared alignas(64), so that
// deleting it through a Processor pointer frees with the matching alignment.
//
// A class that declares a kPortSignature (PortSignature.h) is built only
// from a description that fits it: create makes the silent processor
// (SilentProcessor.h) for one that does not, and construct refuses it.
#pragma once

#include "engine/graph/Arguments.h"
#include "engine/graph/PortSignature.h"
#include "engine/graph/Processable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace zrv::core {
class Atom;
}

namespace engine {

class ProcessorCreatorSingletonBase;

struct ProcessorDescription {
    // 0 (none) to 4 (x16): audio outports get the engine block size << shift.
    int32_t oversamplingShift = 0;
    PortTypeList inportTypes;
    PortTypeList outportTypes;
    ProcessorCreatorSingletonBase* creator = nullptr;
    zrv::core::Atom* atom = nullptr; // null for descriptions made outside atoms
};

// Which voice a processor is made for.
struct VoiceInfo {
    int32_t voiceCount = 1;
    int32_t voiceIndex = 0;
};

// A new silent processor for the description: its outports, audio ones
// constant zero, and no callback (SilentProcessor.h).
Processor* createSilentProcessor(const ProcessorDescription& description);

class ProcessorCreatorSingletonBase {
public:
    virtual ~ProcessorCreatorSingletonBase() = default;
    // Builds the processor in memory (at least the class's size, aligned to
    // 64 bytes); null for null memory and for a description that does not
    // fit the class's port signature. Any thread that builds processors.
    virtual Processor* construct(void* memory, const ProcessorDescription& description,
                                 const VoiceInfo& voice) const = 0;
    // A new processor on 64-byte aligned storage (the silent processor for a
    // description that does not fit the class's port signature);
    // std::bad_alloc when there is none. What the constructor throws passes,
    // the storage freed.
    virtual Processor* create(const ProcessorDescription& description, const VoiceInfo& voice) const = 0;
    // Whether the description fits the class's port signature (true for a
    // class without one).
    virtual bool accepts(const ProcessorDescription& description) const noexcept = 0;
    // The class's name as the run-time type information gives it, demangled.
    virtual const char* typeName() const noexcept = 0;
};

template <typename X>
class ProcessorCreatorSingleton final : public ProcessorCreatorSingletonBase {
    static_assert(std::is_base_of_v<Processor, X>, "a creator makes processors");
    static_assert(alignof(X) >= 64, "processors are 64-byte aligned: declare the class alignas(64)");

public:
    static ProcessorCreatorSingleton& instance()
    {
        static ProcessorCreatorSingleton creator;
        return creator;
    }

    Processor* construct(void* memory, const ProcessorDescription& description, const VoiceInfo& voice) const override
    {
        if (memory == nullptr || !accepts(description))
            return nullptr;
        if constexpr (std::is_constructible_v<X, const ProcessorDescription&, const VoiceInfo&>)
            return ::new (memory) X(description, voice);
        else if constexpr (std::is_constructible_v<X, const ProcessorDescription&>)
            return ::new (memory) X(description);
        else
            return ::new (memory) X();
    }

    Processor* create(const ProcessorDescription& description, const VoiceInfo& voice) const override
    {
        if (!accepts(description))
            return createSilentProcessor(description);
        void* memory = ::operator new(sizeof(X), kAlignment);
        try {
            return construct(memory, description, voice);
        } catch (...) {
            ::operator delete(memory, kAlignment);
            throw;
        }
    }

    bool accepts(const ProcessorDescription& description) const noexcept override
    {
        if constexpr (requires { X::kPortSignature; })
            return fitsPortSignature(X::kPortSignature, description);
        else
            return true;
    }

    const char* typeName() const noexcept override { return mTypeName.c_str(); }

private:
    static constexpr std::align_val_t kAlignment{alignof(X)};

    ProcessorCreatorSingleton()
    {
        int status = 0;
        char* demangled = abi::__cxa_demangle(typeid(X).name(), nullptr, nullptr, &status);
        mTypeName = status == 0 && demangled ? demangled : typeid(X).name();
        std::free(demangled);
    }

    std::string mTypeName;
};

// The block size of the current engine, which sizes the audio outports that
// processors make (0 while no engine is current). The engine sets it when it
// becomes current and clears it when it goes; tests set it themselves. Any
// thread.
int32_t currentEngineBlockSize() noexcept VANTOR_NONBLOCKING;
void setCurrentEngineBlockSize(int32_t frames) noexcept;
// The sample rate of the current engine in Hz, which processors that size
// state by time read when they are built (0 while no engine is current);
// set and cleared together with the block size. Any thread.
double currentEngineSampleRate() noexcept VANTOR_NONBLOCKING;
void setCurrentEngineSampleRate(double rate) noexcept;

} // namespace engine
