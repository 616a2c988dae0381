// The mark on functions meant for the audio thread: under clang it makes the
// function type nonblocking, so that the function-effect analysis and the
// RealtimeSanitizer check what it reaches; other compilers see nothing.
//
// Place it after the parameter list and any noexcept, before override or
// "= 0", on the declaration and on an out-of-line definition alike:
//     void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING override;
#pragma once

#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define VANTOR_NONBLOCKING [[clang::nonblocking]]
#endif
#endif

#ifndef VANTOR_NONBLOCKING
#define VANTOR_NONBLOCKING
#endif
