#include "frontend/uci.h"

#include "frontend/options.h"
#include "platform/compiler_report.h"
#include "platform/output.h"
#include "search/transposition_table.h"

#include <iostream>

namespace {

constexpr const char* VERSION = "";
constexpr const char* BUILD_DATE = "Jan 13 2021";
constexpr const char* AUTHORS = "the Vornhelm developers (see AUTHORS file)";

// An empty version stands for the build date written as ddmmyy.
std::string version_text() {
    if (*VERSION)
        return VERSION;
    std::istringstream date(BUILD_DATE);
    std::string month, day, year;
    date >> month >> day >> year;
    const std::string months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    std::size_t month_number = months.find(month) / 4 + 1;
    std::string text = (day.size() < 2 ? "0" : "") + day;
    text += (month_number < 10 ? "0" : "") + std::to_string(month_number);
    text += year.size() > 2 ? year.substr(2) : year;
    return text;
}

} // namespace

namespace UCI {

// Connection points. Each back end replaces the body of its function with the call that does the work.
void set_thread_count(std::size_t) {}
void resize_hash(std::size_t megabytes) { TT.resize(megabytes); }
void reset_for_new_game() {}
void init_tablebases(const std::string&) {}
void init_network() {}
void stop_search() {}
void ponderhit() {}

std::string identification_text(bool for_uci) {
    return std::string("Vornhelm ") + version_text() + (for_uci ? "\nid author " : " by ") + AUTHORS;
}

void handle_setoption(std::istringstream& args) {
    std::string word, name, value;
    args >> word; // "name"
    while (args >> word && word != "value")
        name += (name.empty() ? "" : " ") + word;
    while (args >> word)
        value += (value.empty() ? "" : " ") + word;

    if (Options.contains(name))
        Options[name].assign(value);
    else
        print_line("No such option: " + name);
}

void command_loop(int argc, char* argv[]) {
    std::string command;
    for (int i = 1; i < argc; ++i)
        command += std::string(argv[i]) + " ";
    const bool interactive = argc <= 1;

    std::string word;
    do {
        if (interactive && !std::getline(std::cin, command))
            command = "quit";

        std::istringstream args(command);
        word.clear();
        args >> std::skipws >> word;

        if (word == "quit" || word == "stop")
            stop_search();
        else if (word == "ponderhit")
            ponderhit();
        else if (word == "uci")
            print_line("id name " + identification_text(true) + "\n" + Options.listing() + "\nuciok");
        else if (word == "setoption")
            handle_setoption(args);
        else if (word == "go") {
        } else if (word == "position") {
        } else if (word == "ucinewgame")
            reset_for_new_game();
        else if (word == "isready")
            print_line("readyok");
        else if (word == "flip") {
        } else if (word == "bench") {
        } else if (word == "d") {
        } else if (word == "eval") {
        } else if (word == "compiler")
            print_line(compiler_report());
        else
            print_line("Unknown command: " + command);
    } while (interactive && word != "quit");
}

} // namespace UCI
