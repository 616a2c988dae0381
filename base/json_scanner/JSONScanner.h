// Cuts a character stream into JSON tokens with line, column and offset.
//
// Besides standard JSON the scanner accepts bare identifiers (read as
// strings) and types each integer literal by the narrowest signed width
// that holds it: a ByteLiteralToken is also an Int16-, Int32- and
// Int64LiteralToken, so a type test for Int32LiteralToken accepts exactly
// the integers that fit 32 bits. Marks allow look-ahead and replay.
// A scanner belongs to one reader on one thread.
//
// The current token is a value (Lexeme) in a slot the scanner reuses, so
// that a read allocates nothing per token once the slots have grown; the
// token as a counted object (getCurrentToken) is made only when asked for,
// for messages and exceptions, and stays the same object while the slot
// holds that token.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace base::json_scanner {

// A double narrowed to float as x86 does it: values beyond the float range
// become infinities (a plain cast is undefined there).
inline float narrowToFloat(double value)
{
    constexpr double largest = 3.4028234663852886e38;
    if (value > largest)
        return __builtin_huge_valf();
    if (value < -largest)
        return -__builtin_huge_valf();
    return static_cast<float>(value);
}

class JSONException : public base::core::Exception {
public:
    using base::core::Exception::Exception;
};

class JSONScanner final : public base::core::Object {
public:
    struct Position {
        int32_t line = 1;
        int32_t column = 1;
        int32_t offset = 0;
        // "line L, column C, offset O"
        base::core::String toString() const;
    };

    // ---------------------------------------------------------------- tokens

    class Token : public base::core::Object {
    public:
        explicit Token(Position start) : mStart(start) {}
        const Position& getStartPosition() const { return mStart; }
        virtual Position getEndPosition() const = 0;
        virtual base::core::String getText() const = 0;
        virtual base::core::String getTypeName() const = 0;
        base::core::String toString() const override { return getText(); }

    private:
        Position mStart;
    };

    class SingleCharToken : public Token {
    public:
        using Token::Token;
        Position getEndPosition() const override { return getStartPosition(); }
    };

#define BASE_JSON_SINGLE_CHAR_TOKEN(Name)                                                                              \
    class Name final : public SingleCharToken {                                                                        \
    public:                                                                                                            \
        using SingleCharToken::SingleCharToken;                                                                        \
        base::core::String getText() const override;                                                                   \
        base::core::String getTypeName() const override;                                                               \
    }
    BASE_JSON_SINGLE_CHAR_TOKEN(OpenBraceToken);
    BASE_JSON_SINGLE_CHAR_TOKEN(CloseBraceToken);
    BASE_JSON_SINGLE_CHAR_TOKEN(OpenSquareBracketToken);
    BASE_JSON_SINGLE_CHAR_TOKEN(CloseSquareBracketToken);
    BASE_JSON_SINGLE_CHAR_TOKEN(ColonToken);
    BASE_JSON_SINGLE_CHAR_TOKEN(CommaToken);
    BASE_JSON_SINGLE_CHAR_TOKEN(EOSToken);
#undef BASE_JSON_SINGLE_CHAR_TOKEN

    class MultiCharToken : public Token {
    public:
        MultiCharToken(Position start, Position end) : Token(start), mEnd(end) {}
        Position getEndPosition() const override { return mEnd; }

    private:
        Position mEnd;
    };

    class LiteralToken : public MultiCharToken {
    public:
        using MultiCharToken::MultiCharToken;
    };

    class NullToken final : public LiteralToken {
    public:
        using LiteralToken::LiteralToken;
        base::core::String getText() const override;
        base::core::String getTypeName() const override;
    };

    class BooleanLiteralToken final : public LiteralToken {
    public:
        BooleanLiteralToken(Position start, Position end, bool value) : LiteralToken(start, end), mValue(value) {}
        base::core::String getText() const override;
        base::core::String getTypeName() const override;
        const bool mValue;
    };

    class StringLiteralToken final : public LiteralToken {
    public:
        StringLiteralToken(Position start, Position end, const base::core::String& value,
                           const base::core::String& text)
            : LiteralToken(start, end), mValue(value), mText(text)
        {
        }
        base::core::String getText() const override { return mText; }
        base::core::String getTypeName() const override;
        base::core::String getValue() const { return mValue; }

    private:
        base::core::String mValue;
        base::core::String mText;
    };

    class NumericLiteralToken : public LiteralToken {
    public:
        NumericLiteralToken(Position start, Position end, const base::core::String& text)
            : LiteralToken(start, end), mText(text)
        {
        }
        base::core::String getText() const override { return mText; }
        virtual float getFloatValue() const = 0;
        virtual double getDoubleValue() const = 0;

    private:
        base::core::String mText;
    };

    class RealLiteralToken final : public NumericLiteralToken {
    public:
        RealLiteralToken(Position start, Position end, const base::core::String& text, double value)
            : NumericLiteralToken(start, end, text), mValue(value)
        {
        }
        base::core::String getTypeName() const override;
        float getFloatValue() const override { return narrowToFloat(mValue); }
        double getDoubleValue() const override { return mValue; }

    private:
        double mValue;
    };

    class IntegerLiteralToken : public NumericLiteralToken {
    public:
        using NumericLiteralToken::NumericLiteralToken;
    };

    class Int64LiteralToken : public IntegerLiteralToken {
    public:
        Int64LiteralToken(Position start, Position end, int64_t value);
        base::core::String getTypeName() const override;
        float getFloatValue() const override { return static_cast<float>(mValue); }
        double getDoubleValue() const override { return static_cast<double>(mValue); }
        virtual int64_t getInt64Value() const { return mValue; }

    private:
        int64_t mValue;
    };

    class Int32LiteralToken : public Int64LiteralToken {
    public:
        using Int64LiteralToken::Int64LiteralToken;
        base::core::String getTypeName() const override;
        virtual int32_t getInt32Value() const { return static_cast<int32_t>(getInt64Value()); }
    };

    class Int16LiteralToken : public Int32LiteralToken {
    public:
        using Int32LiteralToken::Int32LiteralToken;
        base::core::String getTypeName() const override;
        virtual int16_t getInt16Value() const { return static_cast<int16_t>(getInt64Value()); }
    };

    class ByteLiteralToken final : public Int16LiteralToken {
    public:
        using Int16LiteralToken::Int16LiteralToken;
        base::core::String getTypeName() const override;
        int8_t getByteValue() const { return static_cast<int8_t>(getInt64Value()); }
    };

    // ---------------------------------------------------------------- exceptions

    class Exception : public JSONException {
    public:
        Exception(const base::core::String& message, int32_t offset, int32_t line)
            : JSONException(message), mOffset(offset), mLine(line)
        {
        }
        int32_t getOffset() const { return mOffset; }
        int32_t getLine() const { return mLine; }

    private:
        int32_t mOffset;
        int32_t mLine;
    };

    class UnrecognizedTokenException final : public Exception {
    public:
        UnrecognizedTokenException(char32_t character, const Position& at);
        UnrecognizedTokenException(const UnrecognizedTokenException&) = default;
        BASE_EXCEPTION_CLONE(UnrecognizedTokenException)
        int32_t getCharacter() const { return mCharacter; }

    private:
        int32_t mCharacter;
    };

    class UnterminatedStringException final : public Exception {
    public:
        explicit UnterminatedStringException(const Position& at);
        UnterminatedStringException(const UnterminatedStringException&) = default;
        BASE_EXCEPTION_CLONE(UnterminatedStringException)
    };

    class UnknownEscapeCharacterException final : public Exception {
    public:
        UnknownEscapeCharacterException(char32_t character, const Position& at);
        UnknownEscapeCharacterException(const UnknownEscapeCharacterException&) = default;
        BASE_EXCEPTION_CLONE(UnknownEscapeCharacterException)
        int32_t getCharacter() const { return mCharacter; }

    private:
        int32_t mCharacter;
    };

    // A number literal that has no value: a lone '-' or an integer outside
    // the signed 64-bit range.
    class InvalidNumberException final : public Exception {
    public:
        InvalidNumberException(const base::core::String& text, const Position& at);
        InvalidNumberException(const InvalidNumberException&) = default;
        BASE_EXCEPTION_CLONE(InvalidNumberException)
    };

    // ---------------------------------------------------------------- lexemes

    enum class TokenKind : uint8_t {
        EndOfStream,
        OpenBrace,
        CloseBrace,
        OpenSquareBracket,
        CloseSquareBracket,
        Colon,
        Comma,
        Null,
        Boolean,
        String,
        Real,
        Integer,
    };

    // A token as a value: its kind, where it stands and what it holds.
    struct Lexeme {
        // How the token's text follows from the rest.
        enum class TextForm : uint8_t {
            Fixed,   // the kind's own text ("{", "null", ...)
            Quoted,  // a string without escapes: its value in quotes
            Bare,    // an identifier: its value
            Written, // as written (text): a string with escapes, a real
            Number,  // an integer: its value in decimal
        };

        TokenKind kind = TokenKind::EndOfStream;
        TextForm textForm = TextForm::Fixed;
        bool boolean = false;
        int64_t integer = 0;
        double real = 0;

        // An Integer that fits Int.
        template <typename Int>
        bool isIntegerOf() const
        {
            return kind == TokenKind::Integer && integer >= std::numeric_limits<Int>::min() &&
                   integer <= std::numeric_limits<Int>::max();
        }
        // A String whose value is the ASCII text.
        bool isStringOf(std::string_view ascii) const
        {
            if (kind != TokenKind::String)
                return false;
            if (mAscii)
                return mAsciiLength == ascii.size() && std::memcmp(mAscii, ascii.data(), ascii.size()) == 0;
            return isCodePointsOf(ascii);
        }
        // A bare identifier of that ASCII text.
        bool isIdentifierOf(std::string_view ascii) const { return textForm == TextForm::Bare && isStringOf(ascii); }
        base::core::String stringValue() const;
        // Calls f(characters, count) with a String's value, as ASCII bytes
        // (const uint8_t*) or as code points (const char32_t*), and answers
        // what f answers.
        template <typename F>
        decltype(auto) withValue(F f) const
        {
            if (mAscii)
                return f(mAscii, mAsciiLength);
            return f(mValue.data(), mValue.size());
        }

    private:
        friend class JSONScanner;
        // Where the token starts and ends (the token object tells them).
        // Scanned from bytes in memory, each is first known only as the
        // unread byte pointer at which its character was the current one
        // (mStartAt, mEndAt), and becomes a position when asked for or
        // before the scanner's own position moves past it (resolvePositions).
        mutable Position mStart;
        mutable Position mEnd;
        mutable const uint8_t* mStartAt = nullptr;
        mutable const uint8_t* mEndAt = nullptr;
        // mValue is the ASCII text.
        bool isCodePointsOf(std::string_view ascii) const;
        // A String's value (Quoted, Bare) or a Real's text, as the ASCII
        // bytes of the input where they stand; null where they are held
        // below (the input is not UTF-8 bytes in memory, or a string has
        // escapes or other characters). The input's bytes stay in place for
        // the scanner's life.
        const uint8_t* mAscii = nullptr;
        size_t mAsciiLength = 0;
        std::u32string mValue; // String
        std::u32string mText;  // TextForm::Written
        // The counted token, once made.
        mutable base::core::SmartPtr<Token> mObject;
    };

    // ---------------------------------------------------------------- scanner

    // Reads the first character and the first token.
    explicit JSONScanner(base::core::AbstractInputStream& input);
    ~JSONScanner() override;

    void close() { mInput.close(); }
    // Valid until the next call of next, reset or the destructor.
    const Lexeme& current() const { return mSlots[mIndex]; }
    // The current token as a counted object, made on the first call.
    Token* getCurrentToken() const;
    void next();

    // Steps for a reader that knows what the writer puts next. A pattern is
    // the tokens that follow the current one, separated by spaces, each a
    // punctuation character, a bare identifier or a quoted string without
    // escapes or spaces ("class :", ", data : {", ", \"name(2)\" :");
    // blanks may stand before each. Both look only at UTF-8 bytes in memory,
    // ASCII, with no token waiting to be replayed, and decline (empty,
    // false) having changed nothing wherever they cannot tell: the reader
    // then goes token by token, to the same result.
    //
    // The bare identifier that follows the current token, when one stands
    // there among the quick bytes with a quick byte after it; else empty.
    std::string_view identifierAhead() const;
    // Takes the current token and those of pattern after it (not while
    // marked), then scans the next token as next does.
    bool skipPast(std::string_view pattern);
    // What lookPast finds for the captures of its pattern, in order: '"' a
    // string without escapes, its ASCII text (a view of the input); '#' an
    // integer of at most 18 digits with no '.' or exponent after it.
    struct Captured {
        std::string_view text;
        int64_t integer = 0;
    };
    static constexpr size_t MAXIMUM_CAPTURES = 2;
    using Captures = std::array<Captured, MAXIMUM_CAPTURES>;
    // Whether the tokens of pattern, which may hold captures, follow the
    // current one (as skipPast sees them, not while marked), with captures
    // filled; nothing moves, so that the caller can check them first.
    // takeLooked then takes them as skipPast does. Any other call forgets
    // what was seen.
    bool lookPast(std::string_view pattern, Captures& captures);
    // A pattern for lookPast that learns. Its runs of tokens between
    // captures are matched token by token once; where a run matched, the
    // bytes it took and the current character it started from are kept (a
    // few variants, such as one per indentation depth), and the next look
    // compares those bytes first: the same bytes from the same character
    // match the same way, so the answer is that of the plain pattern. A
    // pattern is used by one scanner's reader at a time.
    class Pattern {
    public:
        // At most MAXIMUM_CAPTURES captures (a pattern with more is never
        // seen).
        explicit Pattern(std::string_view text);
        Pattern(const Pattern&) = delete;
        Pattern& operator=(const Pattern&) = delete;
        const std::string& text() const { return mText; }

    private:
        friend class JSONScanner;
        static constexpr size_t MAXIMUM_LEARNED_BYTES = 48;
        static constexpr size_t VARIANTS = 4;
        struct Learned {
            char32_t first = 0;
            uint8_t length = 0; // none while 0
            alignas(16) std::array<uint8_t, MAXIMUM_LEARNED_BYTES> bytes{};
        };
        struct Run {
            // The run's tokens, a part of mText (may be empty).
            size_t begin = 0;
            size_t size = 0;
            std::array<Learned, VARIANTS> learned{};
            uint8_t nextToReplace = 0;
            uint8_t lastMatched = 0;
        };
        std::string mText;
        std::array<Run, MAXIMUM_CAPTURES + 1> mRuns{};
        // The capture after each run but the last: '"' or '#'.
        std::array<char, MAXIMUM_CAPTURES> mCaptureKinds{};
        size_t mRunCount = 0;
    };
    bool lookPast(Pattern& pattern, Captures& captures);
    void takeLooked();

    bool isMarked() const { return !mMarks.empty(); }
    void mark();
    void reset();
    void releaseMark();

    static constexpr int32_t TAB_WIDTH = 4;

private:
    // Moves to the next character, the position kept exact (the full path,
    // which runs from a synced position). Inline for the common step, an
    // ASCII byte in memory after a character that moves one column.
    void advance()
    {
        if (mQuickBytes && mChar >= 0x20 && mQuickBytes->available() != 0) {
            const uint8_t next = *mQuickBytes->unreadBytes();
            if (next != 0 && next < 0x80) {
                mQuickBytes->takeUnread(1);
                mChar = next;
                ++mAt.offset;
                ++mAt.column;
                noteSynced();
                return;
            }
        }
        advanceFully();
    }
    // Syncs the position, then moves to the next character.
    void advanceFully();
    // The position moves past previous, the current character until then.
    void stepPast(char32_t previous) { stepPast(previous, mAt.offset, mAt.line, mAt.column); }
    static void stepPast(char32_t previous, int32_t& offset, int32_t& line, int32_t& column)
    {
        ++offset;
        if (previous == U'\n') {
            ++line;
            column = 1;
        } else if (previous == U'\t') {
            // To the column after the next tab stop (columns count from 1).
            column = (column - 1) / TAB_WIDTH * TAB_WIDTH + TAB_WIDTH + 1;
        } else {
            ++column;
        }
    }
    bool takeCodePoint(char32_t& c)
    {
        // An ASCII byte of UTF-8 bytes in memory is taken without the
        // stream's calls; the stream moves on by it all the same.
        if (mQuickBytes && mQuickBytes->takeAsciiByte(c))
            return true;
        return takeCodePointFromStream(c);
    }
    bool takeCodePointFromStream(char32_t& c);
    // The position of the current character, synced.
    Position position() const
    {
        sync();
        return mAt;
    }
    // The quick paths move through ASCII bytes in memory without counting
    // lines and columns: mAt is the position of mSyncedChar, the character
    // that was current when mSyncedAt was the unread byte pointer, and every
    // character since is one of those bytes. sync makes mAt the current
    // character's position (the tokens' own pending positions first);
    // noteSynced records that the full path has kept it so.
    void sync() const
    {
        // A token may wait at the sync point itself: its position must be
        // given before the full path moves mAt, so the slots are looked at
        // even when the bytes have not moved.
        if (mAsciiBytes)
            syncFully();
    }
    [[gnu::noinline]] void syncFully() const;
    void noteSynced()
    {
        if (mAsciiBytes)
            mSyncedAt = mAsciiBytes->unreadBytes();
        mSyncedChar = mChar;
    }
    // The position of the character that was current when at was the
    // unread byte pointer (at or after mSyncedAt); the sync point moves
    // there.
    Position positionAt(const uint8_t* at) const;
    // Gives the pending positions of slots [0, last] in order.
    void resolvePositions(uint32_t last) const;
    // The text right after the current token is UTF-8 bytes in memory and
    // starts with an ASCII character; no token waits to be replayed.
    bool canLookAhead() const { return mQuickBytes && mIndex + 1 == mCount && !mAtEnd && mChar != 0 && mChar < 0x80; }
    // Where the tokens of pattern end when they follow the current one (the
    // current character then, and the unread bytes they take), with
    // captures filled if given; false where they do not.
    bool matchPast(std::string_view pattern, Captured* captures, char32_t& c, size_t& taken) const;
    bool matchPast(Pattern& pattern, Captured* captures, char32_t& c, size_t& taken) const;
    // Moves c and p past the tokens of a run of pattern by its learned
    // bytes: false where none of them stand there.
    static bool takeLearned(Pattern::Run& run, char32_t& c, const uint8_t*& p, const uint8_t* last);
    // Moves c and p past the tokens of run r of pattern token by token,
    // learning the bytes they took: false where they do not follow.
    [[gnu::noinline]] static bool matchRun(Pattern& pattern, size_t r, char32_t& c, const uint8_t*& p,
                                           const uint8_t* last);
    // Scans the next token into a fresh slot, which becomes the current one.
    void scanNext()
    {
        Lexeme& t = slotForNext();
        t.mAscii = nullptr;
        if (!mQuickBytes || !scanQuick(t))
            scanFully(t);
    }
    // Scans the next token into t straight from UTF-8 bytes in memory, its
    // position left pending (mStartAt, mEndAt), when it is ASCII without
    // escapes, tabs or line ends, a number without an exponent and a byte
    // after it: true. False otherwise, having taken only the blanks before
    // it, for the full path.
    [[gnu::always_inline]] bool scanQuick(Lexeme& t);
    // t ends where the scanner now stands.
    void endHere(Lexeme& t);
    // Scans the next token into t from the current character on.
    [[gnu::noinline]] void scanFully(Lexeme& t);
    // Each fills t, the token being scanned, whose start is set.
    void scanString(Lexeme& t);
    void scanNumber(Lexeme& t);
    void scanIdentifier(Lexeme& t);
    // An identifier null, true or false becomes that literal.
    static void classifyIdentifier(Lexeme& t);
    // t.real from the text of a real.
    static void readReal(Lexeme& t, const char* text, size_t length);
    // Appends each current character that accept holds to out (a string of
    // code points, or of chars for ASCII) and advances, a run of ASCII bytes
    // in memory in one loop. accept refuses 0, line ends and tabs (the run
    // moves the position one column per byte).
    template <typename Accept, typename Text>
    void takeWhile(Accept accept, Text& out);
    // The slot the next scanned token goes to; it becomes the current one.
    Lexeme& slotForNext()
    {
        if (!mMarks.empty())
            return slotWhileMarked();
        mCount = 1;
        mIndex = 0;
        mFirstPending = 0;
        Lexeme& t = mSlots[0];
        t.mObject.reset();
        t.mStartAt = t.mEndAt = nullptr;
        return t;
    }
    Lexeme& slotWhileMarked();
    static base::core::SmartPtr<Token> makeToken(const Lexeme& t);

    base::core::AbstractInputStream& mInput;
    // mInput when it is UTF-8 bytes in memory, else null.
    base::core::VectorInputStream* mAsciiBytes = nullptr;
    // mAsciiBytes while no decoded character is pending (the common case,
    // one test for the quick paths), else null.
    base::core::VectorInputStream* mQuickBytes = nullptr;
    base::core::DecodedChar mPending;
    int mPendingIndex = 2; // nothing pending
    char32_t mChar = 0;
    // Where mSyncedChar stands (see sync).
    mutable Position mAt;
    mutable const uint8_t* mSyncedAt = nullptr;
    mutable char32_t mSyncedChar = 0;
    // Slots [0, mCount) hold the tokens scanned since the outermost mark
    // (only the current one without marks); their storage is reused.
    std::vector<Lexeme> mSlots;
    uint32_t mCount = 0;
    uint32_t mIndex = 0;
    // Slots before it have their positions (resolvePositions).
    mutable uint32_t mFirstPending = 0;
    // The end of the stream has been scanned.
    bool mAtEnd = false;
    std::vector<uint32_t> mMarks;
    std::string mNumberText;
    // Where the tokens that lookPast saw end: the current character then,
    // and the unread bytes it takes.
    char32_t mLookedChar = 0;
    size_t mLookedBytes = 0;
};

} // namespace base::json_scanner
