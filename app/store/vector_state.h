#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// A thread starts with its parent's vector registers, and code that leaves the upper halves of
// the AVX registers in use makes every later SSE instruction of the thread pay for a merge
// (OpenSSL's SHA-1 and AES run on SSE encodings: the key derivation took three times as long on a
// pool thread). Clearing them before such a loop costs one instruction.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) inline void clearUpperVectorStateAvx()
{
    _mm256_zeroupper();
}

inline void clearUpperVectorState()
{
    if (__builtin_cpu_supports("avx"))
        clearUpperVectorStateAvx();
}
#else
inline void clearUpperVectorState() {}
#endif
