/*
 * Provides SHA-2 digests, unpadded AES and kernel random bytes for the security handler. Every
 * libcrypto call goes through one static table of bound entry points, and a table that failed to
 * bind makes each later call throw. AESBlocks picks the cipher from the key length and IV, and
 * owns its EVP context through a unique_ptr that frees it through the same table. RandomBytes uses
 * only getrandom.
 */
#include "SecurityCrypto.h"

#include "vintrel/reader/LibraryLoader.h"

#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <sys/random.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace vintrel {

namespace {

// The crypto library is opened on first use instead of being linked: loading it costs a
// process about 3 MB of memory at start (relocations and initialisers), and only encrypted
// documents of revision 4 and later need it (MD5 and RC4 are our own).
struct TCryptoLibrary
{
    decltype(&EVP_CIPHER_CTX_new) CipherNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) CipherFree = nullptr;
    decltype(&EVP_CIPHER_CTX_set_padding) SetPadding = nullptr;
    decltype(&EVP_CipherInit_ex) CipherInit = nullptr;
    decltype(&EVP_CipherUpdate) CipherUpdate = nullptr;
    decltype(&EVP_CipherFinal_ex) CipherFinal = nullptr;
    decltype(&EVP_Digest) Digest = nullptr;
    decltype(&EVP_aes_128_ecb) AES128ECB = nullptr;
    decltype(&EVP_aes_128_cbc) AES128CBC = nullptr;
    decltype(&EVP_aes_192_ecb) AES192ECB = nullptr;
    decltype(&EVP_aes_192_cbc) AES192CBC = nullptr;
    decltype(&EVP_aes_256_ecb) AES256ECB = nullptr;
    decltype(&EVP_aes_256_cbc) AES256CBC = nullptr;
    decltype(&EVP_sha256) SHA256 = nullptr;
    decltype(&EVP_sha384) SHA384 = nullptr;
    decltype(&EVP_sha512) SHA512 = nullptr;
    bool Complete = false;
};

const TCryptoLibrary& Crypto()
{
    // As a function-local static, the lambda runs once even with concurrent callers, and its
    // result, complete or not, is kept for the life of the process.
    static const TCryptoLibrary loaded = [] {
        TCryptoLibrary l;
        // The major version of the headers we were built with names the library's file.
        const std::string file = "libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR);
        TLibraryLoader library(file.c_str());
        library.Bind("EVP_CIPHER_CTX_new", l.CipherNew);
        library.Bind("EVP_CIPHER_CTX_free", l.CipherFree);
        library.Bind("EVP_CIPHER_CTX_set_padding", l.SetPadding);
        library.Bind("EVP_CipherInit_ex", l.CipherInit);
        library.Bind("EVP_CipherUpdate", l.CipherUpdate);
        library.Bind("EVP_CipherFinal_ex", l.CipherFinal);
        library.Bind("EVP_Digest", l.Digest);
        library.Bind("EVP_aes_128_ecb", l.AES128ECB);
        library.Bind("EVP_aes_128_cbc", l.AES128CBC);
        library.Bind("EVP_aes_192_ecb", l.AES192ECB);
        library.Bind("EVP_aes_192_cbc", l.AES192CBC);
        library.Bind("EVP_aes_256_ecb", l.AES256ECB);
        library.Bind("EVP_aes_256_cbc", l.AES256CBC);
        library.Bind("EVP_sha256", l.SHA256);
        library.Bind("EVP_sha384", l.SHA384);
        library.Bind("EVP_sha512", l.SHA512);
        l.Complete = library.Complete();
        return l;
    }();
    // A failed load is not retried: each call finds the same incomplete table and throws, so
    // callers get a runtime_error instead of calling a null function pointer.
    if (!loaded.Complete)
        throw std::runtime_error("the crypto library could not be loaded");
    return loaded;
}

struct TCipherContextFree
{
    // Crypto() throws only when loading failed, and then no context could have been created, so
    // this noexcept call does not throw.
    void operator()(EVP_CIPHER_CTX* context) const noexcept { Crypto().CipherFree(context); }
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
    if (Crypto().Digest(data.data(), data.size(), digest, &size, method, nullptr) != 1)
        throw std::runtime_error("digest failed");
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string AESBlocks(bool encrypt, std::string_view key, std::string_view iv,
                      std::string_view data)
{
    const TCryptoLibrary& crypto = Crypto();
    std::string keyBytes(key);
    const EVP_CIPHER* cipher = nullptr;
    const bool ecb = iv.empty();
    // Key length picks the variant: 32 bytes gives AES-256 and 24 gives AES-192. Any other length
    // is made 16 for AES-128, so a 5-byte key is zero-padded and a 40-byte key is cut.
    if (keyBytes.size() == 32) {
        cipher = ecb ? crypto.AES256ECB() : crypto.AES256CBC();
    } else if (keyBytes.size() == 24) {
        cipher = ecb ? crypto.AES192ECB() : crypto.AES192CBC();
    } else {
        keyBytes.resize(16, '\0');
        cipher = ecb ? crypto.AES128ECB() : crypto.AES128CBC();
    }
    std::string ivBytes(iv);
    // CBC needs exactly 16 IV bytes, so a short IV is zero-padded and a long one cut; ECB never
    // reads it.
    ivBytes.resize(16, '\0');
    // Only whole blocks go through: 37 bytes of data give 32, and fewer than 16 give an empty
    // result before any context is made.
    const std::size_t size = data.size() / 16 * 16;
    if (size == 0)
        return {};
    TCipherContext context(crypto.CipherNew());
    if (!context)
        throw std::bad_alloc();
    if (crypto.CipherInit(context.get(), cipher, nullptr, ByteData(keyBytes), ByteData(ivBytes),
                          encrypt ? 1 : 0) != 1 ||
        crypto.SetPadding(context.get(), 0) != 1)
        throw std::runtime_error("AES failed");
    // The output has one spare block beyond the input for what EVP may write at the final call;
    // resize trims it to what was written.
    std::string out(size + 16, '\0');
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    std::size_t done = 0;
    std::size_t written = 0;
    // EVP counts in int: the data goes through in pieces of 1 GiB.
    while (done < size) {
        // Pieces of 2^30 bytes are whole blocks and fit in int, so each update length converts
        // without overflow.
        const std::size_t piece = std::min<std::size_t>(size - done, std::size_t{1} << 30);
        int produced = 0;
        if (crypto.CipherUpdate(context.get(), outBytes + written, &produced, ByteData(data) + done,
                                static_cast<int>(piece)) != 1)
            throw std::runtime_error("AES failed");
        done += piece;
        written += static_cast<std::size_t>(produced);
    }
    int last = 0;
    // With padding off and size a multiple of 16, no partial block is pending, so the final call
    // adds nothing.
    if (crypto.CipherFinal(context.get(), outBytes + written, &last) != 1)
        throw std::runtime_error("AES failed");
    written += static_cast<std::size_t>(last);
    out.resize(written);
    return out;
}

} // namespace

std::string SHA2Digest(int bits, std::string_view data)
{
    const TCryptoLibrary& crypto = Crypto();
    // Any bit count other than 512 or 384, such as 224, falls back to SHA-256.
    return Digest(bits == 512   ? crypto.SHA512()
                  : bits == 384 ? crypto.SHA384()
                                : crypto.SHA256(),
                  data);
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
    std::size_t filled = 0;
    // getrandom returns at most what was asked and fails only when interrupted or unsupported.
    while (filled < count) {
        const ssize_t got = getrandom(out + filled, count - filled, 0);
        // Zero or a negative result, an interrupted call included, ends in an exception rather
        // than a retry; a short read only advances filled.
        if (got <= 0)
            throw std::runtime_error("no random source");
        filled += static_cast<std::size_t>(got);
    }
}

} // namespace vintrel
