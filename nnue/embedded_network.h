// The network built into the executable (nnue/embedded_network.S.in): read-only bytes and their count.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
extern const unsigned char vornhelm_embedded_network_data[];
extern const std::uint32_t vornhelm_embedded_network_size;
}

namespace Eval::NNUE {

inline const unsigned char* embedded_network_data() { return vornhelm_embedded_network_data; }
inline std::size_t embedded_network_size() { return vornhelm_embedded_network_size; }

} // namespace Eval::NNUE
