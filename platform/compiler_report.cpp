/*
 * Builds a multi-line text about the compiler, target and build settings from string constants
 * that the preprocessor fixes at compile time, so the text describes the build and not the machine
 * it runs on.
 */
#include "platform/compiler_report.h"

namespace {

// The # operator does not expand its argument, so the second macro expands it first: with __GNUC__
// defined as 13, VORNHELM_NUMBER_TEXT(__GNUC__) gives "13", while VORNHELM_TEXT(__GNUC__) would
// give "__GNUC__".
#define VORNHELM_TEXT(x) #x
#define VORNHELM_NUMBER_TEXT(x) VORNHELM_TEXT(x)

// Clang defines __GNUC__ too, so its test must come first. Adjacent literals join into one: 13, 2
// and 0 give "g++ (GNUC) 13.2.0".
constexpr const char* COMPILER =
#if defined(__clang__)
    "clang++ " VORNHELM_NUMBER_TEXT(__clang_major__) "." VORNHELM_NUMBER_TEXT(
        __clang_minor__) "." VORNHELM_NUMBER_TEXT(__clang_patchlevel__);
#elif defined(__GNUC__)
    "g++ (GNUC) " VORNHELM_NUMBER_TEXT(__GNUC__) "." VORNHELM_NUMBER_TEXT(
        __GNUC_MINOR__) "." VORNHELM_NUMBER_TEXT(__GNUC_PATCHLEVEL__);
#else
    "unknown compiler";
#endif

// Each text starts with a space because it is appended straight after COMPILER.
constexpr const char* PLATFORM =
#if defined(__linux__)
    " on Linux";
#elif defined(__APPLE__)
    " on Apple";
#elif defined(_WIN64)
    " on Microsoft Windows 64-bit";
#elif defined(__unix__)
        " on Unix";
#else
        " on unknown system";
#endif

// The settings in order, widest instruction set first; each is listed only when the build enables it.
constexpr const char* SETTINGS = ""
#if defined(__x86_64__) || defined(__aarch64__) || defined(_WIN64)
                                 " 64bit"
#endif
#if defined(__AVX512F__) && defined(__AVX512BW__)
                                 " AVX512"
#endif
#if defined(__BMI2__)
                                 " BMI2"
#endif
#if defined(__AVX2__)
                                 " AVX2"
#endif
#if defined(__SSE4_1__)
                                 " SSE41"
#endif
#if defined(__SSSE3__)
                                 " SSSE3"
#endif
#if defined(__SSE2__)
                                 " SSE2"
#endif
#if defined(__POPCNT__)
                                 " POPCNT"
#endif
#if defined(__ARM_NEON)
                                 " NEON"
#endif
#if defined(VORNHELM_PROFILE_GUIDED)
                                 " PGO"
#endif
#if !defined(NDEBUG)
                                 " DEBUG"
#endif
#if defined(__SANITIZE_ADDRESS__)
                                 " ASAN"
#endif
#if defined(__SANITIZE_THREAD__)
                                 " TSAN"
#endif
    ;

#undef VORNHELM_NUMBER_TEXT
#undef VORNHELM_TEXT

} // namespace

std::string compiler_report() {
    std::string report = "\nCompiled by ";
    report += COMPILER;
    report += PLATFORM;
    report += "\nCompilation settings include: ";
    // Each setting brings its own leading space; the empty literal that opens SETTINGS keeps it a
    // valid string when no setting applies.
    report += SETTINGS;
#if defined(__VERSION__)
    // __VERSION__ is already a string literal, so it needs no conversion to text.
    report += "\n__VERSION__ macro expands to: ";
    report += __VERSION__;
#else
    report += "\n(compiler version text not available)";
#endif
    report += "\n";
    return report;
}
