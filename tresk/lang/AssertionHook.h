// How compiled DSP-language code reports a failed assertion: it calls the
// engine program's one export, __tresk_assertion_failed, by name, which
// throws TreskAssertionFailedException; the tresk atom's processor catches
// it around the compiled process function. The hook runs on the thread that
// runs the compiled code and touches no shared state; it only returns by
// throwing, so it is never on a path that must not allocate.
#pragma once

#include "base/core/object/Exception.h"

#include <cstdint>

namespace tresk {

class TreskAssertionFailedException : public base::core::Exception {
public:
    // The texts are UTF-8 and zero-terminated; the message may be null. The
    // pointers are kept, not copied: they point into constant data of a
    // compiled module, which stays loaded for the life of the process.
    // Message: "Tresk Assertion Failed: (" condition ") line L:C", then
    // ", msg: " and the message text when it is present and not empty.
    TreskAssertionFailedException(const char* condition, const char* text, int32_t line, int32_t column);
    // Shares the message and the cause, copies the four fields.
    TreskAssertionFailedException(const TreskAssertionFailedException& other) = default;
    ~TreskAssertionFailedException() override;
    // A new exception made from the same four arguments.
    [[nodiscard]] TreskAssertionFailedException* clone() const override;

    const char* getCondition() const { return mCondition; }
    const char* getText() const { return mText; }
    int32_t getLine() const { return mLine; }
    int32_t getColumn() const { return mColumn; }

private:
    const char* mCondition;
    const char* mText;
    int32_t mLine;
    int32_t mColumn;
};

} // namespace tresk

// Exported with C linkage from the engine program (its only dynamic
// symbol); never returns: throws tresk::TreskAssertionFailedException built
// from its arguments, through the compiled caller's frames.
extern "C" [[noreturn]] void __tresk_assertion_failed(const char* condition, const char* text, int32_t line,
                                                      int32_t column);
