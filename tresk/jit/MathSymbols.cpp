// The C math names that compiled code may call, bound to the engine's C
// run-time. The "...l" names take double: long double is double on the
// platform the DSP compiler targets, so its IR declares them on double and
// they bind to the double functions (glibc's 80-bit ones would break the
// ABI).
#include "tresk/jit/JitWorker.h"

#include "tresk/llvm/Compiler.h"

#include <cmath>
#include <iterator>

namespace tresk::jit {

namespace {

template <typename Function>
void* address(Function* function)
{
    return reinterpret_cast<void*>(function);
}

float absoluteFloat(float x) { return std::fabs(x); }
double absoluteDouble(double x) { return std::fabs(x); }
double squareRoot(double x) { return std::sqrt(x); }
double floorDouble(double x) { return std::floor(x); }
double ceilDouble(double x) { return std::ceil(x); }

struct MathSymbol {
    const char* name;
    void* function;
};

#define TRESK_MATH(name, type, floatType)                                                                              \
    {#name, address<type>(::name)}, {#name "f", address<floatType>(::name##f)}, { #name "l", address < type>(::name) }
#define TRESK_MATH1(name) TRESK_MATH(name, double(double), float(float))
#define TRESK_MATH2(name) TRESK_MATH(name, double(double, double), float(float, float))

const MathSymbol kMathSymbols[] = {
    TRESK_MATH1(acos),
    TRESK_MATH1(acosh),
    TRESK_MATH1(asin),
    TRESK_MATH1(asinh),
    TRESK_MATH1(atan),
    TRESK_MATH2(atan2),
    TRESK_MATH1(atanh),
    TRESK_MATH1(cbrt),
    {"ceil", address<double(double)>(::ceil)},
    {"ceilf", address<float(float)>(::ceilf)},
    {"ceill", address(ceilDouble)},
    TRESK_MATH2(copysign),
    TRESK_MATH1(cos),
    TRESK_MATH1(cosh),
    TRESK_MATH1(exp),
    TRESK_MATH1(exp2),
    TRESK_MATH1(expm1),
    {"fabs", address<double(double)>(::fabs)},
    {"fabsf", address(absoluteFloat)},
    {"fabsl", address(absoluteDouble)},
    TRESK_MATH2(fdim),
    {"floor", address<double(double)>(::floor)},
    {"floorf", address<float(float)>(::floorf)},
    {"floorl", address(floorDouble)},
    TRESK_MATH(fma, double(double, double, double), float(float, float, float)),
    TRESK_MATH2(fmax),
    TRESK_MATH2(fmin),
    TRESK_MATH2(fmod),
    TRESK_MATH2(hypot),
    TRESK_MATH(ilogb, int(double), int(float)),
    TRESK_MATH1(log),
    TRESK_MATH1(log10),
    TRESK_MATH1(log2),
    TRESK_MATH1(log1p),
    TRESK_MATH1(logb),
    TRESK_MATH1(nearbyint),
    TRESK_MATH2(pow),
    TRESK_MATH2(remainder),
    TRESK_MATH1(rint),
    TRESK_MATH1(round),
    TRESK_MATH1(sin),
    TRESK_MATH1(sinh),
    {"sqrt", address<double(double)>(::sqrt)},
    {"sqrtf", address<float(float)>(::sqrtf)},
    {"sqrtl", address(squareRoot)},
    TRESK_MATH1(tan),
    TRESK_MATH1(tanh),
    TRESK_MATH1(trunc),
};
static_assert(std::size(kMathSymbols) == 120);

#undef TRESK_MATH2
#undef TRESK_MATH1
#undef TRESK_MATH

} // namespace

void JitWorker::registerMathSymbols()
{
    for (const MathSymbol& symbol : kMathSymbols)
        mCompiler->addSymbol(symbol.name, symbol.function);
}

} // namespace tresk::jit
