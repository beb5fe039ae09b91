/*
 * Saves a quantised network to a file and loads it back. Both functions walk the same run of
 * sections, header, transformer, then dense layers, so a field added, moved or resized in one must
 * change alike in the other. Writing builds the whole file in memory first; reading checks the
 * header before it fills the network.
 */
#include "tools/trainer/network_file.h"

#include <cstring>
#include <vector>

#include "tools/trainer/byte_io.h"

namespace Trainer {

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
    // The description is stepped over by its stored length and not compared, so its text may
    // differ.
    r.skip(r.get<std::uint32_t>());
    if (r.failed() || version != FILE_VERSION || hash != FILE_HASH ||
        r.get<std::uint32_t>() != FILE_TRANSFORMER_HASH) {
        error = path + " is not a network file of this architecture";
        return false;
    }
    r.get_all(q.ft_biases, HALF_WIDTH);
    r.get_all(q.ft_weights.data(), q.ft_weights.size());
    const bool dense_hash_ok = r.get<std::uint32_t>() == FILE_DENSE_HASH;
    r.get_all(q.l1_biases, L1_OUTPUTS);
    r.get_all(q.l1_weights, L1_OUTPUTS * L1_INPUTS);
    r.get_all(q.l2_biases, L2_OUTPUTS);
    r.get_all(q.l2_weights, L2_OUTPUTS * L1_OUTPUTS);
    q.out_bias = r.get<std::int32_t>();
    r.get_all(q.out_weights, L2_OUTPUTS);
    // Running out of bytes is tested once here for all the section reads above. By then q may have
    // been overwritten, so its contents mean nothing after a false return.
    if (r.failed() || !dense_hash_ok || !r.at_end()) {
        error = path + " is damaged (short, wrong section hash or trailing bytes)";
        return false;
    }
    return true;
}

} // namespace Trainer
