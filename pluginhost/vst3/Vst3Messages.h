// The objects a host makes for its plug-ins: attribute lists (IAttributeList),
// messages (IMessage) and the memory stream (IBStream) through which state
// passes from component to controller.
//
// Each message has an attribute list of its own, so messages made on two
// threads (processor and controller) never share one. None of these objects
// locks: one is used by one thread at a time, as the plug-in passes it on.
// Every object starts with one reference, owned by its maker; the last
// release deletes it.
#pragma once

#include "pluginhost/vst3/abi/Vst3Controller.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace pluginhost {

class Vst3AttributeList final : public vst3::IAttributeList {
public:
    enum Kind : int32_t { KIND_INTEGER = 0, KIND_FLOAT = 1, KIND_STRING = 2, KIND_BINARY = 3 };

    Vst3AttributeList() = default;
    Vst3AttributeList(const Vst3AttributeList&) = delete;
    Vst3AttributeList& operator=(const Vst3AttributeList&) = delete;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // Setting an id replaces its value. A null id is kInvalidArgument.
    vst3::tresult setInt(AttrID id, vst3::int64 value) override;
    // A float is rounded to the nearest 32-bit integer (halves away from
    // zero; 0 outside that range or when not finite); strings and bytes give 0.
    vst3::tresult getInt(AttrID id, vst3::int64& value) override;
    vst3::tresult setFloat(AttrID id, double value) override;
    vst3::tresult getFloat(AttrID id, double& value) override;
    // The units up to the terminating 0 (none for a null text).
    vst3::tresult setString(AttrID id, const vst3::TChar* string) override;
    // As many units as fit with a terminating 0 into sizeInBytes; another
    // kind gives the empty text. Below 2 bytes nothing is written and the
    // answer is kResultFalse.
    vst3::tresult getString(AttrID id, vst3::TChar* string, vst3::uint32 sizeInBytes) override;
    vst3::tresult setBinary(AttrID id, const void* data, vst3::uint32 sizeInBytes) override;
    // The stored bytes stay valid while the value stays; another kind gives
    // null and 0.
    vst3::tresult getBinary(AttrID id, const void*& data, vst3::uint32& sizeInBytes) override;

    size_t size() const { return mValues.size(); }

private:
    struct Value {
        Kind kind = KIND_INTEGER;
        int64_t integer = 0;
        double number = 0.0;
        std::u16string text;
        std::vector<uint8_t> bytes;
    };

    ~Vst3AttributeList() = default;
    const Value* find(AttrID id) const;

    std::atomic<int32_t> mRefCount{1};
    std::unordered_map<std::string, Value> mValues;
};

class Vst3Message final : public vst3::IMessage {
public:
    // A message with an empty id and a new, empty attribute list.
    Vst3Message();
    Vst3Message(const Vst3Message&) = delete;
    Vst3Message& operator=(const Vst3Message&) = delete;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    vst3::FIDString getMessageID() override { return mId.c_str(); }
    // Copies the text; null clears it.
    void setMessageID(vst3::FIDString id) override { mId = id != nullptr ? id : ""; }
    // The message's own list, without a reference for the caller.
    vst3::IAttributeList* getAttributes() override { return mAttributes; }

private:
    ~Vst3Message();

    std::atomic<int32_t> mRefCount{1};
    std::string mId;
    Vst3AttributeList* mAttributes;
};

// A growable byte stream in memory.
class Vst3MemoryStream final : public vst3::IBStream {
public:
    Vst3MemoryStream() = default;
    // Over a copy of the bytes, positioned at the start.
    explicit Vst3MemoryStream(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
    Vst3MemoryStream(const Vst3MemoryStream&) = delete;
    Vst3MemoryStream& operator=(const Vst3MemoryStream&) = delete;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // Negative counts are kInvalidArgument; reading past the end reads what
    // is there.
    vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    // A position before 0 is kInvalidArgument; beyond the end is allowed
    // (a write there fills the gap with zeros).
    vst3::tresult seek(vst3::int64 position, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult tell(vst3::int64* position) override;

    const std::vector<uint8_t>& bytes() const { return mBytes; }

private:
    ~Vst3MemoryStream() = default;

    std::atomic<int32_t> mRefCount{1};
    std::vector<uint8_t> mBytes;
    int64_t mPosition = 0;
};

} // namespace pluginhost
