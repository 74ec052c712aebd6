#include "SecurityCrypto.h"

// MD5 goes through the library's one-shot function: the digest interface would load the
// library's configuration and providers first, some 2 MB of memory in every process, and each
// blank document asks for one (its /ID) whether anything is encrypted or not.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vintrel {

namespace {

struct TCipherContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TCipherContextFree>;

const unsigned char* ByteData(std::string_view data) noexcept
{
    return reinterpret_cast<const unsigned char*>(data.data());
}

std::string Digest(const EVP_MD* method, std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, method, nullptr) != 1)
        throw std::runtime_error("digest failed");
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string AESBlocks(bool encrypt, std::string_view key, std::string_view iv,
                      std::string_view data)
{
    std::string keyBytes(key);
    const EVP_CIPHER* cipher = nullptr;
    const bool ecb = iv.empty();
    if (keyBytes.size() == 32) {
        cipher = ecb ? EVP_aes_256_ecb() : EVP_aes_256_cbc();
    } else if (keyBytes.size() == 24) {
        cipher = ecb ? EVP_aes_192_ecb() : EVP_aes_192_cbc();
    } else {
        keyBytes.resize(16, '\0');
        cipher = ecb ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    }
    std::string ivBytes(iv);
    ivBytes.resize(16, '\0');
    const std::size_t size = data.size() / 16 * 16;
    if (size == 0)
        return {};
    TCipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        throw std::bad_alloc();
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, ByteData(keyBytes), ByteData(ivBytes),
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        throw std::runtime_error("AES failed");
    std::string out(size + 16, '\0');
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    std::size_t done = 0;
    std::size_t written = 0;
    // EVP counts in int: the data goes through in pieces of 1 GiB.
    while (done < size) {
        const std::size_t piece = std::min<std::size_t>(size - done, std::size_t{1} << 30);
        int produced = 0;
        if (EVP_CipherUpdate(context.get(), outBytes + written, &produced, ByteData(data) + done,
                             static_cast<int>(piece)) != 1)
            throw std::runtime_error("AES failed");
        done += piece;
        written += static_cast<std::size_t>(produced);
    }
    int last = 0;
    if (EVP_CipherFinal_ex(context.get(), outBytes + written, &last) != 1)
        throw std::runtime_error("AES failed");
    written += static_cast<std::size_t>(last);
    out.resize(written);
    return out;
}

} // namespace

std::string MD5Digest(std::string_view data)
{
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(ByteData(data), data.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string SHA2Digest(int bits, std::string_view data)
{
    return Digest(bits == 512 ? EVP_sha512() : bits == 384 ? EVP_sha384() : EVP_sha256(), data);
}

std::string AESEncryptBlocks(std::string_view key, std::string_view iv, std::string_view data)
{
    return AESBlocks(true, key, iv, data);
}

std::string AESDecryptBlocks(std::string_view key, std::string_view iv, std::string_view data)
{
    return AESBlocks(false, key, iv, data);
}

void RandomBytes(unsigned char* out, std::size_t count)
{
    if (RAND_bytes(out, static_cast<int>(count)) == 1)
        return;
    std::size_t filled = 0;
    // getrandom returns at most what was asked and fails only when interrupted or unsupported.
    while (filled < count) {
        const ssize_t got = getrandom(out + filled, count - filled, 0);
        if (got <= 0)
            throw std::runtime_error("no random source");
        filled += static_cast<std::size_t>(got);
    }
}

} // namespace vintrel
