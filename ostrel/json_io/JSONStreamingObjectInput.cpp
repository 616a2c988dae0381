// How tolerant the reader is: whitespace anywhere between tokens; the object
// header is fixed (class, optional object_id, data) with its commas; keys may
// be bare or quoted; properties in any order, a comma after a value optional
// and one after the last property accepted; in typed arrays and maps commas
// are optional; in lists of objects exactly one comma separates items;
// integers are accepted wherever a wider integer is read, but scalar reals
// must be real literals (or the bare identifier NaN, the writer's NaN).
#include "ostrel/json_io/JSONStreamingObjectInput.h"

#include "ostrel/core/types/TypeIdentifier.h"

#include "base/core/object/Exception.h"

#include <limits>
#include <type_traits>

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using namespace ostrel::io;

namespace ostrel::json_io {

namespace {

String unexpectedText(Token* token)
{
    return StringBuilder("Unexpected ")
        .append(token->getTypeName())
        .append(" token with text \"")
        .append(token->getText())
        .append("\" at ")
        .append(token->getStartPosition().toString())
        .append(U'.')
        .toString();
}

// Releases a scanner mark that an exception leaves behind.
class MarkGuard {
public:
    explicit MarkGuard(base::json_scanner::JSONScanner& scanner) : mScanner(scanner) { mScanner.mark(); }
    ~MarkGuard()
    {
        if (mArmed)
            mScanner.releaseMark();
    }
    void reset()
    {
        mArmed = false;
        mScanner.reset();
    }
    void release()
    {
        mArmed = false;
        mScanner.releaseMark();
    }

private:
    base::json_scanner::JSONScanner& mScanner;
    bool mArmed = true;
};

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

} // namespace

UnexpectedTokenException::UnexpectedTokenException(Token* token) : TokenException(unexpectedText(token), token) {}
UnexpectedIdentifierException::UnexpectedIdentifierException(Token* token)
    : TokenException("Unexpected identifier", token)
{
}
UnknownTypeIdentifierException::UnknownTypeIdentifierException(Token* token)
    : TokenException("Unknown type identifier", token)
{
}
InvalidItemFoundInObjectListException::InvalidItemFoundInObjectListException(Token* token)
    : TokenException("Invalid item found in object list", token)
{
}

JSONStreamingObjectInput::JSONStreamingObjectInput(const SmartPtr<base::core::AbstractInputStream>& stream)
    : mStream(stream)
{
    try {
        mScanner = SmartPtr<Scanner>(new Scanner(*mStream));
    } catch (const Scanner::Exception& e) {
        throw ScannerException(e);
    }
}

JSONStreamingObjectInput::~JSONStreamingObjectInput() = default;

void JSONStreamingObjectInput::advance()
{
    try {
        mScanner->next();
    } catch (const Scanner::Exception& e) {
        throw ScannerException(e);
    }
}

template <typename T>
SmartPtr<T> JSONStreamingObjectInput::expect()
{
    T* token = is<T>();
    if (!token)
        throw UnexpectedTokenException(current());
    SmartPtr<T> taken(token);
    advance();
    return taken;
}

void JSONStreamingObjectInput::expectIdentifier(const char* name)
{
    auto* token = is<Scanner::StringLiteralToken>();
    if (!token || !token->getValue().equals(name))
        throw UnexpectedIdentifierException(current());
    advance();
}

String JSONStreamingObjectInput::expectString() { return expect<Scanner::StringLiteralToken>()->getValue(); }

bool JSONStreamingObjectInput::readBool() { return expect<Scanner::BooleanLiteralToken>()->mValue; }
int8_t JSONStreamingObjectInput::readByte() { return expect<Scanner::ByteLiteralToken>()->getByteValue(); }
int16_t JSONStreamingObjectInput::readInt16() { return expect<Scanner::Int16LiteralToken>()->getInt16Value(); }
int32_t JSONStreamingObjectInput::readInt32() { return expect<Scanner::Int32LiteralToken>()->getInt32Value(); }
int64_t JSONStreamingObjectInput::readInt64() { return expect<Scanner::Int64LiteralToken>()->getInt64Value(); }
bool JSONStreamingObjectInput::isNaN() const
{
    auto* token = is<Scanner::StringLiteralToken>();
    return token && token->getText().equals("NaN");
}

template <typename T>
T JSONStreamingObjectInput::readReal()
{
    if (isNaN()) {
        advance();
        return std::numeric_limits<T>::quiet_NaN();
    }
    const SmartPtr<Scanner::RealLiteralToken> real = expect<Scanner::RealLiteralToken>();
    if constexpr (std::is_same_v<T, float>)
        return real->getFloatValue();
    else
        return real->getDoubleValue();
}

float JSONStreamingObjectInput::readFloat() { return readReal<float>(); }
double JSONStreamingObjectInput::readDouble() { return readReal<double>(); }
String JSONStreamingObjectInput::readString() { return expectString(); }

base::core::UUID JSONStreamingObjectInput::readUUID()
{
    const String text = expectString();
    try {
        return base::core::UUID::fromString(text);
    } catch (const base::core::InvalidUUIDException&) {
        throw ostrel::io::InvalidUUIDException(text);
    }
}

int32_t JSONStreamingObjectInput::readObjectReference()
{
    expect<Scanner::OpenBraceToken>();
    expectIdentifier("object_ref");
    expect<Scanner::ColonToken>();
    const int32_t id = expect<Scanner::Int32LiteralToken>()->getInt32Value();
    expect<Scanner::CloseBraceToken>();
    return id;
}

String JSONStreamingObjectInput::readExternalObjectReference()
{
    expect<Scanner::OpenBraceToken>();
    expectIdentifier("ext_object_ref");
    expect<Scanner::ColonToken>();
    const String reference = expectString();
    expect<Scanner::CloseBraceToken>();
    return reference;
}

// "name(id)", "name" or "id"; a text that names nothing is refused.
ostrel::core::ClassKey JSONStreamingObjectInput::parseKeyText(Token* token)
{
    const String text = static_cast<Scanner::StringLiteralToken*>(token)->getValue();
    ostrel::core::ClassKey key;
    if (!text.isEmpty() && isDigit(text[0])) {
        key.mClassId = text.parseInt();
    } else if (const int32_t open = text.indexOf(U'(', 0); open != String::NOT_FOUND) {
        key.mQualifiedName = text.substring(0, open);
        key.mClassId = text.substring(open + 1, text.length() - 1).parseInt();
    } else {
        key.mQualifiedName = text;
    }
    if (key.mClassId == 0 && key.mQualifiedName.isEmpty())
        throw UnexpectedIdentifierException(token);
    return key;
}

void JSONStreamingObjectInput::pushContext(Context context)
{
    // The top-level entry is not a container of the data.
    if (mContexts.size() > MAXIMUM_NESTING)
        throw NestingTooDeepException(MAXIMUM_NESTING);
    mContexts.push_back(context);
}

ostrel::core::ClassKey JSONStreamingObjectInput::beginObject()
{
    pushContext(OBJECT);
    expect<Scanner::OpenBraceToken>();
    expectIdentifier("class");
    expect<Scanner::ColonToken>();
    const SmartPtr<Scanner::StringLiteralToken> classText = expect<Scanner::StringLiteralToken>();
    const ostrel::core::ClassKey key = parseKeyText(classText.get());
    expect<Scanner::CommaToken>();
    if (auto* id = is<Scanner::StringLiteralToken>(); id && id->getValue().equals("object_id")) {
        advance();
        expect<Scanner::ColonToken>();
        expect<Scanner::Int32LiteralToken>(); // back references count objects as they are begun
        expect<Scanner::CommaToken>();
    }
    expectIdentifier("data");
    expect<Scanner::ColonToken>();
    expect<Scanner::OpenBraceToken>();
    mClassKey = key;
    return key;
}

void JSONStreamingObjectInput::endObject()
{
    mContexts.pop_back();
    expect<Scanner::CloseBraceToken>();
    expect<Scanner::CloseBraceToken>();
    if (mContexts.back() == MAP) {
        if (is<Scanner::CommaToken>())
            advance();
        mAtEndOfMap = is<Scanner::CloseBraceToken>() != nullptr;
    }
}

bool JSONStreamingObjectInput::isAtEndOfObject() { return is<Scanner::CloseBraceToken>() != nullptr; }

ostrel::core::PropertyKey JSONStreamingObjectInput::readPropertyKey()
{
    const SmartPtr<Scanner::StringLiteralToken> text = expect<Scanner::StringLiteralToken>();
    expect<Scanner::ColonToken>();
    const ostrel::core::ClassKey key = parseKeyText(text.get());
    return ostrel::core::PropertyKey{key.mQualifiedName, key.mClassId};
}

void JSONStreamingObjectInput::endProperty()
{
    if (is<Scanner::CommaToken>())
        advance();
}

const TypeIdentifier* JSONStreamingObjectInput::readTypeIdentifier()
{
    if (is<Scanner::OpenBraceToken>()) {
        MarkGuard mark(*mScanner);
        advance();
        auto* key = is<Scanner::StringLiteralToken>();
        if (!key)
            throw UnexpectedTokenException(current());
        const String name = key->getValue();
        if (name.equals("class")) {
            mark.reset();
            return ObjectTypeIdentifier::instance();
        }
        if (name.equals("object_ref")) {
            mark.reset();
            return ObjectReferenceTypeIdentifier::instance();
        }
        if (name.equals("ext_object_ref")) {
            mark.reset();
            return ExternalObjectReferenceTypeIdentifier::instance();
        }
        if (!name.equals("type"))
            throw UnexpectedIdentifierException(current());
        advance();
        expect<Scanner::ColonToken>();
        const SmartPtr<Scanner::StringLiteralToken> typeName = expect<Scanner::StringLiteralToken>();
        const TypeIdentifier* type = TypeIdentifier::forName(typeName->getValue());
        // Only the typed arrays and the map have a container form; anything
        // else would leave the container's closing brace unread.
        const bool container =
            type == ByteArrayTypeIdentifier::instance() || type == Int16ArrayTypeIdentifier::instance() ||
            type == Int32ArrayTypeIdentifier::instance() || type == Int64ArrayTypeIdentifier::instance() ||
            type == FloatArrayTypeIdentifier::instance() || type == DoubleArrayTypeIdentifier::instance() ||
            type == StringArrayTypeIdentifier::instance() || type == BoolArrayTypeIdentifier::instance() ||
            type == StringToObjectMapTypeIdentifier::instance();
        if (!container)
            throw UnknownTypeIdentifierException(typeName.get());
        expect<Scanner::CommaToken>();
        expectIdentifier("data");
        expect<Scanner::ColonToken>();
        mark.release();
        return type;
    }
    if (is<Scanner::OpenSquareBracketToken>())
        return ObjectListTypeIdentifier::instance();
    if (is<Scanner::BooleanLiteralToken>())
        return BoolTypeIdentifier::instance();
    if (is<Scanner::ByteLiteralToken>())
        return ByteTypeIdentifier::instance();
    if (is<Scanner::Int16LiteralToken>())
        return Int16TypeIdentifier::instance();
    if (is<Scanner::Int32LiteralToken>())
        return Int32TypeIdentifier::instance();
    if (is<Scanner::Int64LiteralToken>())
        return Int64TypeIdentifier::instance();
    if (is<Scanner::RealLiteralToken>() || isNaN())
        return DoubleTypeIdentifier::instance();
    if (is<Scanner::StringLiteralToken>())
        return StringTypeIdentifier::instance();
    if (is<Scanner::NullToken>()) {
        advance();
        return NullObjectTypeIdentifier::instance();
    }
    throw UnexpectedTokenException(current());
}

void JSONStreamingObjectInput::beginList()
{
    expect<Scanner::OpenSquareBracketToken>();
    pushContext(LIST);
    mFirstItems.push_back(true);
}

bool JSONStreamingObjectInput::isAtEndOfList() { return is<Scanner::CloseSquareBracketToken>() != nullptr; }

const TypeIdentifier* JSONStreamingObjectInput::readListItemTypeIdentifier()
{
    if (mFirstItems.back())
        mFirstItems.back() = false;
    else
        expect<Scanner::CommaToken>();
    if (is<Scanner::OpenBraceToken>()) {
        MarkGuard mark(*mScanner);
        advance();
        auto* key = is<Scanner::StringLiteralToken>();
        if (!key)
            throw InvalidItemFoundInObjectListException(current());
        const String name = key->getValue();
        const TypeIdentifier* type = nullptr;
        if (name.equals("class"))
            type = ObjectTypeIdentifier::instance();
        else if (name.equals("object_ref"))
            type = ObjectReferenceTypeIdentifier::instance();
        else if (name.equals("ext_object_ref"))
            type = ExternalObjectReferenceTypeIdentifier::instance();
        if (!type)
            throw InvalidItemFoundInObjectListException(current());
        mark.reset();
        return type;
    }
    if (is<Scanner::StringLiteralToken>())
        return ObjectReferenceTypeIdentifier::instance();
    if (is<Scanner::NullToken>()) {
        advance();
        return NullObjectTypeIdentifier::instance();
    }
    throw InvalidItemFoundInObjectListException(current());
}

void JSONStreamingObjectInput::endList()
{
    expect<Scanner::CloseSquareBracketToken>();
    mContexts.pop_back();
    mFirstItems.pop_back();
}

void JSONStreamingObjectInput::beginMap()
{
    expect<Scanner::OpenBraceToken>();
    mAtEndOfMap = is<Scanner::CloseBraceToken>() != nullptr;
    pushContext(MAP);
}

String JSONStreamingObjectInput::readMapKey()
{
    const String key = expectString();
    expect<Scanner::ColonToken>();
    return key;
}

void JSONStreamingObjectInput::endMap()
{
    expect<Scanner::CloseBraceToken>();
    expect<Scanner::CloseBraceToken>();
    mContexts.pop_back();
}

template <typename T, typename Value>
void JSONStreamingObjectInput::readArray(std::vector<Value>& out)
{
    expect<Scanner::OpenSquareBracketToken>();
    while (!is<Scanner::CloseSquareBracketToken>()) {
        if constexpr (std::is_same_v<T, Scanner::NumericLiteralToken>) {
            if (isNaN()) {
                advance();
                out.push_back(std::numeric_limits<Value>::quiet_NaN());
                if (is<Scanner::CommaToken>())
                    advance();
                continue;
            }
        }
        const SmartPtr<T> element = expect<T>();
        if constexpr (std::is_same_v<T, Scanner::BooleanLiteralToken>)
            out.push_back(element->mValue);
        else if constexpr (std::is_same_v<T, Scanner::StringLiteralToken>)
            out.push_back(element->getValue());
        else if constexpr (std::is_same_v<T, Scanner::NumericLiteralToken>)
            out.push_back(static_cast<Value>(element->getDoubleValue()));
        else
            out.push_back(static_cast<Value>(element->getInt64Value()));
        if (is<Scanner::CommaToken>())
            advance();
    }
    expect<Scanner::CloseSquareBracketToken>();
    expect<Scanner::CloseBraceToken>();
}

void JSONStreamingObjectInput::readByteArray(std::vector<int8_t>& out) { readArray<Scanner::ByteLiteralToken>(out); }
void JSONStreamingObjectInput::readInt16Array(std::vector<int16_t>& out) { readArray<Scanner::Int16LiteralToken>(out); }
void JSONStreamingObjectInput::readInt32Array(std::vector<int32_t>& out) { readArray<Scanner::Int32LiteralToken>(out); }
void JSONStreamingObjectInput::readInt64Array(std::vector<int64_t>& out) { readArray<Scanner::Int64LiteralToken>(out); }
void JSONStreamingObjectInput::readStringArray(std::vector<String>& out)
{
    readArray<Scanner::StringLiteralToken>(out);
}
void JSONStreamingObjectInput::readBoolArray(std::vector<bool>& out) { readArray<Scanner::BooleanLiteralToken>(out); }

void JSONStreamingObjectInput::readFloatArray(std::vector<float>& out)
{
    // Float elements narrow the double value.
    std::vector<double> values;
    readArray<Scanner::NumericLiteralToken>(values);
    for (double v : values)
        out.push_back(base::json_scanner::narrowToFloat(v));
}

void JSONStreamingObjectInput::readDoubleArray(std::vector<double>& out)
{
    readArray<Scanner::NumericLiteralToken>(out);
}

} // namespace ostrel::json_io
