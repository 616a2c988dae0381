#include "ostrel/core/io/compact/CompactBinaryObjectInput.h"

#include "ostrel/core/io/SerializationExceptions.h"
#include "ostrel/core/io/compact/CompactBinaryMarkers.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/TypeIdentifier.h"

#include "base/core/io/OutputStream.h"
#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/threads/PublishOnce.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace ostrel::core {

using base::core::String;
using base::core::StringBuilder;
using io::TypeIdentifier;
namespace endian = base::core::endian;

namespace {

// Elements are read in blocks of this many bytes.
constexpr size_t kBlockBytes = 512;
// A count read from the data reserves room for at most this many bytes of
// elements; beyond that the vector grows as the elements arrive.
constexpr size_t kReserveBytes = 64 * 1024;

template <typename T>
size_t reserveFor(int32_t count)
{
    return std::min(static_cast<size_t>(count), kReserveBytes / sizeof(T));
}

// Room for `needed` elements: the vector grows toward the size the data
// announced, to twice its room at most, so that a large array ends in a
// vector of its own size (no last doubling past it) and a false count
// never reserves much more than what has arrived.
template <typename T>
void growToward(std::vector<T>& out, size_t needed, size_t announced)
{
    if (needed <= out.capacity())
        return;
    out.reserve(std::max(needed, std::min(announced, 2 * out.capacity())));
}

inline void loadBE(const uint8_t* p, int16_t& v) { v = static_cast<int16_t>(endian::load16BE(p)); }
inline void loadBE(const uint8_t* p, int32_t& v) { v = static_cast<int32_t>(endian::load32BE(p)); }
inline void loadBE(const uint8_t* p, int64_t& v) { v = static_cast<int64_t>(endian::load64BE(p)); }
inline void loadBE(const uint8_t* p, float& v) { v = std::bit_cast<float>(endian::load32BE(p)); }
inline void loadBE(const uint8_t* p, double& v) { v = std::bit_cast<double>(endian::load64BE(p)); }

using ValueStep = CompactBinaryObjectInput::ValueStep;

// The step kind of a selected property (see ValueStep) with its type
// identifier (null for a one-to-one relationship). The type tells which
// kind classes to ask for: each question is a dynamic_cast, made once per
// read and property.
ValueStep::Kind kindOf(PropertyDefinition* property, const TypeIdentifier* type)
{
    if (!type)
        return dynamic_cast<OneToOneRelationshipDefinition*>(property) ? ValueStep::ONE_TO_ONE : ValueStep::OTHER;
    if (type == io::ObjectListTypeIdentifier::instance())
        return dynamic_cast<OneToManyRelationshipDefinition*>(property) ? ValueStep::ONE_TO_MANY : ValueStep::OTHER;
    if (type == io::Int32TypeIdentifier::instance()) {
        // The id's setRaw sets the object id, and it has no limits.
        if (dynamic_cast<ObjectClassDefinition::IDAttributeDefinition*>(property))
            return ValueStep::OBJECT_ID;
        if (dynamic_cast<Int32AttributeDefinition*>(property))
            return ValueStep::INT32;
        return dynamic_cast<EnumAttributeDefinition*>(property) ? ValueStep::ENUM : ValueStep::OTHER;
    }
    if (type == io::StringTypeIdentifier::instance())
        return dynamic_cast<StringAttributeDefinition*>(property) ? ValueStep::STRING : ValueStep::OTHER;
    if (type == io::DoubleTypeIdentifier::instance())
        return dynamic_cast<DoubleAttributeDefinition*>(property) ? ValueStep::DOUBLE : ValueStep::OTHER;
    if (type == io::FloatTypeIdentifier::instance())
        return dynamic_cast<FloatAttributeDefinition*>(property) ? ValueStep::FLOAT : ValueStep::OTHER;
    if (type == io::Int64TypeIdentifier::instance())
        return dynamic_cast<Int64AttributeDefinition*>(property) ? ValueStep::INT64 : ValueStep::OTHER;
    if (type == io::BoolTypeIdentifier::instance())
        return dynamic_cast<BoolAttributeDefinition*>(property) ? ValueStep::BOOL : ValueStep::OTHER;
    return ValueStep::OTHER;
}

// Value ids from 0 below this many are looked up in a table of the plan;
// others ask the enumeration.
constexpr int32_t kEnumTableIds = 64;

// The table of an ENUM step: the enumeration's answer for each id from 0 up
// to its largest id below kEnumTableIds; empty when it has none there.
std::unique_ptr<EnumValue* []> enumTableOf(const EnumAttributeDefinition* attribute, uint32_t& count) {
    const EnumDefinition* enumeration = attribute->getEnumDefinition();
    int32_t largest = -1;
    for (uint64_t i = 0; i < enumeration->getValueCount(); ++i) {
        const int32_t id = enumeration->getValueDefinition(i)->getValueId();
        if (id >= 0 && id < kEnumTableIds)
            largest = std::max(largest, id);
    }
    count = static_cast<uint32_t>(largest + 1);
    if (count == 0)
        return nullptr;
    std::unique_ptr<EnumValue*[]> table(new EnumValue*[count]);
    for (uint32_t id = 0; id < count; ++id) {
        const EnumValueDefinition* value = enumeration->findValueDefinitionById(static_cast<int32_t>(id));
        table[id] = value ? value->getValue() : nullptr;
    }
    return table;
}

} // namespace

namespace compact_binary::detail {

// Looked up once: each look-up is a call.
const TypeIdentifier* const kMarkerTypes[4] = {
    io::NullObjectTypeIdentifier::instance(), io::ObjectReferenceTypeIdentifier::instance(),
    io::ExternalObjectReferenceTypeIdentifier::instance(), io::ObjectTypeIdentifier::instance()};

} // namespace compact_binary::detail

// The heap hands out blocks below 1,024 bytes (its header included) from
// lists of their size; a larger one is looked for after merging the small
// blocks freed before, which costs a one-object read more than its reading.
constexpr size_t kMostReaderBytes = 1008;
static_assert(sizeof(CompactBinaryObjectInput) <= kMostReaderBytes);

CompactBinaryObjectInput::CompactBinaryObjectInput(base::core::AbstractInputStream* stream, Model* model,
                                                   ReadOptions* readOptions)
    : mStream(stream),
      mBytes(dynamic_cast<base::core::VectorInputStream*>(stream)),
      mModel(model),
      mReadOptions(readOptions),
      mFilter((readOptions ? readOptions : ReadOptions::DEFAULT)->getPropertyFilter()),
      mSharesPlans(mFilter == ReadOptions::DEFAULT->getPropertyFilter())
{
    if (mBytes) {
        mByteData = mBytes->unreadBytes() - mBytes->position();
        mByteCount = mBytes->position() + mBytes->available();
    }
    mContainerKinds.push(TOP_LEVEL);
}

CompactBinaryObjectInput::~CompactBinaryObjectInput() = default;

void CompactBinaryObjectInput::close() { mStream->close(); }

// ---- primitive values -------------------------------------------------------

int8_t CompactBinaryObjectInput::readByte()
{
    if (const uint8_t* p = take(1))
        return static_cast<int8_t>(*p);
    uint8_t b;
    mStream->readFully(&b, 1);
    return static_cast<int8_t>(b);
}

int16_t CompactBinaryObjectInput::readInt16()
{
    if (const uint8_t* p = take(2))
        return static_cast<int16_t>(endian::load16BE(p));
    return mStream->readInt16BE();
}

int64_t CompactBinaryObjectInput::readInt64()
{
    if (const uint8_t* p = take(8))
        return static_cast<int64_t>(endian::load64BE(p));
    return mStream->readInt64BE();
}

bool CompactBinaryObjectInput::readBool() { return readByte() != 0; }

String CompactBinaryObjectInput::readString() { return readText(); }

String CompactBinaryObjectInput::readText()
{
    // A short ASCII text in a big-endian byte vector, straight from it: its
    // header (the byte count, not wide), then bytes 1 to 0x7F. Any other
    // text takes the stream's read, from its header on, in the stream's
    // byte order.
    if (mBytes && mBytes->getEndianMode() == base::core::BIG_ENDIAN_MODE && mBytes->available() >= 4) {
        const uint8_t* const header = mBytes->unreadBytes();
        const uint32_t count = base::core::endian::load32BE(header);
        if (count != 0 && count < 1024 && count <= mBytes->available() - 4) {
            const uint8_t* const text = header + 4;
            if (std::all_of(text, text + count, [](uint8_t b) { return b != 0 && b < 0x80; })) {
                base::core::StringBuffer* buffer = base::core::StringBuffer::allocate(static_cast<int32_t>(count));
                std::copy(text, text + count, buffer->writableData());
                mBytes->takeUnread(4 + count);
                return String::adopt(buffer);
            }
        }
    }
    try {
        return mStream->readString();
    } catch (const base::core::TextDecodingException& e) {
        // Every byte of the text was read: the stream is still in step.
        if (!keepValueFault(e))
            throw;
        return String();
    }
}

base::core::UUID CompactBinaryObjectInput::readUUID()
{
    base::core::UUID u;
    mStream->readFully(u.bytes().data(), u.bytes().size());
    return u;
}

String CompactBinaryObjectInput::readExternalObjectReference()
{
    String reference = readText();
    readAheadAfterValue();
    return reference;
}

// ---- structure --------------------------------------------------------------

void CompactBinaryObjectInput::nestingTooDeep() { throw io::NestingTooDeepException(MAXIMUM_NESTING); }

CompactReadPlan::~CompactReadPlan() = default;

std::unique_ptr<CompactBinaryObjectInput::ClassPlan>
CompactBinaryObjectInput::makePlan(ClassDefinition* cls, ReadOptions::PropertyFilter filter)
{
    auto made = std::make_unique<ClassPlan>();
    made->mClass = cls;
    made->mAbstract = cls->isAbstract();
    for (PropertyDefinition* property : cls->getProperties()) {
        if (!filter(property)) {
            made->mLeftOut.push_back(property);
            continue;
        }
        const TypeIdentifier* type = property->isOneToOne() ? nullptr : property->getTypeIdentifier();
        made->mSelected.push_back(property);
        made->mTypes.push_back(type);
        ValueStep step{property, type, kindOf(property, type)};
        if (step.kind == ValueStep::ENUM) {
            std::unique_ptr<EnumValue*[]> table =
                enumTableOf(static_cast<EnumAttributeDefinition*>(property), step.enumCount);
            step.enumValues = table.get();
            if (table)
                made->mEnumTables.push_back(std::move(table));
        }
        made->mSteps.push_back(step);
    }
    for (PropertyDefinition* property : made->mLeftOut) {
        using LeftOut = FixedProperties::LeftOut;
        uint8_t kind = LeftOut::OPTIONAL;
        if (property->isRequired())
            kind = LeftOut::REQUIRED;
        else if (dynamic_cast<ObjectClassDefinition::IDAttributeDefinition*>(property))
            kind = LeftOut::OBJECT_ID;
        made->mLeftOutKinds.push_back(kind);
    }
    return made;
}

const CompactBinaryObjectInput::ClassPlan* CompactBinaryObjectInput::sharedPlan(ClassDefinition* cls,
                                                                                std::atomic<const ClassPlan*>& slot)
{
    // Here rather than in the class definition's unit, whose read functions
    // are inlined up to the compiler's limit for a unit.
    return base::core::publishOnce(slot, [cls] { return makePlan(cls, ReadOptions::DEFAULT->getPropertyFilter()); });
}

const CompactBinaryObjectInput::ClassPlan* CompactBinaryObjectInput::planOf(ClassDefinition* cls)
{
    if (mSharesPlans)
        return cls->getCompactReadPlan();
    if (!mPlans)
        mPlans = std::make_unique<std::unordered_map<const ClassDefinition*, std::unique_ptr<ClassPlan>>>();
    std::unique_ptr<ClassPlan>& plan = (*mPlans)[cls];
    if (!plan)
        plan = makePlan(cls, mFilter);
    return plan.get();
}

const CompactBinaryObjectInput::ClassPlan* CompactBinaryObjectInput::openMarker(int32_t marker)
{
    if (marker == compact_binary::CLASS_BY_NAME_MARKER)
        mClassKey = ClassKey{0, mStream->readString()};
    else if (mClassKey.mClassId != marker || !mClassKey.mQualifiedName.isEmpty())
        mClassKey = ClassKey{marker, String()};

    if (!mModel)
        BASE_ILLEGAL_STATE("A compact binary reader needs a model to read objects");
    const bool small = static_cast<uint32_t>(marker) < SMALL_CLASS_IDS;
    const ClassPlan* plan = nullptr;
    if (marker == compact_binary::CLASS_BY_NAME_MARKER) {
        plan = planOf(mModel->findClass(mClassKey));
    } else if (small && mSmallIdSlots[marker]) {
        // The key named a class since this id was met.
        plan = mSmallIdPlans.at(mSmallIdSlots[marker] - 1u);
    } else if (small && mSmallIdPlans.size() < UINT8_MAX) {
        plan = planOf(mModel->findClass(mClassKey));
        mSmallIdPlans.push(plan);
        mSmallIdSlots[marker] = static_cast<uint8_t>(mSmallIdPlans.size());
    } else if (mLastPlan && marker == mLastClassId) {
        plan = mLastPlan;
    } else {
        const ClassPlan*& known = mPlansById[marker];
        if (!known) {
            try {
                known = planOf(mModel->findClass(mClassKey));
            } catch (...) {
                mPlansById.erase(marker);
                throw;
            }
        }
        plan = known;
        mLastClassId = marker;
        mLastPlan = plan;
    }

    openPlan(plan);
    return plan;
}

void CompactBinaryObjectInput::endMapValue() { mAtEndOfMap = readByte() == 0; }

ClassDefinition* CompactBinaryObjectInput::openedClassForNewAsker(const ClassPlan* plan, const ClassDefinition* asker)
{
    if (asker == mLastAskerElsewhere)
        return nullptr;
    if (asker->getModel() != mModel.get()) {
        mLastAskerElsewhere = asker;
        return nullptr;
    }
    mAskersInModel[askerSlot(asker)] = asker;
    return plan->mClass;
}

PropertyKey CompactBinaryObjectInput::readPropertyKey()
{
    const PropertyDefinition* property = nextProperty(mCursors.top());
    return PropertyKey{property->getName(), property->getMemberId()};
}

void CompactBinaryObjectInput::beginMap()
{
    pushContainer(MAP);
    mAtEndOfMap = readByte() == 0;
}

String CompactBinaryObjectInput::readMapKey() { return readText(); }

void CompactBinaryObjectInput::endMap() { mContainerKinds.pop(); }

// ---- arrays -------------------------------------------------------------------

int32_t CompactBinaryObjectInput::readCount()
{
    const int32_t count = readInt32();
    if (count < 0) {
        // No element follows a negative count: the stream stays in step.
        const io::SerializationException fault(
            StringBuilder("Negative element count: ").append(int{count}, 10).toString());
        if (!keepValueFault(fault))
            throw fault;
        return 0;
    }
    if (count > MAXIMUM_ELEMENTS)
        throw io::SerializationException(StringBuilder("An array of ")
                                             .append(int{count}, 10)
                                             .append(" elements exceeds the limit of ")
                                             .append(int{MAXIMUM_ELEMENTS}, 10)
                                             .toString());
    return count;
}

template <typename T>
void CompactBinaryObjectInput::readNumbers(std::vector<T>& out)
{
    const int32_t count = readCount();
    const size_t announced = out.size() + static_cast<size_t>(count);
    out.reserve(out.size() + reserveFor<T>(count));
    uint8_t block[kBlockBytes];
    constexpr size_t perBlock = kBlockBytes / sizeof(T);
    for (size_t left = static_cast<size_t>(count); left > 0;) {
        const size_t n = std::min(perBlock, left);
        mStream->readFully(block, n * sizeof(T));
        growToward(out, out.size() + n, announced);
        for (size_t i = 0; i < n; ++i) {
            T v;
            loadBE(block + i * sizeof(T), v);
            out.push_back(v);
        }
        left -= n;
    }
}

void CompactBinaryObjectInput::readByteArray(std::vector<int8_t>& out)
{
    const int32_t count = readCount();
    const size_t announced = out.size() + static_cast<size_t>(count);
    out.reserve(out.size() + reserveFor<int8_t>(count));
    for (size_t left = static_cast<size_t>(count); left > 0;) {
        const size_t n = std::min(kReserveBytes, left);
        const size_t at = out.size();
        growToward(out, at + n, announced);
        out.resize(at + n);
        try {
            mStream->readFully(out.data() + at, n);
        } catch (...) {
            out.resize(at);
            throw;
        }
        left -= n;
    }
}

void CompactBinaryObjectInput::readInt16Array(std::vector<int16_t>& out) { readNumbers(out); }
void CompactBinaryObjectInput::readInt32Array(std::vector<int32_t>& out) { readNumbers(out); }
void CompactBinaryObjectInput::readInt64Array(std::vector<int64_t>& out) { readNumbers(out); }
void CompactBinaryObjectInput::readFloatArray(std::vector<float>& out) { readNumbers(out); }
void CompactBinaryObjectInput::readDoubleArray(std::vector<double>& out) { readNumbers(out); }

void CompactBinaryObjectInput::readStringArray(std::vector<String>& out)
{
    const int32_t count = readCount();
    const size_t announced = out.size() + static_cast<size_t>(count);
    out.reserve(out.size() + reserveFor<String>(count));
    for (int32_t i = 0; i < count; ++i) {
        growToward(out, out.size() + 1, announced);
        out.push_back(readText());
    }
}

void CompactBinaryObjectInput::readBoolArray(std::vector<bool>& out)
{
    const int32_t count = readCount();
    // Eight elements a byte.
    out.reserve(out.size() + std::min(static_cast<size_t>(count), kReserveBytes * 8));
    uint8_t block[kBlockBytes];
    for (size_t left = static_cast<size_t>(count); left > 0;) {
        const size_t bytes = std::min(kBlockBytes, (left + 7) / 8);
        mStream->readFully(block, bytes);
        for (size_t j = 0; j < bytes; ++j) {
            const size_t n = std::min<size_t>(8, left);
            for (size_t k = 0; k < n; ++k)
                out.push_back((block[j] & (0x80u >> k)) != 0);
            left -= n;
        }
    }
}

} // namespace ostrel::core
