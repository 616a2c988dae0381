// Dynamic libraries and the processor type of program files.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace base::core {

// Machine values as the program-file headers of the original platform give
// them.
inline constexpr uint16_t MACHINE_UNKNOWN = 0;
inline constexpr uint16_t MACHINE_X86 = 0x014C;
inline constexpr uint16_t MACHINE_X86_64 = 0x8664;

// A loaded library. Libraries are never unloaded. One thread at a time
// loads; getSymbol may be called from any thread once loaded.
class DynamicLibrary : public Object {
public:
    DynamicLibrary() = default;

    // Loads the library once (dlopen, RTLD_NOW | RTLD_LOCAL), then calls
    // onLoaded. Raises DynamicLibraryNotFoundException "Could not load
    // dynamic library \"path\"". When onLoaded raises, the handle is
    // forgotten (the library stays loaded) and the exception passes on.
    void load(const String& path);
    // Raises IOException "Could not find symbol with name " + name + ": " and
    // the loader's text.
    void* getSymbol(const char* name) const;

    bool isLoaded() const { return mHandle != nullptr; }
    void* getHandle() const { return mHandle; }

protected:
    // Subclasses bind their entry points here.
    virtual void onLoaded() {}

private:
    void* mHandle = nullptr;
};

// The machine of an ELF file as MACHINE_X86 or MACHINE_X86_64
// (MACHINE_UNKNOWN for other processors). Raises IOException when the file
// cannot be read or is not ELF.
uint16_t getDllMachineType(const String& path);

} // namespace base::core
