// The network evaluation as the rest of the engine sees it: the process-wide network chosen by the
// options "Use NNUE" and "EvalFile", the check before every search that ends the program when the
// chosen network is missing, and the evaluation of a position. Tools that hold a network of their
// own evaluate with it through the same integer path.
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
constexpr const char* DEFAULT_NETWORK_NAME = "ze-62ro826d1u6d.nnue";
#endif
// Where this project publishes its networks, named by the message about a missing network.
constexpr const char* NETWORK_DOWNLOAD_LOCATION = "https://vornhelm.example";

// Takes the option values: with the network on and `eval_file` not the network already loaded, looks
// for it built in (the default name only), then in the current directory, then beside the executable.
// A failed load keeps the network loaded before. Prints nothing. Call only while no search runs.
void init(bool use_nnue, const std::string& eval_file);

// Before a search or "eval": with the network on and the chosen file not loaded, prints the five error
// lines and ends the program with status 1; otherwise prints which evaluation is in use.
void verify_network();

// Whether positions are evaluated with the network: "Use NNUE" was on at the last init and the network
// it asks for is loaded (were it not, verify_network would end the program before any search).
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
