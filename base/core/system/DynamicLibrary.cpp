/*
 * Loads shared libraries through the dynamic linker, looks up their symbols, and reads the
 * processor type from an ELF header without loading the file. A DynamicLibrary must be loaded
 * before getSymbol works; failures of both reach the caller as exceptions. getDllMachineType is
 * independent of that state.
 */
#include "base/core/system/DynamicLibrary.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"

#include <dlfcn.h>
#include <elf.h>

namespace base::core {

void DynamicLibrary::load(const String& path)
{
    if (mHandle)
        return;
    void* handle = dlopen(path.toStdString().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw DynamicLibraryNotFoundException(
            StringBuilder("Could not load dynamic library \"").append(path).append(U'"').toString());
    // Set before onLoaded, because a subclass binding its entry points there needs the handle for
    // getSymbol.
    mHandle = handle;
    try {
        onLoaded();
    } catch (const Exception&) {
        mHandle = nullptr;
        throw;
    }
}

void* DynamicLibrary::getSymbol(const char* name) const
{
    StringBuilder message("Could not find symbol with name ");
    message.append(name ? name : "").append(": ");
    if (!mHandle || !name)
        throw IOException(message.append("no library is loaded").toString());
    dlerror(); // clears an earlier text
    void* address = dlsym(mHandle, name);
    // A null address alone doesn't prove failure, since a symbol may have the value null. The
    // linker's error text decides, which is why it was cleared first.
    if (const char* error = dlerror())
        throw IOException(message.append(error).toString());
    if (!address)
        throw IOException(message.append("the symbol's address is null").toString());
    return address;
}

uint16_t getDllMachineType(const String& path)
{
    // e_ident (16 bytes), e_type (2), e_machine (2): the same offsets in
    // 32-bit and 64-bit files.
    uint8_t header[20];
    {
        SmartPtr<FileInputStream> in = FileInputStream::open(path);
        size_t got = 0;
        // A read may give fewer bytes than asked for; 0 means the end of the file.
        while (got < sizeof(header)) {
            const size_t n = in->read(header + got, sizeof(header) - got);
            if (n == 0)
                break;
            got += n;
        }
        in->close();
        // The count is tested first, so bytes that were never read aren't compared. Under 4 bytes
        // counts as not ELF, 4 to 19 as truncated.
        if (got < 4 || header[EI_MAG0] != ELFMAG0 || header[EI_MAG1] != ELFMAG1 || header[EI_MAG2] != ELFMAG2 ||
            header[EI_MAG3] != ELFMAG3)
            throw IOException(String("Not an ELF file: ") + path);
        if (got < sizeof(header))
            throw IOException(String("Truncated ELF header: ") + path);
    }
    const uint8_t fileClass = header[EI_CLASS];
    const uint8_t data = header[EI_DATA];
    if ((fileClass != ELFCLASS32 && fileClass != ELFCLASS64) || (data != ELFDATA2LSB && data != ELFDATA2MSB))
        throw IOException(String("Invalid ELF header: ") + path);
    // The field is in the file's own byte order: 3E 00 in a little-endian file gives 62, which is
    // EM_X86_64.
    const uint16_t machine = data == ELFDATA2LSB ? endian::load16LE(header + 18) : endian::load16BE(header + 18);
    switch (machine) {
    case EM_386: return MACHINE_X86;
    case EM_X86_64: return MACHINE_X86_64;
    default: return MACHINE_UNKNOWN;
    }
}

} // namespace base::core
