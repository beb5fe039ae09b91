/*
 * Turns a network and, if given, its training state into one byte string and back. Both public
 * writers go through write, which builds the whole file in memory before write_file stores it.
 * read_checkpoint checks the header, then reads the fields in the order they were written and
 * looks for damage once at the end. put_state and get_state must therefore change together, field
 * by field. read_any_network picks the reader from the first four bytes.
 */
#include "tools/trainer/checkpoint.h"

#include <fstream>

#include "tools/trainer/byte_io.h"
#include "tools/trainer/network_file.h"

namespace Trainer {

namespace {

constexpr std::uint32_t CHECKPOINT_MAGIC = 0x4B43484E; // "NHCK" read as little-endian bytes
// Stamped on new files. read_checkpoint lists the versions it accepts by number, so raising this
// alone would make it refuse new files.
constexpr std::uint32_t CHECKPOINT_VERSION = 2;

// Stores the bit pattern, because Writer::put converts its argument to an integer and would write
// 0.5 as 0.
void put_double(Writer& w, double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, 8);
    w.put(bits);
}

double get_double(Reader& r) {
    const std::uint64_t bits = r.get<std::uint64_t>();
    double x;
    std::memcpy(&x, &bits, 8);
    return x;
}

// The four arrays carry no length: get_state sizes them from PARAM_COUNT and TRANSFORMER_ROWS, so
// they must have those sizes here. Each put writes as many bytes as the field's type has, so
// changing a type changes the format.
void put_state(Writer& w, const TrainingState& s) {
    const OptimiserState& o = s.optimiser;
    w.put_all(o.m.data(), o.m.size());
    w.put_all(o.v.data(), o.v.size());
    w.put_all(o.row_steps.data(), o.row_steps.size());
    w.put_all(o.row_last.data(), o.row_last.size());
    w.put(o.steps);
    w.put(s.positions);
    w.put(s.cursor.pass);
    w.put(s.cursor.chunk);
    w.put(s.cursor.offset);
    std::uint32_t scale;
    std::memcpy(&scale, &s.sigmoid_scale, 4);
    w.put(scale);
    w.put(std::uint32_t(s.threads));
    // Text and epoch list have no fixed size, so each is preceded by a 32-bit count.
    w.put(std::uint32_t(s.settings.size()));
    w.bytes += s.settings;
    w.put(std::uint32_t(s.epochs.size()));
    for (const EpochRecord& e : s.epochs) {
        w.put(e.positions);
        put_double(w, e.train_loss);
        put_double(w, e.score_loss);
        put_double(w, e.result_loss);
        w.put(std::uint8_t(e.quantised));
        w.put(std::uint32_t(e.dead_hidden1));
        w.put(std::uint32_t(e.dead_hidden2));
    }
}

void get_state(Reader& r, TrainingState& s) {
    OptimiserState& o = s.optimiser;
    // get_all writes through raw pointers, so the vectors need their full size first.
    o.m.resize(PARAM_COUNT);
    o.v.resize(PARAM_COUNT);
    o.row_steps.resize(TRANSFORMER_ROWS);
    o.row_last.resize(TRANSFORMER_ROWS);
    r.get_all(o.m.data(), o.m.size());
    r.get_all(o.v.data(), o.v.size());
    r.get_all(o.row_steps.data(), o.row_steps.size());
    r.get_all(o.row_last.data(), o.row_last.size());
    o.steps = r.get<std::uint64_t>();
    s.positions = r.get<std::uint64_t>();
    s.cursor.pass = r.get<std::uint64_t>();
    s.cursor.chunk = r.get<std::uint64_t>();
    s.cursor.offset = r.get<std::uint64_t>();
    const std::uint32_t scale = r.get<std::uint32_t>();
    std::memcpy(&s.sigmoid_scale, &scale, 4);
    s.threads = int(r.get<std::uint32_t>());
    const std::uint32_t length = r.get<std::uint32_t>();
    s.settings = r.get_text(length);
    const std::uint32_t epochs = r.get<std::uint32_t>();
    s.epochs.clear();
    // Stopping at the first failed read keeps a damaged count, which could be in the billions,
    // from filling memory with zeroed epochs.
    for (std::uint32_t i = 0; i < epochs && !r.failed(); ++i) {
        EpochRecord e;
        e.positions = r.get<std::uint64_t>();
        e.train_loss = get_double(r);
        e.score_loss = get_double(r);
        e.result_loss = get_double(r);
        e.quantised = r.get<std::uint8_t>() != 0;
        e.dead_hidden1 = int(r.get<std::uint32_t>());
        e.dead_hidden2 = int(r.get<std::uint32_t>());
        s.epochs.push_back(e);
    }
}

bool write(const std::string& path, const FloatNetwork& net, const TrainingState* state, std::string& error) {
    Writer w;
    w.put(CHECKPOINT_MAGIC);
    w.put(CHECKPOINT_VERSION);
    w.put(std::uint64_t(net.params.size()));
    w.put_all(net.params.data(), net.params.size());
    w.put(std::uint8_t(state != nullptr));
    if (state) put_state(w, *state);
    return write_file(path, w.bytes, error);
}

} // namespace

bool write_checkpoint(const std::string& path, const FloatNetwork& net, std::string& error) {
    return write(path, net, nullptr, error);
}

bool write_checkpoint(const std::string& path, const FloatNetwork& net, const TrainingState& state,
                      std::string& error) {
    return write(path, net, &state, error);
}

bool read_checkpoint(const std::string& path, FloatNetwork& net, TrainingState* state, bool& has_state,
                     std::string& error) {
    std::string bytes;
    if (!read_file(path, bytes, error)) return false;
    Reader r(bytes);
    const std::uint32_t magic = r.get<std::uint32_t>(), version = r.get<std::uint32_t>();
    // Reads past the end give 0, so an empty file fails the magic test and is reported here rather
    // than as damaged.
    if (magic != CHECKPOINT_MAGIC || (version != 1 && version != 2) ||
        r.get<std::uint64_t>() != PARAM_COUNT) {
        error = path + " is not a checkpoint of this architecture";
        return false;
    }
    // Fills the caller's network in place: net.params must already hold PARAM_COUNT values, and
    // they may be overwritten even if the call then returns false.
    r.get_all(net.params.data(), PARAM_COUNT);
    // Version 1 has no flag byte; the && keeps it from being read, which would run past the end of
    // such a file.
    has_state = version == 2 && r.get<std::uint8_t>() != 0;
    TrainingState ignored;
    // The state is decoded even when the caller does not want it, since at_end below needs every
    // byte consumed.
    if (has_state) get_state(r, state ? *state : ignored);
    if (r.failed() || !r.at_end()) {
        error = path + " is damaged (short or with trailing bytes)";
        return false;
    }
    return true;
}

bool read_checkpoint(const std::string& path, FloatNetwork& net, std::string& error) {
    bool has_state = false;
    return read_checkpoint(path, net, nullptr, has_state, error);
}

bool read_any_network(const std::string& path, FloatNetwork& net, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::uint32_t magic = 0;
    unsigned char b[4] = {};
    // A file under four bytes leaves magic at 0 and goes on to read_network. The cast on b[3]
    // avoids shifting a set bit into the sign of an int.
    if (in.read(reinterpret_cast<char*>(b), 4))
        magic = b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
    if (magic == CHECKPOINT_MAGIC) return read_checkpoint(path, net, error);
    QuantisedNetwork q;
    if (!read_network(path, q, error)) return false;
    net = dequantise(q);
    return true;
}

} // namespace Trainer
