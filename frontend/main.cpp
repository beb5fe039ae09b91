// Program entry: builds the start-up tables, makes the engine and runs the command loop; the engine
// stops its search threads as it goes.
#include "eval/startup.h"
#include "frontend/engine.h"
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
    init_startup_tables();

    {
        // The options, the threads of "Threads", a new game and the network.
        Engine engine;
        UCI::command_loop(engine, argc, argv);
    }

    start_debug_log("");
    return 0;
}
