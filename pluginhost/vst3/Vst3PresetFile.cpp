/*
 * Packs a component's and a controller's state into one preset image and hands such an image back
 * to them. Loading parses the header and chunk list first and then seeks to each chunk, so its
 * stream must be seekable; saving builds the whole image in memory and hands it over in a single
 * write. States travel through reference-counted memory streams released here after each plug-in
 * call. Parsing and the stream calls report failure by return value, while opening a file and
 * close() throw.
 */
#include "pluginhost/vst3/Vst3PresetFile.h"

#include "base/core/object/Exception.h"
#include "base/core/text/HexDigit.h"
#include "pluginhost/vst3/Vst3Messages.h"
#include "pluginhost/vst3/Vst3Unknown.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace pluginhost {

using namespace vst3;
using base::core::IOException;
using base::core::String;

namespace {

constexpr char kHeaderId[4] = {'V', 'S', 'T', '3'};
constexpr char kListId[4] = {'L', 'i', 's', 't'};
constexpr char kComponentId[4] = {'C', 'o', 'm', 'p'};
constexpr char kControllerId[4] = {'C', 'o', 'n', 't'};

String errnoText(int error) { return String("errno = ") + String::valueOf(error); }

// A plug-in that does not implement a state call counts as having succeeded, so one without state
// can still be saved and loaded.
bool accepted(tresult result) { return result == kResultOk || result == kNotImplemented; }

// A stream may answer kResultOk with fewer bytes than asked, so the count is compared too.
bool readExactly(IBStream& stream, void* buffer, int32 count)
{
    int32 got = 0;
    return stream.read(buffer, count, &got) == kResultOk && got == count;
}

// Starts at the highest byte and shifts down: 30 00 00 00 gives 48. Four-byte fields are
// zero-extended and never negative, but an eight-byte field with its top bit set comes out
// negative, which callers must check for.
int64_t littleEndian(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return static_cast<int64_t>(value);
}

void putLittleEndian(std::vector<uint8_t>& out, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A memory stream over the chunk's bytes, positioned at its start.
Vst3MemoryStream* streamOf(const std::vector<uint8_t>& bytes) { return new Vst3MemoryStream(bytes); }

// The state a plug-in object writes, or false when it refuses.
template <typename Object>
bool stateOf(Object* object, std::vector<uint8_t>& bytes)
{
    auto* stream = new Vst3MemoryStream();
    const bool ok = accepted(object->getState(stream));
    // Taken before the release, which may destroy the stream. The bytes are replaced even when the
    // object refuses, so callers go by the result.
    bytes = stream->bytes();
    stream->release();
    return ok;
}

FileStreamWithCloseMethod* openFileStream(const String& path, const char* mode, const char* purpose)
{
    std::FILE* file = std::fopen(path.toStdString().c_str(), mode);
    if (file == nullptr)
        throw IOException(String("Could not open ") + path + String(" for ") + String(purpose) + String(": ") +
                          errnoText(errno));
    return new FileStreamWithCloseMethod(file, path);
}

} // namespace

// ---- FileStreamWithCloseMethod

FileStreamWithCloseMethod* openFileStreamForWriting(const String& path)
{
    return openFileStream(path, "wb", "writing");
}

FileStreamWithCloseMethod* openFileStreamForReading(const String& path)
{
    return openFileStream(path, "rb", "reading");
}

FileStreamWithCloseMethod::~FileStreamWithCloseMethod()
{
    // Null once close() has run, so the file is not closed twice.
    if (mFile != nullptr)
        std::fclose(mFile);
}

tresult FileStreamWithCloseMethod::queryInterface(const TUID interfaceId, void** object)
{
    return answerQueryInterface<IBStream>(this, interfaceId, object);
}

uint32 FileStreamWithCloseMethod::addRef()
{
    return static_cast<uint32>(mRefCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 FileStreamWithCloseMethod::release()
{
    // Acquire-release ordering lets the thread that deletes see what the others did before their
    // releases. The count is kept in a local because no member may be touched after the delete.
    const int32_t left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return static_cast<uint32>(std::max(left, 0));
}

namespace {

// fread or fwrite until count bytes are moved or a call moves none; the
// running total is written after every piece.
template <typename Transfer>
tresult moveBytes(std::FILE* file, uint8_t* buffer, int32 count, int32* moved, Transfer transfer)
{
    // Rejected arguments leave the moved count untouched. A count of zero passes even with a null
    // buffer and succeeds without a transfer.
    if (file == nullptr || count < 0 || (buffer == nullptr && count > 0))
        return kResultFalse;
    int32 total = 0;
    if (moved != nullptr)
        *moved = 0;
    while (total < count) {
        // An element size of 1 makes the result a byte count. With 100 bytes asked and 60 left in
        // the file, the first call moves 60, the next moves none, and the caller gets kResultFalse
        // with a count of 60.
        const size_t piece = transfer(buffer + total, 1, static_cast<size_t>(count - total), file);
        if (piece == 0)
            break;
        total += static_cast<int32>(piece);
        if (moved != nullptr)
            *moved = total;
    }
    return total == count ? kResultOk : kResultFalse;
}

} // namespace

tresult FileStreamWithCloseMethod::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    return moveBytes(mFile, static_cast<uint8_t*>(buffer), numBytes, numBytesRead,
                     [](uint8_t* at, size_t size, size_t n, std::FILE* f) { return std::fread(at, size, n, f); });
}

tresult FileStreamWithCloseMethod::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    return moveBytes(mFile, static_cast<uint8_t*>(buffer), numBytes, numBytesWritten,
                     [](uint8_t* at, size_t size, size_t n, std::FILE* f) { return std::fwrite(at, size, n, f); });
}

tresult FileStreamWithCloseMethod::seek(int64 position, int32 mode, int64* result)
{
    // An unknown mode becomes -1 and is refused before the file position is touched.
    const int whence = mode == kIBSeekSet   ? SEEK_SET
                       : mode == kIBSeekCur ? SEEK_CUR
                       : mode == kIBSeekEnd ? SEEK_END
                                            : -1;
    if (mFile == nullptr || whence < 0 || ::fseeko(mFile, static_cast<off_t>(position), whence) != 0)
        return kResultFalse;
    if (result != nullptr)
        *result = static_cast<int64>(::ftello(mFile));
    return kResultOk;
}

tresult FileStreamWithCloseMethod::tell(int64* position)
{
    if (mFile == nullptr)
        return kResultFalse;
    if (position == nullptr)
        return kInvalidArgument;
    *position = static_cast<int64>(::ftello(mFile));
    return kResultOk;
}

void FileStreamWithCloseMethod::close()
{
    // The member is cleared before fclose because the handle is invalid afterwards even on
    // failure, and the destructor would otherwise close it again. A second call does nothing.
    // Buffered writes are flushed here, so a full disk may show up only now.
    std::FILE* file = std::exchange(mFile, nullptr);
    if (file != nullptr && std::fclose(file) != 0)
        throw IOException(String("Could not close ") + mPath + String(": ") + errnoText(errno));
}

// ---- Vst3PresetFile

bool Vst3PresetFile::read(IBStream& stream)
{
    // Cleared first and filled only at the very end, so a failed read leaves no class id and no
    // chunks.
    mClassId = {};
    mChunks.clear();
    int64 size = 0;
    if (stream.seek(0, IBStream::kIBSeekEnd, &size) != kResultOk ||
        stream.seek(0, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return false;
    uint8_t header[HEADER_SIZE];
    if (size < HEADER_SIZE || !readExactly(stream, header, HEADER_SIZE) || std::memcmp(header, kHeaderId, 4) != 0)
        return false;
    const int64_t version = littleEndian(header + 4, 4);
    // Four bytes of id, 4 of version and 32 of class id put this field at byte 40.
    const int64_t listOffset = littleEndian(header + 40, 8);
    // Later versions are accepted. The last 8 bytes are kept free for the list's id and count;
    // size is at least 48 here, so the subtraction stays positive.
    if (version < VERSION || listOffset < HEADER_SIZE || listOffset > size - 8)
        return false;
    char32_t classId[32];
    for (int i = 0; i < 32; ++i) {
        if (base::core::hexDigitValue(header[8 + i]) < 0)
            return false;
        classId[i] = header[8 + i];
    }
    uint8_t list[8];
    if (stream.seek(listOffset, IBStream::kIBSeekSet, nullptr) != kResultOk || !readExactly(stream, list, 8) ||
        std::memcmp(list, kListId, 4) != 0)
        return false;
    const int64_t count = littleEndian(list + 4, 4);
    // Checked before the vector is sized from the count. In a 1000-byte file with the list at 940,
    // 52 bytes remain after the list head, room for two entries of 20.
    if (count < 0 || count > MAXIMUM_CHUNKS || count * LIST_ENTRY_SIZE > size - listOffset - 8)
        return false;
    std::vector<Chunk> chunks(static_cast<size_t>(count));
    for (Chunk& chunk : chunks) {
        uint8_t entry[LIST_ENTRY_SIZE];
        if (!readExactly(stream, entry, LIST_ENTRY_SIZE))
            return false;
        std::memcpy(chunk.id, entry, 4);
        // The check below subtracts the offset from the file size instead of adding offset and
        // size, since that sum could overflow.
        chunk.offset = littleEndian(entry + 4, 8);
        chunk.size = littleEndian(entry + 12, 8);
        // Inside the file and small enough for one memory stream.
        if (chunk.offset < 0 || chunk.size < 0 || chunk.offset > size || chunk.size > size - chunk.offset ||
            chunk.size > std::numeric_limits<int32>::max())
            return false;
    }
    mClassId = String(classId, 32);
    mChunks = std::move(chunks);
    return true;
}

const Vst3PresetFile::Chunk* Vst3PresetFile::find(const char* id) const
{
    // Ids are four bytes without a terminator, hence memcmp. The first of several equal ids wins.
    for (const Chunk& chunk : mChunks)
        if (std::memcmp(chunk.id, id, 4) == 0)
            return &chunk;
    return nullptr;
}

bool Vst3PresetFile::readChunk(IBStream& stream, const Chunk& chunk, std::vector<uint8_t>& bytes)
{
    // Allocates the full size up front and narrows it to int32 below, so the chunk must be one
    // whose bounds read() has checked.
    bytes.assign(static_cast<size_t>(chunk.size), 0);
    return stream.seek(chunk.offset, IBStream::kIBSeekSet, nullptr) == kResultOk &&
           readExactly(stream, bytes.data(), static_cast<int32>(chunk.size));
}

bool Vst3PresetFile::load(IBStream& stream, const String& classId, IComponent* component, IEditController* controller)
{
    Vst3PresetFile file;
    // Everything is verified before the plug-in is touched, so a preset for another class leaves
    // its state alone.
    if (!file.read(stream) || file.getClassId().compareToIgnoreCase(classId.toStdString().c_str()) != 0 ||
        component == nullptr)
        return false;
    const Chunk* componentChunk = file.find(kComponentId);
    std::vector<uint8_t> bytes;
    if (componentChunk == nullptr || !readChunk(stream, *componentChunk, bytes))
        return false;
    // Each call gets a fresh stream at position 0, since the previous one may have been read to
    // its end. The bytes are captured by reference, so a later call sees whatever the vector holds
    // by then.
    const auto apply = [&bytes](auto call) {
        Vst3MemoryStream* state = streamOf(bytes);
        const bool ok = accepted(call(state));
        state->release();
        return ok;
    };
    // Nothing is rolled back: if a later step fails, the component keeps the new state.
    if (!apply([component](IBStream* state) { return component->setState(state); }))
        return false;
    if (controller == nullptr)
        return true;
    // Must run before the controller's chunk is read, which overwrites the component's bytes in
    // the shared vector.
    if (!apply([controller](IBStream* state) { return controller->setComponentState(state); }))
        return false;
    const Chunk* controllerChunk = file.find(kControllerId);
    if (controllerChunk == nullptr)
        return true;
    if (!readChunk(stream, *controllerChunk, bytes))
        return false;
    return apply([controller](IBStream* state) { return controller->setState(state); });
}

bool Vst3PresetFile::save(IBStream& stream, const String& classId, IComponent* component, IEditController* controller)
{
    // The id is written at a fixed width; another length would shift the list offset away from
    // byte 40.
    const std::string id = classId.toStdString();
    if (component == nullptr || id.size() != 32)
        return false;
    std::vector<uint8_t> componentState;
    if (!stateOf(component, componentState))
        return false;
    std::vector<uint8_t> controllerState;
    // Unlike the component, a controller that refuses does not fail the save; its chunk is left
    // out.
    const bool hasControllerState = controller != nullptr && stateOf(controller, controllerState);

    std::vector<uint8_t> out(kHeaderId, kHeaderId + 4);
    putLittleEndian(out, VERSION, 4);
    out.insert(out.end(), id.begin(), id.end());
    putLittleEndian(out, 0, 8); // the list's offset, below
    std::vector<Chunk> chunks;
    const auto addChunk = [&out, &chunks](const char* chunkId, const std::vector<uint8_t>& bytes) {
        // The offset is the image's size before the bytes are appended. With 100 bytes of
        // component state and 20 of controller state, the chunks start at 48 and 148 and the list
        // at 168.
        Chunk chunk{};
        std::memcpy(chunk.id, chunkId, 4);
        chunk.offset = static_cast<int64_t>(out.size());
        chunk.size = static_cast<int64_t>(bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
        chunks.push_back(chunk);
    };
    addChunk(kComponentId, componentState);
    if (hasControllerState)
        addChunk(kControllerId, controllerState);
    const auto listOffset = static_cast<uint64_t>(out.size());
    // Fills in the placeholder at bytes 40 to 47, now that the chunks' total size is known.
    for (int i = 0; i < 8; ++i)
        out[static_cast<size_t>(40 + i)] = static_cast<uint8_t>(listOffset >> (8 * i));
    out.insert(out.end(), kListId, kListId + 4);
    putLittleEndian(out, chunks.size(), 4);
    for (const Chunk& chunk : chunks) {
        out.insert(out.end(), chunk.id, chunk.id + 4);
        putLittleEndian(out, static_cast<uint64_t>(chunk.offset), 8);
        putLittleEndian(out, static_cast<uint64_t>(chunk.size), 8);
    }
    // The stream takes an int32 count, so a larger image is refused before anything is written.
    if (out.size() > static_cast<size_t>(std::numeric_limits<int32>::max()))
        return false;
    int32 written = 0;
    return stream.write(out.data(), static_cast<int32>(out.size()), &written) == kResultOk &&
           written == static_cast<int32>(out.size());
}

} // namespace pluginhost
