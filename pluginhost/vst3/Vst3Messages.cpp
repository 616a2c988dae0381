/*
 * Implements the reference-counted objects that carry data between host and plug-in. An attribute
 * list maps text ids to tagged values: each setter stores a fresh value, and each getter looks it
 * up through find and converts it or falls back to an empty result when the kind differs. A
 * message owns one such list and releases it on destruction. The memory stream keeps a single
 * position that read, write and seek share, so the order of those calls decides which bytes they
 * touch.
 */
#include "pluginhost/vst3/Vst3Messages.h"

#include "pluginhost/vst3/Vst3Unknown.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace pluginhost {

using namespace vst3;

namespace {

// The count after one release; the caller deletes itself at 0.
int32_t dropReference(std::atomic<int32_t>& count) { return count.fetch_sub(1, std::memory_order_acq_rel) - 1; }

// Halves away from zero; 0 outside the 32-bit range or when not finite.
int64_t roundedToInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double rounded = std::round(value);
    // The range is tested after rounding: 2147483647.4 rounds to 2147483647 and is kept, while
    // 2147483647.5 rounds to 2147483648 and gives 0. Testing first also matters because casting a
    // double that does not fit is undefined.
    if (rounded < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(rounded);
}

} // namespace

// ---- Vst3AttributeList

tresult Vst3AttributeList::queryInterface(const TUID interfaceId, void** object)
{
    return answerQueryInterface<IAttributeList>(this, interfaceId, object);
}

uint32 Vst3AttributeList::addRef() { return static_cast<uint32>(mRefCount.fetch_add(1) + 1); }

uint32 Vst3AttributeList::release()
{
    const int32_t left = dropReference(mRefCount);
    if (left == 0)
        delete this;
    // Reads the local count, since the object may be gone; the max keeps a negative count from
    // turning into a huge unsigned one.
    return static_cast<uint32>(std::max(left, 0));
}

const Vst3AttributeList::Value* Vst3AttributeList::find(AttrID id) const
{
    // A std::string key cannot be built from null, so null is treated as an id that is not there.
    if (id == nullptr)
        return nullptr;
    // The id is compared by its text, not its address, so two copies of the same name find the
    // same value.
    const auto found = mValues.find(id);
    return found == mValues.end() ? nullptr : &found->second;
}

tresult Vst3AttributeList::setInt(AttrID id, int64 value)
{
    if (id == nullptr)
        return kInvalidArgument;
    // A whole new Value replaces the old one, so text or bytes of an earlier kind do not linger
    // under the id.
    Value stored;
    stored.kind = KIND_INTEGER;
    stored.integer = value;
    mValues[id] = std::move(stored);
    return kResultOk;
}

tresult Vst3AttributeList::getInt(AttrID id, int64& value)
{
    const Value* stored = find(id);
    // For a missing id the caller's variable is left untouched.
    if (stored == nullptr)
        return kResultFalse;
    // A stored integer comes back with all 64 bits; the 32-bit limit applies to floats alone.
    value = stored->kind == KIND_INTEGER ? stored->integer
            : stored->kind == KIND_FLOAT ? roundedToInt32(stored->number)
                                         : 0;
    return kResultOk;
}

tresult Vst3AttributeList::setFloat(AttrID id, double value)
{
    if (id == nullptr)
        return kInvalidArgument;
    Value stored;
    stored.kind = KIND_FLOAT;
    stored.number = value;
    mValues[id] = std::move(stored);
    return kResultOk;
}

tresult Vst3AttributeList::getFloat(AttrID id, double& value)
{
    const Value* stored = find(id);
    if (stored == nullptr)
        return kResultFalse;
    // Integers beyond 2^53 may lose their lowest bits here: 9007199254740993 reads back as
    // 9007199254740992.
    value = stored->kind == KIND_FLOAT     ? stored->number
            : stored->kind == KIND_INTEGER ? static_cast<double>(stored->integer)
                                           : 0.0;
    return kResultOk;
}

tresult Vst3AttributeList::setString(AttrID id, const TChar* string)
{
    if (id == nullptr)
        return kInvalidArgument;
    Value stored;
    stored.kind = KIND_STRING;
    // Null still stores a value of kind string, so a later getString succeeds with an empty text
    // instead of reporting a missing id.
    if (string != nullptr)
        stored.text = std::u16string(string);
    mValues[id] = std::move(stored);
    return kResultOk;
}

tresult Vst3AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    const Value* stored = find(id);
    // The size test also protects the subtraction below, which would wrap to a huge number for a
    // buffer under one unit.
    if (stored == nullptr || string == nullptr || sizeInBytes < sizeof(TChar))
        return kResultFalse;
    // The size is in bytes, the room in units without the terminator: 10 bytes are 5 units, so 4
    // are left and "volume" is cut to "volu". An odd last byte is ignored.
    const size_t room = sizeInBytes / sizeof(TChar) - 1;
    const size_t units = stored->kind == KIND_STRING ? std::min(room, stored->text.size()) : 0;
    std::copy_n(stored->text.data(), units, string);
    string[units] = 0;
    return kResultOk;
}

tresult Vst3AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    // Null data is accepted with size 0 and stores an empty block.
    if (id == nullptr || (data == nullptr && sizeInBytes > 0))
        return kInvalidArgument;
    Value stored;
    stored.kind = KIND_BINARY;
    const auto* bytes = static_cast<const uint8_t*>(data);
    stored.bytes.assign(bytes, bytes + sizeInBytes);
    mValues[id] = std::move(stored);
    return kResultOk;
}

tresult Vst3AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    const Value* stored = find(id);
    if (stored == nullptr)
        return kResultFalse;
    // Another kind still answers kResultOk; kResultFalse means that the id is not there.
    const bool binary = stored->kind == KIND_BINARY;
    data = binary ? stored->bytes.data() : nullptr;
    sizeInBytes = binary ? static_cast<uint32>(stored->bytes.size()) : 0;
    return kResultOk;
}

// ---- Vst3Message

Vst3Message::Vst3Message() : mAttributes(new Vst3AttributeList()) {}

// Drops only the message's own reference, so a list on which someone else holds one survives the
// message.
Vst3Message::~Vst3Message() { mAttributes->release(); }

tresult Vst3Message::queryInterface(const TUID interfaceId, void** object)
{
    return answerQueryInterface<IMessage>(this, interfaceId, object);
}

uint32 Vst3Message::addRef() { return static_cast<uint32>(mRefCount.fetch_add(1) + 1); }

uint32 Vst3Message::release()
{
    const int32_t left = dropReference(mRefCount);
    if (left == 0)
        delete this;
    return static_cast<uint32>(std::max(left, 0));
}

// ---- Vst3MemoryStream

tresult Vst3MemoryStream::queryInterface(const TUID interfaceId, void** object)
{
    return answerQueryInterface<IBStream>(this, interfaceId, object);
}

uint32 Vst3MemoryStream::addRef() { return static_cast<uint32>(mRefCount.fetch_add(1) + 1); }

uint32 Vst3MemoryStream::release()
{
    const int32_t left = dropReference(mRefCount);
    if (left == 0)
        delete this;
    return static_cast<uint32>(std::max(left, 0));
}

tresult Vst3MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    const int64_t size = static_cast<int64_t>(mBytes.size());
    // With 10 bytes and position 8, a request for 5 gives 2. After a seek past the end the
    // difference is negative and the clamp makes it 0, so the position stays put.
    const int64_t count = std::clamp<int64_t>(size - mPosition, 0, numBytes);
    if (count > 0)
        std::memcpy(buffer, mBytes.data() + mPosition, static_cast<size_t>(count));
    mPosition += count;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32>(count);
    // A short read is a success too; numBytesRead is the way to notice it.
    return kResultOk;
}

tresult Vst3MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    const size_t end = static_cast<size_t>(mPosition) + static_cast<size_t>(numBytes);
    // The buffer only grows, so overwriting in the middle keeps the bytes behind it. With 4 bytes
    // and position 6, writing 3 gives end 9, and bytes 4 and 5 become zero.
    if (end > mBytes.size())
        mBytes.resize(end);
    if (numBytes > 0)
        std::memcpy(mBytes.data() + mPosition, buffer, static_cast<size_t>(numBytes));
    mPosition = static_cast<int64_t>(end);
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult Vst3MemoryStream::seek(int64 position, int32 mode, int64* result)
{
    // An unknown mode yields -1, which the next test refuses along with targets outside the range.
    // From the end of 10 bytes, -4 leads to position 6.
    const int64_t base = mode == kIBSeekSet   ? 0
                         : mode == kIBSeekCur ? mPosition
                         : mode == kIBSeekEnd ? static_cast<int64_t>(mBytes.size())
                                              : -1;
    if (base < 0 || base + position < 0 || base + position > std::numeric_limits<int32_t>::max())
        return kInvalidArgument;
    // Reached only for an accepted target, so a refused seek leaves the position as it was.
    mPosition = base + position;
    if (result != nullptr)
        *result = mPosition;
    return kResultOk;
}

tresult Vst3MemoryStream::tell(int64* position)
{
    if (position == nullptr)
        return kInvalidArgument;
    *position = mPosition;
    return kResultOk;
}

} // namespace pluginhost
