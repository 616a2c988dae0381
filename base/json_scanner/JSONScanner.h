// Cuts a character stream into JSON tokens with line, column and offset.
//
// Besides standard JSON the scanner accepts bare identifiers (read as
// strings) and types each integer literal by the narrowest signed width
// that holds it: a ByteLiteralToken is also an Int16-, Int32- and
// Int64LiteralToken, so a type test for Int32LiteralToken accepts exactly
// the integers that fit 32 bits. Marks allow look-ahead and replay.
// A scanner belongs to one reader on one thread.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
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

class JSONScanner : public base::core::Object {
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

    // ---------------------------------------------------------------- scanner

    // Reads the first character and the first token.
    explicit JSONScanner(base::core::AbstractInputStream& input);
    ~JSONScanner() override;

    virtual void close() { mInput.close(); }
    virtual Token* getCurrentToken() const { return mToken.get(); }
    virtual void next();
    virtual bool isMarked() const { return !mMarks.empty(); }
    virtual void mark();
    virtual void reset();
    virtual void releaseMark();

    static constexpr int32_t TAB_WIDTH = 4;

private:
    void advance();
    // The position moves past previous, the current character until then.
    void stepPast(char32_t previous)
    {
        ++mOffset;
        if (previous == U'\n') {
            ++mLine;
            mColumn = 1;
        } else if (previous == U'\t') {
            mColumn = mColumn % TAB_WIDTH == 0 ? mColumn + 1 : mColumn + TAB_WIDTH - (mColumn % TAB_WIDTH) + 1;
        } else {
            ++mColumn;
        }
    }
    void skipBlanks();
    bool takeCodePoint(char32_t& c)
    {
        // An ASCII byte of UTF-8 bytes in memory is taken without the
        // stream's calls; the stream moves on by it all the same.
        if (mAsciiBytes && mPendingIndex > mPending.extra && mAsciiBytes->takeAsciiByte(c))
            return true;
        return takeCodePointFromStream(c);
    }
    bool takeCodePointFromStream(char32_t& c);
    Position position() const { return Position{mLine, mColumn, mOffset}; }
    base::core::SmartPtr<Token> scanString();
    // A string of ASCII characters without escapes, tabs or line ends, read
    // straight from UTF-8 bytes in memory; null (nothing read) otherwise.
    base::core::SmartPtr<Token> scanQuickString();
    base::core::SmartPtr<Token> scanNumber();
    base::core::SmartPtr<Token> scanIdentifier();
    void takeToken(base::core::SmartPtr<Token> token);

    base::core::AbstractInputStream& mInput;
    // mInput when it is UTF-8 bytes in memory, else null.
    base::core::VectorInputStream* mAsciiBytes = nullptr;
    base::core::DecodedChar mPending;
    int mPendingIndex = 2; // nothing pending
    char32_t mChar = 0;
    base::core::SmartPtr<Token> mToken;
    int32_t mOffset = 0;
    int32_t mLine = 1;
    int32_t mColumn = 1;
    std::vector<base::core::SmartPtr<Token>> mBuffer;
    std::vector<uint32_t> mMarks;
    uint32_t mBufferIndex = 0;
};

} // namespace base::json_scanner
