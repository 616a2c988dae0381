// The root of the exception hierarchy and the base library's own exceptions.
// Thrown by value, caught by reference. A cause given to a constructor is
// stored as its clone.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

namespace base::core {

class Exception : public Object {
public:
    explicit Exception(const String& message, const Exception* cause = nullptr);
    Exception(const String& message, const Exception& cause) : Exception(message, &cause) {}
    // Shares the message and the cause.
    Exception(const Exception& other);
    ~Exception() override;

    [[nodiscard]] virtual Exception* clone() const = 0;
    virtual String getMessage() const { return mMessage; }
    const Exception* getCause() const { return mCause.get(); }

    String toString() const override;

private:
    String mMessage;
    SmartPtr<Exception> mCause;
};

// Implements clone for a concrete exception class with a copy constructor.
#define BASE_EXCEPTION_CLONE(Class)                                                                                    \
    [[nodiscard]] Class* clone() const override { return new Class(*this); }

// Declares a concrete exception with the (message, cause) constructor.
#define BASE_DECLARE_EXCEPTION(Class, Base)                                                                            \
    class Class : public Base {                                                                                        \
    public:                                                                                                            \
        explicit Class(const ::base::core::String& message, const ::base::core::Exception* cause = nullptr)            \
            : Base(message, cause)                                                                                     \
        {                                                                                                              \
        }                                                                                                              \
        Class(const ::base::core::String& message, const ::base::core::Exception& cause) : Base(message, &cause) {}    \
        Class(const Class&) = default;                                                                                 \
        BASE_EXCEPTION_CLONE(Class)                                                                                    \
    }

BASE_DECLARE_EXCEPTION(IOException, Exception);
BASE_DECLARE_EXCEPTION(TextEncodingException, IOException);
BASE_DECLARE_EXCEPTION(TextDecodingException, IOException);
BASE_DECLARE_EXCEPTION(ConnectionClosedException, IOException);
BASE_DECLARE_EXCEPTION(DynamicLibraryNotFoundException, IOException);
BASE_DECLARE_EXCEPTION(ProcessException, Exception);

class EOSException : public IOException {
public:
    EOSException() : IOException("End of stream") {}
    explicit EOSException(const String& detail) : IOException(String("End of stream: ") + detail) {}
    EOSException(const EOSException&) = default;
    BASE_EXCEPTION_CLONE(EOSException)
};

class NumberFormatException : public Exception {
public:
    explicit NumberFormatException(const String& text) : Exception(String("Invalid number: ") + text), mText(text) {}
    NumberFormatException(const NumberFormatException&) = default;
    BASE_EXCEPTION_CLONE(NumberFormatException)
    const String& getText() const { return mText; }

private:
    String mText;
};

class InvalidUUIDException : public Exception {
public:
    explicit InvalidUUIDException(const String& text) : Exception(String("Invalid UUID: ") + text), mText(text) {}
    // The clone keeps the message but not the rejected text.
    [[nodiscard]] InvalidUUIDException* clone() const override { return new InvalidUUIDException(*this, 0); }
    InvalidUUIDException(const InvalidUUIDException&) = default;
    const String& getText() const { return mText; }

private:
    InvalidUUIDException(const InvalidUUIDException& other, int) : Exception(other) {}
    String mText;
};

// Raised when the developer chooses "Throw" in the assertion dialog. Not an
// Exception: a plain value holding the assertion text.
class AssertionFailedException {
public:
    explicit AssertionFailedException(const String& text) : mText(text) {}
    const String& getText() const { return mText; }

private:
    String mText;
};

} // namespace base::core
