// Writes a network file from a trainer checkpoint (or re-writes a network file) and checks it.
//
//   vornhelm_export --input FILE --output FILE.nnue [--data FILE] [--positions N]
//
// The file carries the description of the default network, so it is 21,022,697 bytes. After writing, the
// file is read back and, on the last N records of --data (default 10,000: the trainer's validation
// positions when the same file comes last there), the integer evaluation of the file is compared with
// the trainer's float evaluation: mean and largest difference in internal units. It also reports how many
// parameters had to be clamped into their integer range and how many dense weights the engine's loader
// will move out of their 16-bit groups. The quantised pass of training must match the file exactly; a
// difference there is a fault of the tools.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/trainer/batch_trainer.h"
#include "tools/trainer/model.h"
#include "tools/trainer/network_file.h"
#include "tools/trainer/record_set.h"

using namespace Trainer;

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "vornhelm_export: %s\n", message.c_str());
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    std::string input, output, data;
    std::size_t positions = 10000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) fail("missing value after " + a);
        const std::string v = argv[++i];
        if (a == "--input") input = v;
        else if (a == "--output") output = v;
        else if (a == "--data") data = v;
        else if (a == "--positions") positions = std::size_t(std::strtoull(v.c_str(), nullptr, 10));
        else fail("unknown argument " + a);
    }
    if (input.empty() || output.empty()) fail("usage: vornhelm_export --input FILE --output FILE.nnue [--data FILE]");

    std::string error;
    FloatNetwork net;
    if (!read_any_network(input, net, error)) fail(error);
    QuantiseReport report;
    const QuantisedNetwork q = quantise(net, &report);
    if (!write_network(output, q, error)) fail(error);
    QuantisedNetwork written;
    if (!read_network(output, written, error)) fail("the written file does not read back: " + error);
    std::FILE* f = std::fopen(output.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fclose(f);
    std::printf("wrote %s: %ld bytes\n", output.c_str(), bytes);
    std::printf("parameters clamped into their integer range: %zu\n", report.clamped);
    std::printf("dense weights the loader splits off: %d\n", count_split_weights(written));

    if (!data.empty()) {
        RecordSet records;
        if (!records.add_file(data, error)) fail(error);
        const std::size_t n = std::min(positions, records.size());
        ThreadPool pool(1);
        BatchTrainer trainer(net, pool);
        double sum = 0.0, worst = 0.0, seen_sum = 0.0, seen_worst = 0.0;
        std::size_t counted = 0, differing = 0;
        for (std::size_t i = records.size() - n; i < records.size(); ++i) {
            Sample s;
            if (!make_sample(records[i], false, s)) continue;
            const float float_value = evaluate(net, s);
            const int integer_value = evaluate(written, s);
            differing += int(trainer.forward_value(s, true)) != integer_value;
            const double d = std::abs(double(integer_value) - double(float_value));
            const double seen = std::abs(double(searched_value(integer_value, s)) - double(searched_value(float_value, s)));
            sum += d, worst = std::max(worst, d), seen_sum += seen, seen_worst = std::max(seen_worst, seen);
            ++counted;
        }
        std::printf("integer against float on %zu positions: mean %.2f, max %.2f internal units "
                    "(as the search sees them: mean %.2f, max %.2f)\n",
                    counted, counted ? sum / double(counted) : 0.0, worst, counted ? seen_sum / double(counted) : 0.0,
                    seen_worst);
        std::printf("integer against the quantised training pass: %zu of %zu differ\n", differing, counted);
    }
    return 0;
}
