/*
 * Passes characters on to an output stream while counting position, line and column from 1. All
 * text goes through write(char32_t), which puts the missing indentation in front of a visible
 * character and remembers where that character went. ensureSpace and ensureNewLines read this
 * record to add only what is missing.
 */
#include "base/core/io/IndentableOutput.h"

namespace base::core {

const IndentationStyle kDefaultIndentationStyle{4, 4, true};

IndentableOutput::IndentableOutput(const SmartPtr<OutputStream>& out, const IndentationStyle* style)
    : mOut(out), mStyle(style)
{
}

void IndentableOutput::write(char32_t c)
{
    switch (c) {
    case U'\t':
        writeRaw(c);
        mColumn = nextTabStop(mColumn);
        ++mPosition;
        return;
    case U'\n':
        writeRaw(c);
        ++mLine;
        ++mLineFeedsSinceText;
        ++mPosition;
        mColumn = 1;
        return;
    case U' ':
        writeRaw(c);
        ++mColumn;
        ++mPosition;
        return;
    default:
        // Must run before the position is recorded, since the padding moves mPosition and mColumn.
        // Blank lines get no padding because only this branch indents.
        indentTo(mIndent);
        writeRaw(c);
        mLastTextPosition = mPosition;
        mLastTextLine = mLine;
        mLastTextColumn = mColumn;
        ++mPosition;
        mLastChar = c;
        ++mColumn;
        mLineFeedsSinceText = 0;
        return;
    }
}

void IndentableOutput::write(const String& text)
{
    for (char32_t c : text)
        write(c);
}

void IndentableOutput::ensureSpace()
{
    // mLastTextPosition starts at 0, so without the first test an empty output would look as if
    // text had just been written.
    if (mPosition == 1 || mPosition != mLastTextPosition + 1)
        return;
    space();
}

void IndentableOutput::newLines(int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        newLine();
}

void IndentableOutput::ensureNewLines(int32_t n)
{
    // The counter starts at 1, so ensureNewLines(1) writes nothing at the very beginning. Blanks
    // do not reset it.
    while (mLineFeedsSinceText < n)
        newLine();
}

void IndentableOutput::indentTo(int32_t target)
{
    if (mColumn >= target)
        return;
    if (mStyle->useTabs) {
        // A tab is used only if it does not overshoot. With width 4, going from column 1 to 7
        // takes one tab to column 5 and then two spaces.
        for (int32_t stop = nextTabStop(mColumn); stop <= target; stop = nextTabStop(mColumn)) {
            writeRaw(U'\t');
            ++mPosition;
            mColumn = stop;
        }
    }
    while (mColumn < target) {
        writeRaw(U' ');
        ++mPosition;
        ++mColumn;
    }
}

} // namespace base::core
