// Placeholder translation unit until the compiler report lands.
namespace {
[[maybe_unused]] int unused_placeholder = 0;
}
