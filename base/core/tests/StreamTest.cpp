/*
 * Pins the byte formats of the streams and how they buffer, refuse input and report errors. Most
 * cases write through a VectorOutputStream into a byte vector, then compare that with literal
 * bytes or read it back through a MemoryInputStream, so reads must follow the order of the writes.
 * TrickleInput, RecordingOutput and FailingAfter serve as inner streams and show, by position, by
 * write sizes or by a thrown error, what the layer above asked of them. The file and pipe cases
 * use real system objects and expect POSIX calls, /dev/full and English error texts.
 */
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace base::core;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs write against a stream that fills a fresh vector. Mode 0 makes the typed writers big-endian
// and mode 1 little-endian, unless a call names its own order.
template <typename Write>
Bytes bytesOf(int32_t mode, Write&& write)
{
    Bytes bytes;
    VectorOutputStream out(bytes, nullptr, mode);
    write(out);
    return bytes;
}

// A string is a four-byte count followed by its text. ASCII text takes one byte per character.
// Other text sets the top bit of the count and stores UTF-16 units, so the emoji U+1F600 has count
// 2, header 0x80000002 and units D83D DE00. The stream mode turns only the header around; the
// units stay big-endian in both columns.
TEST(ByteLayout, TypedWritersInBothOrders)
{
    // The lambdas capture nothing, so they convert to plain function pointers and one array can
    // hold them all. The byte row passes 0x1FF to show that only the low eight bits, 0xFF, are
    // written.
    const struct {
        const char* name;
        void (*write)(OutputStream&);
        Bytes big;
        Bytes little;
    } cases[] = {
        {"int16", [](OutputStream& o) { o.writeInt16(0x1234); }, {0x12, 0x34}, {0x34, 0x12}},
        {"int32", [](OutputStream& o) { o.writeInt32(0x01020304); }, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"int64",
         [](OutputStream& o) { o.writeInt64(int64_t{1} << 32 | 2); },
         {0, 0, 0, 1, 0, 0, 0, 2},
         {2, 0, 0, 0, 1, 0, 0, 0}},
        {"float", [](OutputStream& o) { o.writeFloat(1.0f); }, {0x3F, 0x80, 0, 0}, {0, 0, 0x80, 0x3F}},
        {"double",
         [](OutputStream& o) { o.writeDouble(1.0); },
         {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"bool",
         [](OutputStream& o) {
             o.writeBool(true);
             o.writeBool(false);
         },
         {1, 0},
         {1, 0}},
        {"byte", [](OutputStream& o) { o.writeInt8(0x1FF); }, {0xFF}, {0xFF}},
        {"string abc",
         [](OutputStream& o) { o.writeString(String("abc")); },
         {0, 0, 0, 3, 'a', 'b', 'c'},
         {3, 0, 0, 0, 'a', 'b', 'c'}},
        {"string e-acute",
         [](OutputStream& o) { o.writeString(String("\xC3\xA9")); },
         {0x80, 0, 0, 1, 0x00, 0xE9},
         {1, 0, 0, 0x80, 0x00, 0xE9}},
        {"string emoji",
         [](OutputStream& o) { o.writeString(String("\xF0\x9F\x98\x80")); },
         {0x80, 0, 0, 2, 0xD8, 0x3D, 0xDE, 0x00},
         {2, 0, 0, 0x80, 0xD8, 0x3D, 0xDE, 0x00}},
        {"string null", [](OutputStream& o) { o.writeString(String()); }, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    // The name is streamed into the failure text because the loop would otherwise not tell which
    // row broke.
    for (const auto& c : cases) {
        EXPECT_EQ(bytesOf(0, c.write), c.big) << c.name;
        EXPECT_EQ(bytesOf(1, c.write), c.little) << c.name;
    }
}

// Each stream is opened in the mode opposite to the order the call asks for, so a writer that fell
// back on the stream mode would give reversed bytes.
TEST(ByteLayout, ExplicitOrderWritersIgnoreTheStreamMode)
{
    EXPECT_EQ(bytesOf(1, [](OutputStream& o) { o.writeInt32BE(0x01020304); }), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(bytesOf(0, [](OutputStream& o) { o.writeInt16LE(0x1234); }), (Bytes{0x34, 0x12}));
    // The second argument is an order for this one call: 1 puts the 5 first although the stream
    // itself is big-endian.
    EXPECT_EQ(bytesOf(0, [](OutputStream& o) { o.writeInt64(5, 1); }), (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));
    // Native order follows the host, so these expected bytes hold on a little-endian machine.
    EXPECT_EQ(bytesOf(0, [](OutputStream& o) { o.writeDoubleNative(1.0); }), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(ByteLayout, ReadersRoundTripAndKeepBitPatterns)
{
    for (int32_t mode : {0, 1}) {
        // A quiet NaN with extra payload bits. It compares unequal even to itself, so the check
        // below has to compare bit patterns, which also shows that the payload survives.
        const double nan = std::bit_cast<double>(0x7FF8000000ABCDEFull);
        Bytes bytes = bytesOf(mode, [&](OutputStream& o) {
            o.writeInt16(-2);
            o.writeInt32(-100000);
            o.writeInt64(-5000000000LL);
            o.writeFloat(-0.0f);
            o.writeDouble(nan);
            o.writeString(String("mixed \xC3\xA9 \xF0\x9F\x98\x80"));
            o.writeBool(true);
        });
        MemoryInputStream in(bytes.data(), bytes.size(), nullptr, mode);
        EXPECT_EQ(in.readInt16(), -2);
        EXPECT_EQ(in.readInt32(), -100000);
        EXPECT_EQ(in.readInt64(), -5000000000LL);
        // -0.0f equals 0.0f in a float comparison; only the bits show that the sign was kept.
        EXPECT_EQ(std::bit_cast<uint32_t>(in.readFloat()), 0x80000000u);
        EXPECT_EQ(std::bit_cast<uint64_t>(in.readDouble()), 0x7FF8000000ABCDEFull);
        EXPECT_EQ(in.readString().toStdString(), "mixed \xC3\xA9 \xF0\x9F\x98\x80");
        EXPECT_TRUE(in.readBool());
        // Nothing may be left over: a reader that took fewer bytes than its writer produced would
        // show up here.
        EXPECT_EQ(in.available(), 0u);
    }
}

TEST(ByteLayout, InputTreatsAnyModeButZeroAsLittleEndian)
{
    const Bytes bytes{4, 3, 2, 1};
    MemoryInputStream in(bytes.data(), bytes.size());
    // The mode given with the call wins over the stream's default. Mode 2 reads 4, 3, 2, 1 with
    // the lowest byte first and so gives 0x01020304.
    EXPECT_EQ(in.readInt32(2), 0x01020304);
}

// The output side is stricter than the input side: mode 2 ends the process instead of counting as
// little-endian.
TEST(ByteLayoutDeathTest, OutputAbortsOnAnUnknownMode)
{
    // The threadsafe style starts the test binary anew for the child process instead of only
    // forking, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression because the process id changes with every run.
    EXPECT_DEATH(bytesOf(0, [](OutputStream& o) { o.writeInt32(1, 2); }),
                 "Abort in process [0-9]+\nIllegal state: Unknown endian mode\n\n"
                 "File: base-cpp/core/src/main/cpp/outputstream\nLine: 225");
}

TEST(StringWire, WideHeaderWithZeroCountIsEmpty)
{
    // The header is 0x80000000: the wide flag with a count of 0. The four bytes after it belong to
    // the next value, and reading 7 there proves that the string took only its header.
    const Bytes bytes{0x80, 0, 0, 0, 0, 0, 0, 7};
    MemoryInputStream in(bytes.data(), bytes.size());
    EXPECT_TRUE(in.readString().isEmpty());
    EXPECT_EQ(in.readInt32(), 7);
}

TEST(StringWire, LongTextsAndDecodedZero)
{
    std::string text(3000, 'q');
    Bytes bytes = bytesOf(0, [&](OutputStream& o) { o.writeString(String(text)); });
    MemoryInputStream in(bytes.data(), bytes.size());
    EXPECT_EQ(in.readString().toStdString(), text);

    // The first string announces three bytes, 'a', 0, 'b'. Its text ends at the 0, but all three
    // bytes must be taken or the next header would be read from the wrong place.
    const Bytes withZero{0, 0, 0, 3, 'a', 0, 'b', 0, 0, 0, 1, 'z'};
    MemoryInputStream zero(withZero.data(), withZero.size());
    EXPECT_EQ(zero.readString().toStdString(), "a");
    EXPECT_EQ(zero.readString().toStdString(), "z"); // the bytes after the 0 were consumed
}

// A clear top bit in the header promises ASCII. The byte 0xC3 breaks that promise and is reported
// in hex instead of being decoded as UTF-8 or Latin-1.
TEST(StringWire, NarrowFormRefusesNonAsciiBytes)
{
    const Bytes bytes{0, 0, 0, 1, 0xC3};
    MemoryInputStream in(bytes.data(), bytes.size());
    try {
        in.readString();
        FAIL();
    } catch (const TextDecodingException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Invalid ASCII byte: c3");
    }
}

// An input that claims an enormous text but delivers only a few bytes.
class TrickleInput final : public AbstractInputStream {
public:
    explicit TrickleInput(Bytes bytes) : mBytes(std::move(bytes)) {}
    // Hands out at most what is left and returns 0 at the end, never throwing, so any EOSException
    // in the tests comes from the layer that called it.
    size_t read(void* buffer, size_t n) override
    {
        // mPos never passes the size, so the subtraction cannot wrap around.
        const size_t k = std::min(n, mBytes.size() - mPos);
        std::memcpy(buffer, mBytes.data() + mPos, k);
        mPos += k;
        return k;
    }
    // Public so that the tests can see how many bytes were really taken.
    size_t mPos = 0;

private:
    Bytes mBytes;
};

TEST(StringWire, HeadersBeyondTheLimitAreRefusedBeforeTheText)
{
    // 0x7FFFFFFF is a narrow header and 0xFFFFFFFF a wide one. Without the flag bit both claim
    // 0x7FFFFFFF characters, far above the limit of 16777216.
    for (uint8_t flag : {uint8_t{0x7F}, uint8_t{0xFF}}) {
        SmartPtr<TrickleInput> in(new TrickleInput({flag, 0xFF, 0xFF, 0xFF, 'a', 'b'}));
        try {
            in->readString();
            FAIL();
        } catch (const EOSException&) {
            FAIL() << "the limit is checked before any text is read";
        } catch (const IOException& e) {
            EXPECT_NE(e.getMessage().toStdString().find("exceeds the limit of 16777216"), std::string::npos)
                << e.getMessage().toStdString();
        }
        // Four bytes are the header alone; 'a' and 'b' were not touched.
        EXPECT_EQ(in->mPos, 4u);
    }
    // At the limit the text is read; what does not come in was never allocated.
    SmartPtr<TrickleInput> atLimit(new TrickleInput({0x81, 0x00, 0x00, 0x00, 'a', 'b'}));
    // 0x81000000 is the wide flag plus 0x01000000, which is 16777216 and so still allowed. The
    // read goes on to the text and fails only because two bytes are all there is.
    EXPECT_THROW(atLimit->readString(), EOSException);
    EXPECT_EQ(atLimit->mPos, 6u);
}

// Texts longer than a read block: a surrogate pair across the boundary of
// two blocks joins, and a 0 in a later block ends the text there.
TEST(StringWire, LongTextsAcrossReadBlocks)
{
    // U+00E9 is not ASCII, so the whole text is written in the wide form at two bytes per unit.
    // With the pair set below it has 40001 units for 40000 code points.
    std::u32string wide(40000, U'\u00E9');
    wide[32767] = U'\U0001F600'; // units 32767 and 32768: bytes 65534 to 65537
    String text(wide.data(), static_cast<int32_t>(wide.size()));
    Bytes bytes = bytesOf(0, [&](OutputStream& o) { o.writeString(text); });
    MemoryInputStream in(bytes.data(), bytes.size());
    const String back = in.readString();
    // Iterating a String yields code points, so a pair left split at the block boundary would make
    // the result one element longer and unequal.
    EXPECT_EQ(std::u32string(back.begin(), back.end()), wide);

    Bytes narrow{0x00, 0x01, 0x86, 0xA0}; // 100000 bytes
    narrow.resize(4 + 100000, 'x');
    // Position 70000 of the text lies beyond the first 65536 bytes. The 29999 bytes after the 0
    // still have to be consumed for the "z" string to be found.
    narrow[4 + 70000] = 0;
    narrow.insert(narrow.end(), {0, 0, 0, 1, 'z'});
    MemoryInputStream cut(narrow.data(), narrow.size());
    EXPECT_EQ(cut.readString().length(), 70000);
    EXPECT_EQ(cut.readString().toStdString(), "z");
}

TEST(InputStream, TruncatedInputRaisesAfterConsumingWhatWasThere)
{
    SmartPtr<TrickleInput> in(new TrickleInput({1, 2, 3, 4, 5}));
    uint8_t buffer[8];
    // Eight bytes are asked for and five exist. Those five are stored before the exception, so a
    // caller may find its buffer partly filled and the stream at its end.
    EXPECT_THROW(in->readFully(buffer, 8), EOSException);
    EXPECT_EQ(in->mPos, 5u);
    EXPECT_EQ(std::memcmp(buffer, "\x01\x02\x03\x04\x05", 5), 0);
    SmartPtr<TrickleInput> skipper(new TrickleInput(Bytes(3000)));
    // Skipping follows the same rule as reading: one byte too many raises, but only after the 3000
    // existing bytes are gone.
    EXPECT_THROW(skipper->skip(3001), EOSException);
    EXPECT_EQ(skipper->mPos, 3000u);
}

TEST(InputStream, BoolBytesOtherThanZeroAndOneAreRefused)
{
    const Bytes bytes{2};
    MemoryInputStream in(bytes.data(), bytes.size());
    try {
        in.readBool();
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Unexpected value for bool");
    }
}

// Records every write the buffered layer hands on.
class RecordingOutput final : public OutputStream {
public:
    // Keeps the size of each call apart from the bytes, so a test can check both how data was
    // split and that none was lost or reordered.
    void write(const void* data, size_t n) override
    {
        mWrites.push_back(n);
        mBytes.insert(mBytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    }
    void flush() override { ++mFlushes; }
    std::vector<size_t> mWrites;
    Bytes mBytes;
    int mFlushes = 0;
};

TEST(BufferedOutputStream, FillsThenWritesWholeBuffers)
{
    // The test holds its own reference, so the recorder outlives the buffered stream and can be
    // inspected after that is dropped.
    SmartPtr<RecordingOutput> inner(new RecordingOutput());
    {
        SmartPtr<BufferedOutputStream> out(new BufferedOutputStream(inner, 1024));
        out->write(Bytes(1000, 1).data(), 1000);
        // The buffer holds 1000 bytes, so 24 of these fill it to 1024, the full buffer is written,
        // and 76 stay behind.
        out->write(Bytes(100, 2).data(), 100);
        EXPECT_EQ(inner->mWrites, std::vector<size_t>{1024});
        EXPECT_EQ(out->buffered(), 76u);
        out->flush();
        EXPECT_EQ(inner->mWrites, (std::vector<size_t>{1024, 76}));
        out->write(Bytes(3000, 3).data(), 3000);
        EXPECT_EQ(inner->mWrites.back(), 3000u); // straight through when empty
        // Only a write larger than the buffer goes straight through. One of exactly 1024 bytes
        // fits and waits, which leaves something for the destructor to write.
        out->write(Bytes(1024, 4).data(), 1024);
        EXPECT_EQ(out->buffered(), 1024u); // exactly full is kept
    }
    // Dropping the stream wrote what it still held.
    EXPECT_EQ(inner->mWrites.back(), 1024u);
    // The total of 5124 bytes shows that nothing was lost or written twice on the way.
    EXPECT_EQ(inner->mBytes.size(), 1000u + 100 + 3000 + 1024);
    EXPECT_EQ(inner->mBytes.back(), 4);
}

TEST(FileStreams, WriteReadAndErrorTexts)
{
    // The process id keeps test runs that share the temporary directory apart.
    const auto dir = std::filesystem::temp_directory_path() / ("streams-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const String path((dir / "data.bin").string());
    {
        SmartPtr<OutputStream> out = FileOutputStream::create(path);
        out->writeInt32(42);
        out->writeString(String("file"));
        // Closed before the file is opened for reading, so that the bytes have left the stream's
        // buffer.
        out->close();
    }
    SmartPtr<FileInputStream> in = FileInputStream::open(path);
    EXPECT_EQ(in->readInt32(), 42);
    EXPECT_EQ(in->readString().toStdString(), "file");
    EXPECT_THROW(in->readByte(), EOSException);
    in->close();

    // The directory "no" does not exist. A missing file alone would not do, because opening for
    // writing would simply create it.
    const String missing((dir / "no" / "such.bin").string());
    try {
        FileOutputStream::create(missing);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(),
                  "Could not open file \"" + missing.toStdString() + "\" for writing: No such file or directory");
    }
    try {
        FileInputStream::open(missing);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(),
                  "Could not open file \"" + missing.toStdString() + "\" for reading: No such file or directory");
    }
    std::filesystem::remove_all(dir);
}

// On Linux every write to /dev/full fails with "No space left on device", which makes disk errors
// repeatable.
TEST(FileStreams, DevFullReportsWriteAndFlushErrors)
{
    {
        SmartPtr<OutputStream> out = FileOutputStream::create(String("/dev/full"));
        // Four bytes stay in the buffer, so this call succeeds and the error appears only at the
        // flush.
        out->writeInt32(1);
        try {
            out->flush();
            FAIL();
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), "Could not flush file \"/dev/full\": No space left on device");
        }
    }
    {
        SmartPtr<OutputStream> out = FileOutputStream::create(String("/dev/full"));
        // 65536 bytes are too many to be held back, so the error comes out of write itself and
        // carries the other message.
        const Bytes big(1 << 16, 7);
        try {
            out->write(big.data(), big.size());
            FAIL();
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().toStdString(), "Error writing to file \"/dev/full\": No space left on device");
        }
    }
}

TEST(MemoryOutputStream, RefusesWritesPastTheBlockAndStoresNothing)
{
    uint8_t block[4] = {9, 9, 9, 9};
    MemoryOutputStream out(block, sizeof(block));
    out.writeInt32(0x01020304);
    EXPECT_EQ(std::memcmp(block, "\x01\x02\x03\x04", 4), 0);
    try {
        out.writeByte(5);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "End of valid memory area reached");
    }
    uint8_t small[3] = {0, 0, 0};
    MemoryOutputStream partial(small, sizeof(small));
    // Four bytes do not fit into three. The value is refused as a whole: the count stays 0 and the
    // first byte is not overwritten with 0xFF.
    EXPECT_THROW(partial.writeInt32(-1), IOException);
    EXPECT_EQ(partial.bytesWritten(), 0u);
    EXPECT_EQ(small[0], 0);
}

// These streams treat text as UTF-32 in big-endian order, four bytes per code point, so "A" reads
// as 0x00000041 and is then used up.
TEST(StringStreams, Utf32BigEndianByteView)
{
    SmartPtr<StringInputStream> in(new StringInputStream(String("A")));
    EXPECT_EQ(in->readInt32(), 0x41);
    EXPECT_THROW(in->readByte(), EOSException);

    SmartPtr<StringInputStream> chars(new StringInputStream(String("\xF0\x9F\x98\x80!")));
    DecodedChar c;
    // The encoding argument has no effect here: even with ascii() the whole code point comes back.
    chars->readChar(c, TextEncoding::ascii());
    EXPECT_EQ(c.first, 0x1F600u);
    String rest;
    chars->readLine(rest);
    EXPECT_EQ(rest.toStdString(), "!");

    SmartPtr<StringOutputStream> out(new StringOutputStream());
    // Four raw bytes form one code point, so typed writes and prints can be mixed as long as the
    // raw writes stay whole.
    out->writeInt32(0x1F600);
    out->print(String("ab"), TextEncoding::ascii());
    out->print(U'\xE9');
    out->println("!");
    // The literal is split on purpose: a hex escape takes every hex digit that follows, so \x80
    // and "ab" in one piece would be a single escape.
    EXPECT_EQ(out->toString().toStdString(), "\xF0\x9F\x98\x80"
                                             "ab\xC3\xA9!\n");

    std::string target;
    StdStringOutputStream std(target);
    std.print(String("h\xC3\xA9"));
    EXPECT_EQ(target, "h\xC3\xA9");
}

TEST(BufferedInputStream, LargeReadsBypassTheBuffer)
{
    Bytes data(5000);
    // Multiplying by 7 gives a pattern that repeats only after 256 bytes, so a block copied from a
    // wrong nearby offset is noticed.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    SmartPtr<TrickleInput> inner(new TrickleInput(data));
    SmartPtr<BufferedInputStream> in(new BufferedInputStream(inner, 64));
    uint8_t small[10];
    EXPECT_EQ(in->read(small, 10), 10u);
    // Ten bytes were asked for, but the refill took a whole buffer of 64 from the inner stream.
    EXPECT_EQ(inner->mPos, 64u);
    EXPECT_EQ(in->read(small, 10), 10u);
    Bytes rest(4980);
    // After two reads of 10 the buffer still holds 44 bytes; they must come first, followed by the
    // other 4936 from the inner stream.
    in->readFully(rest.data(), rest.size());
    EXPECT_EQ(std::memcmp(rest.data(), data.data() + 20, rest.size()), 0);
    EXPECT_EQ(in->read(small, 10), 0u);
}

// An inner stream that serves its bytes, then fails every read.
class FailingAfter final : public AbstractInputStream {
public:
    explicit FailingAfter(Bytes data) : mData(std::move(data)) {}
    // Only the first call delivers. Bytes that do not fit into it are never served, so callers
    // need a buffer at least as large as the data.
    size_t read(void* buffer, size_t byteCount) override
    {
        if (mServed)
            throw IOException("gone");
        mServed = true;
        const size_t n = std::min(byteCount, mData.size());
        std::memcpy(buffer, mData.data(), n);
        return n;
    }

private:
    Bytes mData;
    bool mServed = false;
};

TEST(BufferedInputStream, AFailedRefillNeverServesDeliveredBytesAgain)
{
    SmartPtr<BufferedInputStream> in(
        new BufferedInputStream(SmartPtr<AbstractInputStream>(new FailingAfter({1, 2})), 64));
    EXPECT_EQ(in->readByte(), 1);
    EXPECT_EQ(in->readByte(), 2);
    EXPECT_THROW(in->readByte(), IOException);
    // The second try must fail like the first. If the failed refill left the old read position
    // valid, the bytes 1 and 2 would come out again.
    EXPECT_THROW(in->readByte(), IOException);
    EXPECT_EQ(in->available(), 0u);
}

TEST(StdStreams, WriteUtf8ToTheirDescriptors)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        SmartPtr<OutputStream> raw(new StdOutputStream(fds[1], true));
        // Text passes through the lock, then the buffer, then the descriptor. Leaving the block
        // drops the outermost stream and with it the others, which pushes the buffered text into
        // the pipe before it is read.
        SmartPtr<OutputStream> out(
            new ThreadSafeOutputStream(SmartPtr<OutputStream>(new BufferedOutputStream(raw, 1024))));
        out->print(String("Gr\xC3\xBC\xC3\x9F"));
        out->println(" \xF0\x9F\x98\x80");
    }
    // With the write end closed, the reader meets the end of input instead of waiting for more.
    // The text is short enough to sit in the pipe without a reader.
    close(fds[1]);
    SmartPtr<StdInputStream> in(new StdInputStream(fds[0]));
    String line;
    in->readLine(line);
    EXPECT_EQ(line.toStdString(), "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
    close(fds[0]);
}

TEST(StdStreams, ProcessWideStreamsExist)
{
    // Each call must return the same object, as callers share its state, while output and error
    // stay separate.
    EXPECT_EQ(&getOutputStream(), &getOutputStream());
    EXPECT_NE(&getOutputStream(), &getErrorStream());
    EXPECT_EQ(&getInputStream().getEncoding(), &TextEncoding::utf8());
}

} // namespace

// The vector stream's own typed reads give what the generic ones give, and
// past the end take what is left before they raise.
TEST(InputStream, VectorReadsMatchTheGenericOnes)
{
    // Thirteen bytes are exactly one byte, one 32-bit and one 64-bit value. The leading 0x81 has
    // its top bit set, so a difference in sign handling would show.
    const Bytes bytes{0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
    VectorInputStream vector(bytes);
    MemoryInputStream memory(bytes.data(), bytes.size());
    EXPECT_EQ(vector.readByte(), memory.readByte());
    EXPECT_EQ(vector.readInt32BE(), memory.readInt32BE());
    EXPECT_EQ(vector.readInt64BE(), memory.readInt64BE());
    EXPECT_EQ(vector.position(), 13u);
    EXPECT_THROW(vector.readByte(), EOSException);
    // Starting at 10 leaves three of the four bytes an int32 needs, and starting at 6 leaves seven
    // of the eight for an int64: one short in both cases.
    for (const size_t start : {size_t(10), size_t(6)}) {
        VectorInputStream cut(bytes);
        cut.skip(start);
        if (start == 10)
            EXPECT_THROW(cut.readInt32BE(), EOSException);
        else
            EXPECT_THROW(cut.readInt64BE(), EOSException);
        EXPECT_EQ(cut.position(), bytes.size()) << start;
    }
    // -0.15625 is -5/32 and exact in binary, so plain equality is a fair check.
    const Bytes written = bytesOf(0, [](OutputStream& out) { out.writeDoubleBE(-0.15625); });
    VectorInputStream doubles(written);
    EXPECT_EQ(doubles.readDoubleBE(), -0.15625);
}
