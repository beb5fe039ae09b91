/*
 * Saves and loads networks by way of a byte string holding the whole file: Writer builds it before
 * write_file stores it, and Reader walks over what read_file loaded. Neither format names its
 * fields, so the order of the calls is the format, and each write function must stay in step with
 * its read function. Reader remembers a failure, which lets read_network read many fields and
 * check once at the end. read_any_network chooses between the two formats by the first four bytes.
 */
#include "tools/trainer/network_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace Trainer {

namespace {

constexpr std::uint32_t CHECKPOINT_MAGIC = 0x4B43484E; // "NHCK" read as little-endian bytes
constexpr std::uint32_t CHECKPOINT_VERSION = 1;

// On a little-endian machine arrays are copied as they are; elsewhere byte by byte.
constexpr bool LITTLE_ENDIAN_HOST = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

class Writer {
public:
    template <typename Int>
    void put(Int v) {
        // Widening to 64 bits keeps the two's complement low bytes, so int16_t -2 is written as FE
        // FF.
        for (std::size_t i = 0; i < sizeof(Int); ++i) bytes.push_back(char((std::uint64_t(v) >> (8 * i)) & 0xFF));
    }
    template <typename Int>
    void put_all(const Int* v, std::size_t n) {
        if (LITTLE_ENDIAN_HOST) {
            bytes.append(reinterpret_cast<const char*>(v), n * sizeof(Int));
            return;
        }
        for (std::size_t i = 0; i < n; ++i) put(v[i]);
    }
    std::string bytes;
};

// Refers to the caller's string without copying it, so the string must outlive the reader. pos_
// never passes the end; a read that does not fit returns 0, leaves pos_ where it is and sets
// failed_ for good.
class Reader {
public:
    explicit Reader(const std::string& data) : data_(data) {}
    template <typename Int>
    Int get() {
        if (pos_ + sizeof(Int) > data_.size()) {
            failed_ = true;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(Int); ++i) v |= std::uint64_t(std::uint8_t(data_[pos_ + i])) << (8 * i);
        pos_ += sizeof(Int);
        return Int(v);
    }
    template <typename Int>
    void get_all(Int* v, std::size_t n) {
        // An array that does not fit falls through to the loop, which reads the whole values still
        // there, fills the rest with zeros and marks the failure.
        if (LITTLE_ENDIAN_HOST && n * sizeof(Int) <= data_.size() - pos_) {
            std::memcpy(v, data_.data() + pos_, n * sizeof(Int));
            pos_ += n * sizeof(Int);
            return;
        }
        for (std::size_t i = 0; i < n; ++i) v[i] = get<Int>();
    }
    void skip(std::size_t n) {
        // Comparing with the bytes left, instead of adding n to pos_, cannot overflow however
        // large the length from the file is.
        if (n > data_.size() - pos_) failed_ = true;
        else pos_ += n;
    }
    bool failed() const { return failed_; }
    bool at_end() const { return pos_ == data_.size(); }

private:
    const std::string& data_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

bool write_file(const std::string& path, const std::string& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the test below also catches an error that appears only then.
    // A failed open leaves the stream failed too and needs no test of its own.
    out.close();
    if (!out) error = "cannot write " + path;
    return bool(out);
}

bool read_file(const std::string& path, std::string& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

bool write_network(const std::string& path, const QuantisedNetwork& q, std::string& error) {
    Writer w;
    const std::size_t description_length = std::strlen(NETWORK_DESCRIPTION);
    w.put(FILE_VERSION);
    w.put(FILE_HASH);
    w.put(std::uint32_t(description_length));
    w.bytes.append(NETWORK_DESCRIPTION, description_length);
    w.put(FILE_TRANSFORMER_HASH);
    w.put_all(q.ft_biases, HALF_WIDTH);
    w.put_all(q.ft_weights.data(), q.ft_weights.size());
    w.put(FILE_DENSE_HASH);
    w.put_all(q.l1_biases, L1_OUTPUTS);
    w.put_all(q.l1_weights, L1_OUTPUTS * L1_INPUTS);
    w.put_all(q.l2_biases, L2_OUTPUTS);
    w.put_all(q.l2_weights, L2_OUTPUTS * L1_OUTPUTS);
    w.put(q.out_bias);
    w.put_all(q.out_weights, L2_OUTPUTS);
    return write_file(path, w.bytes, error);
}

bool read_network(const std::string& path, QuantisedNetwork& q, std::string& error) {
    std::string bytes;
    if (!read_file(path, bytes, error)) return false;
    Reader r(bytes);
    const std::uint32_t version = r.get<std::uint32_t>();
    const std::uint32_t hash = r.get<std::uint32_t>();
    // The description is skipped without being compared, so a file with another text still loads.
    r.skip(r.get<std::uint32_t>());
    // The transformer hash is read only if the earlier tests pass. If that read runs past the end
    // it yields 0, which differs from the hash, so the file is refused as well.
    if (r.failed() || version != FILE_VERSION || hash != FILE_HASH || r.get<std::uint32_t>() != FILE_TRANSFORMER_HASH) {
        error = path + " is not a network file of this architecture";
        return false;
    }
    r.get_all(q.ft_biases, HALF_WIDTH);
    r.get_all(q.ft_weights.data(), q.ft_weights.size());
    // The hash has to be consumed here to reach the biases; its verdict waits for the final check.
    // By then q is already overwritten, so its contents are not to be used after a false return.
    const bool dense_hash_ok = r.get<std::uint32_t>() == FILE_DENSE_HASH;
    r.get_all(q.l1_biases, L1_OUTPUTS);
    r.get_all(q.l1_weights, L1_OUTPUTS * L1_INPUTS);
    r.get_all(q.l2_biases, L2_OUTPUTS);
    r.get_all(q.l2_weights, L2_OUTPUTS * L1_OUTPUTS);
    q.out_bias = r.get<std::int32_t>();
    r.get_all(q.out_weights, L2_OUTPUTS);
    if (r.failed() || !dense_hash_ok || !r.at_end()) {
        error = path + " is damaged (short, wrong section hash or trailing bytes)";
        return false;
    }
    return true;
}

bool write_checkpoint(const std::string& path, const FloatNetwork& net, std::string& error) {
    Writer w;
    w.put(CHECKPOINT_MAGIC);
    w.put(CHECKPOINT_VERSION);
    w.put(std::uint64_t(net.params.size()));
    // The header is 4 + 4 + 8 = 16 bytes, the offset read_checkpoint uses. The floats after it are
    // copied in the host's byte order.
    const std::size_t header = w.bytes.size();
    w.bytes.resize(header + net.params.size() * sizeof(float));
    std::memcpy(&w.bytes[header], net.params.data(), net.params.size() * sizeof(float));
    return write_file(path, w.bytes, error);
}

bool read_checkpoint(const std::string& path, FloatNetwork& net, std::string& error) {
    std::string bytes;
    if (!read_file(path, bytes, error)) return false;
    Reader r(bytes);
    // && evaluates from left to right, so the fields are read in file order. The exact size test
    // makes the copy below stay inside bytes; net.params must already hold PARAM_COUNT floats.
    const bool ok = r.get<std::uint32_t>() == CHECKPOINT_MAGIC && r.get<std::uint32_t>() == CHECKPOINT_VERSION &&
                    r.get<std::uint64_t>() == PARAM_COUNT && bytes.size() == 16 + PARAM_COUNT * sizeof(float);
    if (!ok) {
        error = path + " is not a checkpoint of this architecture";
        return false;
    }
    std::memcpy(net.params.data(), bytes.data() + 16, PARAM_COUNT * sizeof(float));
    return true;
}

bool read_any_network(const std::string& path, FloatNetwork& net, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::uint32_t magic = 0;
    unsigned char b[4] = {};
    // The bytes 4E 48 43 4B give 0x4B43484E on any host. A file under four bytes leaves magic at 0
    // and goes to read_network, which reports the error.
    if (in.read(reinterpret_cast<char*>(b), 4)) magic = b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
    if (magic == CHECKPOINT_MAGIC) return read_checkpoint(path, net, error);
    // Reading into a local network leaves net unchanged when the file is refused.
    QuantisedNetwork q;
    if (!read_network(path, q, error)) return false;
    net = dequantise(q);
    return true;
}

} // namespace Trainer
