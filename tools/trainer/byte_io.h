// Little-endian byte writing and reading for the trainer's files, and whole-file reads and writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace Trainer {

// On a little-endian machine arrays are copied as they are; elsewhere byte by byte.
constexpr bool LITTLE_ENDIAN_HOST = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Appends values to one growing string with no padding or type marks, so whoever reads it back
// must ask for the same types in the same order.
class Writer {
public:
    template <typename Int>
    void put(Int v) {
        // Keeps the low sizeof(Int) bytes of the widened value, lowest first: a 32-bit 0x4B43484E
        // is appended as 4E 48 43 4B.
        for (std::size_t i = 0; i < sizeof(Int); ++i)
            bytes.push_back(char((std::uint64_t(v) >> (8 * i)) & 0xFF));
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

// Walks over a string it does not own, which must outlive the reader. pos_ stays at or below the
// size, so data_.size() - pos_ cannot wrap. A read past the end sets failed_, which is not cleared
// again: callers can make many reads and check once.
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
        // The cast to uint8_t stops a negative char from being sign-extended over the higher
        // bytes.
        for (std::size_t i = 0; i < sizeof(Int); ++i)
            v |= std::uint64_t(std::uint8_t(data_[pos_ + i])) << (8 * i);
        pos_ += sizeof(Int);
        return Int(v);
    }
    template <typename Int>
    void get_all(Int* v, std::size_t n) {
        if (LITTLE_ENDIAN_HOST && n * sizeof(Int) <= data_.size() - pos_) {
            std::memcpy(v, data_.data() + pos_, n * sizeof(Int));
            pos_ += n * sizeof(Int);
            return;
        }
        // An array longer than the remaining data also comes here: get fills the elements that
        // fit, then returns 0 and sets failed_.
        for (std::size_t i = 0; i < n; ++i) v[i] = get<Int>();
    }
    std::string get_text(std::size_t n) {
        // Tested before the string is built, so a damaged length cannot ask for a huge allocation.
        if (n > data_.size() - pos_) {
            failed_ = true;
            return {};
        }
        pos_ += n;
        return data_.substr(pos_ - n, n);
    }
    void skip(std::size_t n) {
        if (n > data_.size() - pos_)
            failed_ = true;
        else
            pos_ += n;
    }
    bool failed() const { return failed_; }
    bool at_end() const { return pos_ == data_.size(); }

private:
    const std::string& data_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Writes the file under a temporary name beside it, then renames it: a reader (or a stop while writing)
// never sees half a file.
inline bool write_file(const std::string& path, const std::string& bytes, std::string& error) {
    const std::size_t slash = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    // For example, runs/a.bin is first written as runs/.a.bin.tmp; staying in one directory lets
    // the rename replace the file in one step.
    const std::string temporary = path.substr(0, slash) + "." + path.substr(slash) + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a late write error still shows in the stream state tested
    // next.
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

inline bool read_file(const std::string& path, std::string& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace Trainer
