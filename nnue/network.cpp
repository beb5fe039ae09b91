// Reading a network file into fresh parameter blocks, checking every field, and splitting the weight
// groups that the vector code could otherwise saturate.
#include "nnue/network.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <new>

#include "platform/memory.h"

namespace Eval::NNUE {

void Network::TransformerRelease::operator()(TransformerParameters* block) const {
    block->~TransformerParameters();
    Platform::large_page_free(block);
}

void Network::LayersRelease::operator()(DenseLayers* block) const {
    block->~DenseLayers();
    Platform::aligned_free(block);
}

namespace {

// Little-endian integers, read byte by byte so that the host's byte order never matters.
class Reader {
public:
    explicit Reader(std::istream& s) : stream(s) {}

    std::uint32_t u32() {
        unsigned char b[4] = {};
        stream.read(reinterpret_cast<char*>(b), 4);
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    }
    std::int32_t i32() { return std::int32_t(u32()); }

    // `count` 16-bit values: on a little-endian host the file's bytes are the values already and are
    // read in one piece (the loader reads ten million of them); elsewhere through a small buffer.
    void i16s(std::int16_t* out, std::size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        stream.read(reinterpret_cast<char*>(out), std::streamsize(2 * count));
        return;
#endif
        unsigned char buffer[8192];
        while (count && stream) {
            const std::size_t n = std::min(count, sizeof(buffer) / 2);
            stream.read(reinterpret_cast<char*>(buffer), std::streamsize(2 * n));
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::int16_t(std::uint16_t(buffer[2 * i] | buffer[2 * i + 1] << 8));
            out += n;
            count -= n;
        }
    }

    void i8s(std::int8_t* out, std::size_t count) {
        stream.read(reinterpret_cast<char*>(out), std::streamsize(count));
    }

    bool good() const { return !stream.fail(); }

private:
    std::istream& stream;
};

// The bytes left in the stream from its current place, or -1 when the stream cannot tell (it cannot
// seek). The place is restored.
long long remaining_bytes(std::istream& stream) {
    const std::istream::pos_type here = stream.tellg();
    if (here == std::istream::pos_type(-1)) {
        stream.clear(stream.rdstate() & ~std::ios::failbit);
        return -1;
    }
    stream.seekg(0, std::ios::end);
    const std::istream::pos_type end = stream.tellg();
    stream.seekg(here);
    if (end == std::istream::pos_type(-1) || !stream) return -1;
    return static_cast<long long>(end - here);
}

template <int INPUTS>
bool read_affine(Reader& in, AffineTransform<INPUTS>& layer) {
    using Layer = AffineTransform<INPUTS>;
    for (int o = 0; o < Layer::OUTPUTS; ++o) layer.biases[o] = in.i32();

    std::int8_t row[INPUTS];
    for (int o = 0; o < Layer::OUTPUTS; ++o) {
        in.i8s(row, INPUTS);
        for (int k = 0; k < INPUTS; ++k) layer.weights[Layer::weight_index(o, k)] = row[k];
    }
    if (!in.good()) return false;

    split_oversized_groups(layer);
    return true;
}

bool read_parameters(std::istream& stream, TransformerParameters& transformer, DenseLayers& layers) {
    Reader in(stream);

    if (in.u32() != TRANSFORMER_HASH || !in.good()) return false;
    in.i16s(transformer.biases, TRANSFORMED_FEATURE_COUNT);
    in.i16s(transformer.weights, std::size_t(HALFKP_FEATURE_COUNT) * TRANSFORMED_FEATURE_COUNT);
    if (!in.good()) return false;

    if (in.u32() != DENSE_HASH || !in.good()) return false;
    if (!read_affine(in, layers.hidden1) || !read_affine(in, layers.hidden2)) return false;
    layers.output.bias = in.i32();
    in.i8s(layers.output.weights, OutputTransform::INPUTS);
    if (!in.good()) return false;

    // The last parameter must also be the last byte.
    return stream.peek() == std::istream::traits_type::eof();
}

} // namespace

bool read_header(std::istream& stream, NetworkHeader& header) {
    Reader in(stream);
    const std::uint32_t version = in.u32();
    header.hash = in.u32();
    const std::uint32_t length = in.u32();
    if (!in.good() || version != NETWORK_VERSION) return false;

    // A length taken from the file is trusted only as far as the stream reaches.
    const long long remaining = remaining_bytes(stream);
    if (remaining >= 0 && length > remaining) return false;
    header.description_length = length;

    // The text is kept up to its limit, so a description of gigabytes (a sparse file makes one cheaply)
    // costs no memory; the rest is passed over.
    const std::uint32_t kept = std::uint32_t(std::min<std::size_t>(length, DESCRIPTION_TEXT_LIMIT));
    header.description.assign(kept, '\0');
    if (kept) stream.read(&header.description[0], kept);
    if (!in.good()) return false;
    std::uint32_t left = length - kept;
    if (left && remaining >= 0) {
        stream.seekg(std::streamoff(left), std::ios::cur);
        left = 0;
    }
    while (left && stream) {
        const std::uint32_t n = std::min<std::uint32_t>(left, 1u << 20);
        stream.ignore(std::streamsize(n));
        if (std::uint32_t(stream.gcount()) != n) return false;
        left -= n;
    }
    return in.good();
}

bool load_network(std::istream& stream, Network& network) try {
    NetworkHeader header;
    if (!read_header(stream, header) || header.hash != NETWORK_HASH) return false;

    // A stream that can tell its length must hold exactly the parameters: no block is taken for a file
    // that is cut short or too long.
    const long long remaining = remaining_bytes(stream);
    if (remaining >= 0 && std::uint64_t(remaining) != PARAMETER_BYTES) return false;

    void* transformer_memory = Platform::large_page_alloc(sizeof(TransformerParameters)); // zero-filled
    std::unique_ptr<TransformerParameters, Network::TransformerRelease> transformer(
        transformer_memory ? new (transformer_memory) TransformerParameters : nullptr);
    void* layers_memory = Platform::aligned_alloc(64, sizeof(DenseLayers));
    if (layers_memory) std::memset(layers_memory, 0, sizeof(DenseLayers));
    std::unique_ptr<DenseLayers, Network::LayersRelease> layers(
        layers_memory ? new (layers_memory) DenseLayers : nullptr);
    if (!transformer || !layers) return false;

    if (!read_parameters(stream, *transformer, *layers)) return false;

    network.transformer_ = std::move(transformer);
    network.layers_ = std::move(layers);
    return true;
} catch (const std::bad_alloc&) {
    return false;
}

template <int INPUTS>
void split_oversized_groups(AffineTransform<INPUTS>& layer) {
    using Layer = AffineTransform<INPUTS>;
    layer.split_count = 0;

    auto split_off = [&layer](int output, int input) {
        std::int8_t& w = layer.weights[Layer::weight_index(output, input)];
        layer.split_weights[layer.split_count++] = {std::uint16_t(output), std::uint16_t(input), w};
        w = 0;
    };

    for (int block = 0; block < INPUTS / 16; ++block)
        for (int o = 0; o < Layer::OUTPUTS; ++o)
            for (int half = 0; half <= 2; half += 2) {
                // The group's members in group order: inputs 16b+h, 16b+h+1, 16b+h+4, ... 16b+h+13.
                int inputs[8];
                for (int m = 0; m < 4; ++m)
                    for (int e = 0; e < 2; ++e) inputs[2 * m + e] = 16 * block + 4 * m + half + e;
                auto weight = [&](int member) {
                    return int(layer.weights[Layer::weight_index(o, inputs[member])]);
                };

                int positive = 0, negative = 0;
                for (int member = 0; member < 8; ++member)
                    (weight(member) >= 0 ? positive : negative) += weight(member);

                // The most negative weight first, the first in group order on ties.
                while (-negative > GROUP_WEIGHT_LIMIT) {
                    int chosen = 0;
                    for (int member = 1; member < 8; ++member)
                        if (weight(member) < weight(chosen)) chosen = member;
                    negative -= weight(chosen);
                    split_off(o, inputs[chosen]);
                }
                while (positive > GROUP_WEIGHT_LIMIT) {
                    int chosen = 0;
                    for (int member = 1; member < 8; ++member)
                        if (weight(member) > weight(chosen)) chosen = member;
                    positive -= weight(chosen);
                    split_off(o, inputs[chosen]);
                }
            }

    std::sort(layer.split_weights, layer.split_weights + layer.split_count,
              [](const SplitWeight& a, const SplitWeight& b) {
                  return a.input != b.input ? a.input < b.input : a.output < b.output;
              });
}

template void split_oversized_groups(AffineTransform<HIDDEN1_INPUTS>& layer);
template void split_oversized_groups(AffineTransform<HIDDEN_OUTPUTS>& layer);

} // namespace Eval::NNUE
