/*
 * Drives an indenting writer that sits on a string stream, then checks either its counters or the
 * text that reached the stream. Columns, lines and positions count from 1, so an indent of 5
 * stands for four blank columns before the text.
 */
#include "base/core/io/IndentableOutput.h"
#include "base/core/io/Streams.h"

#include "gtest/gtest.h"

using namespace base::core;

namespace {

struct Indented : ::testing::Test {
    SmartPtr<StringOutputStream> text{new StringOutputStream()};
    SmartPtr<IndentableOutput> out{new IndentableOutput(text)};
    std::string written() const { return text->toString().toStdString(); }
};

TEST_F(Indented, IndentationUsesTabsThenSpaces)
{
    out->setIndent(5);
    // The indent is written with the first character of a line: one tab reaches column 5. On the
    // next line, indent 7 takes that tab and two spaces.
    out->write(U'x');
    out->newLine();
    out->setIndent(7);
    out->write(U'y');
    EXPECT_EQ(written(), "\tx\n\t  y");
}

TEST_F(Indented, CountersFollowTheText)
{
    out->write(String("ab\nc"));
    EXPECT_EQ(out->getLine(), 2);
    EXPECT_EQ(out->getColumn(), 2);
    EXPECT_EQ(out->getPosition(), 5);
    EXPECT_EQ(out->getLastTextPosition(), 4);
    EXPECT_EQ(out->getLastTextLine(), 2);
    // The plain counters name the place after the last character, the LastText ones the character
    // itself.
    EXPECT_EQ(out->getLastTextColumn(), 1);
    EXPECT_EQ(out->getLastChar(), U'c');
}

TEST_F(Indented, EnsureFormsWriteOnlyWhatIsMissing)
{
    out->ensureSpace(); // at position 1: nothing
    out->write(U'a');
    out->ensureSpace();
    out->ensureSpace();
    out->write(U'b');
    out->newLine();
    out->ensureNewLine();
    out->write(U'c');
    out->newLines(2);
    out->ensureNewLines(2);
    out->ensureNewLines(3);
    EXPECT_EQ(written(), "a b\nc\n\n\n");
}

TEST_F(Indented, IndentAndUnindent)
{
    EXPECT_EQ(out->nextTabStop(1), 5);
    EXPECT_EQ(out->nextTabStop(6), 9);
    out->indent();
    EXPECT_EQ(out->getIndent(), 5);
    out->setIndent(3);
    out->unindent();
    EXPECT_EQ(out->getIndent(), 1);
    // One step under this style goes from column 1 to 3, written as two spaces.
    const IndentationStyle spaces{4, 2, false};
    out->setStyle(&spaces);
    out->indent();
    out->write(U'z');
    EXPECT_EQ(written(), "  z");
}

} // namespace
