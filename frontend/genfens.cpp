#include "frontend/genfens.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "board/movegen.h"
#include "frontend/engine.h"
#include "nnue/nnue.h"
#include "search/thread.h"
#include "search/time_manager.h"

namespace Genfens {

namespace {

// The short search that judges an opening, and how far ahead it may find a side: two pawns. Openings
// beyond that are decided games, which teach little and end soon.
constexpr Depth JUDGING_DEPTH = 8;
constexpr Value MAX_OPENING_SCORE = 2 * PAWN_VALUE_EG;

template <typename T>
bool read_whole_number(const std::string& word, T& number) {
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    return error == std::errc() && end == word.data() + word.size();
}

bool is_whole_number(const std::string& word) {
    long long n = 0;
    return read_whole_number(word, n);
}

} // namespace

std::string parse_request(std::istream& args, Request& request) {
    const std::string usage = "genfens needs \"genfens N seed S book <None|FILE> [PLIES]\"";
    std::string count, seed_word, seed, book_word, book;
    args >> count >> seed_word >> seed >> book_word >> book;
    if (!read_whole_number(count, request.count) || request.count < 0 || request.count > MAX_COUNT ||
        seed_word != "seed" || !read_whole_number(seed, request.seed) || book_word != "book" || book.empty())
        return usage;
    request.book = book == "None" || book == "none" ? "" : book;
    // What follows is free text of whoever set up the work: its first number, alone or after "=", is
    // the count of random plies, and other words are left alone.
    for (std::string word; request.random_plies < 0 && args >> word;) {
        const std::string number = word.substr(word.find('=') + 1);
        if (!is_whole_number(number)) continue;
        if (!read_whole_number(number, request.random_plies) || request.random_plies < 0 ||
            request.random_plies > MAX_PLIES)
            return "genfens: the random plies must be a number from 0 to " + std::to_string(MAX_PLIES) +
                   ", not " + word;
    }
    return "";
}

std::string chess960_start_fen(int number) {
    // The bishops take one light and one dark square, the queen one of the six left, the knights two of
    // the five left (in the order of the table), and the rooks and the king the last three, king between.
    static const int KNIGHTS[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                       {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    std::string rank(8, ' ');
    int n = std::clamp(number, 0, 959);
    rank[2 * (n % 4) + 1] = 'b';
    n /= 4;
    rank[2 * (n % 4)] = 'b';
    n /= 4;
    auto place_in_free = [&rank](int k, char piece) {
        for (char& square : rank)
            if (square == ' ' && k-- == 0) {
                square = piece;
                return;
            }
    };
    place_in_free(n % 6, 'q');
    n /= 6;
    place_in_free(KNIGHTS[n][1], 'n'); // the later square first, so the earlier one keeps its count
    place_in_free(KNIGHTS[n][0], 'n');
    for (char piece : {'r', 'k', 'r'}) place_in_free(0, piece);

    std::string white = rank;
    for (char& c : white) c = char(c - 'a' + 'A');
    return rank + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w KQkq - 0 1";
}

bool OpeningBook::open(const std::string& path) {
    line_starts_.clear();
    file_.close();
    file_.clear();
    file_.open(path, std::ios::binary);
    if (!file_) return false;
    std::uint64_t offset = 0;
    for (std::string line; std::getline(file_, line); offset += line.size() + 1) {
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos && line[first] != '#') line_starts_.push_back(offset);
    }
    // A folder opens but cannot be read; a file that ends in an error is not a book either.
    const bool read_to_end = file_.eof() && !file_.bad();
    file_.clear();
    return read_to_end;
}

std::string OpeningBook::fen(std::size_t i) {
    std::string line;
    file_.seekg(std::streamoff(line_starts_[i]));
    if (!std::getline(file_, line)) {
        file_.clear();
        return "";
    }
    // The four position fields, then the counters when the line has them (an EPD line has operations).
    std::istringstream words(line);
    std::string field, fen;
    for (int k = 0; k < 4 && words >> field; ++k) fen += (k ? " " : "") + field;
    std::string fifty, full_move;
    if (words >> fifty >> full_move && is_whole_number(fifty) && is_whole_number(full_move))
        return fen + " " + fifty + " " + full_move;
    return fen + " 0 1";
}

std::uint64_t Random::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace Genfens

namespace UCI {

void run_genfens(Engine& engine, std::istringstream& args, StateHistoryPtr& history) {
    const LineWriter& out = engine.output().out;
    Genfens::Request request;
    if (const std::string error = Genfens::parse_request(args, request); !error.empty()) {
        out("info string ERROR: " + error);
        return;
    }
    Genfens::OpeningBook book;
    if (!request.book.empty()) {
        if (!book.open(request.book)) {
            out("info string ERROR: genfens cannot read the book " + request.book);
            return;
        }
        if (book.size() == 0) {
            out("info string ERROR: genfens finds no positions in the book " + request.book);
            return;
        }
    }
    // A network that the options ask for but that is missing ends the program with its own message,
    // which the quiet searches below would swallow.
    SearchSettings settings = engine.search_settings();
    if (settings.use_nnue && !Eval::NNUE::is_loaded(settings.eval_file))
        Eval::NNUE::verify_network(settings.use_nnue, settings.eval_file);

    // The searches run on one thread from cleared tables, so that the same seed gives the same lines. The
    // history a search took over comes back to the session first, since these searches replace it.
    ThreadPool& threads = engine.threads();
    engine.stop_and_wait();
    if (!history) history = threads.take_states();
    const bool one_thread = engine.options()["Threads"].integer() < 2;
    if (!one_thread) engine.set_thread_count(1);
    engine.reset_for_new_game();
    settings.multi_pv = 1;
    settings.skill_level = 20;
    settings.limit_strength = false;

    const bool chess960 = engine.options()["UCI_Chess960"].enabled();
    const int plies = request.random_plies >= 0 ? request.random_plies
                      : book.size()             ? Genfens::DEFAULT_PLIES_AFTER_BOOK
                                                : Genfens::DEFAULT_PLIES_FROM_START;
    Genfens::Random random(request.seed);
    // A book of decided or unreadable lines must not keep the command running for ever.
    const std::int64_t max_tries = 1000 + 100 * request.count;
    std::int64_t found = 0;
    for (std::int64_t tries = 0; found < request.count && tries < max_tries; ++tries) {
        std::string start = START_FEN;
        if (book.size())
            start = book.fen(std::size_t(random.below(book.size())));
        else if (chess960)
            start = Genfens::chess960_start_fen(int(random.below(960)));
        if (start.empty() || !fen_error(start, chess960).empty()) continue;

        auto states = std::make_unique<StateHistory>(1);
        Position pos;
        pos.set_from_fen(start, chess960, &states->back(), engine.position_owner());
        bool playable = true;
        for (int i = 0; i < plies && playable; ++i) {
            const MoveList legal(pos);
            playable = legal.size() > 0;
            if (!playable) break;
            states->emplace_back();
            pos.make_move(legal.moves[random.below(legal.size())].move, states->back());
        }
        if (!playable || MoveList(pos).size() == 0) continue;
        const std::string opening = pos.to_fen();

        SearchLimits limits;
        limits.start_time = now();
        limits.depth = Genfens::JUDGING_DEPTH;
        {
            // The judging searches report nothing.
            const LineWriter write_line = threads.write_line;
            threads.write_line = [](std::string_view) {};
            threads.begin_search(pos, states, limits, settings, false);
            engine.wait();
            threads.write_line = write_line;
        }
        if (std::abs(threads.main_thread()->root_moves[0].score) > Genfens::MAX_OPENING_SCORE) continue;
        out("info string genfens " + opening);
        ++found;
    }
    if (found < request.count)
        out("info string ERROR: genfens found only " + std::to_string(found) + " of " +
            std::to_string(request.count) + " openings in " + std::to_string(max_tries) + " tries");
    if (!one_thread) engine.set_thread_count(std::size_t(engine.options()["Threads"].integer()));
}

} // namespace UCI
