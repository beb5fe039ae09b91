// The network evaluation as the rest of the engine sees it: the process-wide network that the options
// "Use NNUE" and "EvalFile" load, the check before every search that ends the program when the chosen
// network is missing, and the evaluation of a position. Tools that hold a network of their own evaluate
// with it through the same integer path.
//
// Every engine of a process evaluates with the one network loaded: its weights are read-only while any
// search runs, so a process that runs several engines gives them all the same "EvalFile". Whether the
// network is used at all is each engine's choice, which its search threads carry (PositionOwner); the
// process-wide choice of init serves the positions of tools and tests.
#pragma once

#include <string>

#include "core/types.h"
#include "nnue/network.h"

class Position;

namespace Eval::NNUE {

// The default of "EvalFile": the name of the built-in network (a build may put in a network of its
// choice, under that file's name).
#ifdef VORNHELM_DEFAULT_NETWORK_NAME
constexpr const char* DEFAULT_NETWORK_NAME = VORNHELM_DEFAULT_NETWORK_NAME;
#else
constexpr const char* DEFAULT_NETWORK_NAME = "vh-eb619e4af76e.nnue";
#endif
// Where this project publishes its networks, named by the message about a missing network.
constexpr const char* NETWORK_DOWNLOAD_LOCATION = "https://vornhelm.example";

// Unless `eval_file` names the network already loaded, looks for it built in (the default name only),
// then in the current directory, then beside the executable. A failed load keeps the network loaded
// before. Returns whether `eval_file` is loaded now. Prints nothing. Safe to call from several threads;
// call only while no search evaluates.
bool load(const std::string& eval_file);
// Whether `eval_file` names the network loaded.
bool is_loaded(const std::string& eval_file);

// The process-wide choice, for positions whose owner leaves it to the process: with the network on,
// loads `eval_file`, and uses the network if that load succeeded.
void init(bool use_nnue, const std::string& eval_file);

// Before a search or "eval": with the network on and `eval_file` not loaded, prints the five error lines
// and ends the program with status 1; otherwise returns the line that says which evaluation is in use.
std::string verify_network(bool use_nnue, const std::string& eval_file);

// The process-wide choice: "Use NNUE" was on at the last init and the network it asks for is loaded.
bool use_network();

// The network score of the position for the side to move, in internal units; with the process-wide
// network, or with the given one. A chain of position records must be evaluated with one network only.
Value evaluate(const Position& pos);
Value evaluate(const Position& pos, const Network& network);
// The same through the scalar form; the reference for the vector forms.
Value evaluate_scalar(const Position& pos, const Network& network);

// The instruction set of this build's form ("scalar", "SSSE3", "AVX2", "AVX-512", "AVX-512 VNNI").
const char* instruction_set();

} // namespace Eval::NNUE
