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

    // The four weights of one output for four consecutive inputs are adjacent in the interleaved order.
    std::int8_t row[INPUTS];
    for (int o = 0; o < Layer::OUTPUTS; ++o) {
        in.i8s(row, INPUTS);
        for (int k = 0; k < INPUTS; k += 4)
            std::memcpy(&layer.weights[Layer::weight_index(o, k)], row + k, 4);
    }
    if (!in.good()) return false;

    split_oversized_groups(layer);
    return true;
}

} // namespace

bool read_network_sections(std::istream& stream, std::int16_t* biases, std::int16_t* weights,
                           std::size_t feature_rows, DenseLayers& layers) {
    Reader in(stream);

    if (in.u32() != TRANSFORMER_HASH || !in.good()) return false;
    in.i16s(biases, TRANSFORMED_FEATURE_COUNT);
    in.i16s(weights, feature_rows * TRANSFORMED_FEATURE_COUNT);
    if (!in.good()) return false;

    if (in.u32() != DENSE_HASH || !in.good()) return false;
    if (!read_affine(in, layers.hidden1) || !read_affine(in, layers.hidden2)) return false;
    layers.output.bias = in.i32();
    in.i8s(layers.output.weights, OutputTransform::INPUTS);
    if (!in.good()) return false;

    // The last parameter must also be the last byte.
    return stream.peek() == std::istream::traits_type::eof();
}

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

bool begin_network(std::istream& stream, std::size_t feature_rows) {
    NetworkHeader header;
    if (!read_header(stream, header) || header.hash != NETWORK_HASH) return false;
    const long long remaining = remaining_bytes(stream);
    return remaining < 0 || std::uint64_t(remaining) == parameter_bytes(feature_rows);
}

bool load_network(std::istream& stream, Network& network) try {
    // No block is taken for a file that is cut short or too long, where the stream can tell.
    if (!begin_network(stream, HALFKP_FEATURE_COUNT)) return false;

    void* transformer_memory = Platform::large_page_alloc(sizeof(TransformerParameters)); // zero-filled
    std::unique_ptr<TransformerParameters, Network::TransformerRelease> transformer(
        transformer_memory ? new (transformer_memory) TransformerParameters : nullptr);
    void* layers_memory = Platform::aligned_alloc(64, sizeof(DenseLayers));
    if (layers_memory) std::memset(layers_memory, 0, sizeof(DenseLayers));
    std::unique_ptr<DenseLayers, Network::LayersRelease> layers(
        layers_memory ? new (layers_memory) DenseLayers : nullptr);
    if (!transformer || !layers) return false;

    if (!read_network_sections(stream, transformer->biases, transformer->weights, HALFKP_FEATURE_COUNT,
                               *layers))
        return false;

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

    for (int block = 0; block < INPUTS / 16; ++block) {
        const int block_start = layer.split_count;
        for (int o = 0; o < Layer::OUTPUTS; ++o)
            for (int half = 0; half <= 2; half += 2) {
                // The group's members in group order: inputs 16b+h, 16b+h+1, 16b+h+4, ... 16b+h+13.
                int inputs[8], weights[8];
                int positive = 0, negative = 0;
                for (int member = 0; member < 8; ++member) {
                    inputs[member] = 16 * block + 4 * (member / 2) + half + member % 2;
                    weights[member] = layer.weights[Layer::weight_index(o, inputs[member])];
                    (weights[member] >= 0 ? positive : negative) += weights[member];
                }
                if (positive <= GROUP_WEIGHT_LIMIT && -negative <= GROUP_WEIGHT_LIMIT) continue;

                // The members by weight, ascending, those of equal weight in group order; a side that sums
                // beyond the limit gives up its largest weights first (the most negative, the largest
                // positive), the first in group order among equals.
                int order[8];
                for (int member = 0; member < 8; ++member) {
                    int i = member;
                    for (; i > 0 && weights[order[i - 1]] > weights[member]; --i) order[i] = order[i - 1];
                    order[i] = member;
                }
                int split[8], split_members = 0;
                for (int i = 0; - negative > GROUP_WEIGHT_LIMIT; ++i) {
                    negative -= weights[order[i]];
                    split[split_members++] = order[i];
                }
                for (int end = 8; positive > GROUP_WEIGHT_LIMIT;) {
                    int first = end - 1; // the first in group order of the largest remaining weight
                    while (first > 0 && weights[order[first - 1]] == weights[order[end - 1]]) --first;
                    for (int i = first; i < end && positive > GROUP_WEIGHT_LIMIT; ++i) {
                        positive -= weights[order[i]];
                        split[split_members++] = order[i];
                    }
                    end = first;
                }
                for (int i = 0; i < split_members; ++i) {
                    const int member = split[i];
                    layer.split_weights[layer.split_count++] = {
                        std::uint16_t(o), std::uint16_t(inputs[member]), std::int8_t(weights[member])};
                    layer.weights[Layer::weight_index(o, inputs[member])] = 0;
                }
            }

        // Sorted by input, then output. A block's weights follow those of the blocks before it, and the
        // weights of one input were split off in ascending output order: a stable count of the block's
        // 16 inputs orders them fully.
        SplitWeight sorted[Layer::OUTPUTS * 2 * 6];
        int starts[17] = {};
        const int count = layer.split_count - block_start;
        SplitWeight* const entries = layer.split_weights + block_start;
        for (int i = 0; i < count; ++i) ++starts[entries[i].input - 16 * block + 1];
        for (int k = 0; k < 16; ++k) starts[k + 1] += starts[k];
        for (int i = 0; i < count; ++i) sorted[starts[entries[i].input - 16 * block]++] = entries[i];
        std::copy(sorted, sorted + count, entries);
    }
}

template void split_oversized_groups(AffineTransform<HIDDEN1_INPUTS>& layer);
template void split_oversized_groups(AffineTransform<HIDDEN_OUTPUTS>& layer);

} // namespace Eval::NNUE
