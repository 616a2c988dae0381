// The compact binary reader: reads what CompactBinaryObjectOutput writes.
//
// The data carries no property names or types: the reader walks the class
// definitions of its model. beginObject resolves the class marker in the
// model and opens a property cursor on the class; readPropertyKey answers the
// properties that the read options select, in the class's property order;
// readTypeIdentifier answers the property's own type identifier, except for a
// one-to-one relationship, whose marker it reads to answer null, object_ref,
// ext_object_ref or object. Inside a list the reader keeps the next item's
// marker read ahead, so that isAtEndOfList can answer.
//
// Calling order that the reader relies on (the class definitions keep it):
// readTypeIdentifier only directly after readPropertyKey; every value whose
// key was read is consumed before the next readPropertyKey or endObject;
// readListItemTypeIdentifier only while isAtEndOfList is false; after
// readMapKey the value is read as an inline object.
//
// Data from outside is checked: a negative element count raises
// SerializationException (a value fault, see ObjectInput: kept, it reads as
// no elements), a count above MAXIMUM_ELEMENTS raises it before any element
// is read, room for elements is reserved a bounded chunk at a time and grows
// only as the elements arrive, and objects, lists and maps nested deeper
// than MAXIMUM_NESTING raise NestingTooDeepException instead of exhausting
// the stack. Text that does not decode is a value fault too (kept, it reads
// as the empty String). Unknown classes raise UnknownClassIDException or
// UnknownClassNameException (the reader cannot skip a class it does not
// know). Errors of the stream (end of data included) pass through unchanged;
// a reader that raised is not used again.
//
// Per value the reader allocates nothing: the container kinds and the cursors
// of the first levels lie inside the reader. The properties that the read
// options select are listed once per class (its plan: the first object of a
// class lists them, later ones walk the list), each with the step that a read
// of a byte vector takes for it (ValueStep: its kind read and stored straight
// into the object, limits compared unboxed, an enumeration's ids in a table),
// and class ids are resolved in the model once per read. Under the selection
// of ReadOptions::DEFAULT the plans are kept by the class definitions and
// shared by every reader (ClassDefinition::getCompactReadPlan); under any
// other the reader lists its own. One thread at a time.
#pragma once

#include "ostrel/core/io/ObjectInput.h"
#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/compact/CompactBinaryMarkers.h"

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/io/Streams.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel::core {

class ClassDefinition;
class EnumValue;
class Model;
class PropertyDefinition;

namespace compact_binary::detail {

// A stack whose first InlineCount entries lie inside it; when they are all
// taken, the entries move to a heap block whose capacity is multiplied by
// Growth when it is full.
template <typename T, size_t InlineCount, size_t Growth>
class InlineStack {
public:
    InlineStack() = default;
    InlineStack(const InlineStack&) = delete;
    InlineStack& operator=(const InlineStack&) = delete;

    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T& top() { return mItems[mSize - 1]; }
    T& at(size_t i) { return mItems[i]; }
    const T& top() const { return mItems[mSize - 1]; }
    const T& at(size_t i) const { return mItems[i]; }
    void push(const T& value)
    {
        if (mSize == mCapacity)
            grow();
        mItems[mSize++] = value;
    }
    void pop() { --mSize; }

private:
    void grow()
    {
        const size_t capacity = mCapacity * Growth;
        std::unique_ptr<T[]> block(new T[capacity]);
        for (size_t i = 0; i < mSize; ++i)
            block[i] = mItems[i];
        mHeap = std::move(block);
        mItems = mHeap.get();
        mCapacity = capacity;
    }

    T mInline[InlineCount]{};
    std::unique_ptr<T[]> mHeap;
    // mInline, or mHeap once the entries moved there.
    T* mItems = mInline;
    size_t mCapacity = InlineCount;
    size_t mSize = 0;
};

// The type identifiers that a one-to-one or list item marker stands for:
// null, back reference, external reference; any other marker an object.
extern const io::TypeIdentifier* const kMarkerTypes[4];

inline const io::TypeIdentifier* identifierForMarker(int32_t marker)
{
    return kMarkerTypes[static_cast<uint32_t>(marker) < 3 ? marker : 3];
}

} // namespace compact_binary::detail

// How a read of the compact reader takes one selected property: the kind
// whose reading it calls directly (for each the definition's readValue is
// final and the property's type identifier is the kind's own), or OTHER for
// the property's readValue.
struct CompactReadStep {
    enum Kind : uint8_t { OTHER, OBJECT_ID, INT32, INT64, FLOAT, DOUBLE, BOOL, STRING, ENUM, ONE_TO_ONE, ONE_TO_MANY };
    PropertyDefinition* property;
    // The value's type identifier; null for a one-to-one relationship,
    // whose marker tells it.
    const io::TypeIdentifier* type;
    Kind kind;
    // ENUM: the values of the ids below enumCount, as the enumeration
    // answers them (null for an id it lacks).
    uint32_t enumCount = 0;
    EnumValue* const* enumValues = nullptr;
};

// A class of the data with the properties that a selection takes, in the
// class's property order, each with its value's type identifier (null for a
// one-to-one relationship, whose marker tells the type), and the properties
// that it leaves out, in the same order. Nothing in it changes once made:
// a plan under the default selection is read by readers on any thread.
struct CompactReadPlan {
    // Out of line: the class definitions that free their plans need not
    // compile the freeing of each part.
    ~CompactReadPlan();

    ClassDefinition* mClass;
    // mClass->isAbstract(), asked once.
    bool mAbstract = false;
    std::vector<PropertyDefinition*> mSelected;
    std::vector<const io::TypeIdentifier*> mTypes;
    // One per selected property.
    std::vector<CompactReadStep> mSteps;
    std::vector<PropertyDefinition*> mLeftOut;
    // FixedProperties::LeftOut of each left-out property (a definition's
    // answers do not change).
    std::vector<uint8_t> mLeftOutKinds;
    // The tables of the ENUM steps.
    std::vector<std::unique_ptr<EnumValue*[]>> mEnumTables;
};

class CompactBinaryObjectInput final : public io::ObjectInput {
public:
    // The most elements an array may hold: 128 Mi (128 MiB of bytes, 1 GiB
    // of doubles), far beyond any array of a document.
    static constexpr int32_t MAXIMUM_ELEMENTS = int32_t{1} << 27;

    using ValueStep = CompactReadStep;
    using ClassPlan = CompactReadPlan;

    // The stream, the model and the read options are held by counted
    // reference. Without read options the reader selects the properties
    // that ReadOptions::DEFAULT selects. Reading an object needs a model.
    CompactBinaryObjectInput(base::core::AbstractInputStream* stream, Model* model, ReadOptions* readOptions);
    ~CompactBinaryObjectInput() override;

    void close() override;
    bool isBinary() const override { return true; }
    bool isPositional() const override { return true; }
    // This reader when it reads a byte vector.
    CompactBinaryObjectInput* asVectorReader() override { return mBytes ? this : nullptr; }
    const io::TypeIdentifier* readTypeIdentifier() override
    {
        if (!mCurrentType) {
            mPeekedMarker = readMarker();
            return compact_binary::detail::identifierForMarker(mPeekedMarker);
        }
        return std::exchange(mCurrentType, nullptr);
    }

    int8_t readByte() override;
    int16_t readInt16() override;
    int32_t readInt32() override { return readMarker(); }
    int64_t readInt64() override;
    // True for any byte other than 0.
    bool readBool() override;
    float readFloat() override
    {
        if (const uint8_t* p = take(4))
            return std::bit_cast<float>(base::core::endian::load32BE(p));
        return mStream->readFloatBE();
    }
    double readDouble() override
    {
        if (const uint8_t* p = take(8))
            return std::bit_cast<double>(base::core::endian::load64BE(p));
        return mStream->readDoubleBE();
    }
    base::core::String readString() override;
    int32_t readObjectReference() override
    {
        const int32_t writeId = readMarker();
        readAheadAfterValue();
        return writeId;
    }
    base::core::String readExternalObjectReference() override;
    base::core::UUID readUUID() override;

    ClassKey beginObject() override
    {
        openObject();
        return mClassKey;
    }
    // beginObject, answering the plan of the object it opened; its key is
    // openedKey(). The plan comes back in hand: read from the cursor just
    // pushed, it would wait for that store.
    const ClassPlan* openObject()
    {
        // Inside an object the marker of a one-to-one value was read by
        // readTypeIdentifier, inside a list it was read ahead.
        const ContainerKind kind = mContainerKinds.top();
        const int32_t marker = kind == OBJECT || kind == LIST ? mPeekedMarker : readMarker();
        // A class id met before with a small id: its plan is kept by id, and
        // the key is the id's alone unless a class name was read since.
        if (static_cast<uint32_t>(marker) < SMALL_CLASS_IDS && mClassKey.mQualifiedName.isEmpty()) {
            if (const uint8_t slot = mSmallIdSlots[marker]) {
                mClassKey.mClassId = marker;
                const ClassPlan* plan = mSmallIdPlans.at(slot - 1u);
                openPlan(plan);
                return plan;
            }
        }
        return openMarker(marker);
    }
    // The key of the object openObject opened last (valid until the next one).
    const ClassKey& openedKey() const { return mClassKey; }
    void endObject() override
    {
        mCursors.pop();
        mContainerKinds.pop();
        const ContainerKind kind = mContainerKinds.top();
        if (kind == LIST)
            readAheadInList();
        else if (kind == MAP)
            endMapValue();
    }
    void beginMap() override;
    void endMap() override;
    base::core::String readMapKey() override;
    bool isAtEndOfMap() override { return mAtEndOfMap; }
    bool isAtEndOfObject() override
    {
        const PropertyCursor& cursor = mCursors.top();
        return cursor.mNext == cursor.mPlan->mSelected.data() + cursor.mPlan->mSelected.size();
    }
    PropertyKey readPropertyKey() override;
    ClassDefinition* getOpenedClass(const Model* model) const override
    {
        // beginObject pushed the cursor of the object it opened.
        if (model != mModel.get() || mCursors.empty())
            return nullptr;
        return mCursors.top().mPlan->mClass;
    }
    // getOpenedClass(asker->getModel()) for the object that openObject
    // opened with plan: an asker's model is compared once (a definition's
    // model does not change), and an asker already found in the reader's
    // model (kept in its slot of mAskersInModel) is not compared again.
    ClassDefinition* openedClassFor(const ClassPlan* plan, const ClassDefinition* asker)
    {
        if (asker == mAskersInModel[askerSlot(asker)])
            return plan->mClass;
        return openedClassForNewAsker(plan, asker);
    }
    PropertyDefinition* readPropertyOf(const ClassDefinition* cls) override
    {
        PropertyCursor& cursor = mCursors.top();
        return cursor.mPlan->mClass == cls ? nextProperty(cursor) : nullptr;
    }
    const ReadOptions* getSelectingOptions() const override
    {
        return mReadOptions ? mReadOptions.get() : ReadOptions::DEFAULT;
    }
    bool takeFixedProperties(const ClassDefinition* cls, FixedProperties& out) override
    {
        const ClassPlan* plan = takePlan(cls);
        if (!plan)
            return false;
        out.properties = plan->mSelected.data();
        out.types = plan->mTypes.data();
        out.count = plan->mSelected.size();
        out.leftOut = plan->mLeftOut.data();
        out.leftOutKinds = plan->mLeftOutKinds.data();
        out.leftOutCount = plan->mLeftOut.size();
        return true;
    }

    // The class's plan under the filter's selection, made anew (the class
    // keeps the one of the default selection; see getCompactReadPlan).
    static std::unique_ptr<ClassPlan> makePlan(ClassDefinition* cls, ReadOptions::PropertyFilter filter);
    // The class's plan under the default selection, kept in the class's
    // slot: the one published there, else made and published (two threads
    // may both make one; the first published stays).
    static const ClassPlan* sharedPlan(ClassDefinition* cls, std::atomic<const ClassPlan*>& slot);

    // takeFixedProperties answering the plan: the open object's, when it is
    // of class cls and none of its properties were read; the reader is then
    // at the end of them. Null, and nothing taken, otherwise.
    const ClassPlan* takePlan(const ClassDefinition* cls)
    {
        // From the plan rather than the cursor pushed just before: the
        // plan's fields are read from memory at rest.
        PropertyCursor& cursor = mCursors.top();
        const ClassPlan* plan = cursor.mPlan;
        if (plan->mClass != cls || cursor.mNext != plan->mSelected.data())
            return nullptr;
        cursor.mNext = plan->mSelected.data() + plan->mSelected.size();
        return plan;
    }
    void endProperty() override {}
    void beginList() override
    {
        pushContainer(LIST);
        readAheadInList();
    }
    bool isAtEndOfList() override { return mPeekedMarker == compact_binary::END_OF_LIST_MARKER; }
    const io::TypeIdentifier* readListItemTypeIdentifier() override
    {
        const io::TypeIdentifier* type = compact_binary::detail::identifierForMarker(mPeekedMarker);
        // A null item has nothing after its marker.
        if (mPeekedMarker == compact_binary::NULL_MARKER)
            readAheadInList();
        return type;
    }
    // The end marker was consumed by the read-ahead.
    void endList() override { mContainerKinds.pop(); }

    void readByteArray(std::vector<int8_t>& out) override;
    void readInt16Array(std::vector<int16_t>& out) override;
    void readInt32Array(std::vector<int32_t>& out) override;
    void readInt64Array(std::vector<int64_t>& out) override;
    void readFloatArray(std::vector<float>& out) override;
    void readDoubleArray(std::vector<double>& out) override;
    void readStringArray(std::vector<base::core::String>& out) override;
    void readBoolArray(std::vector<bool>& out) override;

    Model* getModel() const { return mModel.get(); }
    ReadOptions* getReadOptions() const { return mReadOptions.get(); }

private:
    enum ContainerKind : uint8_t { TOP_LEVEL = 0, OBJECT = 1, LIST = 2, MAP = 3 };

    // One per open object: the next selected property not read yet, in its
    // plan's list.
    struct PropertyCursor {
        PropertyDefinition* const* mNext;
        const ClassPlan* mPlan;
    };

    void pushContainer(ContainerKind kind)
    {
        // The top-level entry is not a container of the data.
        if (mContainerKinds.size() > MAXIMUM_NESTING)
            nestingTooDeep();
        mContainerKinds.push(kind);
    }
    [[noreturn]] static void nestingTooDeep();
    void readAheadInList() { mPeekedMarker = readMarker(); }
    void readAheadAfterValue()
    {
        if (mContainerKinds.top() == LIST)
            readAheadInList();
    }
    // Opens an object of the plan's class.
    void openPlan(const ClassPlan* plan)
    {
        pushContainer(OBJECT);
        try {
            mCursors.push(PropertyCursor{plan->mSelected.data(), plan});
        } catch (...) {
            mContainerKinds.pop();
            throw;
        }
    }
    // Opens an object of the class that the marker names (after the
    // qualified name of CLASS_BY_NAME_MARKER), resolving it in the model;
    // answers its plan.
    const ClassPlan* openMarker(int32_t marker);
    void endMapValue();
    // openedClassFor an asker not in its slot of mAskersInModel.
    ClassDefinition* openedClassForNewAsker(const ClassPlan* plan, const ClassDefinition* asker);
    // The asker's place in mAskersInModel.
    static size_t askerSlot(const ClassDefinition* asker)
    {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(asker) * UINT64_C(0x9E3779B97F4A7C15)) >>
                                   (64 - ASKER_SLOT_BITS));
    }
    // The plan of the class: the class's own under the default selection,
    // else the reader's, listed on first use.
    const ClassPlan* planOf(ClassDefinition* cls);
    // The next selected property of the open object; its key is read.
    PropertyDefinition* nextProperty(PropertyCursor& cursor)
    {
        mCurrentType = cursor.mPlan->mTypes[static_cast<size_t>(cursor.mNext - cursor.mPlan->mSelected.data())];
        return *cursor.mNext++;
    }
    // A marker or any other four-byte number of the data, as readInt32.
    int32_t readMarker()
    {
        if (const uint8_t* p = take(4))
            return static_cast<int32_t>(base::core::endian::load32BE(p));
        return mStream->readInt32BE();
    }
    // The element count of an array: never negative, never above
    // MAXIMUM_ELEMENTS.
    int32_t readCount();
    // A String of the data; text that does not decode is a value fault.
    base::core::String readText();
    template <typename T>
    void readNumbers(std::vector<T>& out);

    // The next count bytes of a byte-vector stream, taken; null when the
    // stream is of another kind or holds fewer (the stream's own read then
    // reads them, or raises at the end of the data).
    const uint8_t* take(size_t count)
    {
        if (!mBytes)
            return nullptr;
        const size_t at = mBytes->position();
        if (mByteCount - at < count)
            return nullptr;
        mBytes->takeUnread(count);
        return mByteData + at;
    }

    base::core::SmartPtr<base::core::AbstractInputStream> mStream;
    // mStream when it reads a byte vector, read straight from the vector.
    base::core::VectorInputStream* mBytes;
    // Its vector's bytes and their count (they do not change while a reader
    // over the stream is in use).
    const uint8_t* mByteData = nullptr;
    size_t mByteCount = 0;
    // The reader is small (below a kilobyte, see kMostReaderBytes), so that
    // making one takes a small block of the heap, not one whose search first
    // merges every small block freed before.
    compact_binary::detail::InlineStack<ContainerKind, 32, 2> mContainerKinds;
    base::core::SmartPtr<Model> mModel;
    base::core::SmartPtr<ReadOptions> mReadOptions;
    ReadOptions::PropertyFilter mFilter;
    compact_binary::detail::InlineStack<PropertyCursor, 16, 4> mCursors;
    // Whether mFilter is that of ReadOptions::DEFAULT: the plans are then
    // the class definitions' own.
    bool mSharesPlans;
    // The reader's own plans by class, made by the first (only under a
    // selection other than the default one), and the plans of the class ids
    // from SMALL_CLASS_IDS on read so far, with the last one met.
    std::unique_ptr<std::unordered_map<const ClassDefinition*, std::unique_ptr<ClassPlan>>> mPlans;
    std::unordered_map<int32_t, const ClassPlan*> mPlansById;
    int32_t mLastClassId = 0;
    const ClassPlan* mLastPlan = nullptr;
    // The plans of the class ids below SMALL_CLASS_IDS met so far: by id
    // the plan's place in mSmallIdPlans plus one (0 for none yet; ids met
    // once it holds UINT8_MAX plans go to mPlansById).
    static constexpr uint32_t SMALL_CLASS_IDS = 256;
    uint8_t mSmallIdSlots[SMALL_CLASS_IDS] = {};
    compact_binary::detail::InlineStack<const ClassPlan*, 4, 4> mSmallIdPlans;
    // Classes found in mModel by openedClassFor, each in its askerSlot (a
    // later one in the same slot takes it over).
    static constexpr unsigned ASKER_SLOT_BITS = 3;
    const ClassDefinition* mAskersInModel[size_t{1} << ASKER_SLOT_BITS] = {};
    // The plan's type identifier of the property whose key was read last.
    const io::TypeIdentifier* mCurrentType = nullptr;
    int32_t mPeekedMarker = 0;
    // The asker of another model that openedClassFor met last.
    const ClassDefinition* mLastAskerElsewhere = nullptr;
    bool mAtEndOfMap = false;
};

} // namespace ostrel::core
