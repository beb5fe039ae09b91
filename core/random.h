// The engine's one pseudo-random generator: xorshift with a multiply on the output. The attack magics
// and the hashing keys are drawn from it with fixed seeds, so its sequence is part of the engine's
// identity; the skill level seeds it from the clock.
#pragma once

#include <cstdint>

class XorShiftRandom {
public:
    // A zero state would stay zero, so a zero seed starts from 1.
    explicit XorShiftRandom(std::uint64_t seed) : state(seed ? seed : 1) {}
    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 2685821657736338717ULL;
    }
    // About one bit in eight set: the candidates of the magic search.
    std::uint64_t sparse() { return next() & next() & next(); }

private:
    std::uint64_t state;
};
