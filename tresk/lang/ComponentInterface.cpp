/*
 * Creates and tears down instances of compiled code. allocateInstance reserves the memory and ties
 * it to the descriptor, a mono context is attached next, and construct calls the compiled
 * constructor last because that call receives the mono memory. If a step throws, the smart
 * pointers release what was already made, and mConstructed decides whether the compiled destructor
 * is due.
 */
#include "tresk/lang/ComponentInterface.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tresk::lang {

using base::core::SmartPtr;

namespace {

// size rounded up to a multiple of alignment, at least one multiple, from
// aligned memory; std::bad_alloc above the limit or when none is left.
void* allocateAligned(uint64_t size, size_t alignment, uint64_t& reserved)
{
    if (size > ComponentInterface::kMaximumMemorySize)
        throw std::bad_alloc();
    // std::aligned_alloc is given a multiple of the alignment: at 32, sizes 0 to 32 reserve 32
    // bytes and 33 reserves 64. The limit above also keeps the addition from wrapping.
    const uint64_t rounded = size == 0 ? alignment : (size + alignment - 1) / alignment * alignment;
    void* const memory = std::aligned_alloc(alignment, static_cast<size_t>(rounded));
    if (memory == nullptr)
        throw std::bad_alloc();
    reserved = rounded;
    return memory;
}

} // namespace

ComponentInterface::MonoCtx::MonoCtx(Descriptor* descriptor) : mDescriptor(descriptor)
{
    uint64_t reserved = 0;
    // If this throws, the destructor does not run, so the mono destructor never sees a null
    // pointer.
    mMemory = allocateAligned(descriptor->monoSize, kMonoAlignment, reserved);
}

ComponentInterface::MonoCtx::~MonoCtx()
{
    if (mDescriptor->monoDestructor != nullptr)
        mDescriptor->monoDestructor(mMemory);
    std::free(mMemory);
}

ComponentInterface::~ComponentInterface()
{
    if (mInstance != nullptr) {
        if (mConstructed && mDescriptor->destructor != nullptr)
            mDescriptor->destructor(mInstance);
        std::free(mInstance);
    }
    // Can go before the mono context, which holds its own count on the descriptor.
    mDescriptor = nullptr;
    mMonoCtx = nullptr;
}

SmartPtr<ComponentInterface> ComponentInterface::allocateInstance() const
{
    uint64_t reserved = 0;
    void* const memory = allocateAligned(mDescriptor->instanceSize, kInstanceAlignment, reserved);
    std::memset(memory, 0, static_cast<size_t>(reserved));
    // Nothing owns the raw memory yet, so a failed allocation must come back as null for it to be
    // freed here.
    SmartPtr<ComponentInterface> instance(new (std::nothrow) ComponentInterface());
    if (!instance) {
        std::free(memory);
        throw std::bad_alloc();
    }
    instance->mDescriptor = mDescriptor;
    instance->mInstance = memory;
    instance->mInstanceMemorySize = reserved;
    return instance;
}

SmartPtr<ComponentInterface> ComponentInterface::createWithNewMonoCtx() const
{
    SmartPtr<ComponentInterface> instance = allocateInstance();
    if (mDescriptor->monoSize == 0) {
        instance->mMonoCtx = mMonoCtx;
    } else {
        SmartPtr<MonoCtx> mono(new MonoCtx(mDescriptor.get()));
        if (mDescriptor->monoConstructor != nullptr)
            mDescriptor->monoConstructor(mono->getMemory());
        instance->mMonoCtx = mono;
    }
    instance->construct();
    return instance;
}

SmartPtr<ComponentInterface> ComponentInterface::createSharingMonoCtx() const
{
    SmartPtr<ComponentInterface> instance = allocateInstance();
    instance->mMonoCtx = mMonoCtx;
    instance->construct();
    return instance;
}

void ComponentInterface::construct()
{
    mDescriptor->constructor(mInstance, mMonoCtx ? mMonoCtx->getMemory() : nullptr);
    mConstructed = true;
}

} // namespace tresk::lang
