// Writes LZ token streams token by token, for tests that need exact control
// over flag bits, window positions and cut-off references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "stage/stage.h"

namespace pellor::test {

using Bytes = std::vector<std::uint8_t>;

class LzTokens {
public:
    LzTokens& literal(std::initializer_list<std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) {
            flag(true);
            payload_.push_back(b);
            ++length_;
        }
        return *this;
    }
    LzTokens& literals(std::size_t count, std::uint8_t value) {
        for (std::size_t i = 0; i < count; ++i) literal({value});
        return *this;
    }
    // A reference by window position, as stored.
    LzTokens& at_position(unsigned pos, unsigned length) {
        flag(false);
        payload_.push_back(static_cast<std::uint8_t>(pos & 0xFF));
        payload_.push_back(static_cast<std::uint8_t>(((pos >> 4) & 0xF0) | (length - 3)));
        length_ += length;
        return *this;
    }
    // A reference to the bytes `distance` back from the current output end.
    LzTokens& back(std::size_t distance, unsigned length) {
        return at_position(static_cast<unsigned>((length_ - 18 - distance) & 0xFFF), length);
    }
    // The first byte of a reference, with the payload ending after it.
    LzTokens& cut(std::uint8_t first) {
        flag(false);
        payload_.push_back(first);
        length_ += 18;
        return *this;
    }
    // Appends a byte as it stands (a flag byte of its own, say); the next
    // token starts a new flag byte.
    LzTokens& raw(std::uint8_t byte) {
        payload_.push_back(byte);
        bit_ = 8;
        return *this;
    }

    const Bytes& payload() const { return payload_; }
    std::size_t output_length() const { return length_; }

private:
    void flag(bool literal) {
        if (bit_ == 8) {
            flag_at_ = payload_.size();
            payload_.push_back(0);
            bit_ = 0;
        }
        if (literal) payload_[flag_at_] = static_cast<std::uint8_t>(payload_[flag_at_] | (1u << bit_));
        ++bit_;
    }

    Bytes payload_;
    std::size_t flag_at_ = 0;
    unsigned bit_ = 8;
    std::size_t length_ = 0;
};

// A container with the given first header word, second word and payload.
inline Bytes lz_file(std::uint32_t compressed_size, std::uint32_t second_word, const Bytes& payload) {
    Bytes file;
    for (std::uint32_t word : {compressed_size, second_word}) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// A well-formed container around `payload`.
inline Bytes lz_file(const Bytes& payload, std::uint32_t second_word = 0) {
    return lz_file(static_cast<std::uint32_t>(payload.size() + 8), second_word, payload);
}

}  // namespace pellor::test
