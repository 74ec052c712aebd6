// Digest, block cipher and random primitives of the security handler (AES and SHA-2 from
// libcrypto, opened on first use; MD5 our own; random bytes from the kernel).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vintrel {

std::string MD5Digest(std::string_view data);
// SHA-2 of 256, 384 or 512 bits.
std::string SHA2Digest(int bits, std::string_view data);

// AES without padding over whole 16-byte blocks (a trailing partial block is ignored). The key
// is 16, 24 or 32 bytes; other sizes are zero-padded or cut to 16. An empty IV means ECB.
std::string AESEncryptBlocks(std::string_view key, std::string_view iv, std::string_view data);
std::string AESDecryptBlocks(std::string_view key, std::string_view iv, std::string_view data);

// Cryptographically strong random bytes (initialisation vectors), from getrandom.
void RandomBytes(unsigned char* out, std::size_t count);

} // namespace vintrel
