// The C judge (judge.c) loaded from one of its shared objects: its entry
// points and its log of calls, as judge.c declares them.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace tresk::lang::tests {

enum JudgeCallKind : int32_t {
    kConstructorCall = 1,
    kDestructorCall = 2,
    kMonoConstructorCall = 3,
    kMonoDestructorCall = 4,
    kProcessCall = 5,
};

struct JudgeCall {
    int32_t kind;
    void* instance;
    void* mono;
    int32_t cleared;
    int32_t aligned;
};

using AssertionHook = void (*)(const char*, const char*, int32_t, int32_t);

// The shared objects, by compiler, for parameterised tests.
struct JudgeBuild {
    const char* compiler;
    const char* path;
};

inline const JudgeBuild kJudgeBuilds[] = {
    {"clang14", VANTOR_TRESK_JUDGE_CLANG14},
    {"gcc", VANTOR_TRESK_JUDGE_GCC},
};

inline void PrintTo(const JudgeBuild& build, std::ostream* out) { *out << build.compiler; }

inline std::string judgeName(const testing::TestParamInfo<JudgeBuild>& info) { return info.param.compiler; }

// One loaded judge; the library stays loaded until the object goes.
class JudgeLibrary {
public:
    explicit JudgeLibrary(const char* path) : mHandle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        EXPECT_NE(mHandle, nullptr) << dlerror();
    }
    ~JudgeLibrary()
    {
        if (mHandle != nullptr)
            dlclose(mHandle);
    }
    JudgeLibrary(const JudgeLibrary&) = delete;
    JudgeLibrary& operator=(const JudgeLibrary&) = delete;

    template <typename F>
    F entry(const char* name) const
    {
        void* const symbol = mHandle == nullptr ? nullptr : dlsym(mHandle, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }

    void reset(size_t bytesToCheck) const { entry<void (*)(size_t)>("judge_reset")(bytesToCheck); }
    int32_t callCount() const { return entry<int32_t (*)()>("judge_call_count")(); }
    JudgeCall call(int32_t index) const { return *entry<const JudgeCall* (*)(int32_t)>("judge_call_at")(index); }
    void setAssertionHook(AssertionHook hook) const
    {
        entry<void (*)(AssertionHook)>("judge_set_assertion_hook")(hook);
    }

private:
    void* mHandle;
};

} // namespace tresk::lang::tests
