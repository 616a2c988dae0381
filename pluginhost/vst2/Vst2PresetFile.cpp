#include "pluginhost/vst2/Vst2PresetFile.h"

#include "base/core/io/RandomAccessFile.h"
#include "base/core/object/Exception.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace pluginhost::vst2 {

using base::core::IOException;
using base::core::String;
namespace op = abi::effect_opcode;
namespace magic = preset_magic;

namespace {

constexpr size_t NAME_BYTES = 28;
constexpr size_t BANK_RESERVED_BYTES = 124;
constexpr int32_t PROGRAM_HEADER_BYTES = 52;
constexpr int32_t BANK_HEADER_BYTES = 152;
constexpr size_t WRITE_PIECE = 64 * 1024;

std::atomic<int64_t> gFailWritesAfter{-1};

intptr_t dispatch(abi::Effect& effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr)
{
    return effect.dispatcher(&effect, opcode, index, value, ptr, 0.0f);
}

bool hasChunks(const abi::Effect& effect) { return (effect.flags & abi::EFFECT_PROGRAM_CHUNKS) != 0; }

bool sameId(int32_t fileId, int32_t effectId)
{
    if (fileId == effectId)
        return true;
    const auto either = [](int32_t id) { return id == magic::PRSU || id == magic::UHPW; };
    return either(fileId) && either(effectId);
}

uint32_t swapped(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// The file's bytes in order, in the byte order the version field chose.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : mBytes(bytes) {}

    int32_t int32()
    {
        need(4);
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v = mLittleEndian ? v | (uint32_t{mBytes[mAt + i]} << (8 * i)) : (v << 8) | mBytes[mAt + i];
        mAt += 4;
        return static_cast<int32_t>(v);
    }
    float float32()
    {
        const auto bits = static_cast<uint32_t>(int32());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    void skip(size_t count)
    {
        need(count);
        mAt += count;
    }
    const uint8_t* take(size_t count)
    {
        need(count);
        const uint8_t* at = mBytes.data() + mAt;
        mAt += count;
        return at;
    }
    // A size field for the bytes that follow it.
    size_t dataSize()
    {
        const int32_t size = int32();
        if (size < 0)
            throw IOException(String("Data size is negative"));
        if (static_cast<size_t>(size) > left())
            throw IOException(String("Data size exceeds file size"));
        return static_cast<size_t>(size);
    }
    size_t left() const { return mBytes.size() - mAt; }
    void setLittleEndian(bool little) { mLittleEndian = little; }
    bool isLittleEndian() const { return mLittleEndian; }

private:
    void need(size_t count) const
    {
        if (count > left())
            throw IOException(String("Unexpected end of the preset file"));
    }

    const std::vector<uint8_t>& mBytes;
    size_t mAt = 0;
    bool mLittleEndian = false;
};

class Writer {
public:
    void int32(int32_t v)
    {
        const auto u = static_cast<uint32_t>(v);
        const uint8_t bytes[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                                  static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
        mBytes.insert(mBytes.end(), bytes, bytes + 4);
    }
    void float32(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        int32(static_cast<int32_t>(bits));
    }
    void bytes(const void* data, size_t count)
    {
        const auto* at = static_cast<const uint8_t*>(data);
        mBytes.insert(mBytes.end(), at, at + count);
    }
    void zeros(size_t count) { mBytes.insert(mBytes.end(), count, 0); }
    void reserve(size_t count) { mBytes.reserve(count); }
    std::vector<uint8_t>& result() { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

// Opcode 68 however the read ends.
struct EndSetProgram {
    abi::Effect& effect;
    ~EndSetProgram() { dispatch(effect, op::END_SET_PROGRAM); }
};

void readProgram(abi::Effect& effect, Reader& in)
{
    const int32_t id = in.int32();
    in.int32(); // plug-in version
    const int32_t parameters = in.int32();
    dispatch(effect, op::BEGIN_SET_PROGRAM);
    const EndSetProgram end{effect};
    if (!sameId(id, effect.uniqueId))
        throw IOException(String("Incorrect device id in program"));
    in.skip(NAME_BYTES);
    if (hasChunks(effect)) {
        const size_t size = in.dataSize();
        dispatch(effect, op::SET_CHUNK, 1, static_cast<intptr_t>(size), const_cast<uint8_t*>(in.take(size)));
        return;
    }
    const int32_t count = std::min(parameters, effect.numParams);
    for (int32_t i = 0; i < count; ++i)
        effect.setParameter(&effect, i, in.float32());
}

void readBank(abi::Effect& effect, Reader& in, int32_t fileVersion)
{
    const int32_t id = in.int32();
    const int32_t pluginVersion = in.int32();
    const int32_t programs = in.int32();
    dispatch(effect, op::BEGIN_SET_PROGRAM);
    const EndSetProgram end{effect};
    if (!sameId(id, effect.uniqueId))
        throw IOException(String("Incorrect unique id"));
    const int32_t current = in.int32();
    in.skip(BANK_RESERVED_BYTES);
    // The patch-chunk record: version 1, the file's id and version, the count.
    int32_t patch[12] = {};
    patch[0] = 1;
    patch[1] = id;
    patch[2] = pluginVersion;
    patch[3] = programs;
    if (dispatch(effect, op::BEGIN_LOAD_BANK, 0, 0, patch) == -1)
        throw IOException(String("Vst-plugin refused to load bank"));

    if (hasChunks(effect)) {
        const size_t size = in.dataSize();
        if (size == 0)
            return;
        dispatch(effect, op::SET_CHUNK, 0, static_cast<intptr_t>(size), const_cast<uint8_t*>(in.take(size)));
        if (fileVersion >= 2)
            dispatch(effect, op::SET_PROGRAM, 0, current);
        return;
    }
    dispatch(effect, op::BEGIN_SET_PROGRAM);
    const int32_t count = std::min(programs, effect.numPrograms);
    for (int32_t i = 0; i < count; ++i) {
        dispatch(effect, op::SET_PROGRAM, 0, i);
        const int32_t chunkMagic = in.int32();
        in.int32(); // byte size
        const int32_t fxMagic = in.int32();
        const auto is = [&in](int32_t value, int32_t wanted) {
            return value == wanted ||
                   (in.isLittleEndian() && static_cast<uint32_t>(value) == swapped(static_cast<uint32_t>(wanted)));
        };
        if (!is(chunkMagic, magic::CHUNK) || !is(fxMagic, magic::PROGRAM))
            throw IOException(String("Incorrect program format id for progam ") + String::valueOf(i));
        in.skip(3 * 4); // version, plug-in id and version
        const int32_t parameters = in.int32();
        char name[NAME_BYTES + 1] = {};
        std::memcpy(name, in.take(NAME_BYTES), NAME_BYTES);
        dispatch(effect, op::SET_PROGRAM_NAME, 0, 0, name);
        for (int32_t p = 0; p < parameters; ++p) {
            const float value = in.float32();
            if (p < effect.numParams)
                effect.setParameter(&effect, p, value);
        }
    }
    if (fileVersion >= 2)
        dispatch(effect, op::SET_PROGRAM, 0, current);
}

// A program's header: byte size = payload + 52, the fx magic, the version,
// the effect's id, version and parameter count, the name in 28 bytes.
void programHeader(abi::Effect& effect, Writer& out, int32_t fxMagic, int32_t payload, int32_t version,
                   const char* name)
{
    out.int32(magic::CHUNK);
    out.int32(payload + PROGRAM_HEADER_BYTES);
    out.int32(fxMagic);
    out.int32(version);
    out.int32(effect.uniqueId);
    out.int32(effect.version);
    out.int32(std::max(0, effect.numParams));
    char padded[NAME_BYTES] = {};
    if (name != nullptr)
        std::memcpy(padded, name, std::min(NAME_BYTES, std::strlen(name)));
    out.bytes(padded, NAME_BYTES);
}

// A parameter program: the header and one value per parameter.
void programRecord(abi::Effect& effect, Writer& out, int32_t version, const char* name)
{
    const int32_t parameters = std::max(0, effect.numParams);
    programHeader(effect, out, magic::PROGRAM, 4 * parameters, version, name);
    for (int32_t i = 0; i < parameters; ++i)
        out.float32(effect.getParameter(&effect, i));
}

std::string nativePath(const String& path) { return path.toStdString(); }

} // namespace

void failPresetWritesAfter(int64_t bytes) { gFailWritesAfter.store(bytes); }

std::vector<uint8_t> readWholeFile(const String& path)
{
    base::core::RandomAccessFile file;
    file.open(path, base::core::RandomAccessFile::Access::Read);
    const int64_t size = file.size();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(0, size)));
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t n = file.read(bytes.data() + done, bytes.size() - done);
        if (n == 0)
            break;
        done += n;
    }
    bytes.resize(done);
    return bytes;
}

void replaceFile(const String& path, const std::vector<uint8_t>& bytes)
{
    const std::string target = nativePath(path);
    const std::string temporary = target + ".saving-" + std::to_string(::getpid());
    try {
        base::core::RandomAccessFile file;
        file.open(String(temporary.c_str()), base::core::RandomAccessFile::Access::CreateTruncate);
        const int64_t failAfter = gFailWritesAfter.load();
        for (size_t at = 0; at < bytes.size(); at += WRITE_PIECE) {
            const size_t piece = std::min(WRITE_PIECE, bytes.size() - at);
            if (failAfter >= 0 && static_cast<int64_t>(at + piece) > failAfter)
                throw IOException(String("Simulated write failure"));
            file.write(bytes.data() + at, piece);
        }
        file.close();
        if (std::rename(temporary.c_str(), target.c_str()) != 0)
            throw IOException(String("Could not replace the file: ") + String(std::strerror(errno)));
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
}

void readPresetBytes(abi::Effect& effect, const std::vector<uint8_t>& bytes, const String& path)
{
    Reader in(bytes);
    const int32_t chunkMagic = in.int32();
    if (chunkMagic != magic::CHUNK)
        throw IOException(String("Invalid format id: ") + String::valueOf(chunkMagic));
    in.int32(); // byte size
    const int32_t fxMagic = in.int32();
    int32_t version = in.int32();
    if (static_cast<uint32_t>(version) >= 0x1000000u) {
        version = static_cast<int32_t>(swapped(static_cast<uint32_t>(version)));
        in.setLittleEndian(true);
    }
    const bool chunks = hasChunks(effect);
    if (fxMagic == (chunks ? magic::PROGRAM_CHUNK : magic::PROGRAM))
        readProgram(effect, in);
    else if (fxMagic == (chunks ? magic::BANK_CHUNK : magic::BANK))
        readBank(effect, in, version);
    else
        throw IOException(String("Error loading vst2 bank/preset: ") + path);
}

void readPresetFile(abi::Effect& effect, const String& path) { readPresetBytes(effect, readWholeFile(path), path); }

std::vector<uint8_t> programFileBytes(abi::Effect& effect)
{
    Writer out;
    if (!hasChunks(effect)) {
        out.reserve(static_cast<size_t>(56 + 4 * std::max(0, effect.numParams)));
        programRecord(effect, out, 1, nullptr);
        return std::move(out.result());
    }
    void* data = nullptr;
    const intptr_t size = dispatch(effect, op::GET_CHUNK, 1, 0, &data);
    if (size == 0)
        throw IOException(String("The plug-in returned a data size of 0"));
    if (data == nullptr)
        throw IOException(String("The plug-in returned null data"));
    if (size < 0 || size > INT32_MAX - 60)
        throw IOException(String("The plug-in returned an invalid data size"));
    out.reserve(static_cast<size_t>(60 + size));
    programHeader(effect, out, magic::PROGRAM_CHUNK, static_cast<int32_t>(size), 1, nullptr);
    out.int32(static_cast<int32_t>(size));
    out.bytes(data, static_cast<size_t>(size));
    return std::move(out.result());
}

std::vector<uint8_t> bankFileBytes(abi::Effect& effect)
{
    Writer out;
    const bool chunks = hasChunks(effect);
    void* data = nullptr;
    intptr_t size = 0;
    if (chunks) {
        size = dispatch(effect, op::GET_CHUNK, 0, 0, &data);
        if (size < 0 || size > INT32_MAX - 160 || (size > 0 && data == nullptr))
            throw IOException(String("The plug-in returned an invalid bank chunk"));
    }
    const int32_t programs = std::max(0, effect.numPrograms);
    const int32_t parameters = std::max(0, effect.numParams);
    const int64_t payload =
        chunks ? int64_t{size} : int64_t{programs} * (4 * int64_t{parameters} + PROGRAM_HEADER_BYTES);
    if (payload > INT32_MAX - BANK_HEADER_BYTES)
        throw IOException(String("The bank is too large"));
    out.reserve(static_cast<size_t>(160 + payload));
    const auto current = static_cast<int32_t>(dispatch(effect, op::GET_PROGRAM));
    out.int32(magic::CHUNK);
    out.int32(static_cast<int32_t>(payload) + BANK_HEADER_BYTES);
    out.int32(chunks ? magic::BANK_CHUNK : magic::BANK);
    out.int32(2);
    out.int32(effect.uniqueId);
    out.int32(effect.version);
    out.int32(programs);
    out.int32(current);
    out.zeros(BANK_RESERVED_BYTES);
    if (chunks) {
        out.int32(static_cast<int32_t>(size));
        if (size > 0)
            out.bytes(data, static_cast<size_t>(size));
        return std::move(out.result());
    }
    if (programs > 1)
        dispatch(effect, op::BEGIN_SET_PROGRAM);
    for (int32_t i = 0; i < programs; ++i) {
        if (programs > 1)
            dispatch(effect, op::SET_PROGRAM, 0, i);
        char name[abi::TEXT_BYTES + 1] = {};
        dispatch(effect, op::GET_PROGRAM_NAME_INDEXED, i, 0, name);
        name[abi::TEXT_BYTES] = 0;
        programRecord(effect, out, 2, name);
    }
    if (programs > 1) {
        dispatch(effect, op::SET_PROGRAM, 0, current);
        dispatch(effect, op::END_SET_PROGRAM);
    }
    return std::move(out.result());
}

void writeProgramFile(abi::Effect& effect, const String& path)
{
    try {
        replaceFile(path, programFileBytes(effect));
    } catch (const IOException&) {
        throw;
    } catch (...) {
        throw IOException(String("Error saving vst2 preset : ") + path);
    }
}

void writeBankFile(abi::Effect& effect, const String& path)
{
    try {
        replaceFile(path, bankFileBytes(effect));
    } catch (const IOException& e) {
        throw IOException(String("Error saving vst2 preset \"") + path + String("\": ") + e.getMessage());
    }
}

} // namespace pluginhost::vst2
