/* A compiled atom in the calling interface of the JIT: one mono audio input,
   one mono audio output of 64 frames, one event output. The output is
   tanh(gain * in) + sqrtl(0.25) * in, constant when the input is; start and
   stop count into the instance. GAIN and the NAME prefix are set by the
   build. */
#include <stdint.h>

#ifndef GAIN
#define GAIN 0.5f
#endif
/* The native copies (the test program's, the benchmark's): prefixed names, and the "l" math names
   on double as the JIT binds them. */
#ifdef NATIVE_COPY
#define NAME(x) native_##x
#define sqrtl sqrt
#else
#define NAME(x) x
#endif

#ifdef __cplusplus
extern "C" {
#endif

float tanhf(float);
double sqrtl(double);

typedef struct {
    void* events;
    void (*grow)(void* view);
    void* growContext;
    int32_t count, capacity, stride, unused;
} View;

typedef struct {
    float gain;
    int32_t starts, stops, blocks;
} Gain;

uint64_t NAME(gain_sizeof)(void) { return sizeof(Gain); }
void NAME(gain_construct)(void* instance, void* mono)
{
    (void)mono;
    ((Gain*)instance)->gain = GAIN;
}
void NAME(gain_destruct)(void* instance) { ((Gain*)instance)->gain = 0.0f; }
void NAME(gain_start)(void* instance) { ((Gain*)instance)->starts++; }
void NAME(gain_stop)(void* instance) { ((Gain*)instance)->stops++; }
void NAME(gain_init_value_outports)(void* instance, View* outputs)
{
    (void)instance;
    outputs[0].count = 1;
}
int32_t NAME(gain_process)(void* instance, void* const* in, uint64_t inMask, void* const* out, uint64_t* outMask,
                           View* eventsIn, View* eventsOut)
{
    Gain* g = (Gain*)instance;
    const float* x = (const float*)in[0];
    float* y = (float*)out[0];
    const float half = (float)sqrtl(0.25);
    (void)eventsIn;
    for (int i = 0; i < 64; ++i)
        y[i] = tanhf(g->gain * x[i]) + half * x[i];
    if (inMask & 1u)
        *outMask |= 1u;
    eventsOut[0].count = 0;
    g->blocks++;
    return g->blocks > 1 ? 1 : 0;
}

#ifdef __cplusplus
}
#endif
