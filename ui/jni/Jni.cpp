/*
 * Implements the JNI lookups, exception helpers and scoped views. A lookup either returns a usable
 * result or ends the process through exitWithMessage, so callers need no check of their own. The
 * views take their Java memory in the constructor and give it back in the destructor, and a failed
 * acquisition leaves a null pointer with length 0.
 */
#include "ui/jni/Jni.h"

#include <cstdio>
#include <unistd.h>

namespace ui::jni {

void exitWithMessage(JNIEnv* env, const char* line)
{
    std::fputs(line, stderr);
    // Flushed first so that the line stands before the exception's description; _exit itself
    // flushes no stdio buffers.
    std::fflush(stderr);
    if (env->ExceptionCheck())
        env->ExceptionDescribe();
    std::fflush(stderr);
    // The virtual machine's other threads keep running: leave without
    // running static destructors under them.
    ::_exit(1);
}

// Each lookup formats its own line (literal formats, checked by the compiler).
#define EXIT_WITH_LINE(env, ...)                                                                                       \
    do {                                                                                                               \
        char line[1024];                                                                                               \
        std::snprintf(line, sizeof line, __VA_ARGS__);                                                                 \
        exitWithMessage(env, line);                                                                                    \
    } while (false)

jclass findClassOrExit(JNIEnv* env, const char* name)
{
    jclass local = env->FindClass(name);
    if (!local)
        EXIT_WITH_LINE(env, "Could not find class %s\n", name);
    // A local reference ends with the native call that made it, while the global one can be kept
    // and used on any thread. The caller owns it and has to delete it if the class is no longer
    // needed.
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (!global)
        EXIT_WITH_LINE(env, "Could not find class %s\n", name);
    return global;
}

jmethodID findConstructorOrExit(JNIEnv* env, jclass cls, const char* signature)
{
    // JNI names every constructor "<init>", and its signature returns void, as in "(I)V".
    jmethodID id = env->GetMethodID(cls, "<init>", signature);
    if (!id)
        EXIT_WITH_LINE(env, "Could not find constructor with signature %s\n", signature);
    return id;
}

jmethodID findMethodOrExit(JNIEnv* env, jclass cls, const char* name, const char* signature)
{
    // Finds instance methods only. The id is no reference and needs no release, but holds only
    // while the class stays loaded.
    jmethodID id = env->GetMethodID(cls, name, signature);
    if (!id)
        EXIT_WITH_LINE(env, "Could not find method %s with signature %s\n", name, signature);
    return id;
}

jfieldID findFieldOrExit(JNIEnv* env, jclass cls, const char* name, const char* signature)
{
    jfieldID id = env->GetFieldID(cls, name, signature);
    if (!id)
        EXIT_WITH_LINE(env, "Could not find field %s with signature %s\n", name, signature);
    return id;
}

void throwNew(JNIEnv* env, const char* className, const char* message)
{
    jclass cls = env->FindClass(className);
    if (!cls)
        return;
    // This only marks the exception as pending and native code runs on, so the caller should
    // return to Java soon afterwards.
    env->ThrowNew(cls, message);
    env->DeleteLocalRef(cls);
}

bool describePendingException(JNIEnv* env)
{
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

// The environment and the string are kept for the release, so the view must end on the same thread
// and while the reference is still valid.
StringChars::StringChars(JNIEnv* env, jstring text) : mEnv(env), mText(text)
{
    if (!text)
        return;
    mLength = static_cast<size_t>(env->GetStringLength(text));
    mChars = env->GetStringChars(text, nullptr);
    if (!mChars)
        mLength = 0;
}

StringChars::~StringChars()
{
    if (mChars)
        mEnv->ReleaseStringChars(mText, mChars);
}

CriticalArray::CriticalArray(JNIEnv* env, jarray array, bool copyBack) : mEnv(env), mArray(array), mCopyBack(copyBack)
{
    if (!array)
        return;
    // The length is read before pinning, because no other JNI call may come between taking the
    // elements and releasing them.
    mLength = env->GetArrayLength(array);
    mElements = env->GetPrimitiveArrayCritical(array, nullptr);
    if (!mElements)
        mLength = 0;
}

CriticalArray::~CriticalArray()
{
    // Mode 0 copies changes back and frees the buffer; JNI_ABORT frees it without copying. Where
    // the virtual machine pinned the array itself, writes are already in it either way.
    if (mElements)
        mEnv->ReleasePrimitiveArrayCritical(mArray, mElements, mCopyBack ? 0 : JNI_ABORT);
}

DirectBuffer::DirectBuffer(JNIEnv* env, jobject buffer)
{
    if (!buffer)
        return;
    address = static_cast<uint8_t*>(env->GetDirectBufferAddress(buffer));
    capacity = address ? static_cast<int64_t>(env->GetDirectBufferCapacity(buffer)) : 0;
    // JNI reports an unknown capacity as -1. Clearing the address too makes valid() and holds()
    // refuse such a buffer.
    if (capacity < 0) {
        address = nullptr;
        capacity = 0;
    }
}

} // namespace ui::jni
