// A read-only stream buffer over bytes in memory, so that the built-in network is read by the same
// code as a network file. It can seek, which lets the reader check lengths against what remains.
#pragma once

#include <cstddef>
#include <ios>
#include <streambuf>

namespace Eval::NNUE {

class MemoryBuffer : public std::streambuf {
public:
    MemoryBuffer(const void* data, std::size_t size) {
        // The stream buffer interface takes non-const pointers; nothing here ever writes through them.
        char* begin = const_cast<char*>(static_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : egptr() - eback();
        return seekpos(pos_type(base + offset), which);
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        const off_type p = off_type(position);
        if (!(which & std::ios_base::in) || p < 0 || p > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + p, egptr());
        return position;
    }
};

} // namespace Eval::NNUE
