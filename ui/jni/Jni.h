// What every user-interface library needs of JNI: class and member lookups
// at set-up that end the process when something is missing, exceptions
// thrown by class name, and scoped views of Java strings, arrays and direct
// buffers that release what they took.
//
// Nothing here keeps state; every function runs on the calling Java thread
// with that thread's environment.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>

namespace ui::jni {

// ---------------------------------------------------------------- set-up lookups
// A failed lookup prints its "Could not find ..." line to the standard error
// stream, describes the pending Java exception and ends the process with exit
// code 1. Classes come back as global references.
jclass findClassOrExit(JNIEnv* env, const char* name);
jmethodID findConstructorOrExit(JNIEnv* env, jclass cls, const char* signature);
jmethodID findMethodOrExit(JNIEnv* env, jclass cls, const char* name, const char* signature);
jfieldID findFieldOrExit(JNIEnv* env, jclass cls, const char* name, const char* signature);
// Prints the line, describes a pending exception and ends the process (exit code 1).
[[noreturn]] void exitWithMessage(JNIEnv* env, const char* line);

// ---------------------------------------------------------------- exceptions
// Finds the class at that moment and throws a new instance with the UTF-8
// message. A class that cannot be found leaves the lookup's own exception
// pending.
void throwNew(JNIEnv* env, const char* className, const char* message);
inline void throwIllegalArgument(JNIEnv* env, const char* message)
{
    throwNew(env, "java/lang/IllegalArgumentException", message);
}
inline void throwIOException(JNIEnv* env, const char* message) { throwNew(env, "java/io/IOException", message); }
inline void throwNullPointer(JNIEnv* env, const char* message)
{
    throwNew(env, "java/lang/NullPointerException", message);
}

// Describes (prints and clears) a pending exception; answers whether there was one.
bool describePendingException(JNIEnv* env);

// ---------------------------------------------------------------- scoped views

// The UTF-16 units of a Java string (GetStringChars). A null string gives a
// view that is not valid.
class StringChars {
public:
    StringChars(JNIEnv* env, jstring text);
    ~StringChars();
    StringChars(const StringChars&) = delete;
    StringChars& operator=(const StringChars&) = delete;

    bool valid() const { return mChars != nullptr; }
    const char16_t* data() const { return reinterpret_cast<const char16_t*>(mChars); }
    size_t size() const { return mLength; }

private:
    JNIEnv* mEnv;
    jstring mText;
    const jchar* mChars = nullptr;
    size_t mLength = 0;
};

// The elements of a primitive Java array, pinned with
// GetPrimitiveArrayCritical for the life of the view: no JNI call and no
// blocking in between. Released with copy-back only when asked.
class CriticalArray {
public:
    CriticalArray(JNIEnv* env, jarray array, bool copyBack);
    ~CriticalArray();
    CriticalArray(const CriticalArray&) = delete;
    CriticalArray& operator=(const CriticalArray&) = delete;

    bool valid() const { return mElements != nullptr; }
    void* data() const { return mElements; }
    // Elements, 0 for a null array.
    jsize length() const { return mLength; }

private:
    JNIEnv* mEnv;
    jarray mArray;
    void* mElements = nullptr;
    jsize mLength = 0;
    bool mCopyBack;
};

// A direct byte buffer's memory and capacity. A null or non-direct buffer
// gives a view that is not valid.
struct DirectBuffer {
    DirectBuffer(JNIEnv* env, jobject buffer);

    bool valid() const { return address != nullptr; }
    // Answers whether the buffer is valid and holds at least byteCount bytes
    // (a negative count never fits).
    bool holds(int64_t byteCount) const { return valid() && byteCount >= 0 && byteCount <= capacity; }

    uint8_t* address = nullptr;
    int64_t capacity = 0;
};

// jlong handles of native objects.
template <typename T>
T* fromHandle(jlong handle)
{
    return reinterpret_cast<T*>(static_cast<intptr_t>(handle));
}
template <typename T>
jlong toHandle(T* pointer)
{
    return static_cast<jlong>(reinterpret_cast<intptr_t>(pointer));
}

} // namespace ui::jni
