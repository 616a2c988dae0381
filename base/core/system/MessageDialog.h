// Debug message dialogs: one question to the developer, asked through the
// external dialog program named by MESSAGE_DIALOG_COMMAND ("qmessage" when
// unset), with a console prompt on the standard streams as the fallback.
// The dialog program answers with exit code 101 plus the chosen button's
// index. A dialog blocks the calling thread only.
#pragma once

#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace base::core {

class AbstractInputStream;
class OutputStream;

struct MessageDialog {
    String mTitle;
    String mMessage;
    std::vector<String> mButtonLabels;
    std::vector<int32_t> mButtonValues; // one per label
    int32_t mWidth = 400;
    int32_t mHeight = 300;
    bool mHasDefault = false;
    int32_t mDefaultValue = 0;
};

// The value of the chosen button. Never fails: every problem with the dialog
// program ends in the console prompt.
int32_t showMessageDialog(const MessageDialog& dialog);

// The arguments for the dialog program (the program first).
std::vector<String> messageDialogArguments(const MessageDialog& dialog, const String& program);

// The console prompt on the given streams. When the input has ended it
// answers the default value (the first button's value without a default, 0
// without buttons).
int32_t consolePrompt(const MessageDialog& dialog, AbstractInputStream& in, OutputStream& out);

} // namespace base::core
