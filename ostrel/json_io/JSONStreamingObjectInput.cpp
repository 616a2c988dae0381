// How tolerant the reader is: whitespace anywhere between tokens; the object
// header is fixed (class, optional object_id, data) with its commas; keys may
// be bare or quoted; properties in any order, a comma after a value optional
// and one after the last property accepted; in typed arrays and maps commas
// are optional; in lists of objects exactly one comma separates items;
// integers are accepted wherever a wider integer is read, but scalar reals
// must be real literals (or the bare identifier NaN, the writer's NaN).
#include "ostrel/json_io/JSONStreamingObjectInput.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/core/types/TypeIdentifier.h"

#include "base/core/object/Exception.h"

#include <algorithm>
#include <cctype>
#include <cstring>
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
    // Marks the current position at once. The owner then picks one end: reset goes back to the
    // mark, release keeps the tokens read since. If neither ran, the destructor drops the mark.
    explicit MarkGuard(base::json_scanner::JSONScanner& scanner) : mScanner(scanner) { mScanner.mark(); }
    ~MarkGuard()
    {
        if (mArmed)
            mScanner.releaseMark();
    }
    void reset()
    {
        // Disarmed first, so that the destructor does not release the same mark a second time.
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

String textOf(const char32_t* chars, size_t count) { return String(chars, static_cast<int32_t>(count)); }
String textOf(const uint8_t* ascii, size_t count)
{
    // A written key such as "(7)" has a name of length 0; it gets the default String and no
    // buffer.
    if (count == 0)
        return String();
    base::core::StringBuffer* buffer = base::core::StringBuffer::allocate(static_cast<int32_t>(count));
    std::copy(ascii, ascii + count, buffer->writableData());
    return String::adopt(buffer);
}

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
    // The scanner can fail while it is being constructed, so its error is turned into a
    // ScannerException here too, as it is for later reads.
    try {
        mScanner = SmartPtr<Scanner>(new Scanner(*mStream));
    } catch (const Scanner::Exception& e) {
        throw ScannerException(e);
    }
}

JSONStreamingObjectInput::~JSONStreamingObjectInput() = default;

void JSONStreamingObjectInput::refuseCurrentToken() const { throw UnexpectedTokenException(currentToken()); }

void JSONStreamingObjectInput::refuseScannerError(const Scanner::Exception& e) { throw ScannerException(e); }

// Drops a look-ahead that the next operation cannot use. The look left the current token in place,
// so nothing has to be read again. If it began at a comma, that comma is still current although
// endProperty or readListItemTypeIdentifier has already dealt with it, so it is passed here.
void JSONStreamingObjectInput::settleLooked()
{
    const bool afterComma = mLookedAfterComma;
    // Cleared before advance: if advance throws, no look-ahead stays pending.
    mLooked = Looked::NOTHING;
    if (afterComma)
        advance();
}

template <typename Int>
Int JSONStreamingObjectInput::expectInteger()
{
    // The range is checked before the cast: 300 read as int8_t is refused with its token still
    // current, not cut down to 44.
    settle();
    if (!current().isIntegerOf<Int>())
        refuseCurrentToken();
    const auto value = static_cast<Int>(current().integer);
    advance();
    return value;
}

namespace {

base::json_scanner::JSONScanner::TokenKind punctuationKind(char c)
{
    using Kind = base::json_scanner::JSONScanner::TokenKind;
    // A character not listed here counts as a comma, so a takeThrough pattern may hold nothing but
    // names, spaces, these five marks and commas.
    switch (c) {
    case '{': return Kind::OpenBrace;
    case '}': return Kind::CloseBrace;
    case '[': return Kind::OpenSquareBracket;
    case ']': return Kind::CloseSquareBracket;
    case ':': return Kind::Colon;
    default: return Kind::Comma;
    }
}

} // namespace

// Takes the current token, which must have the given kind, and then the tokens that the pattern
// names. If skipPast cannot do it in one step, the loop goes token by token. For "class :" it cuts
// out "class" at the space at index 5 and expects that identifier, then finds ':' at index 6 and
// expects a colon. A mark needs a space or the end after it, because the loop jumps from there to
// the next space.
void JSONStreamingObjectInput::takeThrough(Kind kind, std::string_view pattern)
{
    settle();
    if (!at(kind))
        refuseCurrentToken();
    if (skipPast(pattern))
        return;
    advance();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == ' ')
            continue;
        // The last word has no space after it, so find gives npos. Without min, i would become
        // npos, the loop's ++i would wrap to 0 and the pattern would start over.
        const size_t end = std::min(pattern.find(' ', i), pattern.size());
        // The cast matters where char is signed: isalpha is undefined for negative values other
        // than EOF.
        if (pattern[i] == '_' || std::isalpha(static_cast<unsigned char>(pattern[i])))
            expectIdentifier(pattern.substr(i, end - i));
        else
            expect(punctuationKind(pattern[i]));
        i = end;
    }
}

void JSONStreamingObjectInput::refuseIdentifier() const { throw UnexpectedIdentifierException(currentToken()); }

String JSONStreamingObjectInput::expectString()
{
    settle();
    if (!at(Kind::String))
        refuseCurrentToken();
    // Taken before advance, which makes another token the current one.
    String value = current().stringValue();
    advance();
    return value;
}

bool JSONStreamingObjectInput::readBool()
{
    settle();
    if (!at(Kind::Boolean))
        refuseCurrentToken();
    const bool value = current().boolean;
    advance();
    return value;
}

int8_t JSONStreamingObjectInput::readByte() { return expectInteger<int8_t>(); }
int16_t JSONStreamingObjectInput::readInt16() { return expectInteger<int16_t>(); }
int32_t JSONStreamingObjectInput::readInt32() { return expectInteger<int32_t>(); }
int64_t JSONStreamingObjectInput::readInt64() { return expectInteger<int64_t>(); }

template <typename T>
T JSONStreamingObjectInput::readReal()
{
    settle();
    // This test has to come first: the scanner gives the bare identifier the String kind, so the
    // check for a real would refuse it.
    if (isNaN()) {
        advance();
        return std::numeric_limits<T>::quiet_NaN();
    }
    if (!at(Kind::Real))
        refuseCurrentToken();
    const double value = current().real;
    advance();
    // readFloatArray narrows with the same function, so a scalar and an array element with the
    // same digits give the same float.
    if constexpr (std::is_same_v<T, float>)
        return base::json_scanner::narrowToFloat(value);
    else
        return value;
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
        // The string token is already consumed at this point. The base library's exception is
        // replaced by the reader's own, which carries the text.
        throw ostrel::io::InvalidUUIDException(text);
    }
}

int32_t JSONStreamingObjectInput::readObjectReference()
{
    // Seen by readTypeIdentifier, or the writer's form in one step.
    if (mLooked == Looked::REFERENCE) {
        // No range check is needed here: readTypeIdentifier sets REFERENCE after it has checked
        // that the id fits 32 bits.
        const auto id = static_cast<int32_t>(mLookedCaptures[0].integer);
        takeLooked();
        return id;
    }
    settle();
    Scanner::Captures found;
    // An id such as 2147483648 fails the range test. The brace is then still current, and the
    // token path below refuses the number in expectInteger.
    if (at(Kind::OpenBrace) && mScanner->lookPast(mReference, found) &&
        found[0].integer >= std::numeric_limits<int32_t>::min() &&
        found[0].integer <= std::numeric_limits<int32_t>::max()) {
        takeLooked();
        return static_cast<int32_t>(found[0].integer);
    }
    takeThrough(Kind::OpenBrace, "object_ref :");
    const int32_t id = expectInteger<int32_t>();
    expect(Kind::CloseBrace);
    return id;
}

String JSONStreamingObjectInput::readExternalObjectReference()
{
    takeThrough(Kind::OpenBrace, "ext_object_ref :");
    const String reference = expectString();
    expect(Kind::CloseBrace);
    return reference;
}

namespace {

// The key text "name(id)" with a positive id that fits 32 bits, the writer's
// form (characters, ASCII bytes or code points): its id and the length of its
// name. False for any other text, which parseKeyText reads.
template <typename Char>
bool parseWrittenKey(const Char* text, size_t size, int32_t& id, size_t& nameLength)
{
    // The shortest match has three characters, as in "(1)": an empty name and one digit.
    if (size < 3 || text[size - 1] != U')')
        return false;
    // The digits before the ')', back to the '(' that must be the first one.
    size_t open = size - 2;
    while (open > 0 && isDigit(text[open]))
        --open;
    // For "Node(12)" the size is 8: open starts at 6, stops at 4 on the '(' and digits is 8 - 4 -
    // 2 = 2.
    const size_t digits = size - open - 2;
    // Ten digits at most keep the sum below in the int64_t range. A name that begins with a digit
    // is left out because parseKeyText reads such a text as a bare id.
    if (text[open] != U'(' || digits == 0 || digits > 10 || (open > 0 && isDigit(text[0])))
        return false;
    // parseKeyText cuts at the first '(', so "a(b(3)" must not match here with the name "a(b";
    // both would have to agree on the name.
    if constexpr (sizeof(Char) == 1) {
        if (std::memchr(text, '(', open))
            return false;
    } else if (std::find(text, text + open, static_cast<Char>(U'(')) != text + open) {
        return false;
    }
    int64_t value = 0;
    for (size_t i = open + 1; i + 1 < size; ++i)
        value = value * 10 + static_cast<int64_t>(text[i] - U'0');
    // Ten digits can still be too large for 32 bits, as 3000000000 is. Zero is refused because
    // parseKeyText treats an id of 0 as absent.
    if (value == 0 || value > std::numeric_limits<int32_t>::max())
        return false;
    id = static_cast<int32_t>(value);
    nameLength = open;
    return true;
}

} // namespace

// "name(id)", "name" or "id"; a text that names nothing is refused.
ostrel::core::ClassKey JSONStreamingObjectInput::parseKeyText(Token* token)
{
    const String text = static_cast<Scanner::StringLiteralToken*>(token)->getValue();
    ostrel::core::ClassKey key;
    // A leading digit makes the whole text an id and leaves the name empty.
    if (!text.isEmpty() && isDigit(text[0])) {
        key.mClassId = text.parseInt();
    } else if (const int32_t open = text.indexOf(U'(', 0); open != String::NOT_FOUND) {
        key.mQualifiedName = text.substring(0, open);
        // For "Node(12)" the length is 8 and open is 4, so the name is characters 0 to 3 and the
        // id text is characters 5 and 6, without the closing bracket.
        key.mClassId = text.substring(open + 1, text.length() - 1).parseInt();
    } else {
        key.mQualifiedName = text;
    }
    // The empty text and "0" both end here, since neither leaves a name or a nonzero id.
    if (key.mClassId == 0 && key.mQualifiedName.isEmpty())
        throw UnexpectedIdentifierException(token);
    return key;
}

template <typename Char>
bool JSONStreamingObjectInput::writtenKey(const Char* chars, size_t count, ostrel::core::ClassKey& key)
{
    int32_t id = 0;
    size_t nameLength = 0;
    if (!parseWrittenKey(chars, count, id, nameLength))
        return false;
    // A read meets few classes: their names are shared instead of built
    // again (direct-mapped by id).
    String& name = mClassNames[static_cast<size_t>(id) % mClassNames.size()];
    // Different ids can share a slot, so the cached name is compared in full and replaced when it
    // differs. A collision costs a new String but never gives a wrong name; the id comes from the
    // text, not from the slot.
    if (!std::equal(chars, chars + nameLength, name.begin(), name.end()))
        name = textOf(chars, nameLength);
    key.mQualifiedName = name;
    key.mClassId = id;
    return true;
}

bool JSONStreamingObjectInput::writtenKey(ostrel::core::ClassKey& key)
{
    // Tests the token and leaves it current, so a caller can try this form, fail, and still read
    // the same token in another way. The caller advances after a match.
    return at(Kind::String) &&
           current().withValue([&](const auto* chars, size_t count) { return writtenKey(chars, count, key); });
}

void JSONStreamingObjectInput::takeLooked()
{
    // Cleared before the scanner moves, so that a scanner error does not leave a look-ahead marked
    // as pending.
    mLooked = Looked::NOTHING;
    try {
        mScanner->takeLooked();
    } catch (const Scanner::Exception& e) {
        refuseScannerError(e);
    }
}

// Tries the header with an object id, then the one without. After a comma the item patterns are
// used, because the comma is still the current token. Capture 0 is the text of the class key;
// capture 1 is the object id and has a meaning for HEADER alone. A miss moves nothing and leaves
// mLooked as it was.
bool JSONStreamingObjectInput::seeWrittenHeader(bool afterComma)
{
    if (mScanner->lookPast(afterComma ? mItemHeaderWithId : mHeaderWithId, mLookedCaptures))
        mLooked = Looked::HEADER;
    else if (mScanner->lookPast(afterComma ? mItemHeaderWithoutId : mHeaderWithoutId, mLookedCaptures))
        mLooked = Looked::HEADER_WITHOUT_ID;
    else
        return false;
    mLookedAfterComma = afterComma;
    return true;
}

bool JSONStreamingObjectInput::takeWrittenHeader(ostrel::core::ClassKey& key)
{
    return seeWrittenHeader(false) && takeSeenHeader(key);
}

// Turns the header that seeWrittenHeader found into a key and moves past it. False means that the
// header was not taken and the opening brace is the current token, so beginObject can parse the
// object by its slower path.
bool JSONStreamingObjectInput::takeSeenHeader(ostrel::core::ClassKey& key)
{
    const Scanner::Captures& found = mLookedCaptures;
    // Back references count objects as they are begun: the id is only
    // checked.
    if (mLooked == Looked::HEADER && (found[1].integer < std::numeric_limits<int32_t>::min() ||
                                      found[1].integer > std::numeric_limits<int32_t>::max())) {
        // Passes the comma if the look began at one. The slower path then starts at the brace,
        // reaches the same id and refuses it in expectInteger.
        settle();
        return false;
    }
    // A read meets few classes: a header text met before gives its key
    // again without parsing it.
    const std::string_view text = found[0].text;
    // A written key ends in ')', so the character before it, the last digit of the id, tells more.
    // "Node(12)" gives 8 * 31 + 50 = 298, before the remainder is taken. Texts shorter than two
    // characters use their size, as size - 2 would wrap around.
    const size_t hash = text.size() < 2 ? text.size() : text.size() * 31 + static_cast<uint8_t>(text[text.size() - 2]);
    CachedHeader& entry = mHeaders[hash % mHeaders.size()];
    // An empty text marks a slot not used yet. The full comparison guards against two texts with
    // the same hash.
    if (!entry.text.empty() && entry.text == text) {
        key = entry.key;
    } else {
        if (!writtenKey(reinterpret_cast<const uint8_t*>(text.data()), text.size(), key)) {
            settle();
            return false;
        }
        // The text is copied because the view belongs to the look-ahead. Class and model start as
        // null, so the next getOpenedClass looks the class up instead of answering with the one
        // from the slot's former key.
        entry = CachedHeader{std::string(text), key, nullptr, nullptr};
    }
    takeLooked();
    mOpenedHeader = &entry;
    return true;
}

// Gives the class of the object begun last, or null if its header did not come through the header
// cache. Call it before the next beginObject: that call replaces mOpenedHeader, and endObject does
// not bring back the entry of the outer object. The class is stored with the model it came from,
// so a different model leads to a new look-up.
ostrel::core::ClassDefinition* JSONStreamingObjectInput::getOpenedClass(const ostrel::core::Model* model) const
{
    if (!mOpenedHeader || !model)
        return nullptr;
    // Model::findClass's look-up for a key with an id; a class it lacks is
    // left to the caller's own look-up, which refuses it.
    if (mOpenedHeader->model != model || !mOpenedHeader->cls) {
        mOpenedHeader->cls = model->findClassById(mOpenedHeader->key.mClassId);
        mOpenedHeader->model = model;
    }
    return mOpenedHeader->cls;
}

ostrel::core::ClassKey JSONStreamingObjectInput::takeKeyText()
{
    if (!at(Kind::String))
        refuseCurrentToken();
    ostrel::core::ClassKey key;
    if (writtenKey(key)) {
        advance();
        return key;
    }
    // Holds the token beyond advance: parseKeyText needs its text and puts it into the exception
    // if the key names nothing.
    const SmartPtr<Token> token(currentToken());
    advance();
    return parseKeyText(token.get());
}

// The size is tested before the push. With a limit of 3, the top-level entry and three containers
// make 4, so the fourth container is refused. The exception comes before anything is added;
// callers therefore push here first and on their own stacks afterwards, which keeps the stacks in
// step.
void JSONStreamingObjectInput::pushContext(Context context)
{
    // The top-level entry is not a container of the data.
    if (mContexts.size() > MAXIMUM_NESTING)
        throw NestingTooDeepException(MAXIMUM_NESTING);
    mContexts.push_back(context);
}

ostrel::core::ClassKey JSONStreamingObjectInput::beginObject()
{
    const bool seen = mLooked == Looked::HEADER || mLooked == Looked::HEADER_WITHOUT_ID;
    if (!seen)
        settle();
    pushContext(OBJECT);
    mCursors.emplace_back();
    // Cleared first, so that an object read by a slower path below cannot be given the class of
    // the object before it.
    mOpenedHeader = nullptr;
    ostrel::core::ClassKey key;
    // The writer's header in one step (seen before, or now), else in three,
    // else token by token.
    if (seen ? takeSeenHeader(key) : at(Kind::OpenBrace) && takeWrittenHeader(key)) {
        mClassKey = key;
        return key;
    }
    takeThrough(Kind::OpenBrace, "class :");
    // writtenKey leaves the key token current and skipPast moves nothing when it fails, so the
    // branches below can test the same token again.
    if (writtenKey(key) && skipPast(", object_id :")) {
        expectInteger<int32_t>(); // back references count objects as they are begun
        takeThrough(Kind::Comma, "data : {");
    } else if (!writtenKey(key) || !skipPast(", data : {")) {
        key = takeKeyText();
        expect(Kind::Comma);
        // The object id may be missing. Its value is checked to be a 32-bit integer and then
        // dropped.
        if (current().isStringOf("object_id")) {
            advance();
            expect(Kind::Colon);
            expectInteger<int32_t>();
            expect(Kind::Comma);
        }
        expectIdentifier("data");
        expect(Kind::Colon);
        expect(Kind::OpenBrace);
    }
    mClassKey = key;
    return key;
}

// An object closes with two braces, that of its data and its own. The cursor of the outer object
// becomes the current one again, with its place in the property order kept.
void JSONStreamingObjectInput::endObject()
{
    settle();
    mContexts.pop_back();
    mCursors.pop_back();
    takeThrough(Kind::CloseBrace, "}");
    // The end of a map is worked out again after each object in it. The flag is shared by all open
    // maps, so a map inside the object just closed may have overwritten it.
    if (mContexts.back() == MAP) {
        if (at(Kind::Comma))
            advance();
        mAtEndOfMap = at(Kind::CloseBrace);
    }
}

bool JSONStreamingObjectInput::isAtEndOfObject() { return at(Kind::CloseBrace); }

// Reads a key without knowing the class. Property keys have the same three text forms as class
// keys, so parseKeyText serves both and its class id becomes the member id.
ostrel::core::PropertyKey JSONStreamingObjectInput::readPropertyKey()
{
    settle();
    if (!at(Kind::String))
        refuseCurrentToken();
    const SmartPtr<Token> text(currentToken());
    advance();
    expect(Kind::Colon);
    const ostrel::core::ClassKey key = parseKeyText(text.get());
    return ostrel::core::PropertyKey{key.mQualifiedName, key.mClassId};
}

// Builds the plan of a class once and keeps it in mPlans. mRecentPlans is a small table in front
// of that map, indexed by the class address without its low bits. The plans are held by
// unique_ptr, so the plain pointers in that table, in the cursors and in mLookedPlan stay valid
// while mPlans grows.
JSONStreamingObjectInput::PropertyPlan* JSONStreamingObjectInput::planFor(const ostrel::core::ClassDefinition* cls)
{
    PropertyPlan*& recent = mRecentPlans[(reinterpret_cast<uintptr_t>(cls) >> 6) % mRecentPlans.size()];
    if (recent && recent->cls == cls)
        return recent;
    std::unique_ptr<PropertyPlan>& plan = mPlans[cls];
    if (plan) {
        recent = plan.get();
        return recent;
    }
    plan = std::make_unique<PropertyPlan>();
    plan->cls = cls;
    for (ostrel::core::PropertyDefinition* property : cls->getProperties()) {
        const ostrel::core::PropertyKey key = property->getKey();
        // The writer's "name(id)" where its text is plain ASCII, no escape.
        std::string text;
        // parseWrittenKey accepts neither a zero nor a negative id, so a property with such an id
        // gets no text here.
        bool plain = !key.name.isEmpty() && key.memberId > 0;
        for (const char32_t c : key.name) {
            if (!plain || c < 0x20 || c >= 0x7F || c == U'"' || c == U'\\') {
                plain = false;
                break;
            }
            text += static_cast<char>(c);
        }
        if (plain)
            text += '(' + std::to_string(key.memberId) + ')';
        // A match then answers what the key's id would.
        int32_t id = 0;
        size_t nameLength = 0;
        // The text is parsed back and its id looked up. A name with a '(' or a leading digit, or
        // an id that leads to another property, clears the text; such a property is then not
        // matched by text.
        if (!plain || !parseWrittenKey(reinterpret_cast<const uint8_t*>(text.data()), text.size(), id, nameLength) ||
            id != key.memberId || cls->findPropertyById(id) != property)
            text.clear();
        plan->properties.push_back(property);
        // A space in a pattern separates tokens, so a key with a space in it gets no pattern.
        // endProperty then cannot see it ahead, but readPropertyOf can still match its text.
        plan->keyPatterns.push_back(!text.empty() && text.find(' ') == std::string::npos
                                        ? std::make_unique<Scanner::Pattern>("\"" + text + "\" :")
                                        : nullptr);
        plan->keys.push_back(std::move(text));
        // Starts with the declared order. For three properties follows ends up as 1, 2, 3, 0:
        // after property 0 comes 1, and after property 2 comes 3, which is no property. Index 3
        // also stands for "none read yet", and its entry 0 predicts the first property.
        plan->follows.push_back(plan->follows.size() + 1);
    }
    plan->follows.push_back(0);
    recent = plan.get();
    return recent;
}

// Finds a property by the id in the key's text; the name is not compared. If the key has another
// form or the class has no such id, the answer is false and both outputs stay unchanged.
bool JSONStreamingObjectInput::findWrittenProperty(const PropertyPlan& plan,
                                                   ostrel::core::PropertyDefinition*& property, size_t& index)
{
    int32_t id = 0;
    size_t nameLength = 0;
    if (!current().withValue(
            [&](const auto* chars, size_t count) { return parseWrittenKey(chars, count, id, nameLength); }))
        return false;
    // Objects of a class come in runs with the same keys: a small cache by
    // class and id answers most keys before the class's own look-up.
    const ostrel::core::ClassDefinition* const cls = plan.cls;
    // Masking with size - 1 works as a remainder only while the cache size is a power of two. The
    // class address is mixed in so that equal ids of different classes tend to use different
    // slots.
    const size_t slot =
        (static_cast<size_t>(id) ^ (reinterpret_cast<uintptr_t>(cls) >> 6)) & (mPropertyCache.size() - 1);
    CachedProperty& cached = mPropertyCache[slot];
    if (cached.cls != cls || cached.id != id) {
        ostrel::core::PropertyDefinition* found = cls->findPropertyById(id);
        if (!found)
            return false;
        // A property that the class finds by id but does not list gets the index
        // properties.size(). readPropertyOf then leaves the learned order alone.
        const auto at = std::find(plan.properties.begin(), plan.properties.end(), found);
        cached = CachedProperty{cls, id, found, static_cast<size_t>(at - plan.properties.begin())};
    }
    property = cached.property;
    index = cached.index;
    return true;
}

namespace {

// Whether a String's value (ASCII bytes or code points) is the ASCII text.
bool valueIs(const uint8_t* chars, size_t count, const std::string& text)
{
    // The sizes are compared first, so memcmp never reads past the shorter text.
    return count == text.size() && std::memcmp(chars, text.data(), count) == 0;
}

bool valueIs(const char32_t* chars, size_t count, const std::string& text)
{
    return count == text.size() && std::equal(chars, chars + count, text.begin(), [](char32_t a, char b) {
               return a == static_cast<char32_t>(static_cast<unsigned char>(b));
           });
}

} // namespace

// On success the key and its colon are consumed and the value comes next. Null leaves the current
// token unread: it is no string, its text is not in the written form, or the class lacks the id.
// The caller can then still use readPropertyKey on a string.
ostrel::core::PropertyDefinition* JSONStreamingObjectInput::readPropertyOf(const ostrel::core::ClassDefinition* cls)
{
    PlanCursor* const cursor = mCursors.empty() ? nullptr : &mCursors.back();
    if (mLooked == Looked::KEY) {
        // endProperty saw the key the plan expects, and its colon.
        PropertyPlan* const plan = mLookedPlan;
        // The look-ahead counts only for the plan and class it was made for. Otherwise settle
        // passes the comma and the key is read as an ordinary token.
        if (cursor && cursor->plan == plan && plan->cls == cls) {
            const size_t index = mLookedIndex;
            takeLooked();
            cursor->last = index;
            return plan->properties[index];
        }
    }
    settle();
    if (!at(Kind::String))
        return nullptr;
    PropertyPlan* plan = cursor ? cursor->plan : nullptr;
    if (!plan || plan->cls != cls) {
        plan = planFor(cls);
        // The index properties.size() is the place before the first property, so the prediction
        // starts with follows[size].
        if (cursor)
            *cursor = PlanCursor{plan, plan->properties.size()};
    }
    // The key that followed the last one before, by its text; any other by
    // its id.
    const size_t last = cursor ? cursor->last : plan->properties.size();
    const size_t expected = plan->follows[last];
    ostrel::core::PropertyDefinition* property = nullptr;
    size_t index = expected;
    if (expected < plan->keys.size() && !plan->keys[expected].empty() &&
        current().withValue(
            [&](const auto* chars, size_t count) { return valueIs(chars, count, plan->keys[expected]); })) {
        property = plan->properties[expected];
    } else if (findWrittenProperty(*plan, property, index)) {
        // Learns the order of the input. If property 2 comes after property 0, follows[0] changes
        // from 1 to 2, and the next object with these keys matches by text without a look-up by
        // id.
        if (index < plan->properties.size())
            plan->follows[last] = index;
    } else {
        return nullptr;
    }
    if (cursor && index < plan->properties.size())
        cursor->last = index;
    // takeThrough(Kind::String, ":") on a key already seen.
    if (!skipPast(":")) {
        advance();
        expect(Kind::Colon);
    }
    return property;
}

void JSONStreamingObjectInput::endProperty()
{
    // Without a comma nothing is taken, so either a closing brace for isAtEndOfObject or the next
    // key is current.
    settle();
    if (!at(Kind::Comma))
        return;
    // The key that the open object's plan expects next, with its colon:
    // seen now, taken by readPropertyOf.
    if (!mCursors.empty()) {
        const PlanCursor& cursor = mCursors.back();
        PropertyPlan* const plan = cursor.plan;
        if (plan) {
            const size_t expected = plan->follows[cursor.last];
            Scanner::Captures none;
            if (expected < plan->keyPatterns.size() && plan->keyPatterns[expected] &&
                mScanner->lookPast(*plan->keyPatterns[expected], none)) {
                // The comma stays the current token until readPropertyOf takes the look-ahead or
                // settle drops it. isAtEndOfObject answers false in the meantime, which is right
                // because a key follows.
                mLooked = Looked::KEY;
                mLookedAfterComma = true;
                mLookedPlan = plan;
                mLookedIndex = expected;
                return;
            }
        }
    }
    advance();
}

// Decides from the identifier after the brace without moving. Null covers the key "type" and
// anything else not listed; the callers then read on under a mark.
const TypeIdentifier* JSONStreamingObjectInput::typeAheadOfBrace() const
{
    const std::string_view key = mScanner->identifierAhead();
    if (key == "class")
        return ObjectTypeIdentifier::instance();
    if (key == "object_ref")
        return ObjectReferenceTypeIdentifier::instance();
    if (key == "ext_object_ref")
        return ExternalObjectReferenceTypeIdentifier::instance();
    return nullptr;
}

// What is consumed depends on the type. Objects and references leave the opening brace current,
// and scalars and lists leave their first token. A typed array or map is consumed up to the colon
// after "data", so its read starts at the inner bracket or brace. A null is consumed here, as the
// skip of its identifier reads nothing.
const TypeIdentifier* JSONStreamingObjectInput::readTypeIdentifier()
{
    settle();
    if (at(Kind::OpenBrace)) {
        // A reference in the writer's form, seen for readObjectReference.
        if (mScanner->lookPast(mReference, mLookedCaptures) &&
            mLookedCaptures[0].integer >= std::numeric_limits<int32_t>::min() &&
            mLookedCaptures[0].integer <= std::numeric_limits<int32_t>::max()) {
            mLooked = Looked::REFERENCE;
            // The brace itself is current here, so a settle that drops this look-ahead must not
            // advance.
            mLookedAfterComma = false;
            return ObjectReferenceTypeIdentifier::instance();
        }
        if (const TypeIdentifier* type = typeAheadOfBrace())
            return type;
        MarkGuard mark(*mScanner);
        advance();
        if (!at(Kind::String))
            refuseCurrentToken();
        const Lexeme& key = current();
        if (key.isStringOf("class")) {
            // Goes back to the brace, because beginObject and the reference reads expect to take
            // it themselves.
            mark.reset();
            return ObjectTypeIdentifier::instance();
        }
        if (key.isStringOf("object_ref")) {
            mark.reset();
            return ObjectReferenceTypeIdentifier::instance();
        }
        if (key.isStringOf("ext_object_ref")) {
            mark.reset();
            return ExternalObjectReferenceTypeIdentifier::instance();
        }
        if (!key.isStringOf("type"))
            throw UnexpectedIdentifierException(currentToken());
        advance();
        expect(Kind::Colon);
        if (!at(Kind::String))
            refuseCurrentToken();
        const SmartPtr<Token> typeName(currentToken());
        advance();
        const TypeIdentifier* type =
            TypeIdentifier::forName(static_cast<Scanner::StringLiteralToken*>(typeName.get())->getValue());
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
        expect(Kind::Comma);
        expectIdentifier("data");
        expect(Kind::Colon);
        // Keeps the tokens consumed: the array or map read continues after the colon and later
        // closes the brace opened here.
        mark.release();
        return type;
    }
    const Lexeme& t = current();
    switch (t.kind) {
    case Kind::OpenSquareBracket: return ObjectListTypeIdentifier::instance();
    case Kind::Boolean: return BoolTypeIdentifier::instance();
    case Kind::Integer:
        // The narrowest type that holds the value is chosen: 127 is a byte, 128 an int16 and 40000
        // an int32. A caller that wants a wider number gets it through the identifier's
        // conversions.
        if (t.isIntegerOf<int8_t>())
            return ByteTypeIdentifier::instance();
        if (t.isIntegerOf<int16_t>())
            return Int16TypeIdentifier::instance();
        if (t.isIntegerOf<int32_t>())
            return Int32TypeIdentifier::instance();
        return Int64TypeIdentifier::instance();
    case Kind::Real: return DoubleTypeIdentifier::instance();
    case Kind::String:
        if (isNaN())
            return DoubleTypeIdentifier::instance();
        return StringTypeIdentifier::instance();
    case Kind::Null: advance(); return NullObjectTypeIdentifier::instance();
    default: refuseCurrentToken();
    }
}

void JSONStreamingObjectInput::beginList()
{
    expect(Kind::OpenSquareBracket);
    pushContext(LIST);
    // One entry per open list, so an inner list does not disturb whether the outer one still waits
    // for its first item.
    mFirstItems.push_back(true);
}

bool JSONStreamingObjectInput::isAtEndOfList() { return at(Kind::CloseSquareBracket); }

const TypeIdentifier* JSONStreamingObjectInput::readListItemTypeIdentifier()
{
    settle();
    // An object in the writer's form is seen with its header (and the comma
    // before it) for beginObject.
    const bool first = mFirstItems.back();
    if (first) {
        mFirstItems.back() = false;
    } else {
        // The comma and the header are tried together. If this fails, just the comma is taken, and
        // the header patterns are not tried again below for a later item.
        if (at(Kind::Comma) && seeWrittenHeader(true))
            return ObjectTypeIdentifier::instance();
        expect(Kind::Comma);
    }
    if (at(Kind::OpenBrace)) {
        if (first && seeWrittenHeader(false))
            return ObjectTypeIdentifier::instance();
        if (const TypeIdentifier* type = typeAheadOfBrace())
            return type;
        // The key is read to find the type, then reset goes back to the brace. An unknown key
        // raises the exception instead, and the guard's destructor drops the mark.
        MarkGuard mark(*mScanner);
        advance();
        const Lexeme& key = current();
        const TypeIdentifier* type = nullptr;
        if (key.isStringOf("class"))
            type = ObjectTypeIdentifier::instance();
        else if (key.isStringOf("object_ref"))
            type = ObjectReferenceTypeIdentifier::instance();
        else if (key.isStringOf("ext_object_ref"))
            type = ExternalObjectReferenceTypeIdentifier::instance();
        if (!type)
            throw InvalidItemFoundInObjectListException(currentToken());
        mark.reset();
        return type;
    }
    if (at(Kind::String))
        return ObjectReferenceTypeIdentifier::instance();
    if (at(Kind::Null)) {
        advance();
        return NullObjectTypeIdentifier::instance();
    }
    throw InvalidItemFoundInObjectListException(currentToken());
}

void JSONStreamingObjectInput::endList()
{
    expect(Kind::CloseSquareBracket);
    // Undoes both pushes of beginList, so the outer list's first-item state is on top again.
    mContexts.pop_back();
    mFirstItems.pop_back();
}

void JSONStreamingObjectInput::beginMap()
{
    expect(Kind::OpenBrace);
    // Needed for an empty map, where no endObject runs to set the flag.
    mAtEndOfMap = at(Kind::CloseBrace);
    pushContext(MAP);
}

String JSONStreamingObjectInput::readMapKey()
{
    const String key = expectString();
    expect(Kind::Colon);
    return key;
}

void JSONStreamingObjectInput::endMap()
{
    // Two braces close here: that of the map and that of the container whose "type" and "data"
    // readTypeIdentifier consumed.
    takeThrough(Kind::CloseBrace, "}");
    mContexts.pop_back();
}

// accept tells an element token, get gives its value; a real array also
// takes the bare identifier NaN.
template <typename Value, typename Accept, typename Get>
void JSONStreamingObjectInput::readArray(std::vector<Value>& out, Accept accept, Get get)
{
    expect(Kind::OpenSquareBracket);
    // "[1 2,3,]" gives 1, 2 and 3. One comma is passed after an element, so a leading or doubled
    // comma reaches accept and is refused. Elements added before a failure stay in out.
    while (!at(Kind::CloseSquareBracket)) {
        if constexpr (std::is_floating_point_v<Value>) {
            if (isNaN()) {
                advance();
                out.push_back(std::numeric_limits<Value>::quiet_NaN());
                if (at(Kind::Comma))
                    advance();
                continue;
            }
        }
        if (!accept(current()))
            refuseCurrentToken();
        out.push_back(get(current()));
        advance();
        if (at(Kind::Comma))
            advance();
    }
    expect(Kind::CloseSquareBracket);
    // Closes the container that readTypeIdentifier opened before the array.
    expect(Kind::CloseBrace);
}

template <typename Int>
void JSONStreamingObjectInput::readIntegerArray(std::vector<Int>& out)
{
    // The range check depends on the element type: 200 is refused in a byte array and accepted in
    // an int16 array.
    readArray(
        out, [](const Lexeme& t) { return t.isIntegerOf<Int>(); },
        [](const Lexeme& t) { return static_cast<Int>(t.integer); });
}

void JSONStreamingObjectInput::readByteArray(std::vector<int8_t>& out) { readIntegerArray(out); }
void JSONStreamingObjectInput::readInt16Array(std::vector<int16_t>& out) { readIntegerArray(out); }
void JSONStreamingObjectInput::readInt32Array(std::vector<int32_t>& out) { readIntegerArray(out); }
void JSONStreamingObjectInput::readInt64Array(std::vector<int64_t>& out) { readIntegerArray(out); }

void JSONStreamingObjectInput::readStringArray(std::vector<String>& out)
{
    readArray(
        out, [](const Lexeme& t) { return t.kind == Kind::String; }, [](const Lexeme& t) { return t.stringValue(); });
}

void JSONStreamingObjectInput::readBoolArray(std::vector<bool>& out)
{
    readArray(
        out, [](const Lexeme& t) { return t.kind == Kind::Boolean; }, [](const Lexeme& t) { return t.boolean; });
}

namespace {

// A number's value as a double, as the real tokens give it.
double numberValue(const base::json_scanner::JSONScanner::Lexeme& t)
{
    // Integers beyond 2^53 are rounded: 9007199254740993 becomes 9007199254740992.
    return t.kind == base::json_scanner::JSONScanner::TokenKind::Real ? t.real : static_cast<double>(t.integer);
}

bool isNumber(const base::json_scanner::JSONScanner::Lexeme& t)
{
    return t.kind == base::json_scanner::JSONScanner::TokenKind::Real ||
           t.kind == base::json_scanner::JSONScanner::TokenKind::Integer;
}

} // namespace

void JSONStreamingObjectInput::readFloatArray(std::vector<float>& out)
{
    // Float elements narrow the double value.
    std::vector<double> values;
    // A NaN element arrives here as a double NaN. As the elements are collected first, a failed
    // read leaves out unchanged.
    readArray(values, isNumber, numberValue);
    for (double v : values)
        out.push_back(base::json_scanner::narrowToFloat(v));
}

// Takes integer elements as well, so [1, 2.5] is valid here although readDouble refuses a scalar
// 1.
void JSONStreamingObjectInput::readDoubleArray(std::vector<double>& out) { readArray(out, isNumber, numberValue); }

} // namespace ostrel::json_io
