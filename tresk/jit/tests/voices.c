/* Voices sharing a mono state, and an assertion: every voice's constructor
   counts itself into the mono state; process writes the voice count and
   reports a failed assertion "(x > 0) line 3:4" when the first input sample
   is negative. */
#include <stdint.h>

void __tresk_assertion_failed(const char* condition, const char* text, int32_t line, int32_t column);

typedef struct {
    int32_t constructed;
    int32_t voices;
    int32_t pad[2];
} Mono;

typedef struct {
    Mono* mono;
    int32_t voice;
} Voice;

uint64_t voices_sizeof(void) { return sizeof(Voice); }
uint64_t voices_mono_sizeof(void) { return sizeof(Mono); }
void voices_mono_construct(void* mono)
{
    ((Mono*)mono)->constructed = 1;
    ((Mono*)mono)->voices = 0;
}
void voices_mono_destruct(void* mono) { ((Mono*)mono)->constructed = 0; }
void voices_construct(void* instance, void* mono)
{
    Voice* v = (Voice*)instance;
    v->mono = (Mono*)mono;
    if (v->mono)
        v->voice = v->mono->voices++;
}
void voices_destruct(void* instance) { (void)instance; }
void voices_start(void* instance) { (void)instance; }
void voices_stop(void* instance) { (void)instance; }
void voices_init_value_outports(void* instance, void* outputs)
{
    (void)instance;
    (void)outputs;
}
int32_t voices_process(void* instance, void* const* in, uint64_t inMask, void* const* out, uint64_t* outMask,
                       void* eventsIn, void* eventsOut)
{
    Voice* v = (Voice*)instance;
    const float* x = (const float*)in[0];
    float* y = (float*)out[0];
    (void)inMask;
    (void)outMask;
    (void)eventsIn;
    (void)eventsOut;
    if (!(x[0] > 0))
        __tresk_assertion_failed("x > 0", 0, 3, 4);
    y[0] = (float)(v->mono ? v->mono->voices : -1);
    y[1] = (float)v->voice;
    return 2;
}
