// The one policy for requests from outside (a peer's message) to crash the
// process, which tests use to see the crash report: they are obeyed only
// when the environment holds VANTOR_ALLOW_CRASH_REQUESTS=1; otherwise the
// receiver ignores the request and reports that it did.
#pragma once

namespace base::core {

// Whether VANTOR_ALLOW_CRASH_REQUESTS is "1" now. Any thread but the audio
// threads (it reads the environment).
bool crashRequestsAllowed();

} // namespace base::core
