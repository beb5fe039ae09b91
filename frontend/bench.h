// The "bench" command: a fixed or user-given set of positions run through the search (or the evaluation
// trace), reporting time, nodes and speed on standard error. With the default arguments its node count
// is the fingerprint of the search.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace Bench {

// The command lines that "bench" runs, from the rest of its line: table size, threads, limit value,
// position source ("default", "current" or a file name), limit type and evaluation type, each optional.
// `current_fen` is the FEN of the current position. A file that cannot be opened is fatal.
std::vector<std::string> build_bench_commands(const std::string& current_fen, std::istream& args);

} // namespace Bench
