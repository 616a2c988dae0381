// Assertion reports and orderly aborts. Every report reaches the error
// stream, flushed, before anything else happens.
#include "base/core/Assert.h"

#include "base/core/Exception.h"
#include "base/core/Streams.h"
#include "base/core/String.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace base::core {

// Starts on, so assertion sites reached before any configuration is applied already test their
// conditions.
std::atomic<bool> assertionsEnabled{true};
std::atomic<bool> debuggerAttached{false};

namespace {
// The String is allocated on first use and never deleted, so a report raised while static objects
// are being built or torn down still finds a live tag.
String& tagSlot()
{
    static String* const tag = new String();
    return *tag;
}

void appendProcessHeader(StringBuilder& b)
{
    // With the tag "web" and process id 42 this appends "[web] 42"; with an empty tag it appends
    // just "42".
    const String tag = processTag();
    if (!tag.isEmpty())
        b.append(U'[').append(tag).append("] ");
    b << static_cast<int>(getpid());
}

void appendLocation(StringBuilder& b, const char* file, int line)
{
    b.append("\n\nFile: ").append(file ? file : "").append("\nLine: ") << line;
    b.append("\n\n(stack trace not available on this platform)");
}
} // namespace

void setProcessTag(const String& tag) { tagSlot() = tag; }

String processTag() { return tagSlot(); }

// Only builds the text; the callers print it and decide whether the process goes on. A null
// condition or file leaves its field blank.
String reportAssertion(const char* condition, const String& message, const char* file, int line)
{
    StringBuilder b("Assertion failed in process ");
    appendProcessHeader(b);
    b.append("\n\nCondition: ").append(condition ? condition : "");
    if (!message.isEmpty())
        b.append(U'\n').append(message);
    appendLocation(b, file, line);
    return String(b);
}

bool handleAssertionFailure(const char* condition, const String& message, const char* file, int line,
                            bool* skipAlways)
{
    const String text = reportAssertion(condition, message, file, line);
    getErrorStream().println(text);
    // The report is already printed at this point. A set skip flag wins over the debugger check,
    // and the process aborts only when neither applies. A null pointer counts as not skipped.
    if (skipAlways && *skipAlways)
        return false;
    if (debuggerAttached.load())
        return true;
    getErrorStream().flush();
    std::abort();
}

void reportIgnoredAssertion(const char* condition, const String& message, const char* file, int line)
{
    getErrorStream().println(String("Assertion ignored: ") + reportAssertion(condition, message, file, line));
}

void fatalAssertionFailed(const char* condition, const String& message, const char* file, int line)
{
    OutputStream& err = getErrorStream();
    err.println(reportAssertion(condition, message, file, line));
    // std::abort runs no destructors, so text still buffered in the stream has to be pushed out
    // first.
    err.flush();
    std::abort();
}

void abortWithMessage(const String& message, const char* file, int line)
{
    StringBuilder b("Abort in process ");
    appendProcessHeader(b);
    if (!message.isEmpty())
        b.append(U'\n').append(message);
    appendLocation(b, file, line);
    OutputStream& err = getErrorStream();
    err.println(b);
    err.flush();
    std::abort();
}

} // namespace base::core
