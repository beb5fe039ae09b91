// The UCI front end: the identification text, the command loop, and the command handlers that the loop
// and the benchmark share. The loop hands the real work to the back ends through the connection points
// at the end of this header, defined together in uci.cpp.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>

namespace UCI {

// "Vornhelm 130121 by the Vornhelm developers (see AUTHORS file)", or for the "uci" reply the same with
// "\nid author " in place of " by ".
std::string identification_text(bool for_uci);

// Reads and runs commands until "quit" or the end of input. With words after the program path, those
// words joined (each followed by one blank) form the only command.
void command_loop(int argc, char* argv[]);

// The rest of a "setoption" line: "name <words> value <words>".
void handle_setoption(std::istringstream& args);

// Connections to the back ends, called by the loop, by start-up and by option handlers.
void set_thread_count(std::size_t count);
void resize_hash(std::size_t megabytes);
void reset_for_new_game();
void init_tablebases(const std::string& paths);
void init_network();
void stop_search();
void ponderhit();

} // namespace UCI
