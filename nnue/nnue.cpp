// The process-wide network: loading it by the options, checking it before a search, evaluating with it.
#include "nnue/nnue.h"

#include <fstream>
#include <istream>

#include "nnue/embedded_network.h"
#include "nnue/memory_buffer.h"
#include "platform/fatal.h"
#include "platform/output.h"
#include "platform/regular_file.h"
#include "platform/startup_paths.h"

namespace Eval::NNUE {

namespace {

// Written only by init, which runs while no search does; read by the search threads.
Network network;
std::string loaded_network_name;    // the "EvalFile" text of the last successful load, as given
std::string requested_network_name; // the "EvalFile" text of the last init
bool network_in_use = false;        // "Use NNUE" as the last init took it
bool network_ready = false;         // and the network it asks for is loaded

// Before the first successful load no name is loaded, not even an empty one.
bool is_loaded(const std::string& name) { return !network.empty() && name == loaded_network_name; }

bool load_network(const std::string& name, std::istream& stream) {
    if (!load_network(stream, network)) return false;
    loaded_network_name = name;
    return true;
}

} // namespace

void init(bool use_nnue, const std::string& eval_file) {
    requested_network_name = eval_file;
    network_in_use = use_nnue;
    network_ready = false;
    if (!network_in_use) return;

    if (eval_file == DEFAULT_NETWORK_NAME && !is_loaded(eval_file)) {
        MemoryBuffer buffer(embedded_network_data(), embedded_network_size());
        std::istream stream(&buffer);
        load_network(eval_file, stream);
    }
    for (const std::string& directory : {std::string(), startup_paths().executable_directory}) {
        if (is_loaded(eval_file)) break;
        const std::string path = directory + eval_file;
        if (!Platform::is_regular_file(path)) continue;
        std::ifstream file(path, std::ios::binary);
        load_network(eval_file, file);
    }
    network_ready = is_loaded(eval_file);
}

void verify_network() {
    const std::string& name = requested_network_name;
    if (network_in_use && !is_loaded(name)) {
        const std::string error = "info string ERROR: ";
        print_line(
            error +
            "If the UCI option \"Use NNUE\" is set to true, network evaluation parameters compatible with "
            "the engine must be available.\n" +
            error + "The option is set to true, but the network file " + name +
            " was not loaded successfully.\n" + error +
            "The UCI option EvalFile might need to specify the full path, including the directory name, "
            "to the network file.\n" +
            error + "The default net can be downloaded from: " + NETWORK_DOWNLOAD_LOCATION + "/api/nn/" +
            DEFAULT_NETWORK_NAME + "\n" + error + "The engine will be terminated now.");
        exit_after_fatal_error();
    }
    print_line(network_in_use ? "info string NNUE evaluation using " + name + " enabled"
                              : "info string classical evaluation enabled");
}

bool use_network() { return network_ready; }

Value evaluate(const Position& pos) { return evaluate(pos, network); }

} // namespace Eval::NNUE
