// Self-play data for training the network: the engine plays games against itself and writes, for
// positions of those games, the search's score and the game's result as 32-byte records (layout in
// training_record.h), in shard files in one folder.
//
//   vornhelm_datagen --output DIR [--workers N] [--depth D | --nodes N] [--positions N] [--book EPD]
//                    [--random-plies A-B] [--start-share F] [--start-plies A-B] [--seed S] [--hash MB]
//                    [--shard-positions N] [--win-adjudication CP,PLIES] [--game-log FILE]
//                    [--setoption NAME=VALUE ...]
//
// Seeds. Without --seed the run takes a random seed; it is printed and written into DIR/runs.txt with
// the command line, and --seed with it repeats the run: worker i plays the same games in the same order
// (so with one worker the same records). Runs without a seed share no games.
//
// Shards. Every worker collects the records of its finished games and writes them, once it holds
// --shard-positions of them (default 250,000), as one shard: first under a temporary name beginning
// with a dot, then renamed to s<seed>-w<worker>-<number>.bin. A shard in the folder is therefore always
// whole, and a stop at any moment loses at most the shards being collected. A new run adds its shards
// beside those already there. On SIGINT or SIGTERM the workers stop after their current search, drop the
// games in progress and write what they have collected.
//
// Workers. Every worker is a thread with an engine of its own: one search thread and a table of --hash MB
// (default 16). They share the network's weights, loaded once before they start.
//
// Games. A share F of the games (--start-share, default 0.1; all of them without a book) starts from the
// start position with a random number of random legal plies in the range --start-plies (default 8-10);
// the others from a random line of the book followed by --random-plies (default 4-8). Every game begins
// with a new-game reset; one whose first search finds a side more than MAX_OPENING_SCORE (about 2 pawns)
// ahead is dropped. Every move is the best move of a search to depth D (default 8) or of N nodes, on the
// game so far (so repetitions are seen). A game ends by the rules (checkmate, stalemate, threefold
// repetition, the fifty-move rule, bare kings or a single minor piece) or is adjudicated:
//   - won when the score has been at least CP centipawns in absolute value, with the same side ahead, for
//     PLIES plies in a row (--win-adjudication, default 1000,4; 0 turns it off);
//   - drawn from ply 80 on when the score has stayed within DRAW_SCORE (10 cp) for 12 plies in a row;
//   - drawn after 400 plies.
//
// Filtering. A position is recorded unless the side to move is in check, the best move is a capture or a
// promotion (the score is then about the exchange, not the position), or the score is a mate or
// tablebase score. Positions before and during the random plies are not recorded.
//
// --game-log FILE appends one line per finished game: the result for White (1, 0 or -1), how the game
// ended, and the search's score from White's side after every move, in centipawns. It serves to choose
// the adjudication rule.
//
// Progress: every 10 seconds the positions written by this run and in the folder, positions per second
// (in all and per worker) and the time left to --positions. With --positions, the run stops by itself
// once it has collected that many. Options and the network they name are checked before any worker
// starts; a shard that cannot be written stops every worker, and the run ends with status 1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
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
#include "frontend/engine.h"
#include "frontend/uci.h"
#include "nnue/nnue.h"
#include "search/thread.h"
#include "search/time_manager.h"
#include "tools/datagen/training_record.h"
#include "tools/stop_signal.h"

namespace {

constexpr Value DRAW_SCORE = 10 * PAWN_VALUE_EG / 100;
constexpr int DRAW_PLIES = 12;
constexpr int DRAW_FROM_PLY = 80;
constexpr int MAX_GAME_PLIES = 400;
constexpr Value MAX_OPENING_SCORE = 400; // a game whose random start leaves a side this far ahead is dropped

struct Range {
    int low, high;
};

struct Settings {
    std::string output;
    std::string book;
    int workers = 1;
    int depth = 8;
    std::int64_t nodes = 0;
    std::int64_t positions = 0;
    Range random_plies{4, 8};
    Range start_plies{8, 10};
    double start_share = 0.1;
    std::uint64_t seed = 0;
    bool seed_given = false;
    int hash = 16;
    std::int64_t shard_positions = 250000;
    int win_centipawns = 1000;
    int win_plies = 4;
    std::string game_log;
    std::vector<std::pair<std::string, std::string>> options;
    std::string command_line;
};

[[noreturn]] void usage(const std::string& message) {
    std::fprintf(
        stderr,
        "vornhelm_datagen: %s\nusage: vornhelm_datagen --output DIR [--workers N] [--depth D | --nodes N] "
        "[--positions N] [--book EPD] [--random-plies A-B] [--start-share F] [--start-plies A-B] "
        "[--seed S] [--hash MB] [--shard-positions N] [--win-adjudication CP,PLIES] [--game-log FILE] "
        "[--setoption NAME=VALUE ...]\n",
        message.c_str());
    std::exit(2);
}

std::int64_t parse_integer(const std::string& name, const std::string& text, std::int64_t low,
                           std::int64_t high) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || v < low || v > high) usage("bad value for " + name + ": " + text);
    return v;
}

// "A-B" or "A" (both ends included).
Range parse_range(const std::string& name, const std::string& text) {
    const auto dash = text.find('-');
    const int low = int(parse_integer(name, text.substr(0, dash), 0, 200));
    const int high =
        dash == std::string::npos ? low : int(parse_integer(name, text.substr(dash + 1), 0, 200));
    if (high < low) usage("bad range for " + name + ": " + text);
    return {low, high};
}

Settings parse_arguments(int argc, char* argv[]) {
    Settings s;
    for (int i = 0; i < argc; ++i) s.command_line += (i ? " " : "") + std::string(argv[i]);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--output")
            s.output = value;
        else if (arg == "--book")
            s.book = value;
        else if (arg == "--workers")
            s.workers = int(parse_integer(arg, value, 1, 1024));
        else if (arg == "--depth")
            s.depth = int(parse_integer(arg, value, 1, 60));
        else if (arg == "--nodes")
            s.nodes = parse_integer(arg, value, 1, INT64_MAX);
        else if (arg == "--positions")
            s.positions = parse_integer(arg, value, 0, INT64_MAX);
        else if (arg == "--random-plies")
            s.random_plies = parse_range(arg, value);
        else if (arg == "--start-plies")
            s.start_plies = parse_range(arg, value);
        else if (arg == "--start-share") {
            char* end = nullptr;
            s.start_share = std::strtod(value.c_str(), &end);
            if (value.empty() || *end || !(s.start_share >= 0 && s.start_share <= 1))
                usage("bad value for " + arg);
        } else if (arg == "--seed") {
            s.seed = std::uint64_t(parse_integer(arg, value, 0, INT64_MAX));
            s.seed_given = true;
        } else if (arg == "--hash")
            s.hash = int(parse_integer(arg, value, 1, 65536));
        else if (arg == "--shard-positions")
            s.shard_positions = parse_integer(arg, value, 1, INT64_MAX);
        else if (arg == "--win-adjudication") {
            const auto comma = value.find(',');
            s.win_centipawns = int(parse_integer(arg, value.substr(0, comma), 0, 100000));
            s.win_plies =
                comma == std::string::npos ? 1 : int(parse_integer(arg, value.substr(comma + 1), 1, 1000));
        } else if (arg == "--game-log")
            s.game_log = value;
        else if (arg == "--setoption") {
            const auto eq = value.find('=');
            if (eq == std::string::npos) usage("--setoption wants NAME=VALUE");
            s.options.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else
            usage("unknown argument " + arg);
    }
    if (s.output.empty()) usage("--output is required");
    if (s.book.empty()) s.start_share = 1.0;
    if (!s.seed_given) {
        // Time and the system's entropy: two runs started in the same second still differ.
        std::random_device device;
        s.seed = (std::uint64_t(device()) << 32 ^ device() ^
                  std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count())) &
                 0x7FFFFFFFFFFFFFFFull;
    }
    return s;
}

// The book's positions as FENs; EPD lines get counters.
std::vector<std::string> read_book(const std::string& path) {
    std::vector<std::string> fens;
    if (path.empty()) return fens;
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
        std::fprintf(stderr, "vornhelm_datagen: no positions in %s\n", path.c_str());
        std::exit(1);
    }
    return fens;
}

// One game in progress: the start position, the moves played and the keys for the repetition rule.
class Game {
public:
    Game(const std::string& fen, PositionOwner* owner) : fen_(fen), owner_(owner) {
        states_ = std::make_unique<StateHistory>(1);
        pos_.set_from_fen(fen_, false, &states_->back(), owner_);
    }

    Position& position() { return pos_; }
    const std::string& start_fen() const { return fen_; }
    const std::vector<Move>& moves() const { return moves_; }

    void play(Move m) {
        keys_.push_back(pos_.key());
        moves_.push_back(m);
        states_->emplace_back();
        pos_.make_move(m, states_->back());
    }

    // Threefold repetition, the fifty-move rule (unless mated), bare kings and a single minor piece.
    bool drawn_by_rule(bool has_moves) const {
        if (pos_.fifty_move_count() >= 100 && (has_moves || !pos_.checkers())) return true;
        const int pieces = pos_.count_all();
        if (pieces == 2 || (pieces == 3 && pos_.count<KNIGHT>() + pos_.count<BISHOP>() == 1)) return true;
        const int reversible = std::min<int>(pos_.fifty_move_count(), int(keys_.size()));
        int repeats = 0;
        for (int i = 2; i <= reversible; i += 2) repeats += keys_[keys_.size() - i] == pos_.key();
        return repeats >= 2;
    }

private:
    std::string fen_;
    PositionOwner* owner_;
    Position pos_;
    std::unique_ptr<StateHistory> states_;
    std::vector<Move> moves_;
    std::vector<Key> keys_;
};

// What the workers share with the main thread.
struct SharedCounters {
    std::atomic<std::int64_t> collected{0}; // records of finished games, this run
    std::atomic<std::int64_t> written{0};   // records in the shards written by this run
    std::atomic<bool> failed{false};        // a shard could not be written: every worker stops
    std::mutex log_lock;                    // the game log's lines, one worker at a time
};

class ShardWriter {
public:
    ShardWriter(const Settings& s, int worker) : settings_(s), worker_(worker) {}

    void add(const std::vector<TrainingRecord>& records) {
        buffer_.insert(buffer_.end(), records.begin(), records.end());
    }
    bool full() const { return std::int64_t(buffer_.size()) >= settings_.shard_positions; }

    // Writes the collected records as the next shard (nothing when there are none); false, with a
    // message, when it cannot.
    bool flush(SharedCounters& counters) {
        if (buffer_.empty()) return true;
        char name[96];
        std::snprintf(name, sizeof name, "s%llu-w%02d-%05d.bin", (unsigned long long)settings_.seed, worker_,
                      number_++);
        const std::string final_path = settings_.output + "/" + name;
        const std::string temporary = settings_.output + "/." + name + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return fail(temporary);
        const char* data = reinterpret_cast<const char*>(buffer_.data());
        std::size_t left = buffer_.size() * sizeof(TrainingRecord);
        while (left > 0) {
            const ssize_t n = ::write(fd, data, left);
            if (n <= 0) {
                ::close(fd);
                return fail(temporary);
            }
            data += n;
            left -= std::size_t(n);
        }
        if (::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(temporary.c_str(), final_path.c_str()) != 0)
            return fail(final_path);
        counters.written += std::int64_t(buffer_.size());
        buffer_.clear();
        return true;
    }

private:
    static bool fail(const std::string& path) {
        std::fprintf(stderr, "vornhelm_datagen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }

    const Settings& settings_;
    int worker_;
    int number_ = 0;
    std::vector<TrainingRecord> buffer_;
};

int uniform(std::mt19937_64& random, Range r) {
    return r.low + int(random() % std::uint64_t(r.high - r.low + 1));
}

// Plays games until a stop signal, the target or a failure, writing shards.
void run_worker(const Settings& s, const std::vector<std::string>& book, int index, SharedCounters& counters,
                std::FILE* game_log) {
    Engine::OptionValues options = s.options;
    options.emplace_back("Hash", std::to_string(s.hash));
    options.emplace_back("Threads", "1");
    Engine engine(Engine::Output::silent(), options);

    std::seed_seq seeds{std::uint32_t(s.seed), std::uint32_t(s.seed >> 32), std::uint32_t(index)};
    std::mt19937_64 random(seeds);
    const Value win_score = s.win_centipawns * PAWN_VALUE_EG / 100;
    PositionOwner owner;
    ShardWriter shards(s, index);
    std::vector<TrainingRecord> records;
    std::vector<Color> record_sides;
    std::string scores;

    auto stopping = [&] { return StopSignal::requested || counters.failed; };
    while (!stopping() && !(s.positions && counters.collected >= s.positions)) {
        engine.new_game();
        const bool from_start = book.empty() || std::generate_canonical<double, 53>(random) < s.start_share;
        Game game(from_start ? UCI::START_FEN : book[random() % book.size()], &owner);

        bool playable = true;
        for (int i = uniform(random, from_start ? s.start_plies : s.random_plies); i > 0 && playable; --i) {
            MoveList legal(game.position());
            if (legal.size() == 0)
                playable = false;
            else
                game.play(legal.moves[random() % legal.size()].move);
        }
        if (!playable || MoveList(game.position()).size() == 0) continue;

        records.clear();
        record_sides.clear();
        scores.clear();
        int white_result = 0; // for White: 1 won, 0 drawn, -1 lost
        const char* ending = "ply limit";
        int win_streak = 0, draw_streak = 0, streak_sign = 0;
        bool dropped = false;

        for (int ply = 0; !stopping(); ++ply) {
            Position& pos = game.position();
            const bool has_moves = MoveList(pos).size() > 0;
            if (!has_moves) {
                white_result = pos.checkers() ? (pos.side_to_move() == WHITE ? -1 : 1) : 0;
                ending = pos.checkers() ? "checkmate" : "stalemate";
                break;
            }
            if (game.drawn_by_rule(has_moves)) {
                ending = "rule draw";
                break;
            }
            if (ply >= MAX_GAME_PLIES) break;

            SearchLimits limits;
            limits.depth = s.nodes ? 0 : s.depth;
            limits.nodes = s.nodes;
            const SearchResult best = engine.search(game.start_fen(), game.moves(), limits);
            const Move move = best.best_move;
            const Value score = best.score;
            if (ply == 0 && std::abs(score) > MAX_OPENING_SCORE) {
                dropped = true;
                break;
            }

            if (!pos.checkers() && !pos.is_capture_or_promotion(move) &&
                std::abs(score) < TB_WIN_IN_MAX_PLY) {
                records.push_back(TrainingData::make_record(pos, score, 0));
                record_sides.push_back(pos.side_to_move());
            }

            // Adjudication on the score from White's point of view.
            const Value white_score = pos.side_to_move() == WHITE ? score : -score;
            if (game_log) scores += ' ' + std::to_string(white_score * 100 / PAWN_VALUE_EG);
            const int sign = white_score > 0 ? 1 : -1;
            if (win_score > 0 && std::abs(white_score) >= win_score) {
                win_streak = win_streak > 0 && sign == streak_sign ? win_streak + 1 : 1;
                streak_sign = sign;
            } else
                win_streak = 0;
            draw_streak = std::abs(white_score) <= DRAW_SCORE ? draw_streak + 1 : 0;
            if (win_score > 0 && win_streak >= s.win_plies) {
                white_result = sign;
                ending = "adjudicated win";
                break;
            }
            if (ply >= DRAW_FROM_PLY && draw_streak >= DRAW_PLIES) {
                ending = "adjudicated draw";
                break;
            }
            game.play(move);
        }
        if (stopping()) break;
        if (dropped || records.empty()) continue;

        for (std::size_t i = 0; i < records.size(); ++i)
            records[i].result = std::int8_t(record_sides[i] == WHITE ? white_result : -white_result);
        if (game_log) {
            std::lock_guard<std::mutex> lock(counters.log_lock);
            std::fprintf(game_log, "%d %s:%s\n", white_result, ending, scores.c_str());
            std::fflush(game_log);
        }
        shards.add(records);
        counters.collected += std::int64_t(records.size());
        if (shards.full() && !shards.flush(counters)) counters.failed = true;
    }
    if (!shards.flush(counters)) counters.failed = true;
}

// Whole records in the folder's shards (names not beginning with a dot, ending in ".bin").
std::int64_t positions_in(const std::string& folder) {
    std::int64_t total = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.empty() || name[0] == '.' || name.size() < 4 || name.compare(name.size() - 4, 4, ".bin"))
                continue;
            struct stat st {};
            if (::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                total += std::int64_t(st.st_size) / std::int64_t(sizeof(TrainingRecord));
        }
        ::closedir(dir);
    }
    return total;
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
    init_startup_tables();
    const std::vector<std::string> book = read_book(settings.book);

    // The options are checked, and the network they name is loaded, before the workers are forked: each
    // worker's engine takes the options, and the loaded network is inherited.
    OptionsMap options = Engine::default_options();
    for (const auto& [name, value] : settings.options) {
        if (!options.contains(name)) usage("no such option: " + name);
        if (!options[name].assign(value)) usage("bad value for the option " + name + ": " + value);
    }
    const bool use_network = options["Use NNUE"].enabled();
    const std::string network = options["EvalFile"].text();
    Eval::NNUE::init(use_network, network);
    if (use_network && !Eval::NNUE::use_network()) {
        std::fprintf(stderr, "vornhelm_datagen: the network %s cannot be loaded\n", network.c_str());
        return 1;
    }
    const std::string evaluation = use_network ? "network " + network : "classical evaluation";

    if (::mkdir(settings.output.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(settings.output.c_str());
        return 1;
    }
    struct stat folder {};
    if (::stat(settings.output.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        std::fprintf(stderr, "vornhelm_datagen: %s is not a folder\n", settings.output.c_str());
        return 1;
    }
    {
        std::ofstream runs(settings.output + "/runs.txt", std::ios::app);
        const std::time_t t = std::time(nullptr);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::gmtime(&t));
        runs << when << " UTC  seed " << settings.seed << "  " << evaluation << "  " << settings.command_line
             << '\n';
        if (!runs) {
            std::fprintf(stderr, "vornhelm_datagen: cannot write %s/runs.txt\n", settings.output.c_str());
            return 1;
        }
    }

    SharedCounters counters;
    std::FILE* game_log = nullptr;
    if (!settings.game_log.empty() && !(game_log = std::fopen(settings.game_log.c_str(), "a"))) {
        std::fprintf(stderr, "vornhelm_datagen: cannot write %s\n", settings.game_log.c_str());
        return 1;
    }

    StopSignal::install();

    const std::int64_t at_start = positions_in(settings.output);
    std::vector<std::thread> workers;
    std::atomic<int> running{settings.workers};
    for (int i = 0; i < settings.workers; ++i)
        workers.emplace_back([&, i] {
            run_worker(settings, book, i, counters, game_log);
            --running;
        });
    std::fprintf(stderr, "seed %llu, %s, %zu workers, %s %lld, writing shards to %s (%lld positions there)\n",
                 (unsigned long long)settings.seed, evaluation.c_str(), workers.size(),
                 settings.nodes ? "nodes" : "depth",
                 settings.nodes ? (long long)settings.nodes : (long long)settings.depth,
                 settings.output.c_str(), (long long)at_start);

    const auto start = std::chrono::steady_clock::now();
    auto last_report = start;
    for (;;) {
        const bool done = running == 0;
        const auto clock = std::chrono::steady_clock::now();
        if (clock - last_report >= std::chrono::seconds(10) || done) {
            last_report = clock;
            const std::int64_t collected = counters.collected;
            const double seconds = std::max(1e-3, std::chrono::duration<double>(clock - start).count());
            const double rate = double(collected) / seconds;
            std::string left = "-";
            if (settings.positions && rate > 0)
                left = duration_text(std::max(0.0, double(settings.positions - collected) / rate));
            std::fprintf(
                stderr,
                "positions %lld (%lld in shards, %lld in the folder)  per second %.0f (%.1f per worker)  "
                "elapsed %s  left %s\n",
                (long long)collected, (long long)counters.written.load(),
                (long long)(at_start + counters.written), rate,
                rate / double(std::max<std::size_t>(1, workers.size())), duration_text(seconds).c_str(),
                left.c_str());
        }
        if (done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (std::thread& worker : workers) worker.join();
    if (game_log) std::fclose(game_log);
    return counters.failed ? 1 : 0;
}
