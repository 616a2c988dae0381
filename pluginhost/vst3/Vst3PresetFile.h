// VST 3 preset files (".vstpreset") and the file stream they are read and
// written through.
//
// Layout (little-endian): the header "VST3", int32 version (1), the class id
// as 32 ASCII hexadecimal digits, int64 offset of the chunk list; the chunks'
// bytes; the chunk list "List", int32 entry count, per entry the 4-byte id,
// int64 offset and int64 size. Chunks: "Comp" the component's state, "Cont"
// the controller's state, "Info" meta information (read past, never
// written). Every count, offset and size is checked against the file before
// anything is read; a chunk reaches the plug-in as a memory stream of its
// own bytes.
#pragma once

#include "base/core/text/String.h"
#include "pluginhost/vst3/abi/Vst3Controller.h"
#include "pluginhost/vst3/abi/Vst3Processing.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace pluginhost {

// A C file as an IBStream, with a close that reports its failure.
class FileStreamWithCloseMethod final : public vst3::IBStream {
public:
    // Takes the open file; one reference, the caller's.
    FileStreamWithCloseMethod(std::FILE* file, const base::core::String& path) : mFile(file), mPath(path) {}
    FileStreamWithCloseMethod(const FileStreamWithCloseMethod&) = delete;
    FileStreamWithCloseMethod& operator=(const FileStreamWithCloseMethod&) = delete;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override;
    // The last release closes a file still open (errors ignored).
    vst3::uint32 release() override;

    // kResultOk only when every byte asked for was moved; the running total
    // is written after every piece. No file: kResultFalse.
    vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult seek(vst3::int64 position, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult tell(vst3::int64* position) override;

    // Closes the file, which is forgotten either way. IOException "Could not
    // close <path>: errno = <n>".
    void close();
    const base::core::String& getPath() const { return mPath; }

private:
    ~FileStreamWithCloseMethod();

    std::atomic<int32_t> mRefCount{1};
    std::FILE* mFile;
    base::core::String mPath;
};

// Native paths; one reference, the caller's. IOException "Could not open
// <path> for writing: errno = <n>" (for reading: "... for reading ...").
FileStreamWithCloseMethod* openFileStreamForWriting(const base::core::String& path);
FileStreamWithCloseMethod* openFileStreamForReading(const base::core::String& path);

class Vst3PresetFile {
public:
    static constexpr int32_t HEADER_SIZE = 48;
    static constexpr int32_t VERSION = 1;
    static constexpr int32_t LIST_ENTRY_SIZE = 20;
    // More entries than a preset ever has are taken as a broken file.
    static constexpr int32_t MAXIMUM_CHUNKS = 1024;

    struct Chunk {
        char id[4];
        int64_t offset;
        int64_t size;
    };

    // The header and the chunk list of the stream's file; false when they
    // are malformed or do not fit in it.
    bool read(vst3::IBStream& stream);
    const base::core::String& getClassId() const { return mClassId; }
    const std::vector<Chunk>& getChunks() const { return mChunks; }
    // The chunk of the id ("Comp", "Cont", "Info"), or null.
    const Chunk* find(const char* id) const;
    // The chunk's bytes; false when the stream gives fewer.
    static bool readChunk(vst3::IBStream& stream, const Chunk& chunk, std::vector<uint8_t>& bytes);

    // The component's state (and again to the controller as its component
    // state), then the controller's own state when the file has one. False
    // for a malformed file, another class id (compared ignoring case), no
    // component state, or a plug-in refusing a state (kResultOk and
    // kNotImplemented are taken).
    static bool load(vst3::IBStream& stream, const base::core::String& classId, vst3::IComponent* component,
                     vst3::IEditController* controller);
    // The file with "Comp" (the component must give its state) and "Cont"
    // (when the controller gives one). False when the component refuses or
    // the stream does not take every byte.
    static bool save(vst3::IBStream& stream, const base::core::String& classId, vst3::IComponent* component,
                     vst3::IEditController* controller);

private:
    base::core::String mClassId;
    std::vector<Chunk> mChunks;
};

} // namespace pluginhost
