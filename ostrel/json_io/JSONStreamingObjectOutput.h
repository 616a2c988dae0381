// Writes model objects as indented JSON text.
//
// The fixed keys of the form (class, object_id, data, object_ref,
// ext_object_ref, type) are bare identifiers; property and map keys are
// quoted. Each indentation level is one tab. Objects are numbered 1, 2, 3 …
// in the order they are begun, across all top-level objects of one writer,
// which matches the write ids of back references. One thread at a time.
//
// The text is laid out in a byte buffer as IndentableOutput lays it out (tab
// indentation in front of a line's first text, line breaks only where
// missing), in runs rather than a character at a time. Into a UTF-8
// VectorOutputStream it is written straight into the stream's vector; any
// other sink gets it when a top-level value is complete, on flush and on
// close: a UTF-8 stream as bytes, another stream or an IndentableOutput as
// code points.
#pragma once

#include "ostrel/core/io/ObjectOutput.h"

#include "base/core/io/IndentableOutput.h"
#include "base/core/io/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace ostrel::json_io {

class JSONStreamingObjectOutput final : public ostrel::io::ObjectOutput {
public:
    // Text through an IndentableOutput that nothing has been written to.
    explicit JSONStreamingObjectOutput(const base::core::SmartPtr<base::core::IndentableOutput>& out);
    // Text in the stream's encoding; the stream is held by counted reference.
    explicit JSONStreamingObjectOutput(base::core::OutputStream* stream);
    ~JSONStreamingObjectOutput() override;

    void close() override;
    void flush() override;
    bool isBinary() const override { return false; }

    void writeByte(int8_t value) override { writeInteger(value); }
    void writeInt16(int16_t value) override { writeInteger(value); }
    void writeInt32(int32_t value) override { writeInteger(value); }
    void writeInt64(int64_t value) override { writeInteger(value); }
    void writeBool(bool value) override;
    // Reals are written as the shortest "%g"-style text that reads back to
    // the same value; infinities as 1e999 / -1e999, NaN as the bare
    // identifier NaN (the reader takes it wherever it reads a real).
    void writeFloat(float value) override;
    void writeDouble(double value) override;
    void writeString(const base::core::String& value) override;
    void writeObjectReference(int32_t writeId) override;
    void writeExternalObjectReference(const base::core::String& reference) override;
    void writeUUID(const base::core::UUID& value) override;
    void beginObject(int32_t classId, const base::core::String& qualifiedName) override;
    void endObject() override;
    void writeNull() override;
    void beginProperty(const base::core::String& name, int32_t memberId) override;
    void endProperty() override {}
    void writeByteArray(const std::vector<int8_t>& values) override;
    void writeInt16Array(const std::vector<int16_t>& values) override;
    void writeInt32Array(const std::vector<int32_t>& values) override;
    void writeInt64Array(const std::vector<int64_t>& values) override;
    void writeFloatArray(const std::vector<float>& values) override;
    void writeDoubleArray(const std::vector<double>& values) override;
    void writeStringArray(const std::vector<base::core::String>& values) override;
    void writeBoolArray(const std::vector<bool>& values) override;
    void beginList() override;
    void endList() override;
    void beginMap() override;
    void writeMapKey(const base::core::String& key) override;
    void endMap() override;

    // The text of a real as this writer writes it (for the reader's tests).
    static base::core::String realText(double value, bool isFloat);
    // The same text into out (at least 32 bytes); answers its length.
    static size_t realChars(double value, bool isFloat, char* out);

private:
    static size_t generalRealChars(double value, bool isFloat, int fromPrecision, char* out);

public:
private:
    enum Context : int32_t { TOP = 0, OBJECT = 1, LIST = 2, MAP = 3 };

    // ---- layout: IndentableOutput's rules on the byte buffer --------------
    // Room for n more bytes at the end of the text.
    uint8_t* room(size_t n)
    {
        if (mSize + n > mBytes->size())
            grow(n);
        return mBytes->data() + mSize;
    }
    void grow(size_t n);
    // ASCII text without tabs or line feeds, put as IndentableOutput::write
    // puts it: spaces as they are, the indentation before the first other
    // character of a line.
    void put(std::string_view text)
    {
        if (!text.empty() && text[0] != ' ')
            putText(text);
        else
            putSpaced(text);
    }
    // Text that starts with a character other than a space.
    void putText(std::string_view text)
    {
        indentText();
        std::memcpy(room(text.size()), text.data(), text.size());
        mSize += text.size();
        mColumn += static_cast<int32_t>(text.size());
    }
    void putSpaced(std::string_view text);
    void putLine(std::string_view text)
    {
        put(text);
        newLine();
    }
    void newLine()
    {
        *room(1) = '\n';
        ++mSize;
        mColumn = 1;
        mTextOnLine = false;
    }
    void ensureNewLine()
    {
        if (mTextOnLine)
            newLine();
    }
    // The indentation up to the current indent, when the line is not there yet.
    void indentText()
    {
        if (mColumn < mIndent)
            indentTo(mIndent);
        mTextOnLine = true;
    }
    void indentTo(int32_t column);
    void indent() { mIndent += kIndentWidth; }
    void unindent() { mIndent = kIndentWidth < mIndent ? mIndent - kIndentWidth : 1; }
    // Code points as they are (the names of keys), each encoded in UTF-8.
    void putCodePoints(const base::core::String& text);
    // The text so far to a sink that is not the buffer itself.
    void drain();
    void endOfValue()
    {
        if (mContexts.size() == 1)
            drain();
    }

    void writeInteger(int64_t value);
    void writeIntegerText(int64_t value);
    void writeReal(double value, bool isFloat);
    // The opening quote and the text with its escapes; closeQuote ends it.
    void openQuoted(const char32_t* text, size_t length);
    void closeQuote()
    {
        *room(1) = '"';
        ++mSize;
        ++mColumn;
    }
    void writeQuoted(const base::core::String& text)
    {
        openQuoted(text.data(), static_cast<size_t>(text.length()));
        closeQuote();
    }
    void writeQuotedAscii(std::string_view text);
    void listSeparator();
    template <typename T, typename WriteElement>
    void writeContainer(const char* typeName, const std::vector<T>& values, WriteElement&& writeElement);

    static constexpr int32_t kIndentWidth = 4;

    base::core::SmartPtr<base::core::IndentableOutput> mIndentable;
    base::core::SmartPtr<base::core::OutputStream> mStream;
    // Whether the sink takes the buffer's bytes as they are.
    bool mSinkTakesUtf8 = false;
    // The text: the stream's own vector, or mOwn until drained.
    std::vector<uint8_t> mOwn;
    std::vector<uint8_t>* mBytes = &mOwn;
    // The bytes of *mBytes that are text; the rest is room.
    size_t mSize = 0;
    int32_t mColumn = 1;
    int32_t mIndent = 1;
    // Whether a character other than a space has been put since the last
    // line feed (IndentableOutput's line feeds since text, at 0).
    bool mTextOnLine = false;
    bool mEscapeNonLatin1 = true;
    std::vector<int32_t> mContexts{TOP};
    std::vector<bool> mFirstItems;
    std::vector<bool> mFirstProperties;
    bool mWriteObjectIds = true;
    int32_t mNextObjectId = 1;
};

// "name(id)", "name" when the id is 0, "id" when the name is empty.
base::core::String keyText(const base::core::String& name, int32_t id);

} // namespace ostrel::json_io
