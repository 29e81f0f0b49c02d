#pragma once

// Functions built once per instruction set, the best one chosen when the program
// loads (GCC's target_clones), written QUILL_CLONES("avx2", "default") inside an
// attribute list. Under the thread sanitiser the choosers, which GCC instruments
// too, would run before the sanitiser has started and crash every program at load:
// there each function is built once, for the baseline processor. The libFuzzer
// build (QUILL_NO_TARGET_CLONES) builds each once for its own processor.
#if defined(__SANITIZE_THREAD__) || defined(QUILL_NO_TARGET_CLONES)
#define QUILL_CLONES(...)
#else
#define QUILL_CLONES(...) target_clones(__VA_ARGS__)
#endif
