// The launcher's command line: the argument list and the options read from it.
//
// The list holds every argument after the program name, decoded as UTF-8, in
// order. It is edited once (extractAssertsOption) and then used unchanged for
// the hand-over and as the tail of the Java main method's arguments. Options
// match whole arguments exactly and stay in the list, "--asserts" aside.
// Main thread.
#pragma once

#include "base/core/text/String.h"

#include <vector>

namespace launcher {

using ArgumentList = std::vector<base::core::String>;

inline constexpr const char* TEST_BOT_OPTION = "--test-bot";
inline constexpr const char* ASSERTS_OPTION = "--asserts";
inline constexpr const char* HEADLESS_OPTION = "--headless";
inline constexpr const char* COMMAND_API_OPTION = "--command-api";

ArgumentList makeArgumentList(int argc, const char* const argv[]);

// The argument after the first "--test-bot" that has one; empty without.
base::core::String getTestBotId(const ArgumentList& arguments);
// Removes the first "--asserts" and answers true; false when there is none.
bool extractAssertsOption(ArgumentList& arguments);
bool hasArgument(const ArgumentList& arguments, const char* option);
// Neither "--headless" nor "--command-api".
bool shouldShowSplashScreen(const ArgumentList& arguments);
// The main class in JNI form: the headless one with "--headless".
const char* getJavaMainClassName(const ArgumentList& arguments);

} // namespace launcher
