// The AVX2 form: the SSSE3 arithmetic on 32-byte vectors (eight outputs per vector in the dense layers,
// all 256 first-layer sums of a perspective in 16 registers).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "nnue/simd/ssse3.h"

namespace Eval::NNUE {

namespace Avx2 {

// Unaligned access, so weight rows, accumulators and output buffers need no 32-byte alignment
// here.
inline __m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// Every 32-bit lane gets the same four input bytes, to meet the matrix layout in which each lane
// holds one output's weights for those four inputs. The memcpy avoids an alignment or aliasing
// requirement on `in`.
inline __m256i broadcast4(const std::uint8_t* in) {
    std::int32_t four;
    std::memcpy(&four, in, 4);
    return _mm256_set1_epi32(four);
}

} // namespace Avx2

struct Avx2Form {
    static constexpr const char* NAME = "AVX2";

    // The sums carry over from step to step, so out[s] receives `from` with the changes of steps 0
    // to s applied. The 16-bit arithmetic wraps, so the order of removals and additions cannot
    // change the result.
    static void update_accumulation(const TransformerParameters& t, const std::int16_t* from, int steps,
                                    const FeatureIndexList* removed, const FeatureIndexList* added,
                                    std::int16_t* const* out) {
        constexpr int REGISTERS = TRANSFORMED_FEATURE_COUNT / 16;
        __m256i sums[REGISTERS];
        for (int j = 0; j < REGISTERS; ++j) sums[j] = Avx2::load(from + 16 * j);
        for (int s = 0; s < steps; ++s) {
            for (int r = 0; r < removed[s].count; ++r) {
                const std::int16_t* row = t.row(removed[s].values[r]);
                for (int j = 0; j < REGISTERS; ++j)
                    sums[j] = _mm256_sub_epi16(sums[j], Avx2::load(row + 16 * j));
            }
            for (int a = 0; a < added[s].count; ++a) {
                const std::int16_t* row = t.row(added[s].values[a]);
                for (int j = 0; j < REGISTERS; ++j)
                    sums[j] = _mm256_add_epi16(sums[j], Avx2::load(row + 16 * j));
            }
            for (int j = 0; j < REGISTERS; ++j) Avx2::store(out[s] + 16 * j, sums[j]);
        }
    }

    // The pack turns negative sums into 0 and those above 255 into 255, and the minimum then caps
    // at 127: -5 gives 0, 90 stays 90, 300 gives 127. `us` fills the first 256 bytes, `them` the
    // rest.
    static void transform(const std::int16_t* us, const std::int16_t* them, std::uint8_t* out) {
        const __m256i limit = _mm256_set1_epi8(127);
        for (int p = 0; p < 2; ++p) {
            const std::int16_t* acc = p == 0 ? us : them;
            for (int i = 0; i < TRANSFORMED_FEATURE_COUNT; i += 32) {
                // The pack works within 128-bit lanes; the permutation puts the bytes back in order.
                const __m256i packed = _mm256_packus_epi16(Avx2::load(acc + i), Avx2::load(acc + i + 16));
                // 0xD8 picks quadwords 0, 2, 1, 3, because the pack leaves sums 0-7, 16-23, 8-15,
                // 24-31 in that order.
                const __m256i bytes = _mm256_permute4x64_epi64(packed, 0xD8);
                Avx2::store(out + p * TRANSFORMED_FEATURE_COUNT + i, _mm256_min_epu8(bytes, limit));
            }
        }
    }

    // Leaves out the split-off weights, which are zero in the matrix; propagate adds them
    // afterwards.
    template <int INPUTS>
    static void affine(const std::uint8_t* in, const AffineTransform<INPUTS>& layer, std::int32_t* sums) {
        constexpr int VECTORS = HIDDEN_OUTPUTS / 8;
        const __m256i ones = _mm256_set1_epi16(1);
        __m256i acc[VECTORS];
        for (int v = 0; v < VECTORS; ++v) acc[v] = Avx2::load(layer.biases + 8 * v);
        for (int block = 0; block < INPUTS / 16; ++block) {
            const __m256i x0 = Avx2::broadcast4(in + 16 * block);
            const __m256i x1 = Avx2::broadcast4(in + 16 * block + 4);
            const __m256i x2 = Avx2::broadcast4(in + 16 * block + 8);
            const __m256i x3 = Avx2::broadcast4(in + 16 * block + 12);
            // Each run of four inputs takes 128 bytes, hence the offsets 0, 128, 256 and 384
            // below; vector v covers outputs 8v to 8v+7.
            const std::int8_t* w = layer.weights + block * 16 * HIDDEN_OUTPUTS;
            for (int v = 0; v < VECTORS; ++v) {
                const __m256i p0 = _mm256_maddubs_epi16(x0, Avx2::load(w + 32 * v));
                const __m256i p1 = _mm256_maddubs_epi16(x1, Avx2::load(w + 128 + 32 * v));
                const __m256i p2 = _mm256_maddubs_epi16(x2, Avx2::load(w + 256 + 32 * v));
                const __m256i p3 = _mm256_maddubs_epi16(x3, Avx2::load(w + 384 + 32 * v));
                // Each 16-bit lane adds the eight products of one weight group. With inputs up to
                // 127 and each side limited to 258, no partial sum passes 32,766 in magnitude, so
                // the saturating adds stay exact.
                const __m256i group_sums =
                    _mm256_adds_epi16(_mm256_adds_epi16(p0, p1), _mm256_adds_epi16(p2, p3));
                // Multiplying by ones joins an output's two groups in 32 bits, where even 32,766 +
                // 32,766 fits.
                acc[v] = _mm256_add_epi32(acc[v], _mm256_madd_epi16(group_sums, ones));
            }
        }
        for (int v = 0; v < VECTORS; ++v) Avx2::store(sums + 8 * v, acc[v]);
    }

    static void clipped_relu(const std::int32_t* sums, std::uint8_t* out) { Ssse3::clipped_relu(sums, out); }
    static std::int32_t output(const std::uint8_t* in, const OutputTransform& layer) {
        return Ssse3::output(in, layer);
    }
};

} // namespace Eval::NNUE
