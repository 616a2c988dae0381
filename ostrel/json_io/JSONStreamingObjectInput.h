// Reads model objects from the JSON text that JSONStreamingObjectOutput
// writes, and tolerates more (see the .cpp). Class definitions drive it as
// they drive the compact reader; it builds no objects itself. One thread at
// a time; a reader that raised an exception is not used again.
#pragma once

#include "ostrel/core/io/ObjectInput.h"
#include "ostrel/core/io/SerializationExceptions.h"

#include "base/json_scanner/JSONScanner.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel::json_io {

using Token = base::json_scanner::JSONScanner::Token;

class TokenException : public ostrel::io::SerializationException {
public:
    TokenException(const base::core::String& message, Token* token) : SerializationException(message), mToken(token) {}
    Token* getToken() const { return mToken.get(); }

private:
    base::core::SmartPtr<Token> mToken;
};

#define OSTREL_JSON_TOKEN_EXCEPTION(Class)                                                                             \
    class Class final : public TokenException {                                                                        \
    public:                                                                                                            \
        explicit Class(Token* token);                                                                                  \
        Class(const Class&) = default;                                                                                 \
        BASE_EXCEPTION_CLONE(Class)                                                                                    \
    }
// "Unexpected <kind> token with text "<text>" at <position>."
OSTREL_JSON_TOKEN_EXCEPTION(UnexpectedTokenException);
// "Unexpected identifier"
OSTREL_JSON_TOKEN_EXCEPTION(UnexpectedIdentifierException);
// "Unknown type identifier"
OSTREL_JSON_TOKEN_EXCEPTION(UnknownTypeIdentifierException);
// "Invalid item found in object list"
OSTREL_JSON_TOKEN_EXCEPTION(InvalidItemFoundInObjectListException);
#undef OSTREL_JSON_TOKEN_EXCEPTION

// "Scanner error", with the scanner's exception as the cause.
class ScannerException final : public ostrel::io::SerializationException {
public:
    explicit ScannerException(const base::core::Exception& cause) : SerializationException("Scanner error", cause) {}
    ScannerException(const ScannerException&) = default;
    BASE_EXCEPTION_CLONE(ScannerException)
};

class JSONStreamingObjectInput final : public ostrel::io::ObjectInput {
public:
    // Reads the first token at once. The stream is held by counted reference.
    explicit JSONStreamingObjectInput(const base::core::SmartPtr<base::core::AbstractInputStream>& stream);
    ~JSONStreamingObjectInput() override;

    void close() override { mScanner->close(); }
    bool isBinary() const override { return false; }
    const ostrel::io::TypeIdentifier* readTypeIdentifier() override;
    int8_t readByte() override;
    int16_t readInt16() override;
    int32_t readInt32() override;
    int64_t readInt64() override;
    bool readBool() override;
    float readFloat() override;
    double readDouble() override;
    base::core::String readString() override;
    int32_t readObjectReference() override;
    base::core::String readExternalObjectReference() override;
    base::core::UUID readUUID() override;
    ostrel::core::ClassKey beginObject() override;
    void endObject() override;
    void beginMap() override;
    void endMap() override;
    base::core::String readMapKey() override;
    bool isAtEndOfMap() override { return mAtEndOfMap; }
    bool isAtEndOfObject() override;
    ostrel::core::PropertyKey readPropertyKey() override;
    // The class of the last object header in the writer's form, found by id
    // in model as Model::findClass finds it; else null.
    ostrel::core::ClassDefinition* getOpenedClass(const ostrel::core::Model* model) const override;
    // A key that names its property by id is resolved in cls at once: the
    // key the writer gives next (cls's properties in order) by a direct
    // match of its text, any other such key by its id.
    ostrel::core::PropertyDefinition* readPropertyOf(const ostrel::core::ClassDefinition* cls) override;
    void endProperty() override;
    void beginList() override;
    bool isAtEndOfList() override;
    const ostrel::io::TypeIdentifier* readListItemTypeIdentifier() override;
    void endList() override;
    void readByteArray(std::vector<int8_t>& out) override;
    void readInt16Array(std::vector<int16_t>& out) override;
    void readInt32Array(std::vector<int32_t>& out) override;
    void readInt64Array(std::vector<int64_t>& out) override;
    void readFloatArray(std::vector<float>& out) override;
    void readDoubleArray(std::vector<double>& out) override;
    void readStringArray(std::vector<base::core::String>& out) override;
    void readBoolArray(std::vector<bool>& out) override;

    // Depth of the context stack (1 at the top level), for tests.
    size_t contextDepth() const { return mContexts.size(); }

private:
    using Scanner = base::json_scanner::JSONScanner;
    enum Context : int32_t { TOP = 0, OBJECT = 1, LIST = 2, MAP = 3 };

    using Kind = Scanner::TokenKind;
    using Lexeme = Scanner::Lexeme;

    // Valid until the next advance.
    const Lexeme& current() const { return mScanner->current(); }
    bool at(Kind kind) const { return current().kind == kind; }
    // The current token as an object, for exceptions.
    Token* currentToken() const { return mScanner->getCurrentToken(); }
    // Opens an object, list or map: NestingTooDeepException beyond
    // MAXIMUM_NESTING, as the compact reader.
    void pushContext(Context context);
    // The current token is the bare identifier NaN, which the writer gives
    // for a NaN (a quoted "NaN" is a string).
    bool isNaN() const { return current().isIdentifierOf("NaN"); }
    template <typename T>
    T readReal();
    // Inline, with their throws out of line: they run once per token.
    void advance()
    {
        mLooked = Looked::NOTHING;
        try {
            mScanner->next();
        } catch (const Scanner::Exception& e) {
            refuseScannerError(e);
        }
    }
    // Takes the current token when it is of that kind, else
    // UnexpectedTokenException.
    void expect(Kind kind)
    {
        settle();
        if (!at(kind))
            refuseCurrentToken();
        advance();
    }
    // Takes the current token when it is of that kind, then the tokens of
    // pattern (the scanner's form: ", data : {"), each as expect or
    // expectIdentifier takes it; in one step on the writer's text.
    void takeThrough(Kind kind, std::string_view pattern);
    // The scanner's skipPast, its errors as advance's.
    bool skipPast(std::string_view pattern)
    {
        mLooked = Looked::NOTHING;
        try {
            return mScanner->skipPast(pattern);
        } catch (const Scanner::Exception& e) {
            refuseScannerError(e);
        }
    }
    // Throws UnexpectedTokenException for the current token.
    [[noreturn, gnu::cold, gnu::noinline]] void refuseCurrentToken() const;
    // Throws ScannerException with e as its cause.
    [[noreturn, gnu::cold, gnu::noinline]] static void refuseScannerError(const Scanner::Exception& e);
    // Takes an integer that fits Int, else UnexpectedTokenException.
    template <typename Int>
    Int expectInteger();
    // Takes the string (key or value) name, else UnexpectedIdentifierException.
    void expectIdentifier(std::string_view name)
    {
        if (!current().isStringOf(name))
            refuseIdentifier();
        advance();
    }
    // Throws UnexpectedIdentifierException for the current token.
    [[noreturn, gnu::cold, gnu::noinline]] void refuseIdentifier() const;
    base::core::String expectString();
    // Takes a class or property key text, "name(id)", "name" or "id".
    ostrel::core::ClassKey takeKeyText();
    // The current token's class key when it is a string in the writer's
    // form "name(id)"; false otherwise.
    bool writtenKey(ostrel::core::ClassKey& key);
    // The same for a key text (ASCII bytes or code points).
    template <typename Char>
    bool writtenKey(const Char* chars, size_t count, ostrel::core::ClassKey& key);
    // Takes the writer's object header from its '{' through the data's '{'
    // in one step when it stands there with a written class key and an id
    // that fits 32 bits; else false, nothing taken.
    bool takeWrittenHeader(ostrel::core::ClassKey& key);
    // Sees the writer's object header after the current token, its '{' or
    // the comma before it (afterComma): mLooked HEADER or
    // HEADER_WITHOUT_ID, with the captures; else false, nothing seen.
    bool seeWrittenHeader(bool afterComma);
    // Takes the header seen when its id fits 32 bits and its class key is
    // in the written form; else false, having settled.
    bool takeSeenHeader(ostrel::core::ClassKey& key);
    // The scanner's takeLooked, its errors as advance's.
    void takeLooked();
    // The type of a list item or value that opens with '{' as its first key
    // tells, when the scanner sees it at once: Object, ObjectReference,
    // ExternalObjectReference; else null.
    const ostrel::io::TypeIdentifier* typeAheadOfBrace() const;
    template <typename Value, typename Accept, typename Get>
    void readArray(std::vector<Value>& out, Accept accept, Get get);
    // Elements that fit Int.
    template <typename Int>
    void readIntegerArray(std::vector<Int>& out);
    ostrel::core::ClassKey parseKeyText(Token* token);
    // A class's properties in order with the key text the writer gives each,
    // "name(id)" in ASCII (empty where the writer's text would not be that
    // form or the id would not find the property).
    // follows[i] is the place of the key that followed the one at i the
    // last time (the writer leaves out properties at their default); the
    // last entry is the first key's. keyPatterns[i] is the key text quoted
    // and its colon, as they follow a comma, where the scanner can match
    // them so (else null).
    struct PropertyPlan {
        const ostrel::core::ClassDefinition* cls = nullptr;
        std::vector<ostrel::core::PropertyDefinition*> properties;
        std::vector<std::string> keys;
        std::vector<size_t> follows;
        std::vector<std::unique_ptr<Scanner::Pattern>> keyPatterns;
    };
    PropertyPlan* planFor(const ostrel::core::ClassDefinition* cls);
    // readPropertyOf's way for a key that is not the plan's next one: by
    // the key's id (false, nothing taken, for a key not of that form or an
    // id cls lacks); index is the property's place in plan.
    bool findWrittenProperty(const PropertyPlan& plan, ostrel::core::PropertyDefinition*& property, size_t& index);

    base::core::SmartPtr<base::core::AbstractInputStream> mStream;
    base::core::SmartPtr<Scanner> mScanner;
    std::vector<int32_t> mContexts{TOP};
    bool mAtEndOfMap = false;
    std::vector<bool> mFirstItems;
    // The class names met in the writer's key form, by class id.
    std::array<base::core::String, 16> mClassNames;
    // Properties found by readPropertyOf, by class and id (direct-mapped),
    // with their place in the class's plan.
    struct CachedProperty {
        const ostrel::core::ClassDefinition* cls = nullptr;
        int32_t id = 0;
        ostrel::core::PropertyDefinition* property = nullptr;
        size_t index = 0;
    };
    std::array<CachedProperty, 64> mPropertyCache{};
    std::unordered_map<const ostrel::core::ClassDefinition*, std::unique_ptr<PropertyPlan>> mPlans;
    // The plans met last, by class (direct-mapped).
    std::array<PropertyPlan*, 16> mRecentPlans{};
    // For each open object (innermost last): its class's plan, once a key
    // was read, and the place of the key read last (the plan's size before
    // the first).
    struct PlanCursor {
        PropertyPlan* plan = nullptr;
        size_t last = 0;
    };
    std::vector<PlanCursor> mCursors;
    // What the scanner was seen to hold after the current token and is
    // taken by the step that reads it, in one go (any move of the scanner
    // forgets it): after a comma, the key the open object's plan expects
    // next and its colon (endProperty; readPropertyOf takes it, the plan's
    // mLookedIndex); an object header in the writer's form after a list
    // item's comma or from its '{' (readListItemTypeIdentifier; beginObject
    // takes it); a reference from its '{' (readTypeIdentifier;
    // readObjectReference takes it).
    enum class Looked : uint8_t { NOTHING, KEY, HEADER, HEADER_WITHOUT_ID, REFERENCE };
    Looked mLooked = Looked::NOTHING;
    // The current token is the comma before what was seen.
    bool mLookedAfterComma = false;
    Scanner::Captures mLookedCaptures;
    PropertyPlan* mLookedPlan = nullptr;
    size_t mLookedIndex = 0;
    // Where another step follows: what was seen is forgotten, and a comma
    // before it is taken as a token, as though nothing had been seen.
    void settle()
    {
        if (mLooked != Looked::NOTHING)
            settleLooked();
    }
    void settleLooked();
    // Object headers met in the writer's form, by their class text
    // (direct-mapped): the key, and the class found for it in a model.
    struct CachedHeader {
        std::string text;
        ostrel::core::ClassKey key;
        const ostrel::core::Model* model = nullptr;
        ostrel::core::ClassDefinition* cls = nullptr;
    };
    mutable std::array<CachedHeader, 16> mHeaders;
    // The writer's object headers (with and without an id) and reference,
    // which learn their blanks as the read goes.
    Scanner::Pattern mHeaderWithId{"class : \" , object_id : # , data : {"};
    Scanner::Pattern mHeaderWithoutId{"class : \" , data : {"};
    Scanner::Pattern mReference{"object_ref : # }"};
    Scanner::Pattern mItemHeaderWithId{"{ class : \" , object_id : # , data : {"};
    Scanner::Pattern mItemHeaderWithoutId{"{ class : \" , data : {"};
    // The entry of the last header taken through the cache, else null.
    CachedHeader* mOpenedHeader = nullptr;
};

} // namespace ostrel::json_io
