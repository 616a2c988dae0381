/* The "l" math names as the DSP compiler declares them: on double. Process
   writes each of them, applied to the two input samples a and b, into the
   output, in the order of the declarations. */
#include <stdint.h>

double atan2l(double, double);
double copysignl(double, double);
double fabsl(double);
double floorl(double);
double ceill(double);
double sqrtl(double);
double hypotl(double, double);
double powl(double, double);
double fmal(double, double, double);
double fmodl(double, double);
double cbrtl(double);
double log1pl(double);
double truncl(double);
float fabsf(float);

uint64_t longmath_sizeof(void) { return 8; }
void longmath_construct(void* instance, void* mono)
{
    (void)instance;
    (void)mono;
}
void longmath_destruct(void* instance) { (void)instance; }
void longmath_start(void* instance) { (void)instance; }
void longmath_stop(void* instance) { (void)instance; }
void longmath_init_value_outports(void* instance, void* outputs)
{
    (void)instance;
    (void)outputs;
}
int32_t longmath_process(void* instance, void* const* in, uint64_t inMask, void* const* out, uint64_t* outMask,
                         void* eventsIn, void* eventsOut)
{
    const double a = ((const double*)in[0])[0];
    const double b = ((const double*)in[0])[1];
    double* y = (double*)out[0];
    (void)instance;
    (void)inMask;
    (void)outMask;
    (void)eventsIn;
    (void)eventsOut;
    y[0] = atan2l(a, b);
    y[1] = copysignl(a, b);
    y[2] = fabsl(b);
    y[3] = floorl(a);
    y[4] = ceill(a);
    y[5] = sqrtl(a);
    y[6] = hypotl(a, b);
    y[7] = powl(a, b);
    y[8] = fmal(a, b, a);
    y[9] = fmodl(a, b);
    y[10] = cbrtl(a);
    y[11] = log1pl(a);
    y[12] = truncl(b);
    y[13] = (double)fabsf((float)b);
    return 0;
}
