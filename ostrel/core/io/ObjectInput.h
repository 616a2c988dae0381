// The reader interface through which definitions read model objects.
//
// Reading mirrors writing: beginObject gives the ClassKey; until
// isAtEndOfObject, readPropertyKey, readTypeIdentifier, the value (through
// the identifier) or its skip, endProperty; then endObject. Each array read
// appends to the vector it is given. Errors of the underlying stream pass
// through unchanged. A reader belongs to one thread at a time.
#pragma once

#include "ostrel/core/registry/ModelKeys.h"

#include "base/core/object/Exception.h"
#include "base/core/object/Object.h"
#include "base/core/system/UUID.h"
#include "base/core/text/String.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ostrel::core {
class ClassDefinition;
class CompactBinaryObjectInput;
class Model;
class PropertyDefinition;
class ReadOptions;
} // namespace ostrel::core

namespace ostrel::io {

class TypeIdentifier;

class ObjectInput : public base::core::Object {
public:
    // The most objects, lists and maps a reader lets be open at once: deeper
    // data raises NestingTooDeepException instead of exhausting the stack.
    static constexpr size_t MAXIMUM_NESTING = 1000;

    virtual void close() = 0;
    virtual bool isBinary() const = 0;
    // A positional encoding cannot leave a selected property out: it carries
    // an empty one-to-one as null.
    virtual bool isPositional() const { return false; }
    // The compact binary reader of a byte vector, when this is one: the
    // definitions read through it without virtual calls.
    virtual core::CompactBinaryObjectInput* asVectorReader() { return nullptr; }
    // The type of the value of the property whose key was read last.
    virtual const TypeIdentifier* readTypeIdentifier() = 0;

    virtual int8_t readByte() = 0;
    virtual int16_t readInt16() = 0;
    virtual int32_t readInt32() = 0;
    virtual int64_t readInt64() = 0;
    virtual bool readBool() = 0;
    virtual float readFloat() = 0;
    virtual double readDouble() = 0;
    virtual base::core::String readString() = 0;
    // A back reference: the write id of an object read before.
    virtual int32_t readObjectReference() = 0;
    virtual base::core::String readExternalObjectReference() = 0;
    virtual base::core::UUID readUUID() = 0;

    // Opens an object, fills mClassKey and answers it.
    virtual core::ClassKey beginObject() = 0;
    virtual void endObject() = 0;
    virtual void beginMap() = 0;
    virtual void endMap() = 0;
    virtual base::core::String readMapKey() = 0;
    virtual bool isAtEndOfMap() = 0;
    // No property of the open object is left.
    virtual bool isAtEndOfObject() = 0;
    virtual core::PropertyKey readPropertyKey() = 0;
    // Short cuts for a reader that resolves the keys in a model itself, so
    // that the caller need not build and look up the keys again; both
    // answer what the caller's look-up would. The class the last
    // beginObject resolved, when it resolved it in model, else null.
    virtual core::ClassDefinition* getOpenedClass(const core::Model* /*model*/) const { return nullptr; }
    // When the reader can resolve the next key in cls itself (the open
    // object's properties are walked in cls's own property list, or the key
    // names its property by id): reads the key (as readPropertyKey) and
    // answers its property. Otherwise reads nothing and answers null.
    virtual core::PropertyDefinition* readPropertyOf(const core::ClassDefinition* /*cls*/) { return nullptr; }
    // The read options whose property filter readPropertyOf applies (it
    // answers only properties that they select), or null when it answers
    // any property.
    virtual const core::ReadOptions* getSelectingOptions() const { return nullptr; }
    // The open object's properties, for a reader whose data gives them in a
    // fixed order, before any of them was read (every one of them follows,
    // each once, in this order): the properties of cls, types[i] the type
    // identifier of properties[i] or null where readTypeIdentifier must read
    // it; leftOut lists cls's other properties, in cls's property order (the
    // data holds none of them). The reader then is at the end of the
    // object's properties: the caller reads each value in turn (after
    // readTypeIdentifier where the type is null) and calls endObject. False,
    // and nothing taken, otherwise. leftOutKinds tells of each left-out
    // property whether it is required and whether it is the object id (whose
    // default is 0).
    struct FixedProperties {
        enum LeftOut : uint8_t { OPTIONAL, REQUIRED, OBJECT_ID };
        core::PropertyDefinition* const* properties = nullptr;
        const TypeIdentifier* const* types = nullptr;
        size_t count = 0;
        core::PropertyDefinition* const* leftOut = nullptr;
        const uint8_t* leftOutKinds = nullptr;
        size_t leftOutCount = 0;
    };
    virtual bool takeFixedProperties(const core::ClassDefinition* /*cls*/, FixedProperties& /*out*/) { return false; }
    virtual void endProperty() = 0;
    virtual void beginList() = 0;
    virtual bool isAtEndOfList() = 0;
    // The kind of the next list item: null, object reference, external
    // object reference or object. Only while isAtEndOfList is false.
    virtual const TypeIdentifier* readListItemTypeIdentifier() = 0;
    virtual void endList() = 0;

    virtual void readByteArray(std::vector<int8_t>& out) = 0;
    virtual void readInt16Array(std::vector<int16_t>& out) = 0;
    virtual void readInt32Array(std::vector<int32_t>& out) = 0;
    virtual void readInt64Array(std::vector<int64_t>& out) = 0;
    virtual void readFloatArray(std::vector<float>& out) = 0;
    virtual void readDoubleArray(std::vector<double>& out) = 0;
    virtual void readStringArray(std::vector<base::core::String>& out) = 0;
    virtual void readBoolArray(std::vector<bool>& out) = 0;

    // Faults inside one value whose bytes were read in full (text that does
    // not decode, a negative count, a value its definition refuses): while
    // value faults are kept, the reader and the definitions keep the first
    // such fault, leave the value out and read on to the end of the object,
    // so that the stream stays in step; the caller then refuses the object
    // (takeValueFault). By default such a fault is raised at once. Faults
    // that leave the stream out of step are always raised.
    void setKeepsValueFaults(bool keep) { mKeepsValueFaults = keep; }
    // True when the fault was kept (the caller goes on without the value);
    // false when the caller must raise it.
    bool keepValueFault(const base::core::Exception& fault)
    {
        if (!mKeepsValueFaults)
            return false;
        if (!mValueFault)
            mValueFault.reset(fault.clone());
        return true;
    }
    // Raises the fault, as its own class, unless it is kept.
    template <typename Fault>
    void refuseValue(const Fault& fault)
    {
        if (!keepValueFault(fault))
            throw fault;
    }
    // The first fault kept since the last call, or null.
    base::core::SmartPtr<base::core::Exception> takeValueFault() { return std::move(mValueFault); }

protected:
    // The class of the object opened last.
    core::ClassKey mClassKey;

private:
    bool mKeepsValueFaults = false;
    base::core::SmartPtr<base::core::Exception> mValueFault;
};

} // namespace ostrel::io
