/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL, under one key file in the user's
 * configuration folder. Both directions get the key from the same helper, and a step that fails
 * yields an empty optional. Sealing joins the parts into one blob; opening checks size and prefix
 * before it asks for the key, then cuts the blob by the same fixed sizes.
 */
#include "platform/data_protection.h"

#include "platform/user_config_folder_posix.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace platform {
namespace {

// Blob layout: magic, 12-byte nonce, ciphertext, 16-byte tag. The magic is also the
// authenticated data, so a blob of another format or version never opens.
constexpr std::string_view kMagic = "ZDP1";
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::string> readKey(const std::filesystem::path& file) {
    auto key = readWholeFile(file);
    // A file of another length, say 31 bytes, counts as no key: the cipher reads 32 bytes from the
    // pointer and is never told a length.
    if (!key || key->size() != kKeyBytes) return std::nullopt;
    return key;
}

// The user's key: 32 random bytes in an owner-only file, made on first use. A
// damaged key opens nothing it sealed, so it is replaced rather than leaving the
// user unable to store anything again.
std::optional<std::string> userKey() {
    const auto folder = userConfigFolder();
    if (!folder) return std::nullopt;
    const std::filesystem::path file = *folder / "data-protection.key";
    if (auto key = readKey(file)) return key;
    // A file that exists but cannot be read may be there again later: keep it.
    if (std::filesystem::exists(file) && !readWholeFile(file)) return std::nullopt;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    std::string fresh(kKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeyBytes) != 1)
        return std::nullopt;
    if (!createOwnerOnlyFileOnce(file, fresh)) return std::nullopt;
    // Read back instead of returning `fresh`, so that the key in use is the one the file holds.
    return readKey(file);
}

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytesOf(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

}  // namespace

std::optional<std::string> protectForUser(std::string_view plain) {
    const auto key = userKey();
    if (!key) return std::nullopt;
    std::array<unsigned char, kNonceBytes> nonce{};
    // Each blob needs its own nonce: repeating one under the same key breaks GCM's secrecy and its
    // authentication.
    if (RAND_bytes(nonce.data(), kNonceBytes) != 1) return std::nullopt;

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    // GCM adds no padding, so the ciphertext is as long as the text: 10 bytes seal into 4 + 12 +
    // 10 + 16 = 42.
    std::string cipher(plain.size(), '\0');
    std::array<unsigned char, kTagBytes> tag{};
    int produced = 0;
    int finalBytes = 0;
    // The order is fixed: key and nonce, then the magic with a null output (which marks it as
    // authenticated only), then the text. The tag exists only after the final call.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(*key), nonce.data()) !=
            1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &produced, bytesOf(kMagic),
                          static_cast<int>(kMagic.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytesOf(cipher), &produced, bytesOf(plain),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytesOf(cipher) + produced, &finalBytes) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1) {
        return std::nullopt;
    }
    std::string sealed(kMagic);
    sealed.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    sealed.append(cipher);
    sealed.append(reinterpret_cast<const char*>(tag.data()), tag.size());
    return sealed;
}

std::optional<std::string> unprotectForUser(std::string_view sealed) {
    // The shortest blob is 4 + 12 + 16 = 32 bytes, with an empty ciphertext. Anything shorter
    // would make the size subtraction below wrap around.
    if (sealed.size() < kMagic.size() + kNonceBytes + kTagBytes ||
        sealed.substr(0, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    const auto key = userKey();
    if (!key) return std::nullopt;
    const std::string_view nonce = sealed.substr(kMagic.size(), kNonceBytes);
    const std::string_view cipher = sealed.substr(
        kMagic.size() + kNonceBytes, sealed.size() - kMagic.size() - kNonceBytes - kTagBytes);
    // Copied because the call that sets the tag takes a non-const pointer.
    std::string tag(sealed.substr(sealed.size() - kTagBytes));

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) return std::nullopt;
    std::string plain(cipher.size(), '\0');
    int produced = 0;
    int finalBytes = 0;
    // The final call compares the tag, so `plain` holds unauthenticated bytes until it succeeds
    // and must not be returned earlier.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(*key), bytesOf(nonce)) !=
            1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &produced, bytesOf(kMagic),
                          static_cast<int>(kMagic.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytesOf(plain), &produced, bytesOf(cipher),
                          static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytesOf(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytesOf(plain) + produced, &finalBytes) != 1) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace platform
