// The UCI command dispatcher: every input is a list of command lines run in a fresh session, with the
// options back at their defaults. Left out are the commands that search or end the process ("go",
// "bench", "quit"), and options whose change reaches outside or is costly ("Threads", "Hash", "Clear
// Hash", "ucinewgame", the log file, the tablebase and network paths). Output goes nowhere.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "eval/startup.h"
#include "frontend/engine.h"
#include "frontend/uci.h"

namespace {

bool excluded(const std::string& line) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "go" || first == "bench" || first == "quit" || first == "ucinewgame") return true;
    std::string lower;
    for (char c : line) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* name : {"thread", "hash", "debug", "syzygypath", "evalfile"})
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

Engine* engine = nullptr;
std::vector<std::pair<std::string, std::string>> defaults;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    init_startup_tables();
    engine = new Engine(Engine::Output::silent());
    defaults = engine->options().values();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OptionsMap& options = engine->options();
    for (const auto& [name, value] : defaults)
        if (options[name].text() != value) options[name].assign(value);
    UCI::Session session(*engine);
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    for (std::string line; std::getline(lines, line);)
        if (!excluded(line)) UCI::execute(session, line);
    return 0;
}
