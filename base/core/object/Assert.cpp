// Assertion reports and orderly aborts. Every report reaches the error
// stream, flushed, before anything else happens. Orderly aborts write no
// crash report; fatal assertions do.
#include "base/core/object/Assert.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/CrashReport.h"
#include "base/core/system/MessageDialog.h"
#include "base/core/system/Process.h"
#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace base::core {

std::atomic<bool> assertionsEnabled{true};
std::atomic<bool> debuggerAttached{false};
std::atomic<int32_t> openDebugDialogs{0};

namespace {

constexpr size_t TAG_UTF8_CAPACITY = 200;

String& tagSlot()
{
    static String* const tag = new String();
    return *tag;
}

char gTagUtf8[TAG_UTF8_CAPACITY + 1] = {};

// The assert-mode stack; its top is mirrored in gCurrentAssertMode for
// lock-free reading.
std::mutex& assertModeMutex()
{
    static std::mutex* const m = new std::mutex();
    return *m;
}
std::vector<int32_t>& assertModes()
{
    static std::vector<int32_t>* const modes = new std::vector<int32_t>();
    return *modes;
}
std::atomic<int32_t> gCurrentAssertMode{ASSERT_MODE_DEFAULT};

void appendProcessHeader(StringBuilder& b)
{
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

bool interactiveAssertsEnabled()
{
    if (currentAssertMode() == ASSERT_MODE_INTERACTIVE)
        return true;
    const char* value = std::getenv("INTERACTIVE_ASSERTS");
    return value && std::strcmp(value, "true") == 0;
}

[[noreturn]] void abortAfterFlush()
{
    getErrorStream().flush();
    abortWithoutCrashReport();
}

// Counts an open dialog while it exists.
class OpenDialogScope {
public:
    OpenDialogScope() { openDebugDialogs.fetch_add(1); }
    ~OpenDialogScope() { openDebugDialogs.fetch_sub(1); }
    OpenDialogScope(const OpenDialogScope&) = delete;
    OpenDialogScope& operator=(const OpenDialogScope&) = delete;
};

enum AssertChoice : int32_t { SKIP = 0, SKIP_ALWAYS = 1, THROW = 2, ABORT = 3, BREAK = 4 };
enum AttachChoice : int32_t { ATTACH_ABORT = 0, ATTACH_BREAK = 1, ATTACH_LAUNCH = 2, ATTACH_CONTINUE = 3 };

// Answers true when a debugger was attached.
bool launchDebugger()
{
    const char* command = std::getenv("DEBUGGER_COMMAND");
    if (!command || !*command) {
        report("No debugger to launch: DEBUGGER_COMMAND is not set");
        return false;
    }
    StringBuilder pid;
    pid << static_cast<int>(getpid());
    try {
        runProcess({String(command), String("-p"), String(pid)});
    } catch (const ProcessException& e) {
        report(String("Could not launch debugger: ") + e.getMessage());
        return false;
    }
    return true;
}

} // namespace

void setProcessTag(const String& tag)
{
    tagSlot() = tag;
    const std::string utf8 = tag.toStdString();
    const size_t n = utf8.size() < TAG_UTF8_CAPACITY ? utf8.size() : TAG_UTF8_CAPACITY;
    std::memcpy(gTagUtf8, utf8.data(), n);
    gTagUtf8[n] = 0;
}

String processTag() { return tagSlot(); }

const char* processTagUtf8() { return gTagUtf8; }

void pushAssertMode(int32_t mode)
{
    std::lock_guard<std::mutex> lock(assertModeMutex());
    assertModes().push_back(mode);
    gCurrentAssertMode.store(mode);
}

void popAssertMode()
{
    std::unique_lock<std::mutex> lock(assertModeMutex());
    std::vector<int32_t>& modes = assertModes();
    if (modes.empty()) {
        lock.unlock();
        BASE_ILLEGAL_STATE("Assert mode stack is empty");
    }
    modes.pop_back();
    gCurrentAssertMode.store(modes.empty() ? ASSERT_MODE_DEFAULT : modes.back());
}

int32_t currentAssertMode() { return gCurrentAssertMode.load(); }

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

void attachDebuggerDialog()
{
    OpenDialogScope open;
    MessageDialog dialog;
    dialog.mTitle = String("Attach debugger");
    StringBuilder message("You can now attach a debugger to process ");
    message << static_cast<int>(getpid());
    message.append(":\n\nClick Break if you have manually attached a debugger to this process\n\n"
                   "Click Launch Debugger to launch a debugger and connect to this process.\n\n");
    dialog.mMessage = String(message);
    dialog.mWidth = 400;
    dialog.mHeight = 300;
    dialog.mButtonLabels = {String("Abort"), String("Break"), String("Launch Debugger"), String("Continue")};
    dialog.mButtonValues = {ATTACH_ABORT, ATTACH_BREAK, ATTACH_LAUNCH, ATTACH_CONTINUE};
    dialog.mHasDefault = true;
    dialog.mDefaultValue = ATTACH_LAUNCH;

    while (!debuggerAttached.load()) {
        const int32_t choice = showMessageDialog(dialog);
        switch (choice) {
        case ATTACH_ABORT: abortAfterFlush();
        case ATTACH_BREAK: debuggerAttached.store(true); break;
        case ATTACH_LAUNCH:
            // Without a debugger to run, the dialog ends as with Continue
            // (asking again could never be answered without a console).
            if (!launchDebugger())
                return;
            debuggerAttached.store(true);
            break;
        case ATTACH_CONTINUE: return;
        default: {
            StringBuilder b("Invalid choice chosen: ");
            b << choice;
            report(b);
            break;
        }
        }
    }
}

bool handleAssertionFailure(const char* condition, const String& message, const char* file, int line, bool* skipAlways)
{
    const String text = reportAssertion(condition, message, file, line);
    report(text);
    if (skipAlways && *skipAlways)
        return false;
    if (interactiveAssertsEnabled()) {
        // Counted until the developer's choice has been acted on, including
        // an attach-debugger dialog that follows.
        OpenDialogScope open;
        int32_t choice;
        {
            MessageDialog dialog;
            dialog.mTitle = String("Assertion Failed");
            dialog.mMessage = text;
            dialog.mWidth = 800;
            dialog.mHeight = 400;
            dialog.mButtonLabels = {String("Skip"), String("Skip Always"), String("Throw"), String("Abort"),
                                    String("Break")};
            dialog.mButtonValues = {SKIP, SKIP_ALWAYS, THROW, ABORT, BREAK};
            dialog.mHasDefault = true;
            dialog.mDefaultValue = BREAK;
            choice = showMessageDialog(dialog);
        }
        switch (choice) {
        case SKIP: return false;
        case SKIP_ALWAYS:
            if (skipAlways)
                *skipAlways = true;
            return false;
        case THROW: throw AssertionFailedException(text);
        case ABORT: abortAfterFlush();
        case BREAK: attachDebuggerDialog(); return true;
        default:
            report("Unknown option chosen");
            attachDebuggerDialog();
            return true;
        }
    }
    if (debuggerAttached.load())
        return true;
    abortAfterFlush();
}

void reportIgnoredAssertion(const char* condition, const String& message, const char* file, int line)
{
    report(String("Assertion ignored: ") + reportAssertion(condition, message, file, line));
}

void fatalAssertionFailed(const char* condition, const String& message, const char* file, int line)
{
    report(reportAssertion(condition, message, file, line));
    getOutputStream().flush();
    ExceptionPointers p;
    p.exceptionCode = EXCEPTION_CODE_ASSERTION_FAILURE;
    p.exceptionAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    crashFilter(&p);
    abortWithoutCrashReport();
}

void abortWithMessage(const String& message, const char* file, int line)
{
    StringBuilder b("Abort in process ");
    appendProcessHeader(b);
    if (!message.isEmpty())
        b.append(U'\n').append(message);
    appendLocation(b, file, line);
    report(b);
    abortAfterFlush();
}

} // namespace base::core
