// Self-play data for training the network: the engine plays games against itself and writes, for
// positions of those games, the search's score and the game's result as 32-byte records (layout in
// training_record.h) appended to one file.
//
//   vornhelm_datagen --output FILE [--workers N] [--depth D | --nodes N] [--positions N] [--book EPD]
//                    [--random-plies K] [--seed S] [--hash MB] [--setoption NAME=VALUE ...]
//
// Workers. The search keeps its table and its thread pool process-wide, so every worker is a process of
// its own (forked after the start-up tables are built) with one search thread and its own table of
// --hash MB (default 16). Each plays one game at a time and appends the game's records to the output
// file in one write when the game has ended, so the file only ever holds whole games and a stop loses at
// most the games in progress.
//
// Games. Each starts from a random line of the book (EPD or FEN lines; the start position without a book),
// followed by K random legal moves (default 2), after a new-game reset; a game whose first search finds a
// side more than MAX_OPENING_SCORE (about 2 pawns) ahead is dropped. Every move is the best move of a
// search to depth D (default 8) or of N nodes, on the game so far (so repetitions are seen). A game ends
// by the rules (checkmate, stalemate, threefold repetition, the fifty-move rule, bare kings or a single
// minor piece) or is adjudicated:
//   - won when the score has been at least WIN_SCORE (1500 cp) in absolute value, with the same side
//     ahead, for 6 plies in a row;
//   - drawn from ply 80 on when the score has stayed within DRAW_SCORE (10 cp) for 12 plies in a row;
//   - drawn after 400 plies.
//
// Filtering. A position is recorded unless the side to move is in check, the best move is a capture or a
// promotion (the score is then about the exchange, not the position), or the score is a mate or
// tablebase score. Positions before and during the random moves are not recorded.
//
// Progress: every 10 seconds the positions written, positions per second (in all and per worker) and the
// time left to --positions. SIGINT or SIGTERM stops the workers after their current search; the file
// keeps every finished game. With --positions, the run stops by itself once the file holds that many.
// A worker that fails (for example on a network file that cannot be loaded) is reported, and the run
// then ends with status 1.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "core/bitboard.h"
#include "eval/endgame.h"
#include "eval/kpk_bitbase.h"
#include "eval/psqt.h"
#include "eval/startup.h"
#include "frontend/options.h"
#include "frontend/uci.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "tools/datagen/training_record.h"

namespace {

constexpr Value WIN_SCORE = 1500 * PAWN_VALUE_EG / 100;
constexpr Value DRAW_SCORE = 10 * PAWN_VALUE_EG / 100;
constexpr int WIN_PLIES = 6;
constexpr int DRAW_PLIES = 12;
constexpr int DRAW_FROM_PLY = 80;
constexpr int MAX_GAME_PLIES = 400;
constexpr Value MAX_OPENING_SCORE = 400; // a game whose random start leaves a side this far ahead is dropped

volatile std::sig_atomic_t stop_signal = 0;
void on_stop_signal(int) { stop_signal = 1; }

struct Settings {
    std::string output;
    std::string book;
    int workers = 1;
    int depth = 8;
    std::int64_t nodes = 0;
    std::int64_t positions = 0;
    int random_plies = 2;
    std::uint64_t seed = 1;
    int hash = 16;
    std::vector<std::pair<std::string, std::string>> options;
};

[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr, "%s\nusage: vornhelm_datagen --output FILE [--workers N] [--depth D | --nodes N] "
                         "[--positions N] [--book EPD] [--random-plies K] [--seed S] [--hash MB] "
                         "[--setoption NAME=VALUE ...]\n", message);
    std::exit(2);
}

Settings parse_arguments(int argc, char* argv[]) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--output") s.output = value;
        else if (arg == "--book") s.book = value;
        else if (arg == "--workers") s.workers = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--depth") s.depth = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--nodes") s.nodes = std::max(0LL, std::atoll(value.c_str()));
        else if (arg == "--positions") s.positions = std::max(0LL, std::atoll(value.c_str()));
        else if (arg == "--random-plies") s.random_plies = std::max(0, std::atoi(value.c_str()));
        else if (arg == "--seed") s.seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (arg == "--hash") s.hash = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--setoption") {
            const auto eq = value.find('=');
            if (eq == std::string::npos) usage("--setoption wants NAME=VALUE");
            s.options.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else
            usage(("unknown argument " + arg).c_str());
    }
    if (s.output.empty()) usage("--output is required");
    return s;
}

// The book's positions as FENs; EPD lines get counters.
std::vector<std::string> read_book(const std::string& path) {
    std::vector<std::string> fens;
    if (path.empty()) return {UCI::START_FEN};
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string field, fen;
        for (int i = 0; i < 6 && words >> field; ++i) {
            if (i >= 4 && field.find_first_not_of("0123456789") != std::string::npos) break;
            fen += (fen.empty() ? "" : " ") + field;
        }
        if (std::count(fen.begin(), fen.end(), ' ') == 3) fen += " 0 1";
        if (!fen.empty() && fen_error(fen).empty()) fens.push_back(fen);
    }
    if (fens.empty()) {
        std::fprintf(stderr, "no positions in %s\n", path.c_str());
        std::exit(1);
    }
    return fens;
}

// One game in progress: the start position, the moves played and the records waiting for the result.
class Game {
public:
    Game(const std::string& fen, PositionOwner* owner) : fen_(fen), owner_(owner) { rebuild(); }

    Position& position() { return pos_; }
    const std::vector<Move>& moves() const { return moves_; }

    void play(Move m) {
        keys_.push_back(pos_.key());
        moves_.push_back(m);
        states_->emplace_back();
        pos_.make_move(m, states_->back());
    }

    // The game so far as a fresh history for the search, which takes it over.
    std::unique_ptr<StateHistory> history_for_search(Position& root) const {
        auto states = std::make_unique<StateHistory>(1);
        root.set_from_fen(fen_, false, &states->back(), owner_);
        for (Move m : moves_) {
            states->emplace_back();
            root.make_move(m, states->back());
        }
        return states;
    }

    // Threefold repetition, the fifty-move rule (unless mated), bare kings and a single minor piece.
    bool drawn_by_rule(bool has_moves) const {
        if (pos_.fifty_move_count() >= 100 && (has_moves || !pos_.checkers())) return true;
        const int pieces = pos_.count_all();
        if (pieces == 2 || (pieces == 3 && pos_.count<KNIGHT>() + pos_.count<BISHOP>() == 1)) return true;
        const int reversible = std::min<int>(pos_.fifty_move_count(), int(keys_.size()));
        int repeats = 0;
        for (int i = 2; i <= reversible; i += 2)
            repeats += keys_[keys_.size() - i] == pos_.key();
        return repeats >= 2;
    }

private:
    void rebuild() {
        states_ = std::make_unique<StateHistory>(1);
        pos_.set_from_fen(fen_, false, &states_->back(), owner_);
    }

    std::string fen_;
    PositionOwner* owner_;
    Position pos_;
    std::unique_ptr<StateHistory> states_;
    std::vector<Move> moves_;
    std::vector<Key> keys_;
};

// Plays games until a stop signal, appending each finished game to the file.
void run_worker(const Settings& s, const std::vector<std::string>& book, int index, int fd) {
    UCI::set_thread_count(1);
    UCI::resize_hash(std::size_t(s.hash));
    for (const auto& [name, value] : s.options) Options[name].assign(value);

    std::mt19937_64 random(s.seed * 1000003 + std::uint64_t(index));
    PositionOwner owner;
    Position root;
    std::vector<TrainingRecord> records;
    std::vector<Color> record_sides;

    while (!stop_signal) {
        UCI::reset_for_new_game();
        Game game(book[random() % book.size()], &owner);

        bool playable = true;
        for (int i = 0; i < s.random_plies && playable; ++i) {
            MoveList legal(game.position());
            if (legal.size() == 0) playable = false;
            else game.play(legal.moves[random() % legal.size()].move);
        }
        if (!playable || MoveList(game.position()).size() == 0) continue;

        records.clear();
        record_sides.clear();
        int white_result = 0; // for White: 1 won, 0 drawn, -1 lost
        int win_streak = 0, draw_streak = 0, streak_sign = 0;
        bool finished = false;

        for (int ply = 0; !finished && !stop_signal; ++ply) {
            Position& pos = game.position();
            const bool has_moves = MoveList(pos).size() > 0;
            if (!has_moves) {
                white_result = pos.checkers() ? (pos.side_to_move() == WHITE ? -1 : 1) : 0;
                break;
            }
            if (game.drawn_by_rule(has_moves) || ply >= MAX_GAME_PLIES) break;

            SearchLimits limits;
            limits.start_time = now();
            limits.depth = s.nodes ? 0 : s.depth;
            limits.nodes = s.nodes;
            auto history = game.history_for_search(root);
            Threads.begin_search(root, history, limits, UCI::search_settings(), false);
            Threads.main_thread()->wait_until_idle();
            const RootMove& best = Threads.main_thread()->root_moves[0];
            const Move move = best.pv[0];
            const Value score = best.score;
            if (ply == 0 && std::abs(score) > MAX_OPENING_SCORE) break;

            if (!pos.checkers() && !pos.is_capture_or_promotion(move) && std::abs(score) < TB_WIN_IN_MAX_PLY) {
                records.push_back(TrainingData::make_record(pos, score, 0));
                record_sides.push_back(pos.side_to_move());
            }

            // Adjudication on the score from White's point of view.
            const Value white_score = pos.side_to_move() == WHITE ? score : -score;
            const int sign = white_score > 0 ? 1 : -1;
            if (std::abs(white_score) >= WIN_SCORE) {
                win_streak = win_streak > 0 && sign == streak_sign ? win_streak + 1 : 1;
                streak_sign = sign;
            } else
                win_streak = 0;
            draw_streak = std::abs(white_score) <= DRAW_SCORE ? draw_streak + 1 : 0;
            if (win_streak >= WIN_PLIES) {
                white_result = sign;
                finished = true;
            } else if (ply >= DRAW_FROM_PLY && draw_streak >= DRAW_PLIES)
                finished = true;

            game.play(move);
        }
        if (stop_signal) break;
        if (records.empty()) continue;

        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].result = std::int8_t(record_sides[i] == WHITE ? white_result : -white_result);
        const char* data = reinterpret_cast<const char*>(records.data());
        std::size_t left = records.size() * sizeof(TrainingRecord);
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written <= 0) {
                std::perror("write");
                std::exit(1);
            }
            data += written;
            left -= std::size_t(written);
        }
    }
    UCI::set_thread_count(0);
}

std::int64_t positions_in(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) / std::int64_t(sizeof(TrainingRecord)) : 0;
}

std::string duration_text(double seconds) {
    char text[32];
    const long s = long(seconds);
    std::snprintf(text, sizeof text, "%ldh%02ldm%02lds", s / 3600, s / 60 % 60, s % 60);
    return text;
}

} // namespace

int main(int argc, char* argv[]) {
    const Settings settings = parse_arguments(argc, argv);
    init_options(Options);
    init_startup_tables();
    const std::vector<std::string> book = read_book(settings.book);

    const int fd = ::open(settings.output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) {
        std::perror(settings.output.c_str());
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const std::int64_t at_start = positions_in(settings.output);
    std::vector<pid_t> workers;
    for (int i = 0; i < settings.workers; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            std::perror("fork");
            break;
        }
        if (pid == 0) {
            // The search's own lines are not wanted here.
            const int null_fd = ::open("/dev/null", O_WRONLY);
            if (null_fd >= 0) ::dup2(null_fd, STDOUT_FILENO);
            run_worker(settings, book, i, fd);
            std::fflush(nullptr);
            ::_exit(0);
        }
        workers.push_back(pid);
    }
    std::fprintf(stderr, "%zu workers, %s %lld, writing to %s (%lld positions there)\n", workers.size(),
                 settings.nodes ? "nodes" : "depth", settings.nodes ? (long long)settings.nodes : (long long)settings.depth,
                 settings.output.c_str(), (long long)at_start);

    const auto start = std::chrono::steady_clock::now();
    auto last_report = start;
    bool stopping = false;
    std::size_t running = workers.size();
    int failed = 0;
    while (running > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int status = 0;
        for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0; --running)
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                // The engine ends itself for example when the network named by --setoption cannot be loaded.
                std::fprintf(stderr, "worker %d ended with %s %d\n", int(pid),
                             WIFEXITED(status) ? "status" : "signal",
                             WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
                ++failed;
            }

        const std::int64_t written = positions_in(settings.output) - at_start;
        if (!stopping && (stop_signal || (settings.positions && written >= settings.positions))) {
            stopping = true;
            for (pid_t pid : workers) ::kill(pid, SIGTERM);
        }
        const auto clock = std::chrono::steady_clock::now();
        if (clock - last_report >= std::chrono::seconds(10) || running == 0) {
            last_report = clock;
            const double seconds = std::max(1e-3, std::chrono::duration<double>(clock - start).count());
            const double rate = double(written) / seconds;
            std::string left = "-";
            if (settings.positions && rate > 0)
                left = duration_text(std::max(0.0, double(settings.positions - written) / rate));
            std::fprintf(stderr, "positions %lld  per second %.0f (%.1f per worker)  elapsed %s  left %s\n",
                         (long long)written, rate, rate / double(workers.size()), duration_text(seconds).c_str(),
                         left.c_str());
        }
    }
    ::close(fd);
    return failed ? 1 : 0;
}
