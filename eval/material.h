// Per-thread cache of everything the classical evaluation derives from material alone: game phase,
// imbalance, a replacing value evaluator, scaling functions and default scale factors. Indexed by the
// low 13 bits of the material key, always-replace.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "eval/endgame.h"

class Position;

namespace Eval {

constexpr Value PHASE_MAX_MATERIAL = 15258;
constexpr Value PHASE_MIN_MATERIAL = 3915;
constexpr int PHASE_MIDGAME = 128;

struct MaterialEntry {
    Key key;
    const EndgameBase<Value>* valueEvaluator;
    const EndgameBase<ScaleFactor>* scaleEvaluator[COLOR_NB]; // by strong side
    Score imbalanceScore;                                     // White's view
    std::int16_t phase;                                       // 128 middlegame ... 0 endgame
    std::uint8_t defaultScale[COLOR_NB];

    bool has_value_evaluator() const { return valueEvaluator != nullptr; }
    // Side to move's view.
    Value evaluate(const Position& pos) const { return valueEvaluator->evaluate(pos); }

    ScaleFactor scale_for(const Position& pos, Color c) const {
        if (scaleEvaluator[c]) {
            ScaleFactor sf = scaleEvaluator[c]->evaluate(pos);
            if (sf != ScaleNone) return sf;
        }
        return ScaleFactor(defaultScale[c]);
    }

    Score imbalance_score() const { return imbalanceScore; }
    int phase_value() const { return phase; }
};

struct MaterialTable {
    static constexpr int SIZE = 8192;

    // The entry of the position's material key, computed on a miss.
    MaterialEntry& probe(const Position& pos);

    // The slot a key maps to; no computation.
    MaterialEntry* slot(Key key) { return &entries[key & (SIZE - 1)]; }

    MaterialEntry entries[SIZE] = {};
};

} // namespace Eval
