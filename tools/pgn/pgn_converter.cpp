/*
 * Reads PGN text character by character and turns finished games into training records scored by
 * the move comments. The stream loop hands tags, comments and words to their readers, which share
 * one Reader holding the stream, the current game and the totals. A move is matched against the
 * legal moves, played, and left pending; a comment after it may add a score, and the next move or
 * the game's end settles it as a record or a count. Results are filled in and records written only
 * at the game's end, since the outcome is unknown until then. After a first error the game is read
 * on but no longer played.
 */
#include "tools/pgn/pgn_converter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "board/movegen.h"
#include "board/notation.h"

namespace PgnData {

namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Texts are kept up to these lengths and read on to their end: a FEN or a score fits easily.
constexpr std::size_t MAX_TOKEN = 64;
// A longer value is cut, not refused.
constexpr std::size_t MAX_TAG_VALUE = 256;
// The score is looked for in the first word, so cutting a long comment loses nothing that is used.
constexpr std::size_t MAX_COMMENT = 256;
// A damaged file may hold any number of broken games: the first ones are listed, the rest counted.
constexpr std::int64_t MAX_REPORTS = 100;

// Takes an int so that EOF and negative plain chars can be passed directly, which std::isspace
// does not allow for chars below zero.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string lower(std::string text) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 0x7F may have.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The text as it may go into a message line: bytes other than printable ASCII as \xNN.
std::string printable(std::string_view text) {
    static const char* const HEX = "0123456789abcdef";
    std::string out;
    // Byte 0xE9 becomes the four characters \xe9, and a line break becomes \x0a, so text from a
    // damaged file cannot split a report line.
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F)
            out += ch;
        else
            out += std::string("\\x") + HEX[c >> 4] + HEX[c & 15];
    }
    return out;
}

// "O-O", "0-0", "O-O-O" and "0-0-0": 1 for the king's side, 2 for the queen's side, 0 for any other text.
int castling_side(std::string_view san) {
    if (san == "O-O" || san == "0-0") return 1;
    if (san == "O-O-O" || san == "0-0-0") return 2;
    return 0;
}

// Capitals only: in move text a small "b" is the b-file, so "bxc3" is a pawn move and "Bxc3" a
// bishop move.
PieceType piece_type_of_letter(char c) {
    switch (c) {
    case 'N':
        return KNIGHT;
    case 'B':
        return BISHOP;
    case 'R':
        return ROOK;
    case 'Q':
        return QUEEN;
    case 'K':
        return KING;
    default:
        return NO_PIECE_TYPE;
    }
}

// The game's end in the move text: "1-0" gives 1 (for White), "0-1" -1, "1/2-1/2" 0; "*" gives no result.
bool is_termination(std::string_view token) {
    return token == "1-0" || token == "0-1" || token == "1/2-1/2" || token == "*";
}
// Gives nothing for "*" and for unknown text alike; end_game uses this for the closing token and
// for the Result tag.
std::optional<int> white_result(std::string_view token) {
    if (token == "1-0") return 1;
    if (token == "0-1") return -1;
    if (token == "1/2-1/2") return 0;
    return std::nullopt;
}

} // namespace

Move san_to_move(const Position& pos, std::string_view san, int* fitting) {
    int fits = 0;
    // Lets the code below count through the pointer whether or not the caller wants the number.
    if (!fitting) fitting = &fits;
    *fitting = 0;
    // Check marks and annotations say nothing about the move.
    while (!san.empty() && std::string_view("+#!?").find(san.back()) != std::string_view::npos)
        san.remove_suffix(1);

    // Matching against legal moves only means that a pinned piece does not make a move ambiguous:
    // with two knights in reach of d7 and one pinned, "Nd7" still fits once.
    const MoveList legal(pos);
    if (const int side = castling_side(san)) {
        for (const ScoredMove& sm : legal) {
            const Move m = sm.move;
            if (kind_of(m) != CASTLING_MOVE) continue;
            const bool king_side = to_square(m) > from_square(m); // castling is king takes own rook
            // Compares the rook's side with the side asked for, so the test also holds for
            // Chess960, where king and rook may start on other files.
            if (king_side == (side == 1)) {
                *fitting = 1;
                return m;
            }
        }
        return NO_MOVE;
    }

    // [piece] [from file] [from rank] [x] to-square [=promotion]
    PieceType piece = PAWN;
    PieceType promotion = NO_PIECE_TYPE;
    // A promotion needs at least a square and a letter, as in "e8Q"; two characters can only be a
    // bare square such as "e4".
    if (san.size() >= 3) {
        // "e8=Q", "e8Q", and "e8=q" as some programs write it.
        const bool after_sign = san[san.size() - 2] == '=';
        const char letter =
            after_sign ? char(std::toupper(static_cast<unsigned char>(san.back()))) : san.back();
        // A king is no promotion piece, so a final "K" stays in the text and fails the rank test
        // below.
        if (letter != 'K' && piece_type_of_letter(letter) != NO_PIECE_TYPE) {
            promotion = piece_type_of_letter(letter);
            san.remove_suffix(after_sign ? 2 : 1);
        }
    }
    // Without a leading piece letter the move is a pawn's. Coordinates such as "g1f3" are
    // therefore tried as a pawn move here, fit nothing when a knight stands on g1, and are left to
    // play's second attempt.
    if (!san.empty() && piece_type_of_letter(san.front()) != NO_PIECE_TYPE) {
        piece = piece_type_of_letter(san.front());
        san.remove_prefix(1);
    }
    // The destination is read from the end because what stands before it varies: "Nbd7" has "bd7"
    // left here, giving d7 as the target and "b" for the loop below.
    if (san.size() < 2) return NO_MOVE;
    const char to_file = san[san.size() - 2], to_rank = san[san.size() - 1];
    if (to_file < 'a' || to_file > 'h' || to_rank < '1' || to_rank > '8') return NO_MOVE;
    const Square to = make_square(File(to_file - 'a'), Rank(to_rank - '1'));
    san.remove_suffix(2);
    int from_file = -1, from_rank = -1;
    // What remains names the origin, file before rank: "1x" from "R1xa3" sets rank index 0 and
    // skips the capture sign. A second file, a file after a rank, or any other character rejects
    // the move. The capture sign is not checked against the board.
    for (char c : san) {
        if (c >= 'a' && c <= 'h' && from_file < 0 && from_rank < 0)
            from_file = c - 'a';
        else if (c >= '1' && c <= '8' && from_rank < 0)
            from_rank = c - '1';
        else if (c != 'x' && c != ':' && c != '-')
            return NO_MOVE;
    }

    Move found = NO_MOVE;
    for (const ScoredMove& sm : legal) {
        const Move m = sm.move;
        const Square from = from_square(m);
        if (kind_of(m) == CASTLING_MOVE || to_square(m) != to || type_of(pos.piece_on(from)) != piece)
            continue;
        if ((from_file >= 0 && file_of(from) != from_file) || (from_rank >= 0 && rank_of(from) != from_rank))
            continue;
        // Both sides must agree: "e8" without a piece fits no promoting pawn, and "Nf3=Q" fits no
        // knight move.
        const PieceType promoted = kind_of(m) == PROMOTION_MOVE ? promotion_type(m) : NO_PIECE_TYPE;
        if (promoted != promotion) continue;
        ++*fitting;
        found = m;
    }
    // With several fits the count stays in `fitting`, so the caller can tell an ambiguous move
    // from an impossible one, though both return NO_MOVE.
    return *fitting == 1 ? found : NO_MOVE;
}

bool read_comment_score(std::string_view comment, Value& score, bool& mate) {
    std::size_t i = 0;
    while (i < comment.size() && is_blank(comment[i])) ++i;
    // Only the first word counts: of "+0.35/14 0.051s" this takes "+0.35/14" and leaves the time.
    std::size_t end = i;
    while (end < comment.size() && !is_blank(comment[end])) ++end;
    std::string_view word = comment.substr(i, end - i);

    // The depth after "/", when there is one.
    bool has_depth = false;
    if (const std::size_t slash = word.find('/'); slash != std::string_view::npos) {
        const std::string_view depth = word.substr(slash + 1);
        // A slash must be followed by digits alone, so words such as "1/x" are not mistaken for a
        // score.
        if (depth.empty() || depth.find_first_not_of("0123456789") != std::string_view::npos) return false;
        word = word.substr(0, slash);
        has_depth = true;
    }
    int sign = 1;
    const bool signed_word = !word.empty() && (word[0] == '+' || word[0] == '-');
    if (signed_word) {
        sign = word[0] == '-' ? -1 : 1;
        word.remove_prefix(1);
    }
    // Without a depth only a signed number is taken for a score: "0.051s" is a time.
    if (!has_depth && !signed_word) return false;

    // The sign and the distance to mate are dropped, because the caller only needs to know that
    // the game is decided. "M" must be followed by digits alone.
    if (!word.empty() && (word[0] == 'M' || word[0] == '#')) {
        const std::string_view moves = word.substr(1);
        if (moves.empty() || moves.find_first_not_of("0123456789") != std::string_view::npos) return false;
        mate = true;
        return true;
    }
    // Pawns with up to two decimals (more are rounded), made centipawns.
    const std::size_t point = word.find('.');
    const std::string_view whole = word.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? "" : word.substr(point + 1);
    // Digits are required before the point and, if there is a point, after it: ".35" and "1." are
    // no scores.
    if (whole.empty() || whole.find_first_not_of("0123456789") != std::string_view::npos ||
        fraction.find_first_not_of("0123456789") != std::string_view::npos ||
        (point != std::string_view::npos && fraction.empty()))
        return false;
    mate = false;
    // Also keeps the conversion below from overflowing, since at most six digits reach it.
    if (whole.size() > 6) { // far beyond any evaluation: a decided game
        score = sign * INFINITE_VALUE;
        return true;
    }
    // For "0.35" the whole part gives 0, then the loop adds 3 * 10 and 5 * 1, making 35. A missing
    // second digit counts as zero, so "0.3" gives 30.
    long long cp = std::atoll(std::string(whole).c_str()) * 100;
    for (std::size_t k = 0; k < 2; ++k)
        cp += (k < fraction.size() ? fraction[k] - '0' : 0) * (k == 0 ? 10 : 1);
    // The third decimal alone decides: "0.355" becomes 36. The sign is applied later, so negative
    // scores round by size in the same way.
    if (fraction.size() > 2 && fraction[2] >= '5') ++cp;
    // The engine prints value * 100 / 208 truncated toward zero: take the middle of the values that
    // print as this number.
    const long long value = (cp * PAWN_VALUE_EG + (cp > 0 ? PAWN_VALUE_EG / 2 : 0)) / 100;
    // With the 208 named above as the pawn value, 35 gives (35 * 208 + 104) / 100 = 73, and 73 *
    // 100 / 208 prints as 35 again. Zero gets no half step and stays zero.
    score = Value(sign * std::min<long long>(value, INFINITE_VALUE));
    return true;
}

// The reading: the stream, the game being read and the counts so far.
struct PgnConverter::Reader {
    // A move that has been played but may still receive its comment. The record and the flags
    // describe the position before the move, so they are taken before the board changes.
    struct Pending {
        TrainingRecord record;
        Color side;
        bool in_check, capture_or_promotion;
        // `commented` closes the move to later comments even if the first held no score. With
        // `mate` set, `score` keeps its 0 and must not be used.
        bool commented = false, scored = false, mate = false;
        Value score = 0;
    };

    RecordWriter write;
    Reporter report;
    Counts counts;
    // Not reset between streams, so the limit on listed games holds for the converter's whole
    // life.
    std::int64_t reports = 0;

    // The stream.
    std::streambuf* in = nullptr;
    std::string source;
    std::int64_t line = 1;
    // Readers that consume a line break themselves must set this, as the main loop never sees that
    // break.
    bool at_line_start = true;

    // The game.
    bool in_game = false;  // tags or moves have been read
    bool in_moves = false; // the move text has begun
    bool set_up = false;   // the position stands at the game's start or later
    std::int64_t game_line = 0;
    std::string fen_tag, variant_tag, result_tag;
    // Tells an empty FEN tag from an absent one: only the absent one means the usual start
    // position.
    bool has_fen = false, has_result = false;
    // Empty while the game is good; the first reason set here is the one reported.
    std::string error;
    int variation_depth = 0;
    int plies = 0;
    // Kept apart from `counts` and added only on conversion, so skipped games leave no trace in
    // the move totals.
    Counts game_counts;
    std::optional<Pending> pending;
    std::vector<TrainingRecord> records;
    // Runs parallel to `records`: entry i is the side that moved in record i, needed to turn
    // White's result into the mover's.
    std::vector<Color> sides;
    StateHistory states;
    Position pos;

    // Characters are consumed only through here, which keeps `line` right; peek leaves it alone.
    int get() {
        const int c = in->sbumpc();
        if (c == '\n') ++line;
        return c == std::char_traits<char>::eof() ? EOF : c;
    }
    int peek() {
        const int c = in->sgetc();
        return c == std::char_traits<char>::eof() ? EOF : c;
    }

    // Later errors are often consequences of the first, so they do not replace it.
    void fail(const std::string& why) {
        if (error.empty()) error = why;
    }

    void begin_game() {
        // Tags, words and brackets all call this, whichever comes first; inside a game it does
        // nothing.
        if (in_game) return;
        in_game = true;
        in_moves = set_up = has_fen = has_result = false;
        game_line = line;
        fen_tag.clear();
        variant_tag.clear();
        result_tag.clear();
        error.clear();
        variation_depth = plies = 0;
        game_counts = Counts();
        pending.reset();
        records.clear();
        sides.clear();
    }

    // The record of the move before, by the generator's filter.
    void settle_pending() {
        if (!pending) return;
        const Pending& p = *pending;
        ++game_counts.moves;
        // The order matters. An unscored move holds score 0 and would pass as an even position,
        // and a mate also leaves 0, so both flags are tested as well as the number. Only scores
        // below the tablebase bound reach the narrowing to 16 bits.
        if (!p.scored)
            ++game_counts.unscored;
        else if (p.in_check)
            ++game_counts.in_check;
        else if (p.capture_or_promotion)
            ++game_counts.capture_or_promotion;
        else if (p.mate || std::abs(p.score) >= TB_WIN_IN_MAX_PLY)
            ++game_counts.decided;
        else {
            records.push_back(p.record);
            records.back().score = std::int16_t(p.score);
            sides.push_back(p.side);
        }
        pending.reset();
    }

    void set_up_position() {
        // Runs at the first move or at the game's end, not at the tags, because Variant may follow
        // FEN and decides how the FEN is checked. The flag is set first so that a failure is not
        // tried again.
        set_up = true;
        const std::string variant = lower(variant_tag);
        bool chess960 = false;
        if (variant == "chess960" || variant == "chess 960" || variant == "fischerandom" ||
            variant == "fischer random" || variant == "960")
            chess960 = true;
        else if (!variant.empty() && variant != "standard" && variant != "chess" && variant != "normal")
            return fail("the variant \"" + printable(variant_tag) + "\" is not chess or Chess960");
        const std::string fen = has_fen ? fen_tag : START_FEN;
        if (const std::string why = fen_error(fen, chess960); !why.empty())
            return fail("the FEN \"" + printable(fen) + "\" is no position: " + why);
        states.clear();
        states.emplace_back();
        pos.set_from_fen(fen, chess960, &states.back());
    }

    void play(const std::string& san) {
        if (!set_up) set_up_position();
        if (!error.empty()) return;
        // The previous move can get no more comments once another move arrives, and `pending` is
        // about to be overwritten.
        settle_pending();
        if (plies >= MAX_GAME_PLIES) return fail("more than " + std::to_string(MAX_GAME_PLIES) + " plies");
        // Coordinates are tried only when nothing fitted; an ambiguous move is reported, not
        // reinterpreted.
        int fitting = 0;
        Move m = san_to_move(pos, san, &fitting);
        // Some programs write coordinates ("g1f3", "e7e8q") in place of the standard notation.
        if (m == NO_MOVE && !fitting && san.size() >= 4 && san.size() <= 5) m = text_to_move(pos, san);
        if (m == NO_MOVE)
            return fail("\"" + printable(san) + "\" is " +
                        (fitting ? "ambiguous (" + std::to_string(fitting) + " legal moves fit it)"
                                 : "no legal move") +
                        " at ply " + std::to_string(plies + 1) + " (" + pos.to_fen() + ")");
        // Must come before make_move, which changes the side to move, the checks and the board.
        // Score and result are zero until settle_pending and end_game fill them in.
        pending = Pending{TrainingData::make_record(pos, 0, 0), pos.side_to_move(), pos.checkers() != 0,
                          pos.is_capture_or_promotion(m)};
        states.emplace_back();
        pos.make_move(m, states.back());
        ++plies;
    }

    void comment(const std::string& text) {
        // Comments before the first move or inside a variation do not describe the pending move,
        // so they are dropped.
        if (!in_game || variation_depth > 0 || !pending || pending->commented) return;
        pending->commented = true;
        pending->scored = read_comment_score(text, pending->score, pending->mate);
    }

    // Ends the game: `termination` is the token that ended its move text, empty when the game was cut off.
    void end_game(const std::string& termination) {
        if (!in_game) return;
        in_game = false;
        ++counts.games;
        // A game without moves still has its variant and FEN checked here.
        if (error.empty() && !set_up) set_up_position();
        // No further move will settle the last one.
        if (error.empty()) settle_pending();
        // An end of "*" gives no result and skips the game, while a Result tag of "*" contradicts
        // nothing.
        const std::optional<int> result = white_result(termination);
        if (!error.empty()) {
        } else if (termination.empty())
            fail("it ends before its result (cut short?)");
        else if (variation_depth > 0)
            fail("a variation is not closed");
        else if (!result)
            fail("it has no result (\"" + termination + "\")");
        else if (has_result && result_tag != termination && white_result(result_tag))
            fail("the Result tag says " + printable(result_tag) + " but the moves end with " + termination);

        if (!error.empty()) {
            ++counts.skipped;
            if (reports < MAX_REPORTS)
                report(source + ":" + std::to_string(game_line) + ": game " + std::to_string(counts.games) +
                       " skipped: " + error);
            else if (reports == MAX_REPORTS)
                report(source + ": further skipped games are counted, not listed");
            // Games 1 to 100 are listed, the 101st prints the notice, and later ones only raise
            // the counters.
            ++reports;
            return;
        }
        // After "0-1" the result is -1 for White, so White's records get -1 and Black's get 1.
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].result = std::int8_t(sides[i] == WHITE ? *result : -*result);
        // A game without usable moves is not passed to the writer but still counts as converted.
        if (!records.empty()) write(records);
        ++counts.converted;
        counts.moves += game_counts.moves;
        counts.records += std::int64_t(records.size());
        counts.unscored += game_counts.unscored;
        counts.in_check += game_counts.in_check;
        counts.capture_or_promotion += game_counts.capture_or_promotion;
        counts.decided += game_counts.decided;
    }

    // [Name "value"], after the "[".
    void read_tag() {
        std::string name, value;
        int c = get();
        while (c == ' ' || c == '\t') c = get();
        while (c != EOF && (std::isalnum(c) || c == '_')) {
            if (name.size() < MAX_TOKEN) name += char(c);
            c = get();
        }
        while (c == ' ' || c == '\t') c = get();
        bool closed = false;
        if (c == '"') {
            // Stopping at the line's end keeps a missing quote from swallowing the tags and moves
            // that follow.
            for (c = get(); c != EOF && c != '\n' && c != '"'; c = get()) {
                if (c == '\\' && (peek() == '"' || peek() == '\\')) c = get();
                if (value.size() < MAX_TAG_VALUE) value += char(c);
            }
            if (c == '"') {
                c = get();
                while (c == ' ' || c == '\t') c = get();
                closed = c == ']';
            }
        }
        if (!closed || name.empty()) {
            // Read on to the end of the line, the tag's end or not.
            while (c != EOF && c != '\n') c = get();
            // The loop above consumed the line break.
            at_line_start = true;
            return fail("a tag is not of the form [Name \"value\"]");
        }
        // Other tags are ignored, and a repeated tag replaces the earlier value.
        if (name == "FEN") {
            fen_tag = value;
            has_fen = true;
        } else if (name == "Variant")
            variant_tag = value;
        else if (name == "Result") {
            result_tag = value;
            has_result = true;
        }
    }

    // Ends at the first closing character, so braces do not nest. An unclosed brace reads to the
    // end of the stream, and the open game is then reported as cut short.
    void read_comment_to(int closing) {
        std::string text;
        for (int c = get(); c != EOF && c != closing; c = get())
            if (text.size() < MAX_COMMENT) text += char(c);
        if (closing == '\n') at_line_start = true;
        comment(text);
    }

    void read_token(int first) {
        std::string token(1, char(first));
        for (int c = peek(); c != EOF && !is_blank(c) &&
                             std::string_view("{}()[];$<>").find(char(c)) == std::string_view::npos;
             c = peek()) {
            get();
            // Lets one character beyond the limit in, so that the test below can tell a word that
            // is too long from one that just fits.
            if (token.size() <= MAX_TOKEN) token += char(c);
        }
        if (token.size() > MAX_TOKEN) {
            begin_game();
            in_moves = true;
            return fail("a word of the move text is too long");
        }
        // Tested before the variation check, so a result inside an open variation ends the game,
        // which is then skipped as unclosed.
        if (is_termination(token)) {
            begin_game();
            return end_game(token);
        }
        begin_game();
        in_moves = true;
        // Words in variations and after an error are read but not played, leaving the board on the
        // main line.
        if (variation_depth > 0 || !error.empty()) return;
        // A move number ("12.", "12...", "12.e4"); "0-0" is castling, not a number.
        std::string_view move = token;
        // "12.e4" loses its number and dots and plays "e4"; "12..." becomes empty and plays
        // nothing; "12e4" is an error.
        if (!castling_side(move) && std::isdigit(static_cast<unsigned char>(move[0]))) {
            while (!move.empty() && std::isdigit(static_cast<unsigned char>(move[0]))) move.remove_prefix(1);
            if (!move.empty() && move[0] != '.') return fail("\"" + printable(token) + "\" is no move");
            while (!move.empty() && move[0] == '.') move.remove_prefix(1);
        }
        if (!move.empty()) play(std::string(move));
    }

    void read_stream() {
        for (int c = get(); c != EOF; c = get()) {
            if (c == '\n') {
                at_line_start = true;
                continue;
            }
            if (is_blank(c)) continue;
            // Saved and cleared before the switch, because the readers called there may set the
            // flag again.
            const bool line_start = at_line_start;
            at_line_start = false;
            switch (c) {
            case '%': // an escape line, for other programs
                if (line_start)
                    read_comment_to('\n');
                else
                    read_token(c);
                break;
            case '[':
                // A tag after moves means that the last game never reached its result; a tag after
                // other tags belongs to the same game.
                if (in_game && in_moves) end_game("");
                begin_game();
                read_tag();
                break;
            case '{': // between games a comment belongs to none
                read_comment_to('}');
                break;
            case ';':
                read_comment_to('\n');
                break;
            case '(':
                begin_game();
                ++variation_depth;
                break;
            case ')':
                begin_game();
                if (variation_depth == 0)
                    fail("a \")\" closes no variation");
                else
                    --variation_depth;
                break;
            case '$': // a numeric annotation
                while (std::isdigit(peek())) get();
                break;
            case '<': // reserved for later standards
            case '>':
                break;
            default:
                read_token(c);
            }
        }
        // Closes a game still open at the end of the stream as cut short; after a proper result it
        // does nothing.
        end_game("");
    }
};

PgnConverter::PgnConverter(RecordWriter write, Reporter report) : reader_(std::make_unique<Reader>()) {
    reader_->write = std::move(write);
    reader_->report = std::move(report);
}

// Defined here because unique_ptr needs the complete Reader to delete it, and the header only
// declares that type.
PgnConverter::~PgnConverter() = default;

// May be called for one stream after another: position in the text starts afresh, while totals and
// the report limit carry on. No game continues from one stream into the next.
void PgnConverter::convert(std::istream& in, const std::string& source) {
    Reader& r = *reader_;
    r.in = in.rdbuf();
    r.source = source;
    r.line = 1;
    r.at_line_start = true;
    r.in_game = false;
    if (r.in) r.read_stream();
}

const Counts& PgnConverter::counts() const { return reader_->counts; }

} // namespace PgnData
