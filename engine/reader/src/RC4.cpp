/*
 * RC4 stream cipher: the keystream is XORed over a copy of the data, so the same call both
 * encrypts and decrypts.
 */
#include "SecurityHandler.h"

#include <array>
#include <cstdint>
#include <utility>

namespace vintrel {

std::string RC4Crypt(std::string_view key, std::string_view data)
{
    // An empty key would make key.size() zero in the modulo below, so the data comes back
    // unchanged.
    if (key.empty())
        return std::string(data);
    std::array<std::uint8_t, 256> state{};
    for (std::size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    // Key scheduling swaps each state byte with one chosen by a running sum, cycling through the
    // key bytes.
    for (std::size_t i = 0; i < state.size(); ++i) {
        j = static_cast<std::uint8_t>(j + state[i] +
                                      static_cast<std::uint8_t>(key[i % key.size()]));
        std::swap(state[i], state[j]);
    }
    std::string out(data);
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    for (char& c : out) {
        x = static_cast<std::uint8_t>(x + 1);
        y = static_cast<std::uint8_t>(y + state[x]);
        std::swap(state[x], state[y]);
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^
                              state[static_cast<std::uint8_t>(state[x] + state[y])]);
    }
    return out;
}

} // namespace vintrel
