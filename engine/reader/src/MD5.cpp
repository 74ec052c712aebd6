// MD5 (RFC 1321), our own: every process needs it for a blank document's /ID and every
// RC4 and AES-128 key of a revision 2-4 file, while the crypto library, which costs about 3 MB
// of memory once loaded, is opened only for AES and SHA-2.
#include "SecurityCrypto.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vintrel {

namespace {

// K[i] = floor(|sin(i + 1)| x 2^32), as the RFC defines it; doubles give every entry exactly.
const std::array<std::uint32_t, 64>& SineTable()
{
    static const std::array<std::uint32_t, 64> table = [] {
        std::array<std::uint32_t, 64> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<std::uint32_t>(
                std::floor(std::fabs(std::sin(static_cast<double>(i + 1))) * 4294967296.0));
        return t;
    }();
    return table;
}

constexpr std::array<int, 16> Shifts{7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

std::uint32_t RotateLeft(std::uint32_t x, int n) noexcept
{
    return (x << n) | (x >> (32 - n));
}

void Transform(std::array<std::uint32_t, 4>& state, const unsigned char* block) noexcept
{
    const std::array<std::uint32_t, 64>& k = SineTable();
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
               std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        int g = 0;
        switch (i / 16) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        const std::uint32_t sum = a + f + k[static_cast<std::size_t>(i)] + m[g];
        a = d;
        d = c;
        c = b;
        b += RotateLeft(sum, Shifts[static_cast<std::size_t>(i / 16 * 4 + i % 4)]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

std::string MD5Digest(std::string_view data)
{
    std::array<std::uint32_t, 4> state{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t left = data.size();
    for (; left >= 64; left -= 64, bytes += 64)
        Transform(state, bytes);
    // The tail, a 1 bit, zeros and the length in bits: one block or two.
    unsigned char tail[128] = {};
    std::memcpy(tail, bytes, left);
    tail[left] = 0x80;
    const std::size_t tailSize = left < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 8 + static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(bits >> (8 * i));
    Transform(state, tail);
    if (tailSize == 128)
        Transform(state, tail + 64);
    std::string digest(16, '\0');
    for (std::size_t i = 0; i < 16; ++i)
        digest[i] = static_cast<char>(state[i / 4] >> (8 * (i % 4)));
    return digest;
}

} // namespace vintrel
