/*
 * Builds the argument list once and answers questions about it by scanning for whole, exact
 * matches. Nothing is cached, so a query made after the assertion option is taken out sees the
 * shortened list.
 */
#include "launcher/Arguments.h"

#include <algorithm>

namespace launcher {

using base::core::String;

ArgumentList makeArgumentList(int argc, const char* const argv[])
{
    ArgumentList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

String getTestBotId(const ArgumentList& arguments)
{
    // Writing i + 1 on the left keeps an empty list from wrapping size() - 1 around. The following
    // argument is taken as it stands, dashes included: "--test-bot --headless" gives "--headless".
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == TEST_BOT_OPTION)
            return arguments[i + 1];
    }
    return String();
}

bool extractAssertsOption(ArgumentList& arguments)
{
    const auto found = std::find(arguments.begin(), arguments.end(), String(ASSERTS_OPTION));
    if (found == arguments.end())
        return false;
    arguments.erase(found);
    return true;
}

bool hasArgument(const ArgumentList& arguments, const char* option)
{
    return std::any_of(arguments.begin(), arguments.end(), [option](const String& a) { return a == option; });
}

bool shouldShowSplashScreen(const ArgumentList& arguments)
{
    return !hasArgument(arguments, HEADLESS_OPTION) && !hasArgument(arguments, COMMAND_API_OPTION);
}

const char* getJavaMainClassName(const ArgumentList& arguments)
{
    return hasArgument(arguments, HEADLESS_OPTION) ? "com/vantor/zrv/headless/VantorStudioHeadlessMain"
                                                   : "com/vantor/zrv/app/VantorStudioMain";
}

} // namespace launcher
