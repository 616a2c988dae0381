// Concrete streams.
//
// The standard streams nest a StdOutputStream inside a 1024-byte
// BufferedOutputStream inside a ThreadSafeOutputStream; both locking layers
// use recursive mutexes so a thread holding one may call through again.
#include "base/core/io/Streams.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "base/core/system/SystemError.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace base::core {

namespace {
// Builds the start of the file errors below, with the path in double quotes; the caller adds the
// system's message.
String quotedPath(const char* before, const String& path, const char* after)
{
    return StringBuilder(before).append(U'"').append(path).append(U'"').append(after).toString();
}
} // namespace

// ---------------------------------------------------------------- BufferedOutputStream

BufferedOutputStream::BufferedOutputStream(const SmartPtr<OutputStream>& inner, size_t bufferSize)
    : OutputStream(&inner->getEncoding(), inner->getEndianMode()),
      mInner(inner),
      mBuffer(new uint8_t[bufferSize ? bufferSize : 1]),
      mSize(bufferSize ? bufferSize : 1)
{
}

// Last chance for bytes nobody flushed. An exception leaving a destructor would end the process,
// so a failure becomes a report instead.
BufferedOutputStream::~BufferedOutputStream()
{
    if (mUsed == 0)
        return;
    try {
        mInner->write(mBuffer.get(), mUsed);
        mInner->flush();
    } catch (const Exception& e) {
        // Never the stream being dropped: the error stream's own layers
        // are not destroyed while the process runs.
        report(StringBuilder("Output lost when a stream was released: ").append(e.getMessage()));
    } catch (const std::exception& e) {
        report(StringBuilder("Output lost when a stream was released: ").append(e.what()));
    }
}

// Passes bytes on in blocks while keeping their order. With a buffer of 1024 holding 1000, a write
// of 2000 tops it up with 24, sends the 1024, then hands the remaining 1976 straight to the inner
// stream, as they do not fit the emptied buffer.
void BufferedOutputStream::write(const void* data, size_t byteCount)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (byteCount > 0) {
        const size_t free = mSize - mUsed;
        // An exact fit stays buffered; the full buffer goes out with the next non-empty write, a
        // flush, a close or the destructor.
        if (byteCount <= free) {
            std::memcpy(mBuffer.get() + mUsed, p, byteCount);
            mUsed += byteCount;
            return;
        }
        // Bypassing the buffer is allowed only while it is empty, or the new bytes would overtake
        // the older ones.
        if (mUsed == 0) {
            mInner->write(p, byteCount);
            return;
        }
        std::memcpy(mBuffer.get() + mUsed, p, free);
        p += free;
        byteCount -= free;
        // Set before the inner write: if that throws, the buffer counts as full and its bytes are
        // still held for a later attempt.
        mUsed = mSize;
        mInner->write(mBuffer.get(), mSize);
        mUsed = 0;
    }
}

// Both steps are needed: the first empties this buffer, the second makes the inner stream pass on
// what it holds itself.
void BufferedOutputStream::flush()
{
    if (mUsed > 0) {
        mInner->write(mBuffer.get(), mUsed);
        mUsed = 0;
    }
    mInner->flush();
}

void BufferedOutputStream::close()
{
    // Must come before the inner close: a closed FileOutputStream, for one, throws on write.
    flush();
    mInner->close();
}

// ---------------------------------------------------------------- ThreadSafeOutputStream

ThreadSafeOutputStream::ThreadSafeOutputStream(const SmartPtr<OutputStream>& inner)
    : OutputStream(&inner->getEncoding(), inner->getEndianMode()), mInner(inner)
{
}

// Runs f on the inner stream under the mutex. Writers not overridden here, such as writeInt16,
// still get the lock because the base class sends their bytes through write.
template <typename F>
void ThreadSafeOutputStream::locked(F&& f)
{
    MutexLock lock(mMutex);
    f(*mInner);
}

// Like locked, but flushes under the same lock. This is what makes standard output appear line by
// line despite its 1024-byte buffer.
template <typename F>
void ThreadSafeOutputStream::lockedLine(F&& f)
{
    MutexLock lock(mMutex);
    f(*mInner);
    if (mFlushOnNewline)
        mInner->flush();
}

// Asks the inner stream, not the copy the constructor gave the base class, so a later change there
// is seen.
int32_t ThreadSafeOutputStream::getEndianMode() const
{
    MutexLock lock(mMutex);
    return mInner->getEndianMode();
}

// The lock covers only fetching the reference; the caller uses the encoding after it is released.
const TextEncoding& ThreadSafeOutputStream::getEncoding() const
{
    MutexLock lock(mMutex);
    return mInner->getEncoding();
}

// The forwarders call the same method on the inner stream, so an inner class that overrides it
// keeps its own behaviour.
void ThreadSafeOutputStream::writeByte(int v)
{
    locked([&](OutputStream& o) { o.writeByte(v); });
}
// The bytes of one call stay together, but a record sent in several calls can be split by another
// thread.
void ThreadSafeOutputStream::write(const void* d, size_t n)
{
    locked([&](OutputStream& o) { o.write(d, n); });
}
// Not flushed even when the text contains a line feed; only println and the print of a single line
// feed use lockedLine.
void ThreadSafeOutputStream::print(const char* t)
{
    locked([&](OutputStream& o) { o.print(t); });
}
void ThreadSafeOutputStream::print(const char* t, const TextEncoding& e)
{
    locked([&](OutputStream& o) { o.print(t, e); });
}
void ThreadSafeOutputStream::print(const StringBuilder& t)
{
    locked([&](OutputStream& o) { o.print(t); });
}
void ThreadSafeOutputStream::print(const StringBuilder& t, const TextEncoding& e)
{
    locked([&](OutputStream& o) { o.print(t, e); });
}
void ThreadSafeOutputStream::print(const String& t)
{
    locked([&](OutputStream& o) { o.print(t); });
}
void ThreadSafeOutputStream::print(const String& t, const TextEncoding& e)
{
    locked([&](OutputStream& o) { o.print(t, e); });
}
// A lone line feed ends a line as println does, so it flushes too.
void ThreadSafeOutputStream::print(char32_t c)
{
    if (c == U'\n')
        lockedLine([&](OutputStream& o) { o.print(c); });
    else
        locked([&](OutputStream& o) { o.print(c); });
}
void ThreadSafeOutputStream::print(char32_t c, const TextEncoding& e)
{
    if (c == U'\n')
        lockedLine([&](OutputStream& o) { o.print(c, e); });
    else
        locked([&](OutputStream& o) { o.print(c, e); });
}
// Text printed earlier by a separate print call is not covered by this lock, so another thread can
// write between the two.
void ThreadSafeOutputStream::println()
{
    lockedLine([&](OutputStream& o) { o.println(); });
}
void ThreadSafeOutputStream::println(const char* t)
{
    lockedLine([&](OutputStream& o) { o.println(t); });
}
void ThreadSafeOutputStream::println(const char* t, const TextEncoding& e)
{
    lockedLine([&](OutputStream& o) { o.println(t, e); });
}
void ThreadSafeOutputStream::println(const StringBuilder& t)
{
    lockedLine([&](OutputStream& o) { o.println(t); });
}
void ThreadSafeOutputStream::println(const StringBuilder& t, const TextEncoding& e)
{
    lockedLine([&](OutputStream& o) { o.println(t, e); });
}
void ThreadSafeOutputStream::println(const String& t)
{
    lockedLine([&](OutputStream& o) { o.println(t); });
}
void ThreadSafeOutputStream::println(const String& t, const TextEncoding& e)
{
    lockedLine([&](OutputStream& o) { o.println(t, e); });
}
// Header and characters go out under one lock; foreign bytes between them would make the header's
// count wrong for a reader.
void ThreadSafeOutputStream::writeString(const String& t)
{
    locked([&](OutputStream& o) { o.writeString(t); });
}
void ThreadSafeOutputStream::writeInt8(int v)
{
    locked([&](OutputStream& o) { o.writeInt8(v); });
}
void ThreadSafeOutputStream::writeInt32LE(int32_t v)
{
    locked([&](OutputStream& o) { o.writeInt32LE(v); });
}
void ThreadSafeOutputStream::writeInt32BE(int32_t v)
{
    locked([&](OutputStream& o) { o.writeInt32BE(v); });
}
void ThreadSafeOutputStream::writeInt32(int32_t v)
{
    locked([&](OutputStream& o) { o.writeInt32(v); });
}
void ThreadSafeOutputStream::writeInt32(int32_t v, int32_t m)
{
    locked([&](OutputStream& o) { o.writeInt32(v, m); });
}
void ThreadSafeOutputStream::writeInt32Native(int32_t v)
{
    locked([&](OutputStream& o) { o.writeInt32Native(v); });
}
void ThreadSafeOutputStream::writeInt64Native(int64_t v)
{
    locked([&](OutputStream& o) { o.writeInt64Native(v); });
}
void ThreadSafeOutputStream::writeInt64BE(int64_t v)
{
    locked([&](OutputStream& o) { o.writeInt64BE(v); });
}
void ThreadSafeOutputStream::writeInt64LE(int64_t v)
{
    locked([&](OutputStream& o) { o.writeInt64LE(v); });
}
// The inherited one-argument writeInt64 asks getEndianMode and then calls this method, so it takes
// the lock twice in turn.
void ThreadSafeOutputStream::writeInt64(int64_t v, int32_t m)
{
    locked([&](OutputStream& o) { o.writeInt64(v, m); });
}
void ThreadSafeOutputStream::writeFloat(float v)
{
    locked([&](OutputStream& o) { o.writeFloat(v); });
}
void ThreadSafeOutputStream::flush()
{
    locked([&](OutputStream& o) { o.flush(); });
}
void ThreadSafeOutputStream::close()
{
    locked([&](OutputStream& o) { o.close(); });
}

// ---------------------------------------------------------------- files

FileOutputStream::FileOutputStream(const String& path, std::FILE* file, const TextEncoding* encoding)
    : OutputStream(encoding), mPath(path), mFile(file)
{
}

// Two layers hold bytes: the 1024-byte buffer in front and the C library's own behind fwrite.
// Flushing the returned stream empties both, in that order.
SmartPtr<OutputStream> FileOutputStream::create(const String& nativePath, const TextEncoding* encoding)
{
    std::FILE* file = std::fopen(nativePath.toStdString().c_str(), "wb");
    if (!file)
        throw IOException(quotedPath("Could not open file ", nativePath, " for writing: ") + getLastErrorMessage());
    SmartPtr<OutputStream> stream(new FileOutputStream(nativePath, file, encoding));
    return SmartPtr<OutputStream>(new BufferedOutputStream(stream, 1024));
}

// A failure of this last fclose goes unnoticed; a caller that must know whether the data arrived
// calls close, which throws.
FileOutputStream::~FileOutputStream()
{
    if (mFile)
        std::fclose(mFile);
}

void FileOutputStream::write(const void* data, size_t byteCount)
{
    // After close no system call has failed that could supply a message, so the text for EBADF, a
    // bad descriptor, is used.
    if (!mFile)
        throw IOException(quotedPath("Error writing to file ", mPath, ": ") + getSystemErrorMessage(EBADF));
    // The item size is 1, so fwrite answers a byte count and anything short is an error. Success
    // means only that the C library took the bytes; a full disk may first show up in flush or
    // close.
    if (std::fwrite(data, 1, byteCount, mFile) < byteCount)
        throw IOException(quotedPath("Error writing to file ", mPath, ": ") + getLastErrorMessage());
}

void FileOutputStream::flush()
{
    // On a closed stream this does nothing, so an empty BufferedOutputStream over it can still be
    // flushed.
    if (mFile && std::fflush(mFile) != 0)
        throw IOException(quotedPath("Could not flush file ", mPath, ": ") + getLastErrorMessage());
}

void FileOutputStream::close()
{
    if (!mFile)
        return;
    std::FILE* file = mFile;
    // fclose gives up the FILE even when it fails, so the pointer is cleared first; otherwise the
    // destructor would close it again.
    mFile = nullptr;
    if (std::fclose(file) != 0)
        throw IOException(quotedPath("Could not close file ", mPath, ": ") + getLastErrorMessage());
}

FileInputStream::FileInputStream(const String& path, std::FILE* file, const TextEncoding* encoding)
    : AbstractInputStream(encoding), mPath(path), mFile(file)
{
}

SmartPtr<FileInputStream> FileInputStream::open(const String& nativePath, const TextEncoding* encoding)
{
    std::FILE* file = std::fopen(nativePath.toStdString().c_str(), "rb");
    if (!file)
        throw IOException(quotedPath("Could not open file ", nativePath, " for reading: ") + getLastErrorMessage());
    return SmartPtr<FileInputStream>(new FileInputStream(nativePath, file, encoding));
}

// Can call close because that reports an fclose failure instead of throwing it.
FileInputStream::~FileInputStream() { close(); }

size_t FileInputStream::read(void* buffer, size_t byteCount)
{
    // A closed stream looks like one at its end.
    if (!mFile)
        return 0;
    const size_t n = std::fread(buffer, 1, byteCount, mFile);
    // A short count alone means the end of the file. Only with ferror set is it a failure, and
    // then the bytes just read are not answered.
    if (n < byteCount && std::ferror(mFile))
        throw IOException(String("fread() error: ") + getLastErrorMessage());
    return n;
}

void FileInputStream::close()
{
    if (!mFile)
        return;
    std::FILE* file = mFile;
    mFile = nullptr;
    if (std::fclose(file) != 0)
        report(String("fclose() error: ") + getLastErrorMessage());
}

// ---------------------------------------------------------------- memory, vectors, strings

void MemoryOutputStream::writeByte(int value)
{
    if (mWritten >= mSize)
        throw IOException("End of valid memory area reached");
    mBlock[mWritten++] = static_cast<uint8_t>(value);
}

void MemoryOutputStream::write(const void* data, size_t byteCount)
{
    // Written as a subtraction because mWritten + byteCount could overflow; mWritten never exceeds
    // mSize, so this cannot wrap. A write that does not fit is refused whole: with 3 bytes left, a
    // write of 4 stores none.
    if (byteCount > mSize - mWritten)
        throw IOException("End of valid memory area reached");
    if (byteCount) {
        std::memcpy(mBlock + mWritten, data, byteCount);
        mWritten += byteCount;
    }
}

// Growing the vector can move its storage, so pointers into it do not survive, and data must not
// point into the target itself.
void VectorOutputStream::write(const void* data, size_t byteCount)
{
    const auto* p = static_cast<const uint8_t*>(data);
    mTarget->insert(mTarget->end(), p, p + byteCount);
}

// Gathers four bytes, highest first, into one code point: 00 00 20 AC appends U+20AC. One to three
// left-over bytes wait in mWindow and do not show in the text; a print meanwhile goes straight to
// the builder and so lands before them.
void StringOutputStream::writeByte(int value)
{
    mWindow[mInWindow++] = static_cast<uint8_t>(value);
    if (mInWindow == 4) {
        mBuilder.append(static_cast<char32_t>(endian::load32BE(mWindow)));
        mInWindow = 0;
    }
}

// Goes byte by byte because a write may begin or end inside a code point: 6 bytes into an empty
// window append one and leave 2 waiting.
void StringOutputStream::write(const void* data, size_t byteCount)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < byteCount; ++i)
        writeByte(p[i]);
}

size_t MemoryInputStream::read(void* buffer, size_t byteCount)
{
    // mPosition never exceeds mSize, so the subtraction cannot wrap; at the end n is 0, which
    // tells the caller so.
    const size_t n = std::min(byteCount, mSize - mPosition);
    if (n) {
        std::memcpy(buffer, mBlock + mPosition, n);
        mPosition += n;
    }
    return n;
}

// A read that runs past the end takes what is left and throws, as readFully.
int VectorInputStream::readByte()
{
    if (mPosition == mBytes.size())
        throw EOSException();
    return mBytes[mPosition++];
}

// Checks the length once for all four bytes. 00 00 01 02 gives 258 and FF FF FF FE gives -2.
int32_t VectorInputStream::readInt32BE()
{
    if (mBytes.size() - mPosition < 4) {
        mPosition = mBytes.size();
        throw EOSException();
    }
    const uint8_t* p = mBytes.data() + mPosition;
    mPosition += 4;
    return static_cast<int32_t>(endian::load32BE(p));
}

int64_t VectorInputStream::readInt64BE()
{
    if (mBytes.size() - mPosition < 8) {
        mPosition = mBytes.size();
        throw EOSException();
    }
    const uint8_t* p = mBytes.data() + mPosition;
    mPosition += 8;
    return static_cast<int64_t>(endian::load64BE(p));
}

size_t VectorInputStream::read(void* buffer, size_t byteCount)
{
    const size_t n = std::min(byteCount, mBytes.size() - mPosition);
    if (n) {
        std::memcpy(buffer, mBytes.data() + mPosition, n);
        mPosition += n;
    }
    return n;
}

// Derives each byte from mPosition alone: the quotient by 4 picks the code point, the remainder
// the byte, highest first. For U+20AC the shifts 24, 16, 8 and 0 give 00, 00, 20 and AC.
int StringInputStream::readByte()
{
    const int64_t index = mPosition / 4;
    if (index >= mText.length())
        throw EOSException();
    const auto c = static_cast<uint32_t>(mText[static_cast<int32_t>(index)]);
    const int shift = 8 * (3 - static_cast<int>(mPosition % 4));
    ++mPosition;
    return static_cast<int>((c >> shift) & 0xFF);
}

size_t StringInputStream::read(void* buffer, size_t byteCount)
{
    auto* p = static_cast<uint8_t*>(buffer);
    size_t n = 0;
    // Widened before multiplying, as four times a large length would not fit 32 bits. Testing
    // against it keeps readByte from throwing, so a read at the end answers a short count.
    const int64_t end = int64_t{mText.length()} * 4;
    while (n < byteCount && mPosition < end)
        p[n++] = static_cast<uint8_t>(readByte());
    return n;
}

void StringInputStream::readChar(DecodedChar& out) { readChar(out, getEncoding()); }

// The encoding is ignored because the text already consists of code points; moving on by 4 keeps
// the byte view in step.
void StringInputStream::readChar(DecodedChar& out, const TextEncoding&)
{
    const int64_t index = mPosition / 4;
    if (index >= mText.length())
        throw EOSException();
    out = DecodedChar{static_cast<uint32_t>(mText[static_cast<int32_t>(index)]), 0, 0};
    mPosition += 4;
}

// ---------------------------------------------------------------- BufferedInputStream

BufferedInputStream::BufferedInputStream(const SmartPtr<AbstractInputStream>& inner, size_t bufferSize)
    : AbstractInputStream(&inner->getEncoding(), inner->getEndianMode()),
      mInner(inner),
      mBuffer(new uint8_t[bufferSize ? bufferSize : 1]),
      mSize(bufferSize ? bufferSize : 1)
{
}

// Serves held bytes first and reads the inner stream at most once, so an answer can be short
// although more follows: with 10 bytes held, a request for 100 gets 10.
size_t BufferedInputStream::read(void* buffer, size_t byteCount)
{
    if (mPosition != mFill) {
        const size_t n = std::min(mFill - mPosition, byteCount);
        std::memcpy(buffer, mBuffer.get() + mPosition, n);
        mPosition += n;
        return n;
    }
    // Emptied first: a refill that throws must not leave delivered bytes to
    // be served again.
    mPosition = 0;
    mFill = 0;
    // A request larger than the buffer goes straight through, which keeps the order because
    // nothing is held here. One of exactly mSize still uses the buffer.
    if (mSize < byteCount)
        return mInner->read(buffer, byteCount);
    mFill = mInner->read(mBuffer.get(), mSize);
    if (mFill == 0)
        return 0;
    const size_t n = std::min(mFill, byteCount);
    std::memcpy(buffer, mBuffer.get(), n);
    mPosition = n;
    return n;
}

size_t BufferedInputStream::available() { return mInner->available() + (mFill - mPosition); }

// ---------------------------------------------------------------- file descriptors

StdOutputStream::StdOutputStream(int fd, bool checkErrors) : mFd(fd), mCheckErrors(checkErrors) {}

// Writes straight to the descriptor, going on after interrupted and short writes. With
// mCheckErrors false, as for the standard streams, a failure silently drops the rest, so callers
// that print get no exception.
void StdOutputStream::write(const void* data, size_t byteCount)
{
    MutexLock lock(mMutex);
    const auto* p = static_cast<const uint8_t*>(data);
    while (byteCount > 0) {
        const ssize_t n = ::write(mFd, p, byteCount);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (mCheckErrors)
                throw IOException("Error writing data");
            return;
        }
        p += n;
        byteCount -= static_cast<size_t>(n);
    }
}

void StdOutputStream::println(const char* text, const TextEncoding& encoding)
{
    MutexLock lock(mMutex);
    OutputStream::println(text, encoding);
}

void StdOutputStream::println(const String& text, const TextEncoding& encoding)
{
    MutexLock lock(mMutex);
    OutputStream::println(text, encoding);
}

// Answers as soon as the descriptor yields something, so the count may be short of byteCount; 0
// for a non-empty request is the end of input.
size_t StdInputStream::read(void* buffer, size_t byteCount)
{
    for (;;) {
        const ssize_t n = ::read(mFd, buffer, byteCount);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            throw IOException("Error reading from stream");
    }
}

// FIONREAD asks how many bytes can be read without waiting. A descriptor that cannot tell counts
// as 0, so 0 does not prove the end of input.
size_t StdInputStream::available()
{
    int n = 0;
    if (::ioctl(mFd, FIONREAD, &n) != 0 || n < 0)
        return 0;
    return static_cast<size_t>(n);
}

// ---------------------------------------------------------------- process-wide streams

namespace {

// The lock must be the outermost layer, since BufferedOutputStream has none of its own and its
// buffer would otherwise be shared unguarded.
OutputStream* makeStandardStream(int fd)
{
    SmartPtr<OutputStream> raw(new StdOutputStream(fd, false));
    SmartPtr<OutputStream> buffered(new BufferedOutputStream(raw, 1024));
    // Held for the whole process; released by nobody so that late writers
    // (detached threads, static destructors) never meet a dead stream.
    return SmartPtr<OutputStream>(new ThreadSafeOutputStream(buffered)).release();
}

// Nothing destroys the standard streams, so without this, text after the last line end would stay
// in their buffers. Exceptions are swallowed because one leaving an atexit handler would end the
// process through std::terminate.
void flushStandardStreams()
{
    try {
        getOutputStream().flush();
        getErrorStream().flush();
    } catch (...) {
    }
}

// The order of creation is error, output, input.
struct StandardStreamsInit {
    // The calls are made only to create the streams. A static initialiser that runs earlier and
    // uses one just creates it sooner.
    StandardStreamsInit()
    {
        getErrorStream();
        getOutputStream();
        getInputStream();
        std::atexit(flushStandardStreams);
    }
} gStandardStreamsInit;

} // namespace

// The local static is built on the first call, and only once even when threads race for it.
OutputStream& getErrorStream()
{
    static OutputStream* const stream = makeStandardStream(STDERR_FILENO);
    return *stream;
}

OutputStream& getOutputStream()
{
    static OutputStream* const stream = makeStandardStream(STDOUT_FILENO);
    return *stream;
}

// Unbuffered, unlike the output streams: bytes the caller did not ask for stay with the
// descriptor.
AbstractInputStream& getInputStream()
{
    static AbstractInputStream* const stream = [] {
        SmartPtr<AbstractInputStream> in(new StdInputStream(STDIN_FILENO));
        return in.release();
    }();
    return *stream;
}

} // namespace base::core
