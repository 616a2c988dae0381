/* Entry points of a compiled atom, written in C and built by outside
 * compilers (clang-14 and gcc) into shared objects that the tests load: they
 * log every call, check the memory they are given, and pass events through
 * the 40-byte event-buffer view as declared here, independently of the
 * engine's headers. Built with -fexceptions, so that an exception thrown by
 * the assertion hook unwinds through these frames. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

enum { JUDGE_MAX_CALLS = 64 };

enum {
    JUDGE_CONSTRUCTOR = 1,
    JUDGE_DESTRUCTOR = 2,
    JUDGE_MONO_CONSTRUCTOR = 3,
    JUDGE_MONO_DESTRUCTOR = 4,
    JUDGE_PROCESS = 5
};

struct judge_call {
    int32_t kind;
    void* instance;
    void* mono;
    int32_t cleared; /* the constructor found judge_expected_bytes zero bytes */
    int32_t aligned; /* instance (or mono) aligned as the interface promises */
};

struct judge_view {
    void* events;
    void (*grow)(struct judge_view* view);
    void* grow_context;
    int32_t count;
    int32_t capacity;
    int32_t stride;
    int32_t unused;
};

_Static_assert(sizeof(struct judge_view) == 40, "the event-buffer view is 40 bytes");

static struct judge_call calls[JUDGE_MAX_CALLS];
static int32_t call_count;
static size_t expected_bytes;
static void (*assertion_hook)(const char*, const char*, int32_t, int32_t);

static void record(int32_t kind, void* instance, void* mono, int32_t cleared, int32_t aligned)
{
    if (call_count < JUDGE_MAX_CALLS) {
        struct judge_call* c = &calls[call_count];
        c->kind = kind;
        c->instance = instance;
        c->mono = mono;
        c->cleared = cleared;
        c->aligned = aligned;
    }
    ++call_count;
}

void judge_reset(size_t bytes_to_check)
{
    call_count = 0;
    expected_bytes = bytes_to_check;
    assertion_hook = NULL;
}

int32_t judge_call_count(void) { return call_count; }

const struct judge_call* judge_call_at(int32_t index) { return &calls[index]; }

void judge_set_assertion_hook(void (*hook)(const char*, const char*, int32_t, int32_t)) { assertion_hook = hook; }

void judge_constructor(void* instance, void* mono)
{
    const unsigned char* bytes = (const unsigned char*)instance;
    int32_t cleared = 1;
    for (size_t i = 0; i < expected_bytes; ++i)
        cleared &= bytes[i] == 0;
    record(JUDGE_CONSTRUCTOR, instance, mono, cleared, ((uintptr_t)instance % 32) == 0);
    if (assertion_hook)
        assertion_hook("voices > 0", "in the constructor", 12, 3);
}

void judge_destructor(void* instance) { record(JUDGE_DESTRUCTOR, instance, NULL, 0, 0); }

void judge_mono_constructor(void* mono) { record(JUDGE_MONO_CONSTRUCTOR, NULL, mono, 0, ((uintptr_t)mono % 16) == 0); }

void judge_mono_destructor(void* mono) { record(JUDGE_MONO_DESTRUCTOR, NULL, mono, 0, 0); }

uint64_t judge_sizeof(void) { return 64; }

/* Copies the events of input 0 to output 0 (stride of the output), growing
 * the output until it holds them all; declares output 0 constant when input 0
 * is. Answers 1 when it copied anything. */
int32_t judge_process(void* instance, void* const* audio_inputs, uint64_t input_mask, void* const* audio_outputs,
                      uint64_t* output_mask, struct judge_view* event_inputs, struct judge_view* event_outputs)
{
    struct judge_view* in = &event_inputs[0];
    struct judge_view* out = &event_outputs[0];
    (void)audio_inputs;
    (void)audio_outputs;
    record(JUDGE_PROCESS, instance, NULL, 0, 0);
    while (out->capacity < in->count)
        out->grow(out);
    for (int32_t i = 0; i < in->count; ++i) {
        const int32_t n = in->stride < out->stride ? in->stride : out->stride;
        memcpy((char*)out->events + (size_t)i * (size_t)out->stride,
               (const char*)in->events + (size_t)i * (size_t)in->stride, (size_t)n);
    }
    out->count = in->count;
    if (input_mask & 1u)
        *output_mask |= 1u;
    return in->count > 0 ? 1 : 0;
}

/* Calls the hook the way compiled code does, from a C frame. */
void judge_fail_assertion(void (*hook)(const char*, const char*, int32_t, int32_t), const char* condition,
                          const char* text, int32_t line, int32_t column)
{
    hook(condition, text, line, column);
}
