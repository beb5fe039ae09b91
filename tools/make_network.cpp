// Writes a generated network file (see network_writer.h) for tests and benchmarks.
//   vornhelm_make_network KIND SEED FILE
// KIND is zero, random, moderate, saturated or wrapping; for "zero" the seed is the output bias.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/network_writer.h"

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s zero|random|moderate|saturated|wrapping SEED FILE\n", argv[0]);
        return 2;
    }
    NetworkWriter::NetworkParameters network;
    if (!NetworkWriter::make_network(argv[1], std::strtoull(argv[2], nullptr, 0), network)) {
        std::fprintf(stderr, "unknown network kind %s\n", argv[1]);
        return 2;
    }
    std::ofstream out(argv[3], std::ios::binary);
    NetworkWriter::write_network(out, network);
    out.close();
    if (!out) {
        std::fprintf(stderr, "could not write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
