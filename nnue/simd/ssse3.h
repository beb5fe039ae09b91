// The SSSE3 form: 16-byte vectors. The dense layers multiply unsigned input bytes by signed weight
// bytes in pairs (16-bit lanes), add the four pair vectors of a 16-input block with saturation, and
// widen the two lanes of each output into its 32-bit sum. The split at load time keeps every 16-bit
// lane within range, so the saturating steps are exact.
#pragma once

#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "nnue/features.h"
#include "nnue/network.h"

namespace Eval::NNUE {

namespace Ssse3 {

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Four input bytes repeated across the vector.
inline __m128i broadcast4(const std::uint8_t* in) {
    std::int32_t four;
    std::memcpy(&four, in, 4);
    return _mm_set1_epi32(four);
}

// 32 sums to 32 bytes: saturate to 16 bits, shift by 6, clamp to 0..127. Used by every x86 form.
inline void clipped_relu(const std::int32_t* sums, std::uint8_t* out) {
    const __m128i limit = _mm_set1_epi8(127);
    for (int i = 0; i < 2; ++i) {
        const __m128i a = _mm_srai_epi16(_mm_packs_epi32(load(sums + 16 * i), load(sums + 16 * i + 4)), 6);
        const __m128i b =
            _mm_srai_epi16(_mm_packs_epi32(load(sums + 16 * i + 8), load(sums + 16 * i + 12)), 6);
        store(out + 16 * i, _mm_min_epu8(_mm_packus_epi16(a, b), limit));
    }
}

// The output layer: byte pairs in 16-bit lanes cannot saturate (two products lie within -32,512 and
// 32,258), then a 32-bit horizontal sum.
inline std::int32_t output(const std::uint8_t* in, const OutputTransform& layer) {
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sum =
        _mm_add_epi32(_mm_madd_epi16(_mm_maddubs_epi16(load(in), load(layer.weights)), ones),
                      _mm_madd_epi16(_mm_maddubs_epi16(load(in + 16), load(layer.weights + 16)), ones));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return std::int32_t(std::uint32_t(_mm_cvtsi128_si32(sum)) + std::uint32_t(layer.bias));
}

} // namespace Ssse3

struct Ssse3Form {
    static constexpr const char* NAME = "SSSE3";

    // Half of the 256 values at a time, in 16 registers, while every row of every step is applied.
    static void update_accumulation(const TransformerParameters& t, const std::int16_t* from, int steps,
                                    const FeatureIndexList* removed, const FeatureIndexList* added,
                                    std::int16_t* const* out) {
        constexpr int HALF = TRANSFORMED_FEATURE_COUNT / 2, REGISTERS = HALF / 8;
        for (int half = 0; half < 2; ++half) {
            const int offset = half * HALF;
            __m128i sums[REGISTERS];
            for (int j = 0; j < REGISTERS; ++j) sums[j] = Ssse3::load(from + offset + 8 * j);
            for (int s = 0; s < steps; ++s) {
                for (int r = 0; r < removed[s].count; ++r) {
                    const std::int16_t* row = t.row(removed[s].values[r]) + offset;
                    for (int j = 0; j < REGISTERS; ++j)
                        sums[j] = _mm_sub_epi16(sums[j], Ssse3::load(row + 8 * j));
                }
                for (int a = 0; a < added[s].count; ++a) {
                    const std::int16_t* row = t.row(added[s].values[a]) + offset;
                    for (int j = 0; j < REGISTERS; ++j)
                        sums[j] = _mm_add_epi16(sums[j], Ssse3::load(row + 8 * j));
                }
                for (int j = 0; j < REGISTERS; ++j) Ssse3::store(out[s] + offset + 8 * j, sums[j]);
            }
        }
    }

    static void transform(const std::int16_t* us, const std::int16_t* them, std::uint8_t* out) {
        const __m128i limit = _mm_set1_epi8(127);
        for (int p = 0; p < 2; ++p) {
            const std::int16_t* acc = p == 0 ? us : them;
            for (int i = 0; i < TRANSFORMED_FEATURE_COUNT; i += 16) {
                const __m128i bytes = _mm_packus_epi16(Ssse3::load(acc + i), Ssse3::load(acc + i + 8));
                Ssse3::store(out + p * TRANSFORMED_FEATURE_COUNT + i, _mm_min_epu8(bytes, limit));
            }
        }
    }

    // Eight vectors of four outputs each; per block of 16 inputs, the four byte-pair products of each
    // vector are added as (m0 + m1) + (m2 + m3) in saturating 16-bit lanes, then widened.
    template <int INPUTS>
    static void affine(const std::uint8_t* in, const AffineTransform<INPUTS>& layer, std::int32_t* sums) {
        constexpr int VECTORS = HIDDEN_OUTPUTS / 4;
        const __m128i ones = _mm_set1_epi16(1);
        __m128i acc[VECTORS];
        for (int v = 0; v < VECTORS; ++v) acc[v] = Ssse3::load(layer.biases + 4 * v);
        for (int block = 0; block < INPUTS / 16; ++block) {
            const __m128i x0 = Ssse3::broadcast4(in + 16 * block);
            const __m128i x1 = Ssse3::broadcast4(in + 16 * block + 4);
            const __m128i x2 = Ssse3::broadcast4(in + 16 * block + 8);
            const __m128i x3 = Ssse3::broadcast4(in + 16 * block + 12);
            const std::int8_t* w = layer.weights + block * 16 * HIDDEN_OUTPUTS;
            for (int v = 0; v < VECTORS; ++v) {
                const __m128i p0 = _mm_maddubs_epi16(x0, Ssse3::load(w + 16 * v));
                const __m128i p1 = _mm_maddubs_epi16(x1, Ssse3::load(w + 128 + 16 * v));
                const __m128i p2 = _mm_maddubs_epi16(x2, Ssse3::load(w + 256 + 16 * v));
                const __m128i p3 = _mm_maddubs_epi16(x3, Ssse3::load(w + 384 + 16 * v));
                const __m128i group_sums = _mm_adds_epi16(_mm_adds_epi16(p0, p1), _mm_adds_epi16(p2, p3));
                acc[v] = _mm_add_epi32(acc[v], _mm_madd_epi16(group_sums, ones));
            }
        }
        for (int v = 0; v < VECTORS; ++v) Ssse3::store(sums + 4 * v, acc[v]);
    }

    static void clipped_relu(const std::int32_t* sums, std::uint8_t* out) { Ssse3::clipped_relu(sums, out); }
    static std::int32_t output(const std::uint8_t* in, const OutputTransform& layer) {
        return Ssse3::output(in, layer);
    }
};

} // namespace Eval::NNUE
