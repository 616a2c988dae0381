/*
 * Keeps a heap clone of the cause, which outlives the caught original; copying an exception only
 * adds a reference to it.
 */
#include "base/core/object/Exception.h"

namespace base::core {

Exception::Exception(const String& message, const Exception* cause) : mMessage(message)
{
    if (cause)
        mCause.reset(cause->clone());
}

Exception::Exception(const Exception& other) : Object(), mMessage(other.mMessage), mCause(other.mCause) {}

Exception::~Exception() = default;

String Exception::toString() const { return getMessage(); }

} // namespace base::core
