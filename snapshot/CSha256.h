#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// SHA-256 over a sequence of fields in one canonical form, so that no two different
// sequences give the same bytes: a missing value (SQL NULL) is the byte 00; a value is the
// byte 01, its length as 8 bytes (most significant first), then its bytes.
class CSha256 {
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void AddField(const std::optional<std::string_view>& value);
    void AddField(const std::string& value) { AddField(std::optional<std::string_view>(value)); }
    void AddField(long long number) { AddField(std::to_string(number)); }
    // The digest as 64 lower-case hexadecimal digits; the object is then done with.
    std::string HexDigest();

private:
    void Add(const void* bytes, std::size_t size);

    struct Context;
    std::unique_ptr<Context> m_context;
};
