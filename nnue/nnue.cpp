// The process-wide network: loading it by the options, checking it before a search, evaluating with it.
// Loading and the name of the loaded network are guarded by one lock, since several engines may ask.
#include "nnue/nnue.h"

#include <fstream>
#include <istream>
#include <mutex>

#include "nnue/embedded_network.h"
#include "nnue/memory_buffer.h"
#include "platform/fatal.h"
#include "platform/output.h"
#include "platform/regular_file.h"
#include "platform/startup_paths.h"

namespace Eval::NNUE {

namespace {

// Written only by load, which runs while no search evaluates; read by the search threads.
Network network;
std::string loaded_network_name; // the "EvalFile" text of the last successful load, as given
std::mutex loading;              // guards the loading and the name
bool network_ready = false;      // the process-wide choice of the last init

// Before the first successful load no name is loaded, not even an empty one.
bool loaded_now(const std::string& name) { return !network.empty() && name == loaded_network_name; }

bool load_network(const std::string& name, std::istream& stream) {
    if (!load_network(stream, network)) return false;
    loaded_network_name = name;
    return true;
}

} // namespace

bool load(const std::string& eval_file) {
    std::lock_guard<std::mutex> lock(loading);
    if (eval_file == DEFAULT_NETWORK_NAME && !loaded_now(eval_file)) {
        MemoryBuffer buffer(embedded_network_data(), embedded_network_size());
        std::istream stream(&buffer);
        load_network(eval_file, stream);
    }
    for (const std::string& directory : {std::string(), startup_paths().executable_directory}) {
        if (loaded_now(eval_file)) break;
        const std::string path = directory + eval_file;
        if (!Platform::is_regular_file(path)) continue;
        std::ifstream file(path, std::ios::binary);
        load_network(eval_file, file);
    }
    return loaded_now(eval_file);
}

bool is_loaded(const std::string& eval_file) {
    std::lock_guard<std::mutex> lock(loading);
    return loaded_now(eval_file);
}

void init(bool use_nnue, const std::string& eval_file) { network_ready = use_nnue && load(eval_file); }

std::string verify_network(bool use_nnue, const std::string& name) {
    if (use_nnue && !is_loaded(name)) {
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
    return use_nnue ? "info string NNUE evaluation using " + name + " enabled"
                    : "info string classical evaluation enabled";
}

bool use_network() { return network_ready; }

Value evaluate(const Position& pos) { return evaluate(pos, network); }

} // namespace Eval::NNUE
