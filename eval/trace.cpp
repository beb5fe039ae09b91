// The "eval" report. The traced evaluation is the ordinary classical evaluation with a term table
// attached, so the report always shows exactly what the search would compute.
#include <iomanip>
#include <memory>
#include <mutex>
#include <sstream>

#include "eval/classical.h"
#include "eval/evaluate.h"
#include "eval/thread_tables.h"
#include "nnue/nnue.h"

namespace Eval {

namespace {

// The report's own owner record and tables: a search may be running on the positions and tables of
// the search threads while "eval" is answered. Engines of one process take turns with them.
struct TraceContext {
    std::mutex lock;
    PositionOwner owner;
    ThreadTables tables;
};

// Built on the first report and then reused, so later reports can hit entries cached by earlier
// ones. It lives on the heap because the pawn table alone has 131072 entries, far too many for a
// stack frame.
TraceContext& trace_context() {
    static const std::unique_ptr<TraceContext> context = [] {
        auto c = std::make_unique<TraceContext>();
        // The record is tied to tables inside the same heap object; returning the unique_ptr moves
        // only the pointer, so both keep their addresses.
        attach_tables(c->owner, c->tables);
        return c;
    }();
    return *context;
}

void write_score(std::ostream& os, Score s) {
    os << std::setw(5) << to_pawns(mg_value(s)) << " " << std::setw(5) << to_pawns(eg_value(s));
}

void write_row(std::ostream& os, const char* label, const TermScores& t, int term) {
    const Score white = t.scores[term][WHITE];
    const Score black = t.scores[term][BLACK];
    os << label;
    // winnability() records its two terms under WHITE alone, already from White's view, so for
    // them only the last column has a meaning.
    if (term == TERM_MATERIAL || term == TERM_IMBALANCE || term == TERM_WINNABLE || term == TERM_TOTAL)
        os << " ----  ----"
           << " | "
           << " ----  ----";
    else {
        write_score(os, white);
        os << " | ";
        write_score(os, black);
    }
    os << " | ";
    write_score(os, white - black);
    os << "\n";
}

} // namespace

std::string trace(const Position& original, bool chess960, std::uint64_t nodes) {
    if (original.checkers()) return "Final evaluation: none (in check)";

    TraceContext& context = trace_context();
    std::lock_guard<std::mutex> turn(context.lock);
    PositionState state;
    Position pos;
    pos.set_from_fen(original.to_fen(), chess960, &state, &context.owner);
    context.owner.nodes.store(nodes, std::memory_order_relaxed);
    // The copy is evaluated as the original would be.
    context.owner.network = original.owner() ? original.owner()->network : NetworkUse::PROCESS;

    TermScores terms;
    const Value classical =
        ClassicalEvaluation(pos, context.tables.material, context.tables.pawns, SCORE_ZERO, &terms).value();
    const Value final_value = evaluate(pos);
    const int white_view = pos.side_to_move() == WHITE ? 1 : -1;

    std::ostringstream os;
    os << std::showpoint << std::fixed << std::setprecision(2);
    os << "     Term    |    White    |    Black    |    Total   \n"
       << "             |   MG    EG  |   MG    EG  |   MG    EG \n"
       << " ------------+-------------+-------------+------------\n";
    write_row(os, "    Material | ", terms, TERM_MATERIAL);
    write_row(os, "   Imbalance | ", terms, TERM_IMBALANCE);
    write_row(os, "       Pawns | ", terms, PAWN);
    write_row(os, "     Knights | ", terms, KNIGHT);
    write_row(os, "     Bishops | ", terms, BISHOP);
    write_row(os, "       Rooks | ", terms, ROOK);
    write_row(os, "      Queens | ", terms, QUEEN);
    write_row(os, "    Mobility | ", terms, TERM_MOBILITY);
    write_row(os, " King safety | ", terms, KING);
    write_row(os, "     Threats | ", terms, TERM_THREAT);
    write_row(os, "      Passed | ", terms, TERM_PASSED);
    write_row(os, "       Space | ", terms, TERM_SPACE);
    write_row(os, "    Winnable | ", terms, TERM_WINNABLE);
    os << " ------------+-------------+-------------+------------\n";
    write_row(os, "       Total | ", terms, TERM_TOTAL);

    os << "\nClassical evaluation: " << to_pawns(white_view * classical) << " (white side)\n";
    if (uses_network(pos))
        os << "\nNNUE evaluation:      " << to_pawns(white_view * NNUE::evaluate(pos)) << " (white side)\n";
    os << "\nFinal evaluation:     " << to_pawns(white_view * final_value) << " (white side)\n";
    return os.str();
}

} // namespace Eval
