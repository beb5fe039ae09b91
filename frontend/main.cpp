// Program entry: builds the start-up tables, runs the command loop, then stops the search threads.
#include "eval/startup.h"
#include "frontend/options.h"
#include "frontend/uci.h"
#include "platform/log.h"
#include "platform/output.h"
#include "platform/startup_paths.h"

#include <iostream>

int main(int argc, char* argv[]) {
    // Every output line is flushed as it is written; untied, reading a command never flushes standard
    // output from the loop thread while a search thread writes to it.
    std::cin.tie(nullptr);
    print_line(UCI::identification_text(false));
    record_startup_paths(argc > 0 ? argv[0] : "");
    init_options(Options);
    init_startup_tables();

    UCI::set_thread_count(std::size_t(Options["Threads"].number()));
    UCI::reset_for_new_game();
    UCI::init_network();

    UCI::command_loop(argc, argv);

    UCI::set_thread_count(0);
    start_debug_log("");
    return 0;
}
