// The facade of the network arithmetic: the scalar form, always present as the reference, and this
// build's form, chosen here and only here from the compiler's own instruction-set macros (set by
// VORNHELM_ARCH). Every form computes the same integers; they differ only in speed.
#pragma once

#include "nnue/simd/scalar.h"

#if defined(__AVX512F__) && defined(__AVX512BW__)
#include "nnue/simd/avx512.h"
namespace Eval::NNUE {
using BuildForm = Avx512Form;
}
#elif defined(__AVX2__)
#include "nnue/simd/avx2.h"
namespace Eval::NNUE {
using BuildForm = Avx2Form;
}
#elif defined(__SSSE3__)
#include "nnue/simd/ssse3.h"
namespace Eval::NNUE {
using BuildForm = Ssse3Form;
}
#else
namespace Eval::NNUE {
using BuildForm = ScalarForm;
}
#endif
