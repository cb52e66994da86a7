// Counting set pixels on packed 1-bit rows.
//
// Rows hold the leftmost pixel in the most significant bit of the first
// byte. Whole bytes are counted with a population count, the partial bytes
// at both ends of a run through a mask; nothing walks pixel by pixel.
#pragma once

#include <bit>
#include <cstdint>

namespace qs {

// Mask of the pixels of one byte from bit position `first` (0 = leftmost)
// up to, not including, `last` (1..8).
constexpr std::uint8_t PixelMask(int first, int last) {
    return static_cast<std::uint8_t>((0xFFu >> first) & ~(0xFFu >> last));
}

// Number of set pixels of the packed row in columns first .. first+count-1.
// The caller keeps the run inside the row; a count of 0 or less gives 0.
inline int CountRunPixels(const std::uint8_t* row, int first, int count) {
    if (count <= 0) return 0;
    const int end = first + count;  // one past the last column
    int firstByte = first >> 3;
    const int lastByte = (end - 1) >> 3;
    const int headBit = first & 7;
    const int tailBit = ((end - 1) & 7) + 1;
    if (firstByte == lastByte)
        return std::popcount(static_cast<unsigned>(row[firstByte] & PixelMask(headBit, tailBit)));
    int n = std::popcount(static_cast<unsigned>(row[firstByte] & PixelMask(headBit, 8)));
    ++firstByte;
    // Whole bytes in between, eight at a time where possible.
    int b = firstByte;
    for (; b + 8 <= lastByte; b += 8) {
        std::uint64_t word;
        __builtin_memcpy(&word, row + b, 8);
        n += std::popcount(word);
    }
    for (; b < lastByte; ++b) n += std::popcount(static_cast<unsigned>(row[b]));
    return n + std::popcount(static_cast<unsigned>(row[lastByte] & PixelMask(0, tailBit)));
}

// Number of set pixels in the first `width` columns of a packed row.
inline int CountRowPixels(const std::uint8_t* row, int width) {
    return CountRunPixels(row, 0, width);
}

}  // namespace qs
