// The AVX-512 form: 64-byte vectors (sixteen outputs per vector in the dense layers, all 256 first-layer
// sums of a perspective in 8 registers). Where the processor has VNNI, each run of four inputs is
// multiplied and added into the 32-bit sums in one instruction, without the 16-bit intermediate lanes;
// the sums are the same, since the saturating form never saturates.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "nnue/simd/ssse3.h"

namespace Eval::NNUE {

namespace Avx512 {

inline __m512i load(const void* p) { return _mm512_loadu_si512(p); }
inline void store(void* p, __m512i v) { _mm512_storeu_si512(p, v); }

inline __m512i broadcast4(const std::uint8_t* in) {
    std::int32_t four;
    std::memcpy(&four, in, 4);
    return _mm512_set1_epi32(four);
}

} // namespace Avx512

struct Avx512Form {
#if defined(__AVX512VNNI__)
    static constexpr const char* NAME = "AVX-512 VNNI";
#else
    static constexpr const char* NAME = "AVX-512";
#endif

    static void update_accumulation(const TransformerParameters& t, const std::int16_t* from, int steps,
                                    const FeatureIndexList* removed, const FeatureIndexList* added,
                                    std::int16_t* const* out) {
        constexpr int REGISTERS = TRANSFORMED_FEATURE_COUNT / 32;
        __m512i sums[REGISTERS];
        for (int j = 0; j < REGISTERS; ++j) sums[j] = Avx512::load(from + 32 * j);
        for (int s = 0; s < steps; ++s) {
            for (int r = 0; r < removed[s].count; ++r) {
                const std::int16_t* row = t.row(removed[s].values[r]);
                for (int j = 0; j < REGISTERS; ++j)
                    sums[j] = _mm512_sub_epi16(sums[j], Avx512::load(row + 32 * j));
            }
            for (int a = 0; a < added[s].count; ++a) {
                const std::int16_t* row = t.row(added[s].values[a]);
                for (int j = 0; j < REGISTERS; ++j)
                    sums[j] = _mm512_add_epi16(sums[j], Avx512::load(row + 32 * j));
            }
            for (int j = 0; j < REGISTERS; ++j) Avx512::store(out[s] + 32 * j, sums[j]);
        }
    }

    static void transform(const std::int16_t* us, const std::int16_t* them, std::uint8_t* out) {
        const __m512i limit = _mm512_set1_epi8(127);
        // The pack works within 128-bit lanes; the permutation puts the 64-bit pieces back in order.
        const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
        for (int p = 0; p < 2; ++p) {
            const std::int16_t* acc = p == 0 ? us : them;
            for (int i = 0; i < TRANSFORMED_FEATURE_COUNT; i += 64) {
                const __m512i packed = _mm512_packus_epi16(Avx512::load(acc + i), Avx512::load(acc + i + 32));
                // (The masked form: GCC 12 warns about the unmasked one's undefined source.)
                const __m512i bytes = _mm512_maskz_permutexvar_epi64(0xFF, order, packed);
                Avx512::store(out + p * TRANSFORMED_FEATURE_COUNT + i, _mm512_min_epu8(bytes, limit));
            }
        }
    }

    template <int INPUTS>
    static void affine(const std::uint8_t* in, const AffineTransform<INPUTS>& layer, std::int32_t* sums) {
        constexpr int VECTORS = HIDDEN_OUTPUTS / 16;
        __m512i acc[VECTORS];
        for (int v = 0; v < VECTORS; ++v) acc[v] = Avx512::load(layer.biases + 16 * v);
#if defined(__AVX512VNNI__)
        // Four runs at a time into separate sums, so that the additions do not wait for each other.
        __m512i part[3][VECTORS];
        for (int j = 0; j < 3; ++j)
            for (int v = 0; v < VECTORS; ++v) part[j][v] = _mm512_setzero_si512();
        for (int run = 0; run < INPUTS / 4; run += 4) {
            const std::int8_t* w = layer.weights + run * 4 * HIDDEN_OUTPUTS;
            for (int v = 0; v < VECTORS; ++v) {
                acc[v] =
                    _mm512_dpbusd_epi32(acc[v], Avx512::broadcast4(in + 4 * run), Avx512::load(w + 64 * v));
                for (int j = 0; j < 3; ++j)
                    part[j][v] = _mm512_dpbusd_epi32(part[j][v], Avx512::broadcast4(in + 4 * (run + 1 + j)),
                                                     Avx512::load(w + 128 * (1 + j) + 64 * v));
            }
        }
        for (int v = 0; v < VECTORS; ++v)
            acc[v] = _mm512_add_epi32(_mm512_add_epi32(acc[v], part[0][v]),
                                      _mm512_add_epi32(part[1][v], part[2][v]));
#else
        const __m512i ones = _mm512_set1_epi16(1);
        for (int block = 0; block < INPUTS / 16; ++block) {
            const __m512i x0 = Avx512::broadcast4(in + 16 * block);
            const __m512i x1 = Avx512::broadcast4(in + 16 * block + 4);
            const __m512i x2 = Avx512::broadcast4(in + 16 * block + 8);
            const __m512i x3 = Avx512::broadcast4(in + 16 * block + 12);
            const std::int8_t* w = layer.weights + block * 16 * HIDDEN_OUTPUTS;
            for (int v = 0; v < VECTORS; ++v) {
                const __m512i p0 = _mm512_maddubs_epi16(x0, Avx512::load(w + 64 * v));
                const __m512i p1 = _mm512_maddubs_epi16(x1, Avx512::load(w + 128 + 64 * v));
                const __m512i p2 = _mm512_maddubs_epi16(x2, Avx512::load(w + 256 + 64 * v));
                const __m512i p3 = _mm512_maddubs_epi16(x3, Avx512::load(w + 384 + 64 * v));
                const __m512i group_sums =
                    _mm512_adds_epi16(_mm512_adds_epi16(p0, p1), _mm512_adds_epi16(p2, p3));
                acc[v] = _mm512_add_epi32(acc[v], _mm512_madd_epi16(group_sums, ones));
            }
        }
#endif
        for (int v = 0; v < VECTORS; ++v) Avx512::store(sums + 16 * v, acc[v]);
    }

    static void clipped_relu(const std::int32_t* sums, std::uint8_t* out) { Ssse3::clipped_relu(sums, out); }
    static std::int32_t output(const std::uint8_t* in, const OutputTransform& layer) {
        return Ssse3::output(in, layer);
    }
};

} // namespace Eval::NNUE
