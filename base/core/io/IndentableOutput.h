// Text output that tracks position, line, column and indentation, and where
// the last non-blank character went. The JSON writer lays out its text with
// it: it asks for line breaks and separating spaces only where they are
// missing, and the indentation goes in front of the first text of a line.
// One thread at a time.
#pragma once

#include "base/core/io/OutputStream.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

namespace base::core {

struct IndentationStyle {
    int32_t tabWidth;
    int32_t indentWidth;
    bool useTabs;
};

// Tab width 4, indent width 4, tabs: the JSON writer's style.
extern const IndentationStyle kDefaultIndentationStyle;

class IndentableOutput : public Object {
public:
    explicit IndentableOutput(const SmartPtr<OutputStream>& out,
                              const IndentationStyle* style = &kDefaultIndentationStyle);

    virtual void close() { mOut->close(); }
    virtual void flush() { mOut->flush(); }
    virtual void setStyle(const IndentationStyle* style) { mStyle = style; }
    virtual int32_t getPosition() const { return mPosition; }
    virtual int32_t getLine() const { return mLine; }
    virtual int32_t getColumn() const { return mColumn; }
    virtual int32_t getIndent() const { return mIndent; }
    virtual void setIndent(int32_t column) { mIndent = column; }
    virtual void indent() { mIndent += mStyle->indentWidth; }
    virtual void unindent() { mIndent = mStyle->indentWidth < mIndent ? mIndent - mStyle->indentWidth : 1; }
    virtual int32_t nextTabStop(int32_t column) const
    {
        return column + mStyle->tabWidth - ((column - 1) % mStyle->tabWidth);
    }
    virtual int32_t getLastTextPosition() const { return mLastTextPosition; }
    virtual int32_t getLastTextLine() const { return mLastTextLine; }
    virtual int32_t getLastTextColumn() const { return mLastTextColumn; }
    virtual char32_t getLastChar() const { return mLastChar; }
    virtual void write(char32_t c);
    virtual void writeRaw(char32_t c) { mOut->print(c); }
    virtual void write(const String& text);
    virtual void writeLine(const String& text)
    {
        write(text);
        newLine();
    }
    virtual void space() { write(U' '); }
    virtual void ensureSpace();
    virtual void newLine() { write(U'\n'); }
    virtual void newLines(int32_t n);
    virtual void ensureNewLines(int32_t n);
    virtual void ensureNewLine() { ensureNewLines(1); }
    virtual void indentTo(int32_t column);

private:
    SmartPtr<OutputStream> mOut;
    const IndentationStyle* mStyle;
    int32_t mPosition = 1;
    int32_t mColumn = 1;
    int32_t mLine = 1;
    int32_t mIndent = 1;
    int32_t mLineFeedsSinceText = 1;
    int32_t mLastTextPosition = 0;
    int32_t mLastTextLine = 0;
    int32_t mLastTextColumn = 0;
    char32_t mLastChar = 0;
};

} // namespace base::core
