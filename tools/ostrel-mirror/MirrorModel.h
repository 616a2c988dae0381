// The model that ostrel-mirror decodes the served document with.
#pragma once

namespace ostrel::core {
class Model;
}

namespace ostrel::mirror {

// Built on the first call, lives for the process. Any thread.
core::Model* mirroredModel();

} // namespace ostrel::mirror
