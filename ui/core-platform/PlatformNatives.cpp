// JNI natives of the classes of com.vantor.core.platform.
//
// Native objects travel to Java as jlong pointers and come back only through
// their dispose natives (0 allowed there). Direct buffers and arrays are
// checked against the counts given before they are touched; a mismatch
// throws IllegalArgumentException and changes nothing.
#include "ui/core-platform/Desktop.h"
#include "ui/core-platform/MappedFile.h"
#include "ui/core-platform/Registry.h"
#include "ui/core-platform/Samples.h"
#include "ui/core-platform/TextSearch.h"
#include "ui/jni/Jni.h"

#include "base/core/ipc/SharedMemory.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "base/core/text/String.h"
#include "base/core/threads/Semaphore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

using base::core::SmartPtr;
using base::core::String;
using ui::jni::fromHandle;
using ui::jni::toHandle;
using namespace ui::core_platform;

namespace {

// A Java string as a base-library String; nothing for null.
std::optional<String> toString(JNIEnv* env, jstring text)
{
    const ui::jni::StringChars chars(env, text);
    if (!chars.valid())
        return std::nullopt;
    return String(std::u16string(chars.data(), chars.size()));
}

std::string toUtf8(JNIEnv* env, jstring text)
{
    // Null and an empty Java string both come out as an empty std::string. A caller for which the
    // difference matters tests the jstring first, as mapFile does with its path.
    const std::optional<String> s = toString(env, text);
    return s ? s->toStdString() : std::string();
}

// What a NamedSemaphore handle points to. From the create native's release() until dispose, the
// handle is the only pointer to it.
struct NamedSemaphoreRecord {
    base::core::Semaphore semaphore;
    // 0 server (created here), 1 client (opened).
    int client = 0;
};

// A negative size from Java is refused like 0, by the base library's own check.
uint64_t byteCount(jlong size) { return size > 0 ? static_cast<uint64_t>(size) : 0; }

// Holds the reference that keeps the shared memory alive for Java. The handle points to this
// record, not to the memory, so destroy drops one reference and leaves the rest to the smart
// pointer.
struct SharedMemoryRecord {
    SmartPtr<base::core::SharedMemory> memory;
};

// Common body of the five sample conversions: checks both ends, then converts through a stack
// buffer in pieces. offset and count are in samples; only the source check and the source position
// are scaled to bytes.
void convertNative(JNIEnv* env, SampleFormat format, jobject sourceBuffer, jshortArray target, jint offset, jint count)
{
    const ui::jni::DirectBuffer source(env, sourceBuffer);
    const jsize targetLength = target ? env->GetArrayLength(target) : 0;
    // The sum is taken in 64 bits: offset 2147483000 with count 1000 is 2147484000 and fails the
    // comparison, where 32 bits would overflow.
    if (!target || count < 0 || offset < 0 || int64_t{offset} + count > targetLength ||
        !source.holds(int64_t{count} * bytesPerSample(format))) {
        ui::jni::throwIllegalArgument(env, "The source buffer or the target array is smaller than the sample count");
        return;
    }
    // Each piece is written with SetShortArrayRegion, so the Java array needs no pinning and the
    // staging buffer stays at 2048 bytes for long inputs too. 2500 samples go as 1024, 1024 and
    // 452.
    constexpr jint kChunk = 1024;
    int16_t staging[kChunk];
    for (jint done = 0; done < count; done += kChunk) {
        const jint n = std::min(kChunk, count - done);
        convertToShort(format, source.address + int64_t{done} * bytesPerSample(format), staging,
                       static_cast<size_t>(n));
        env->SetShortArrayRegion(target, offset + done, n, staging);
    }
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- MemoryMappedFile

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_MemoryMappedFile_mapFile(JNIEnv* env, jclass, jstring path,
                                                                               jboolean writable)
{
    // Tested here because toUtf8 would turn null into an empty path.
    if (!path)
        return 0;
    // release() hands the object over to Java, which must give it back to unmap; a failed mapping
    // becomes 0.
    return toHandle(MappedFile::map(toUtf8(env, path), writable == JNI_TRUE).release());
}

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_MemoryMappedFile_getAddress(JNIEnv*, jclass, jlong file)
{
    // The address points into the mapping itself, not at a copy, and is valid only until unmap.
    return file ? toHandle(fromHandle<MappedFile>(file)->address()) : 0;
}

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_MemoryMappedFile_getLength(JNIEnv*, jclass, jlong file)
{
    return file ? fromHandle<MappedFile>(file)->length() : 0;
}

JNIEXPORT jboolean JNICALL Java_com_vantor_core_platform_MemoryMappedFile_unmap(JNIEnv*, jclass, jlong file)
{
    // The destructor unmaps and closes. A 0 handle is a delete of null, which does nothing, and
    // the answer is true for it as well.
    delete fromHandle<MappedFile>(file);
    return JNI_TRUE;
}

// ---------------------------------------------------------------- NamedSemaphore

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_NamedSemaphore_createServerNative(JNIEnv* env, jclass,
                                                                                        jstring name, jint initialCount)
{
    const std::optional<String> semaphoreName = toString(env, name);
    try {
        // The throw only serves to reach the handler below, so bad arguments and library failures
        // end in the same Java IOException.
        if (!semaphoreName || initialCount < 0)
            throw base::core::IOException("no name or a negative count");
        auto record = std::make_unique<NamedSemaphoreRecord>();
        // A crashed run's semaphore of this name would refuse the creation.
        base::core::Semaphore::removeNamed(*semaphoreName);
        record->semaphore.createNamed(*semaphoreName, initialCount);
        return toHandle(record.release());
    } catch (const base::core::Exception&) {
        // This only leaves an exception pending in Java, so the function must still return; the
        // Java caller sees the exception, not the 0.
        ui::jni::throwIOException(env, "Could not create named server semaphore");
        return 0;
    }
}

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_NamedSemaphore_createClientNative(JNIEnv* env, jclass,
                                                                                        jstring name)
{
    const std::optional<String> semaphoreName = toString(env, name);
    try {
        if (!semaphoreName)
            throw base::core::IOException("no name");
        auto record = std::make_unique<NamedSemaphoreRecord>();
        // Nothing is removed beforehand here, as the client joins a semaphore that already exists.
        record->semaphore.openNamed(*semaphoreName);
        record->client = 1;
        return toHandle(record.release());
    } catch (const base::core::Exception&) {
        ui::jni::throwIOException(env, "Could not create named client semaphore");
        return 0;
    }
}

JNIEXPORT void JNICALL Java_com_vantor_core_platform_NamedSemaphore_aquire(JNIEnv*, jclass, jlong semaphore)
{
    // Blocks the calling thread until a count is available. The handle is used untested in this
    // and the next three natives, so it must come from a create native and not yet be disposed.
    fromHandle<NamedSemaphoreRecord>(semaphore)->semaphore.wait();
}

JNIEXPORT jboolean JNICALL Java_com_vantor_core_platform_NamedSemaphore_tryAquire(JNIEnv*, jclass, jlong semaphore)
{
    return fromHandle<NamedSemaphoreRecord>(semaphore)->semaphore.waitFor(0) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_vantor_core_platform_NamedSemaphore_timedAquire(JNIEnv*, jclass, jlong semaphore,
                                                                                    jdouble seconds)
{
    // int(seconds * 1000), kept in range (not a number waits not at all).
    const double millis = seconds * 1000.0;
    // 1.5 seconds gives 1500 and 0.0004 gives 0. Very long times stop at 2147483647; negative
    // values and NaN fail both comparisons and give 0. The limit comes before the cast, which is
    // undefined for a double outside the integer's range.
    const int64_t timeout = millis >= 2147483647.0 ? 2147483647 : (millis > 0.0 ? static_cast<int64_t>(millis) : 0);
    return fromHandle<NamedSemaphoreRecord>(semaphore)->semaphore.waitFor(timeout) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_vantor_core_platform_NamedSemaphore_release(JNIEnv*, jclass, jlong semaphore,
                                                                            jint count)
{
    fromHandle<NamedSemaphoreRecord>(semaphore)->semaphore.release(count);
}

JNIEXPORT void JNICALL Java_com_vantor_core_platform_NamedSemaphore_dispose(JNIEnv*, jclass, jlong semaphore)
{
    delete fromHandle<NamedSemaphoreRecord>(semaphore);
}

// ---------------------------------------------------------------- SharedMemory

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_SharedMemory_createServerNative(JNIEnv* env, jclass, jstring name,
                                                                                      jlong size)
{
    const String memoryName = toString(env, name).value_or(String());
    try {
        // What a crashed run left would be taken over as it is.
        base::core::SharedMemory::remove(memoryName);
        auto record = std::make_unique<SharedMemoryRecord>();
        record->memory = base::core::SharedMemory::create(memoryName, byteCount(size));
        // Clears the view over the size the memory object reports, so pointer and length come from
        // the same source rather than from Java's size.
        std::memset(record->memory->getView(), 0, record->memory->getSize());
        return toHandle(record.release());
    } catch (const base::core::Exception& e) {
        // Failures here are reported and answered with 0; no Java exception is raised, so the
        // caller has to test the handle.
        base::core::report(e.getMessage());
        return 0;
    }
}

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_SharedMemory_createClientNative(JNIEnv* env, jclass, jstring name,
                                                                                      jlong size)
{
    const String memoryName = toString(env, name).value_or(String());
    try {
        auto record = std::make_unique<SharedMemoryRecord>();
        // Neither removes nor clears anything, unlike the server side: the memory may already hold
        // the server's data.
        record->memory = base::core::SharedMemory::open(memoryName, byteCount(size));
        return toHandle(record.release());
    } catch (const base::core::Exception& e) {
        base::core::report(e.getMessage());
        return 0;
    }
}

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_SharedMemory_getSharedMemoryAddress(JNIEnv*, jclass, jlong memory)
{
    // Java gets the address of the view itself. It must not be used after destroy, which drops the
    // reference that keeps the view.
    return memory ? toHandle(fromHandle<SharedMemoryRecord>(memory)->memory->getView()) : 0;
}

JNIEXPORT void JNICALL Java_com_vantor_core_platform_SharedMemory_destroy(JNIEnv*, jclass, jlong memory)
{
    delete fromHandle<SharedMemoryRecord>(memory);
}

// ---------------------------------------------------------------- NativeMemoryBlock

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_NativeMemoryBlock_allocateMemory(JNIEnv*, jclass, jint size)
{
    // calloc gives zeroed bytes. A negative size must be caught before the cast, which would turn
    // -1 into the largest size_t; a failed allocation also answers 0.
    return size < 0 ? 0 : toHandle(std::calloc(static_cast<size_t>(size), 1));
}

JNIEXPORT jobject JNICALL Java_com_vantor_core_platform_NativeMemoryBlock_allocateByteBuffer(JNIEnv* env, jclass,
                                                                                             jlong address, jlong size)
{
    // The buffer wraps the memory without copying or owning it: collecting the buffer frees
    // nothing, and free must wait until the buffer is no longer used.
    return env->NewDirectByteBuffer(fromHandle<void>(address), size);
}

JNIEXPORT void JNICALL Java_com_vantor_core_platform_NativeMemoryBlock_free(JNIEnv*, jclass, jlong address)
{
    std::free(fromHandle<void>(address));
}

// ---------------------------------------------------------------- NativeUTF8String

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_NativeUTF8String_create(JNIEnv* env, jclass, jbyteArray bytes)
{
    const jsize length = bytes ? env->GetArrayLength(bytes) : 0;
    // At least one byte is asked for, so an empty or null array still gets an address of its own
    // and 0 means only that malloc failed.
    auto* copy = static_cast<jbyte*>(std::malloc(static_cast<size_t>(std::max<jsize>(length, 1))));
    // No terminator is added; the length travels separately, which is why compare takes one for
    // each side.
    if (copy && length > 0)
        env->GetByteArrayRegion(bytes, 0, length, copy);
    return toHandle(copy);
}

JNIEXPORT void JNICALL Java_com_vantor_core_platform_NativeUTF8String_dispose(JNIEnv*, jclass, jlong address)
{
    std::free(fromHandle<void>(address));
}

JNIEXPORT jint JNICALL Java_com_vantor_core_platform_NativeUTF8String_compare(JNIEnv*, jclass, jlong a, jint lengthA,
                                                                              jlong b, jint lengthB)
{
    return compareUtf8(fromHandle<const uint8_t>(a), lengthA, fromHandle<const uint8_t>(b), lengthB);
}

JNIEXPORT jint JNICALL Java_com_vantor_core_platform_NativeUTF8String_compareIgnoreCase(JNIEnv*, jclass, jlong a,
                                                                                        jint lengthA, jlong b,
                                                                                        jint lengthB)
{
    return compareUtf8IgnoreCase(fromHandle<const uint8_t>(a), lengthA, fromHandle<const uint8_t>(b), lengthB);
}

// ---------------------------------------------------------------- NativeSearchTerm

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_NativeSearchTerm_create(JNIEnv* env, jclass, jstring term,
                                                                              jstring firstVariant,
                                                                              jstring secondVariant)
{
    // A null variant becomes an empty string here. The term lives on the heap until dispose.
    return toHandle(new SearchTerm(toUtf8(env, term), toUtf8(env, firstVariant), toUtf8(env, secondVariant)));
}

JNIEXPORT void JNICALL Java_com_vantor_core_platform_NativeSearchTerm_dispose(JNIEnv*, jclass, jlong term)
{
    delete fromHandle<SearchTerm>(term);
}

JNIEXPORT jboolean JNICALL Java_com_vantor_core_platform_NativeSearchTerm_isContainedIn(JNIEnv*, jclass, jlong term,
                                                                                        jlong address, jint length)
{
    // A 0 term answers false without a dereference, and the same test stands in the two variants
    // below. The text is handed on by address and length, with no copy made here.
    return term && fromHandle<SearchTerm>(term)->isContainedIn(fromHandle<const uint8_t>(address), length);
}

JNIEXPORT jboolean JNICALL Java_com_vantor_core_platform_NativeSearchTerm_isContainedInIgnoreCase(JNIEnv*, jclass,
                                                                                                  jlong term,
                                                                                                  jlong address,
                                                                                                  jint length)
{
    return term && fromHandle<SearchTerm>(term)->isContainedInIgnoreCase(fromHandle<const uint8_t>(address), length);
}

JNIEXPORT jboolean JNICALL Java_com_vantor_core_platform_NativeSearchTerm_isContainedAsWordIn(JNIEnv*, jclass,
                                                                                              jlong term, jlong address,
                                                                                              jint length)
{
    return term && fromHandle<SearchTerm>(term)->isContainedAsWordIn(fromHandle<const uint8_t>(address), length);
}

// ---------------------------------------------------------------- NativeMath

JNIEXPORT void JNICALL Java_com_vantor_core_platform_NativeMath_calculateWaveformMinMaxPairsMono(
    JNIEnv* env, jclass, jfloatArray samples, jint binCount, jobject outBuffer, jdouble start, jdouble step)
{
    const ui::jni::DirectBuffer out(env, outBuffer);
    // Two floats of 4 bytes a bin: 100 bins need 800 bytes. Widening before multiplying keeps
    // large bin counts from overflowing.
    if (!samples || binCount < 0 || !out.holds(int64_t{binCount} * 2 * int64_t{sizeof(float)})) {
        ui::jni::throwIllegalArgument(env, "The output buffer is smaller than two floats per bin");
        return;
    }
    // Taken last, because between getting and releasing a critical array the thread must make no
    // other JNI calls; the exception above and the buffer lookup therefore come first.
    const ui::jni::CriticalArray values(env, samples, false);
    if (!values.valid())
        return;
    // The sample count is the array's own length, not a figure passed by the caller, while start
    // and step go on unchanged.
    waveformMinMaxPairs(static_cast<const float*>(values.data()), values.length(), binCount, start, step,
                        reinterpret_cast<float*>(out.address));
}

// Each use defines one exported function: ## joins the Java method name to the class prefix, and
// the second argument picks the SampleFormat, so a further conversion needs one line here and a
// matching Java native.
#define CONVERSION_NATIVE(name, format)                                                                                \
    JNIEXPORT void JNICALL Java_com_vantor_core_platform_NativeMath_##name(                                            \
        JNIEnv* env, jclass, jobject source, jshortArray target, jint offset, jint count)                              \
    {                                                                                                                  \
        convertNative(env, SampleFormat::format, source, target, offset, count);                                       \
    }

CONVERSION_NATIVE(convertI8ToShort, I8)
CONVERSION_NATIVE(convertI16LEToShort, I16LE)
CONVERSION_NATIVE(convertI24LEToShort, I24LE)
CONVERSION_NATIVE(convertI32LEToShort, I32LE)
CONVERSION_NATIVE(convertF32LEToShort, F32LE)

// ---------------------------------------------------------------- WindowsRegistry

JNIEXPORT jstring JNICALL Java_com_vantor_core_platform_WindowsRegistry_readRegistryStringValue(JNIEnv* env, jclass,
                                                                                                jint rootKey,
                                                                                                jstring subKey,
                                                                                                jstring valueName)
{
    // Null key or value names become empty strings, and an absent value is answered with null, not
    // with an exception.
    const std::optional<std::u16string> value = readRegistryString(platform::keystore::KeyStore::forUser(), rootKey,
                                                                   toUtf8(env, subKey), toUtf8(env, valueName));
    if (!value)
        return nullptr;
    // The length is passed explicitly, so zero characters inside the value survive. The cast
    // relies on jchar and char16_t both being unsigned 16-bit units.
    return env->NewString(reinterpret_cast<const jchar*>(value->data()), static_cast<jsize>(value->size()));
}

// ---------------------------------------------------------------- WindowsPlatform, Platform

JNIEXPORT jboolean JNICALL Java_com_vantor_core_platform_WindowsPlatform_ShellExecute(JNIEnv* env, jclass, jlong,
                                                                                      jstring operation, jstring file,
                                                                                      jstring parameters,
                                                                                      jstring directory, jint)
{
    // true when it failed, as the original answers.
    return openWithDesktop(toUtf8(env, operation), toUtf8(env, file), toUtf8(env, parameters), toUtf8(env, directory))
               ? JNI_FALSE
               : JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_vantor_core_platform_WindowsPlatform_closeWindowImpl(JNIEnv*, jclass, jlong window)
{
    // The cast keeps the bits of the Java long; 0 is turned away by sendCloseRequest. True means
    // the request reached the server, not that the window has closed.
    return sendCloseRequest(static_cast<uint64_t>(window)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_vantor_core_platform_WindowsPlatform_SetProcessDpiAwareness(JNIEnv*, jclass)
{
    return JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_vantor_core_platform_Platform_supportsWindowsDpiAwareFunctionality(JNIEnv*, jclass)
{
    return JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_vantor_core_platform_Platform_initThreadForBackgroundIONative(JNIEnv*, jclass)
{
    // Works on the calling thread, so Java must call it from the thread that will do the I/O. The
    // result is dropped: a refusal leaves the thread at its former priority.
    setBackgroundIoPriority();
}

JNIEXPORT jlong JNICALL Java_com_vantor_core_platform_Platform_getProcessMemoryUsage(JNIEnv*, jclass)
{
    return processMemoryUsage();
}

JNIEXPORT jstring JNICALL Java_com_vantor_core_platform_Platform_getNativeComputerName(JNIEnv* env, jclass)
{
    const std::optional<std::string> name = computerName();
    if (!name) {
        ui::jni::throwIOException(env, "Could not read the computer name");
        return nullptr;
    }
    // Goes through UTF-16 because NewStringUTF expects modified UTF-8, which differs from the
    // standard form for characters beyond 16 bits.
    const std::u16string text = String(*name).toWideString();
    return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

// The attribute keeps the undefined-behaviour sanitizer from instrumenting this function, so its
// check does not come before the fault itself.
__attribute__((no_sanitize("undefined"))) JNIEXPORT void JNICALL
Java_com_vantor_core_platform_Platform_simulateCrashInNativeCode(JNIEnv*, jclass)
{
    // A read of address 0 that the compiler may not drop.
    volatile int* const nothing = fromHandle<volatile int>(0);
    static_cast<void>(*nothing);
}

} // extern "C"
