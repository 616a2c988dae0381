#include "ostrel/json_io/JSONStreamingObjectOutput.h"

#include "ostrel/core/io/SerializationExceptions.h"

#include <charconv>
#include <cmath>
#include <cstring>

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace ostrel::json_io {

String keyText(const String& name, int32_t id)
{
    if (name.isEmpty())
        return String::valueOf(id);
    if (id == 0)
        return name;
    return StringBuilder(name).append(U'(').append(id, 10).append(U')').toString();
}

JSONStreamingObjectOutput::JSONStreamingObjectOutput(const SmartPtr<base::core::IndentableOutput>& out) : mOut(out) {}

String JSONStreamingObjectOutput::realText(double value, bool isFloat)
{
    // No number text gives NaN: the bare identifier NaN stands for it, and
    // the reader reads it back wherever it reads a real.
    if (std::isnan(value))
        return String("NaN");
    if (std::isinf(value))
        return String(value > 0 ? "1e999" : "-1e999");
    // The fewest significant digits, from six on, that read back exactly.
    char text[64];
    size_t n = 0;
    for (int precision = 6; precision <= 17; ++precision) {
        const auto r = std::to_chars(text, text + sizeof(text) - 3, value, std::chars_format::general, precision);
        n = static_cast<size_t>(r.ptr - text);
        text[n] = 0;
        const double back = std::strtod(text, nullptr);
        if (isFloat ? static_cast<float>(back) == static_cast<float>(value) : back == value)
            break;
    }
    if (!std::memchr(text, '.', n) && !std::memchr(text, 'e', n)) {
        text[n++] = '.';
        text[n++] = '0';
    }
    return String(std::string_view(text, n));
}

void JSONStreamingObjectOutput::writeInteger(int64_t value) { mOut->write(String::valueOf(value)); }

void JSONStreamingObjectOutput::writeBool(bool value) { mOut->write(String(value ? "true" : "false")); }

void JSONStreamingObjectOutput::writeFloat(float value) { mOut->write(realText(static_cast<double>(value), true)); }

void JSONStreamingObjectOutput::writeDouble(double value) { mOut->write(realText(value, false)); }

void JSONStreamingObjectOutput::writeQuoted(const String& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto escape4 = [&](uint32_t unit) {
        const char32_t digits[6] = {U'\\',
                                    U'u',
                                    static_cast<char32_t>(hex[(unit >> 12) & 0xF]),
                                    static_cast<char32_t>(hex[(unit >> 8) & 0xF]),
                                    static_cast<char32_t>(hex[(unit >> 4) & 0xF]),
                                    static_cast<char32_t>(hex[unit & 0xF])};
        for (char32_t d : digits)
            mOut->write(d);
    };
    mOut->write(U'"');
    for (char32_t c : text) {
        switch (c) {
        case U'"': mOut->write(String("\\\"")); continue;
        case U'\\': mOut->write(String("\\\\")); continue;
        case U'\b': mOut->write(String("\\b")); continue;
        case U'\f': mOut->write(String("\\f")); continue;
        case U'\n': mOut->write(String("\\n")); continue;
        case U'\r': mOut->write(String("\\r")); continue;
        case U'\t': mOut->write(String("\\t")); continue;
        default: break;
        }
        // The other control characters as escapes too: raw, a U+0000 would
        // end the text for the scanner.
        if (c < 0x20) {
            escape4(static_cast<uint32_t>(c));
            continue;
        }
        if (c > 0xFF && mEscapeNonLatin1) {
            if (c > 0xFFFF && c <= 0x10FFFF) {
                // A UTF-16 pair of escapes, which the scanner joins again.
                escape4(0xD800 | ((c - 0x10000) >> 10));
                escape4(0xDC00 | ((c - 0x10000) & 0x3FF));
            } else {
                escape4(static_cast<uint32_t>(c));
            }
            continue;
        }
        mOut->write(c);
    }
    mOut->write(U'"');
}

void JSONStreamingObjectOutput::writeString(const String& value) { writeQuoted(value); }

void JSONStreamingObjectOutput::listSeparator()
{
    if (mContexts.back() != LIST)
        return;
    if (mFirstItems.back())
        mFirstItems.back() = false;
    else
        mOut->write(U',');
}

void JSONStreamingObjectOutput::writeObjectReference(int32_t writeId)
{
    listSeparator();
    mOut->write(StringBuilder("{ object_ref : ").append(writeId, 10).append(" }").toString());
}

void JSONStreamingObjectOutput::writeExternalObjectReference(const String& reference)
{
    listSeparator();
    mOut->write(String("{ ext_object_ref : "));
    writeQuoted(reference);
    mOut->write(String(" }"));
}

void JSONStreamingObjectOutput::writeUUID(const base::core::UUID& value) { writeQuoted(value.toString()); }

void JSONStreamingObjectOutput::beginObject(int32_t classId, const String& qualifiedName)
{
    listSeparator();
    mOut->ensureNewLine();
    mOut->writeLine(String("{"));
    mOut->indent();
    mOut->write(String("class : "));
    writeQuoted(keyText(qualifiedName, classId));
    mOut->writeLine(String(","));
    if (mWriteObjectIds)
        mOut->writeLine(StringBuilder("object_id : ").append(mNextObjectId, 10).append(U',').toString());
    mOut->writeLine(String("data :"));
    mOut->writeLine(String("{"));
    mOut->indent();
    mFirstProperties.push_back(true);
    mContexts.push_back(OBJECT);
    ++mNextObjectId;
}

void JSONStreamingObjectOutput::endObject()
{
    mOut->unindent();
    mOut->ensureNewLine();
    mOut->writeLine(String("}"));
    mOut->unindent();
    mOut->write(U'}');
    mFirstProperties.pop_back();
    mContexts.pop_back();
}

void JSONStreamingObjectOutput::writeNull()
{
    listSeparator();
    mOut->write(String("null"));
}

void JSONStreamingObjectOutput::beginProperty(const String& name, int32_t memberId)
{
    if (mFirstProperties.back())
        mFirstProperties.back() = false;
    else
        mOut->write(U',');
    mOut->ensureNewLine();
    mOut->write(U'"');
    mOut->write(keyText(name, memberId));
    mOut->write(String("\" : "));
}

void JSONStreamingObjectOutput::beginList()
{
    mOut->ensureNewLine();
    mOut->writeLine(String("["));
    mOut->indent();
    mContexts.push_back(LIST);
    mFirstItems.push_back(true);
}

void JSONStreamingObjectOutput::endList()
{
    mOut->unindent();
    mOut->ensureNewLine();
    mOut->write(U']');
    mContexts.pop_back();
    mFirstItems.pop_back();
}

void JSONStreamingObjectOutput::beginMap()
{
    mContexts.push_back(MAP);
    mFirstItems.push_back(true);
    mOut->ensureNewLine();
    mOut->writeLine(String("{"));
    mOut->indent();
    mOut->write(String("type : "));
    writeQuoted(String("map<string,object>"));
    mOut->writeLine(String(","));
    mOut->writeLine(String("data : "));
    mOut->writeLine(String("{"));
    mOut->indent();
}

void JSONStreamingObjectOutput::writeMapKey(const String& key)
{
    if (mFirstItems.back())
        mFirstItems.back() = false;
    else
        mOut->writeLine(String(","));
    writeQuoted(key);
    mOut->write(String(" : "));
}

void JSONStreamingObjectOutput::endMap()
{
    mContexts.pop_back();
    mFirstItems.pop_back();
    mOut->unindent();
    mOut->ensureNewLine();
    mOut->writeLine(String("}"));
    mOut->unindent();
    mOut->ensureNewLine();
    mOut->writeLine(String("}"));
}

template <typename T, typename WriteElement>
void JSONStreamingObjectOutput::writeContainer(const char* typeName, const std::vector<T>& values,
                                               WriteElement&& writeElement)
{
    mOut->ensureNewLine();
    mOut->writeLine(String("{"));
    mOut->indent();
    mOut->write(String("type : "));
    writeQuoted(String(typeName));
    mOut->writeLine(String(","));
    mOut->write(String("data : ["));
    bool first = true;
    for (const auto& v : values) {
        if (!first)
            mOut->write(U',');
        first = false;
        writeElement(v);
    }
    mOut->writeLine(String("]"));
    mOut->unindent();
    mOut->write(U'}');
}

void JSONStreamingObjectOutput::writeByteArray(const std::vector<int8_t>& values)
{
    writeContainer("byte[]", values, [this](int8_t v) { writeInteger(v); });
}

void JSONStreamingObjectOutput::writeInt16Array(const std::vector<int16_t>& values)
{
    writeContainer("int16[]", values, [this](int16_t v) { writeInteger(v); });
}

void JSONStreamingObjectOutput::writeInt32Array(const std::vector<int32_t>& values)
{
    writeContainer("int32[]", values, [this](int32_t v) { writeInteger(v); });
}

void JSONStreamingObjectOutput::writeInt64Array(const std::vector<int64_t>& values)
{
    writeContainer("int64[]", values, [this](int64_t v) { writeInteger(v); });
}

void JSONStreamingObjectOutput::writeFloatArray(const std::vector<float>& values)
{
    writeContainer("float[]", values, [this](float v) { writeFloat(v); });
}

void JSONStreamingObjectOutput::writeDoubleArray(const std::vector<double>& values)
{
    writeContainer("double[]", values, [this](double v) { writeDouble(v); });
}

void JSONStreamingObjectOutput::writeStringArray(const std::vector<String>& values)
{
    writeContainer("string[]", values, [this](const String& v) { writeQuoted(v); });
}

void JSONStreamingObjectOutput::writeBoolArray(const std::vector<bool>& values)
{
    writeContainer("bool[]", values, [this](bool v) { writeBool(v); });
}

} // namespace ostrel::json_io
