// Endgame knowledge: evaluators bound to one material pattern and one strong side. Value evaluators
// replace the whole evaluation; scaling functions shrink the endgame half towards a draw. The registry
// maps material keys to the registered evaluators; a few generic ones cover whole families of material
// and are picked by the material table by counting pieces.
#pragma once

#include <type_traits>

#include "core/types.h"

class Position;

namespace Eval {

// How much of the endgame advantage survives: 64 keeps it, 0 is a draw, ScaleNone means "no opinion".
enum ScaleFactor : int { ScaleDraw = 0, ScaleNormal = 64, ScaleMax = 128, ScaleNone = 255 };

// Codes 1-10 are value evaluators, 12-21 scaling functions; 0 and 11 name none.
enum EndgameCode : int {
    EVALUATION_FUNCTIONS = 0,
    KNNK = 1,
    KNNKP,
    KAnyK,
    KBNK,
    KPK,
    KRKP,
    KRKB,
    KRKN,
    KQKP,
    KQKR,

    SCALING_FUNCTIONS = 11,
    KBPnK = 12,
    KQKRPn,
    KRPKR,
    KRPKB,
    KRPPKRP,
    KPnK,
    KBPKB,
    KBPPKB,
    KBPKN,
    KPKP
};
static_assert(KQKR == 10 && KPKP == 21);

template <EndgameCode C>
using EndgameResult = std::conditional_t<(C < SCALING_FUNCTIONS), Value, ScaleFactor>;

template <typename T>
struct EndgameBase {
    explicit EndgameBase(Color c) : strongColor(c), weakColor(~c) {}
    virtual ~EndgameBase() = default;
    // Value evaluators answer from the side to move's view; scaling functions for the strong side.
    virtual T evaluate(const Position& pos) const = 0;

    const Color strongColor, weakColor;
};

template <EndgameCode C, typename T = EndgameResult<C>>
struct Endgame final : public EndgameBase<T> {
    explicit Endgame(Color c) : EndgameBase<T>(c) {}
    T evaluate(const Position& pos) const override;
};

// Generic evaluators, one per strong side, never stored in the registry.
extern const Endgame<KAnyK> KANYK_EVALUATORS[COLOR_NB];
extern const Endgame<KBPnK> KBPNK_EVALUATORS[COLOR_NB];
extern const Endgame<KQKRPn> KQKRPN_EVALUATORS[COLOR_NB];
extern const Endgame<KPnK> KPNK_EVALUATORS[COLOR_NB];
extern const Endgame<KPKP> KPKP_EVALUATORS[COLOR_NB];

namespace EndgameRegistry {

// Registers the fifteen code strings for both strong sides. Needs the KPK bitbase and the position keys.
void init();

// The evaluator registered under a material key, or null.
const EndgameBase<Value>* probe_value(Key material_key);
const EndgameBase<ScaleFactor>* probe_scale(Key material_key);

// Number of registered evaluators of each kind (18 value, 12 scaling after init).
int value_count();
int scale_count();

} // namespace EndgameRegistry

// Shared terms of the endgame evaluators, also used by tests.
int to_edge_bonus(Square s);
constexpr int closeness_bonus(int distance) { return 140 - 20 * distance; }
constexpr int apart_bonus(int distance) { return 20 * distance - 20; }

} // namespace Eval
