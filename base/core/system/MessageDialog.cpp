#include "base/core/system/MessageDialog.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Process.h"
#include "base/core/system/Report.h"

#include <cstdlib>

namespace base::core {

namespace {

// One line without its line end (a carriage return before it is dropped);
// false when the input had ended before it.
bool readLine(AbstractInputStream& in, String& line)
{
    StringBuilder b;
    bool any = false;
    for (;;) {
        DecodedChar d;
        try {
            in.readChar(d);
        } catch (const EOSException&) {
            if (!any)
                return false;
            break;
        } catch (const IOException&) {
            return false;
        }
        any = true;
        if (d.first == U'\n')
            break;
        b.append(static_cast<char32_t>(d.first));
        if (d.extra)
            b.append(static_cast<char32_t>(d.second));
    }
    line = String(b);
    if (line.endsWith(String("\r")))
        line = line.substring(0, line.length() - 1);
    return true;
}

int32_t fallbackValue(const MessageDialog& dialog)
{
    if (dialog.mHasDefault)
        return dialog.mDefaultValue;
    return dialog.mButtonValues.empty() ? 0 : dialog.mButtonValues.front();
}

} // namespace

std::vector<String> messageDialogArguments(const MessageDialog& dialog, const String& program)
{
    std::vector<String> args{program, String("-geometry")};
    StringBuilder size;
    size << dialog.mWidth;
    size.append(U'x') << dialog.mHeight;
    args.emplace_back(size);
    args.emplace_back("-title");
    args.push_back(dialog.mTitle.isEmpty() ? String("Debug Message Dialog") : dialog.mTitle);
    StringBuilder labels;
    for (size_t k = 0; k < dialog.mButtonLabels.size(); ++k) {
        if (k > 0)
            labels.append(U',');
        labels.append(dialog.mButtonLabels[k]);
    }
    args.emplace_back("-buttons");
    args.emplace_back(labels);
    if (dialog.mHasDefault && !dialog.mButtonLabels.empty()) {
        String label = dialog.mButtonLabels.front();
        for (size_t k = 0; k < dialog.mButtonValues.size() && k < dialog.mButtonLabels.size(); ++k) {
            if (dialog.mButtonValues[k] == dialog.mDefaultValue) {
                label = dialog.mButtonLabels[k];
                break;
            }
        }
        args.emplace_back("-default");
        args.push_back(label);
    }
    args.push_back(dialog.mMessage);
    return args;
}

// Text goes out as Strings only: every stream takes those as text.
int32_t consolePrompt(const MessageDialog& dialog, AbstractInputStream& in, OutputStream& out)
{
    if (!dialog.mTitle.isEmpty()) {
        out.print(dialog.mTitle);
        out.print(String("\n\n"));
    }
    out.println(dialog.mMessage);
    const size_t count = dialog.mButtonLabels.size() < dialog.mButtonValues.size() ? dialog.mButtonLabels.size()
                                                                                   : dialog.mButtonValues.size();
    String line;
    if (count < 2) {
        out.print(String("Press enter to continue"));
        out.flush();
        readLine(in, line);
        return count == 0 ? 0 : dialog.mButtonValues.front();
    }
    for (;;) {
        for (size_t k = 0; k < count; ++k) {
            StringBuilder b("    ");
            b << static_cast<int>(k + 1);
            b.append(": ").append(dialog.mButtonLabels[k]);
            out.println(String(b));
        }
        out.flush();
        if (!readLine(in, line)) {
            out.println(String("No input: choosing the default"));
            return fallbackValue(dialog);
        }
        if (line.isEmpty() && dialog.mHasDefault)
            return dialog.mDefaultValue;
        int32_t choice = 0;
        try {
            choice = line.parseInt();
        } catch (const NumberFormatException& e) {
            out.println(String("Invalid choice: ") + e.getMessage());
            continue;
        }
        if (choice >= 1 && static_cast<size_t>(choice) <= count)
            return dialog.mButtonValues[static_cast<size_t>(choice - 1)];
        out.println(String("Please enter a valid choice"));
    }
}

int32_t showMessageDialog(const MessageDialog& dialog)
{
    const char* command = std::getenv("MESSAGE_DIALOG_COMMAND");
    const String program(command ? command : "qmessage");
    try {
        const int32_t code = runProcess(messageDialogArguments(dialog, program));
        const int64_t index = static_cast<int64_t>(code) - 101;
        if (index >= 0 && static_cast<size_t>(index) < dialog.mButtonLabels.size() &&
            static_cast<size_t>(index) < dialog.mButtonValues.size())
            return dialog.mButtonValues[static_cast<size_t>(index)];
        report(program + String(" returned a bad exit code"));
    } catch (const ProcessException& e) {
        report(StringBuilder("Error invoking ").append(program).append(": ").append(e.getMessage()));
    }
    return consolePrompt(dialog, getInputStream(), getOutputStream());
}

} // namespace base::core
