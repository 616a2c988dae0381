// A program the tests start as a child:
//   echo FILE ARGS...    writes each argument and a 0 byte into FILE
//   exit CODE            exits with CODE
//   sleep MS             sleeps, then exits with 0
//   bind-parent MS       binds its lifetime to its parent, then sleeps
//   prompt               asks through the debug message dialog and prints
//                        "answer=" and the chosen value
//   processors           exits with the number of processors it may run on
#include "base/core/io/Streams.h"
#include "base/core/system/MessageDialog.h"
#include "base/core/system/Process.h"
#include "base/core/threads/Thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
void sleepMillis(long ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {}
}
} // namespace

int main(int argc, char** argv)
{
    using namespace base::core;
    if (argc < 2)
        return 100;
    const char* mode = argv[1];
    if (std::strcmp(mode, "echo") == 0 && argc >= 3) {
        std::FILE* f = std::fopen(argv[2], "wb");
        if (!f)
            return 99;
        for (int k = 3; k < argc; ++k)
            std::fwrite(argv[k], 1, std::strlen(argv[k]) + 1, f);
        std::fclose(f);
        return 0;
    }
    if (std::strcmp(mode, "exit") == 0 && argc >= 3)
        return std::atoi(argv[2]);
    if (std::strcmp(mode, "processors") == 0)
        return getNumberOfProcessors();
    if (std::strcmp(mode, "sleep") == 0 && argc >= 3) {
        sleepMillis(std::atol(argv[2]));
        return 0;
    }
    if (std::strcmp(mode, "bind-parent") == 0 && argc >= 3) {
        bindLifetimeToParentProcess();
        sleepMillis(std::atol(argv[2]));
        return 0;
    }
    if (std::strcmp(mode, "prompt") == 0) {
        MessageDialog dialog;
        dialog.mTitle = String("Colour");
        dialog.mMessage = String("Pick a colour");
        dialog.mButtonLabels = {String("Red"), String("Green"), String("Blue")};
        dialog.mButtonValues = {10, 20, 30};
        dialog.mHasDefault = true;
        dialog.mDefaultValue = 30;
        const int32_t answer = showMessageDialog(dialog);
        StringBuilder b("answer=");
        b << answer;
        getOutputStream().println(b);
        getOutputStream().flush();
        return 0;
    }
    return 100;
}
