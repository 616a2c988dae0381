#include "tresk/lang/AssertionHook.h"

#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"

#include <new>
#include <string>

namespace tresk {

namespace {

base::core::String composeMessage(const char* condition, const char* text, int32_t line, int32_t column)
{
    std::string message = "Tresk Assertion Failed: (";
    if (condition != nullptr)
        message += condition;
    message += ") line ";
    message += std::to_string(line);
    message += ':';
    message += std::to_string(column);
    if (text != nullptr && text[0] != '\0') {
        message += ", msg: ";
        message += text;
    }
    return base::core::String(message);
}

} // namespace

TreskAssertionFailedException::TreskAssertionFailedException(const char* condition, const char* text, int32_t line,
                                                             int32_t column)
    : base::core::Exception(composeMessage(condition, text, line, column)),
      mCondition(condition),
      mText(text),
      mLine(line),
      mColumn(column)
{
}

TreskAssertionFailedException::~TreskAssertionFailedException() = default;

TreskAssertionFailedException* TreskAssertionFailedException::clone() const
{
    return new TreskAssertionFailedException(mCondition, mText, mLine, mColumn);
}

} // namespace tresk

extern "C" void __tresk_assertion_failed(const char* condition, const char* text, int32_t line, int32_t column)
{
    // The branch of a broken contract: the exception (allocated, and unwound
    // through compiled frames under the unwinder's lock) reaches the
    // processor's catch, whose report ends the process, so the real-time
    // checks are lifted for it, as the assertion macros lift them. They stay
    // off on this thread (the guard is never destroyed: its destructor
    // would run in the middle of the unwinding); a caller that catches the
    // exception and goes on runs without them on this thread.
    alignas(base::core::RealtimeChecksOff) static unsigned char guard[sizeof(base::core::RealtimeChecksOff)];
    ::new (static_cast<void*>(guard)) base::core::RealtimeChecksOff();
    throw tresk::TreskAssertionFailedException(condition, text, line, column);
}
