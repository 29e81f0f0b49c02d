// The memory bandwidth baseline (one parallel pass that reads a 6000x4000 float
// RGBA image and writes another) is registered by BenchMain.cpp in every benchmark
// program, so ratios are measured in the same run; this program runs it alone.
