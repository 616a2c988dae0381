// Work handed to the model's thread. Runnables are not reference-counted:
// whoever runs a queued runnable deletes it afterwards.
#pragma once

#include "base/core/object/Object.h"

#include <functional>
#include <utility>

namespace ostrel::core {

class Runnable : public base::core::NonCopyable, public base::core::NonMovable {
public:
    virtual ~Runnable() = default;
    virtual void run() = 0;
};

// Runs a function without arguments; an empty function throws
// std::bad_function_call from run().
class FunctionRunnable final : public Runnable {
public:
    explicit FunctionRunnable(std::function<void()> function) : mFunction(std::move(function)) {}
    void run() override { mFunction(); }

private:
    std::function<void()> mFunction;
};

} // namespace ostrel::core
