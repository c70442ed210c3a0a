/*
 * Wraps an OpenSSL digest context, which the constructor starts, AddField feeds and HexDigest
 * ends.
 */
#include "snapshot/CSha256.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

struct CSha256::Context {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> md{EVP_MD_CTX_new()};
};

CSha256::CSha256() : m_context(std::make_unique<Context>())
{
    // Only an allocation can fail here, which the program does not survive anyway.
    if (!m_context->md || EVP_DigestInit_ex(m_context->md.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

// Defined here, where Context is complete, because the unique_ptr must be able to delete it.
CSha256::~CSha256() = default;

void CSha256::Add(const void* bytes, std::size_t size) { EVP_DigestUpdate(m_context->md.get(), bytes, size); }

void CSha256::AddField(const std::optional<std::string_view>& value)
{
    // A missing value and an empty one must hash differently: the first is the single byte 00, the
    // second 01 and eight bytes 00.
    if (!value) {
        const unsigned char null = 0;
        Add(&null, 1);
        return;
    }
    std::array<unsigned char, 9> head{1};
    auto length = static_cast<unsigned long long>(value->size());
    // Fills the length from its lowest byte backwards: 258 puts 02 in head[8], 01 in head[7] and 0
    // in the rest; head[0] keeps the 01.
    for (std::size_t i = 8; i >= 1; --i, length >>= 8)
        head[i] = static_cast<unsigned char>(length & 0xFF);
    Add(head.data(), head.size());
    Add(value->data(), value->size());
}

std::string CSha256::HexDigest()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_context->md.get(), digest.data(), &size);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}
