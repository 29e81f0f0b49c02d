#pragma once

// Functions built once per instruction set, the best one chosen when the program
// loads (GCC's target_clones), written QUILL_CLONES("avx2", "default") inside an
// attribute list. Under the thread sanitiser the choosers, which GCC instruments
// too, would run before the sanitiser has started and crash every program at load:
// there each function is built once, for the baseline processor.
//
// clang (the libFuzzer build) refuses a call that passes or returns a vector wider
// than 128 bits by value between functions built for different processors, even a
// call it inlines, where GCC inlines it silently. There too each function is built
// once, and QUILL_WIDE_LOOPS is 0: the AVX2 and AVX-512 loops whose shared helpers
// take or return such vectors by value are left out, and their callers take the
// portable loops (the same pixels). GCC builds everything (QUILL_WIDE_LOOPS 1).
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define QUILL_CLONES(...)
#else
#define QUILL_CLONES(...) target_clones(__VA_ARGS__)
#endif
#if defined(__clang__)
#define QUILL_WIDE_LOOPS 0
#else
#define QUILL_WIDE_LOOPS 1
#endif
