/*
 * Writes values in the compact format as big-endian bytes, without property names or types, so a
 * reader depends on the order and the markers. The put and write methods take one of two paths:
 * calls on the stream, or stores straight into the vector behind it, between beginDirect and
 * endDirect. During direct writing the vector is longer than the data and mAt marks where the data
 * ends, so endDirect has to cut it back. Class plans list the properties that the write options
 * select, each with its kind, and are looked up again by small class id.
 */
#include "ostrel/core/io/compact/CompactBinaryObjectOutput.h"

#include "ostrel/core/io/SerializationExceptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/io/compact/CompactBinaryMarkers.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include "base/core/object/Assert.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>

namespace ostrel::core {

using base::core::String;
namespace endian = base::core::endian;

namespace {

// Array elements are composed into blocks of this many bytes and handed to
// the stream one block at a time.
constexpr size_t kBlockBytes = 512;

// How far ahead direct writing sizes the vector.
constexpr size_t kDirectChunkBytes = 16384;

// The casts keep the bit pattern, so an int16_t of -2 is stored as FF FE. writeNumbers picks the
// overload by its element type.
inline void storeBE(uint8_t* p, int16_t v) { endian::store16BE(p, static_cast<uint16_t>(v)); }
inline void storeBE(uint8_t* p, int32_t v) { endian::store32BE(p, static_cast<uint32_t>(v)); }
inline void storeBE(uint8_t* p, int64_t v) { endian::store64BE(p, static_cast<uint64_t>(v)); }
inline void storeBE(uint8_t* p, float v) { endian::store32BE(p, std::bit_cast<uint32_t>(v)); }
inline void storeBE(uint8_t* p, double v) { endian::store64BE(p, std::bit_cast<uint64_t>(v)); }

} // namespace

CompactBinaryObjectOutput::CompactBinaryObjectOutput(base::core::OutputStream* stream) : mStream(stream)
{
    // Direct stores are big-endian whatever the stream's mode, so a vector stream in another mode
    // is left to the stream calls.
    if (auto* vector = dynamic_cast<base::core::VectorOutputStream*>(stream);
        vector && vector->getEndianMode() == base::core::BIG_ENDIAN_MODE)
        mBytes = &vector->target();
}

// Without the cut in endDirect, the room sized ahead would stay in the vector as zero bytes after
// the data.
CompactBinaryObjectOutput::~CompactBinaryObjectOutput()
{
    // A write that raised left the vector open.
    if (mDirectDepth > 0)
        endDirect();
}

// ---- class plans and direct writing -------------------------------------------

namespace {

// The kind of a property whose writing a plan may do itself: a definition
// whose writeValue (and write) the kind's class fixes (they are final there).
CompactBinaryObjectOutput::Kind kindOf(PropertyDefinition* property)
{
    using Kind = CompactBinaryObjectOutput::Kind;
    if (dynamic_cast<Int32AttributeDefinition*>(property))
        return Kind::INT32;
    if (dynamic_cast<Int64AttributeDefinition*>(property))
        return Kind::INT64;
    if (dynamic_cast<FloatAttributeDefinition*>(property))
        return Kind::FLOAT;
    if (dynamic_cast<DoubleAttributeDefinition*>(property))
        return Kind::DOUBLE;
    if (dynamic_cast<BoolAttributeDefinition*>(property))
        return Kind::BOOL;
    if (dynamic_cast<StringAttributeDefinition*>(property))
        return Kind::STRING;
    if (dynamic_cast<EnumAttributeDefinition*>(property))
        return Kind::ENUM;
    if (dynamic_cast<UUIDAttributeDefinition*>(property))
        return Kind::UUID;
    if (dynamic_cast<OneToOneRelationshipDefinition*>(property))
        return Kind::ONE_TO_ONE;
    if (dynamic_cast<OneToManyRelationshipDefinition*>(property))
        return Kind::ONE_TO_MANY;
    // Such a property still gets its entry in the plan, which keeps its place in the order of the
    // data.
    return Kind::OTHER;
}

} // namespace

std::unique_ptr<CompactBinaryObjectOutput::ClassPlan> CompactBinaryObjectOutput::makePlan(const ClassDefinition* cls,
                                                                                          const WriteOptions* options)
{
    auto made = std::make_unique<ClassPlan>();
    made->cls = cls;
    for (PropertyDefinition* property : cls->getProperties()) {
        // Asked with null as the first argument while the plan is made; the answer then holds for
        // every object written with the plan.
        if (!options->shouldWriteProperty(nullptr, property))
            continue;
        const Kind kind = kindOf(property);
        const ClassDefinition* onlyTarget = nullptr;
        if (kind == Kind::ONE_TO_ONE || kind == Kind::ONE_TO_MANY) {
            const ClassDefinition* target = static_cast<RelationshipDefinition*>(property)->targetClass();
            // Only a target without subclasses is recorded; otherwise onlyTarget stays null, as an
            // object of a subclass may stand there. The answer is the one at the time the plan is
            // made.
            if (target && target->getSubclasses().empty())
                onlyTarget = target;
        }
        made->entries.push_back({property, kind, onlyTarget});
    }
    return made;
}

const CompactBinaryObjectOutput::ClassPlan*
CompactBinaryObjectOutput::findPlan(const ClassDefinition* cls, int32_t classId, const WriteOptions* options)
{
    const ClassPlan* const plan = cls->getCompactWritePlan(options);
    if (!plan)
        return nullptr;
    // The table is indexed by class id alone, so plans found under other options must be dropped
    // before one of these is stored, or an id would answer a plan with the wrong selection.
    if (options != mPlanOptions) {
        std::fill(std::begin(mPlansBySmallId), std::end(mPlansBySmallId), nullptr);
        mPlanOptions = options;
    }
    // The unsigned comparison also keeps negative ids out of the table: -1 becomes 4294967295.
    if (static_cast<uint32_t>(classId) < SMALL_CLASS_IDS)
        mPlansBySmallId[classId] = plan;
    return plan;
}

// The vector is sized ahead a chunk at a time rather than to its capacity:
// resize zero-fills what it adds, and a chunk is then written while it is
// still in the cache.
void CompactBinaryObjectOutput::beginDirect()
{
    // mAt must be set before growDirect, which works out the bytes in use from it.
    mAt = mBytes->data() + mBytes->size();
    mEnd = mAt;
    growDirect(0);
}

void CompactBinaryObjectOutput::endDirect()
{
    // Keeps exactly the bytes up to mAt. The pointers are cleared because later growth of the
    // vector may move its memory.
    mBytes->resize(static_cast<size_t>(mAt - mBytes->data()));
    mAt = mEnd = nullptr;
}

void CompactBinaryObjectOutput::growDirect(size_t n)
{
    // Kept as an offset, since resize may move the bytes and leave mAt dangling.
    const size_t used = static_cast<size_t>(mAt - mBytes->data());
    // With 1000 bytes used and n = 4 this asks for 17384. If the capacity is 8192, the size
    // becomes 8192 instead, as 1004 bytes fit. Either way at least n bytes are free afterwards.
    size_t size = used + std::max(n, kDirectChunkBytes);
    // Within the capacity where the bytes fit, so that the vector does
    // not move for room it may never need.
    if (size > mBytes->capacity() && used + n <= mBytes->capacity())
        size = mBytes->capacity();
    mBytes->resize(size);
    mAt = mBytes->data() + used;
    mEnd = mBytes->data() + mBytes->size();
}

// Needs direct writing to be open. On false nothing counts as written, and the caller has to write
// the text another way.
bool CompactBinaryObjectOutput::putAsciiString(const String& text)
{
    const size_t count = static_cast<size_t>(text.length());
    const char32_t* const units = text.data();
    // Copied in one pass; text that is not ASCII leaves mAt where it was.
    uint8_t* const p = room(4 + count);
    // Collects the bits of all characters, so one test after the loop finds any beyond ASCII: a
    // single U+00E9 makes it at least 0x80. The narrowed bytes then lie beyond mAt, where the next
    // write covers them.
    char32_t all = 0;
    for (size_t i = 0; i < count; ++i) {
        all |= units[i];
        p[4 + i] = static_cast<uint8_t>(units[i]);
    }
    if (all >= 0x80)
        return false;
    // For ASCII the number of characters is also the number of bytes. An empty text is just four
    // zero bytes.
    endian::store32BE(p, static_cast<uint32_t>(count));
    mAt += 4 + count;
    return true;
}

void CompactBinaryObjectOutput::close() { mStream->close(); }

void CompactBinaryObjectOutput::flush() { mStream->flush(); }

void CompactBinaryObjectOutput::writeByte(int8_t value) { mStream->writeByte(static_cast<uint8_t>(value)); }

void CompactBinaryObjectOutput::writeInt16(int16_t value) { mStream->writeInt16BE(value); }

void CompactBinaryObjectOutput::writeInt32(int32_t value) { mStream->writeInt32BE(value); }

void CompactBinaryObjectOutput::writeInt64(int64_t value) { mStream->writeInt64BE(value); }

void CompactBinaryObjectOutput::writeBool(bool value) { mStream->writeByte(value ? 1 : 0); }

void CompactBinaryObjectOutput::writeFloat(float value) { mStream->writeFloatBE(value); }

void CompactBinaryObjectOutput::writeDouble(double value) { mStream->writeDoubleBE(value); }

void CompactBinaryObjectOutput::writeString(const String& value) { mStream->writeString(value); }

void CompactBinaryObjectOutput::writeObjectReference(int32_t writeId)
{
    // Marker and id go out in one call. The reader takes the marker as the type identifier and
    // then the id in readObjectReference.
    uint8_t b[8];
    storeBE(b, compact_binary::BACK_REFERENCE_MARKER);
    storeBE(b + 4, writeId);
    mStream->write(b, sizeof b);
}

void CompactBinaryObjectOutput::writeExternalObjectReference(const String& reference)
{
    writeInt32(compact_binary::EXTERNAL_REFERENCE_MARKER);
    mStream->writeString(reference);
}

void CompactBinaryObjectOutput::writeUUID(const base::core::UUID& value)
{
    // No length goes before the bytes, as a UUID has a fixed size.
    mStream->write(value.bytes().data(), value.bytes().size());
}

void CompactBinaryObjectOutput::beginObject(int32_t classId, const String& qualifiedName)
{
    // Ids 1 to 4 would read back as markers.
    BASE_ASSERT_MSG(classId < 1 || classId > compact_binary::CLASS_BY_NAME_MARKER,
                    String("class ids 1 to 4 cannot be written"));
    // The class id itself serves as the object's marker. Id 0 stands for a class written by name,
    // the only case that uses qualifiedName.
    if (classId != 0) {
        writeInt32(classId);
        return;
    }
    writeInt32(compact_binary::CLASS_BY_NAME_MARKER);
    mStream->writeString(qualifiedName);
}

void CompactBinaryObjectOutput::writeNull() { writeInt32(compact_binary::NULL_MARKER); }

// The reader meets this marker where the next item's would be, which is how isAtEndOfList answers.
void CompactBinaryObjectOutput::endList() { writeInt32(compact_binary::END_OF_LIST_MARKER); }

void CompactBinaryObjectOutput::writeMapKey(const String& key)
{
    // A 1 announces another entry; endMap writes 0 in the same place.
    mStream->writeByte(1);
    mStream->writeString(key);
}

void CompactBinaryObjectOutput::endMap() { mStream->writeByte(0); }

void CompactBinaryObjectOutput::writeCount(size_t count)
{
    // Checked before anything of the array is written. Without it, 2147483648 elements would be
    // written as a negative count, which the reader refuses.
    if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw io::SerializationException(base::core::StringBuilder("Too many elements for an array: ")
                                             .append(static_cast<uint64_t>(count), 10)
                                             .toString());
    writeInt32(static_cast<int32_t>(count));
}

template <typename T>
void CompactBinaryObjectOutput::writeNumbers(const std::vector<T>& values)
{
    writeCount(values.size());
    uint8_t block[kBlockBytes];
    // 64 doubles or 128 int32_t fill a block, so 1000 int32_t go out as seven full blocks and one
    // of 104. An empty vector writes its count alone.
    constexpr size_t perBlock = kBlockBytes / sizeof(T);
    for (size_t at = 0; at < values.size();) {
        const size_t n = std::min(perBlock, values.size() - at);
        for (size_t i = 0; i < n; ++i)
            storeBE(block + i * sizeof(T), values[at + i]);
        mStream->write(block, n * sizeof(T));
        at += n;
    }
}

void CompactBinaryObjectOutput::writeByteArray(const std::vector<int8_t>& values)
{
    // Single bytes have no byte order, so the vector's memory is handed over whole, without
    // blocks.
    writeCount(values.size());
    if (!values.empty())
        mStream->write(values.data(), values.size());
}

void CompactBinaryObjectOutput::writeInt16Array(const std::vector<int16_t>& values) { writeNumbers(values); }
void CompactBinaryObjectOutput::writeInt32Array(const std::vector<int32_t>& values) { writeNumbers(values); }
void CompactBinaryObjectOutput::writeInt64Array(const std::vector<int64_t>& values) { writeNumbers(values); }
void CompactBinaryObjectOutput::writeFloatArray(const std::vector<float>& values) { writeNumbers(values); }
void CompactBinaryObjectOutput::writeDoubleArray(const std::vector<double>& values) { writeNumbers(values); }

void CompactBinaryObjectOutput::writeStringArray(const std::vector<String>& values)
{
    writeCount(values.size());
    for (const String& s : values)
        mStream->writeString(s);
}

void CompactBinaryObjectOutput::writeBoolArray(const std::vector<bool>& values)
{
    writeCount(values.size());
    uint8_t block[kBlockBytes];
    size_t filled = 0;
    // Eight values share a byte, the first in the highest bit: true, false, true gives 0xA0. Ten
    // values take two bytes, the unused low bits of the last staying 0, and the count tells how
    // many are meant.
    for (size_t group = 0; group < values.size(); group += 8) {
        uint8_t byte = 0;
        const size_t end = std::min(values.size(), group + 8);
        for (size_t k = group; k < end; ++k) {
            if (values[k])
                byte = static_cast<uint8_t>(byte | (0x80u >> (k - group)));
        }
        block[filled++] = byte;
        // Emptied as soon as it is full, after 4096 values, so the next store stays inside the
        // block.
        if (filled == kBlockBytes) {
            mStream->write(block, filled);
            filled = 0;
        }
    }
    if (filled > 0)
        mStream->write(block, filled);
}

} // namespace ostrel::core
