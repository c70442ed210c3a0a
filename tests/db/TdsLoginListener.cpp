#include "TdsLoginListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace {

// TDS packet types and the status bit of a message's last packet.
constexpr std::uint8_t kTabularResult = 0x04;
constexpr std::uint8_t kLogin7 = 0x10;
constexpr std::uint8_t kPrelogin = 0x12;
constexpr std::uint8_t kEndOfMessage = 0x01;
constexpr std::size_t kHeaderSize = 8;
// A client that stops in the middle of a message is given up on after this long.
constexpr int kReadMilliseconds = 10000;

struct Message {
    std::uint8_t type = 0;
    std::string payload;
};

// Reads exactly `size` bytes, unless the peer closes, goes quiet or `wake` is written.
bool ReadExactly(int fd, int wake, char* data, std::size_t size)
{
    while (size > 0) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, kReadMilliseconds) <= 0 || (fds[1].revents & POLLIN) != 0)
            return false;
        const ssize_t got = ::read(fd, data, size);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// One message, its packets put together.
std::optional<Message> ReadMessage(int fd, int wake)
{
    Message message;
    for (;;) {
        char header[kHeaderSize];
        if (!ReadExactly(fd, wake, header, sizeof header))
            return std::nullopt;
        const auto length = static_cast<std::size_t>(static_cast<unsigned char>(header[2]) << 8 |
                                                     static_cast<unsigned char>(header[3]));
        if (length < kHeaderSize)
            return std::nullopt;
        std::string body(length - kHeaderSize, '\0');
        if (!ReadExactly(fd, wake, body.data(), body.size()))
            return std::nullopt;
        message.type = static_cast<std::uint8_t>(header[0]);
        message.payload += body;
        if ((static_cast<unsigned char>(header[1]) & kEndOfMessage) != 0)
            return message;
    }
}

bool Send(int fd, std::uint8_t type, const std::string& payload)
{
    const std::size_t length = kHeaderSize + payload.size();
    std::string packet = {static_cast<char>(type),
                          static_cast<char>(kEndOfMessage),
                          static_cast<char>(length >> 8),
                          static_cast<char>(length & 0xff),
                          0,
                          0,
                          1,
                          0};
    packet += payload;
    return ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
}

void PutLe(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::string Utf16(const std::string& ascii)
{
    std::string out;
    for (const char c : ascii)
        out += {c, '\0'};
    return out;
}

// PRELOGIN's answer: a version, no encryption (so the login is not wrapped in TLS), no
// instance, no thread id, no MARS.
std::string PreloginAnswer()
{
    const std::string version = {0x0F, 0x00, 0x07, static_cast<char>(0xD0), 0x00, 0x00};
    const std::string encryptNotSupported = {0x02};
    const std::string instanceOk = {0x00};
    const std::string marsOff = {0x00};
    const std::pair<std::uint8_t, std::string> options[] = {{0x00, version},
                                                            {0x01, encryptNotSupported},
                                                            {0x02, instanceOk},
                                                            {0x03, {}},
                                                            {0x04, marsOff}};
    std::string table;
    std::string data;
    std::size_t offset = std::size(options) * 5 + 1;
    for (const auto& [token, value] : options) {
        table += {static_cast<char>(token), static_cast<char>(offset >> 8), static_cast<char>(offset & 0xff),
                  static_cast<char>(value.size() >> 8), static_cast<char>(value.size() & 0xff)};
        data += value;
        offset += value.size();
    }
    return table + '\xff' + data;
}

// An ERROR token (18456, "Login failed") and a DONE with its error bit.
std::string LoginRefusal()
{
    const std::string text = "Login failed";
    std::string error;
    PutLe(error, 18456, 4);
    error += {1, 14};  // state, class
    PutLe(error, text.size(), 2);
    error += Utf16(text);
    error += {0, 0};     // no server name, no procedure name
    PutLe(error, 1, 4);  // line number
    std::string tokens = "\xaa";
    PutLe(tokens, error.size(), 2);
    tokens += error;
    tokens += '\xfd';
    PutLe(tokens, 0x0002, 2);  // DONE_ERROR
    PutLe(tokens, 0, 2);
    PutLe(tokens, 0, 8);
    return tokens;
}

unsigned Le16(const std::string& data, std::size_t at)
{
    if (at + 2 > data.size())
        throw std::runtime_error("LOGIN7 packet too short");
    return static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8;
}

// The text whose offset and length in characters stand at `at` of the fixed part.
std::string Field(const std::string& login, std::size_t at)
{
    const std::size_t offset = Le16(login, at);
    const std::size_t bytes = 2 * static_cast<std::size_t>(Le16(login, at + 2));
    if (offset + bytes > login.size())
        throw std::runtime_error("LOGIN7 field beyond the packet");
    return login.substr(offset, bytes);
}

// The client swapped the halves of every byte and then XORed it with 0xA5.
std::string Unscrambled(std::string password)
{
    for (char& c : password) {
        const auto b = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ 0xA5);
        c = static_cast<char>(static_cast<unsigned char>(b << 4 | b >> 4));
    }
    return password;
}

TdsLogin Decode(const std::string& login)
{
    // Offsets of the texts in LOGIN7's fixed part (MS-TDS 2.2.6.4).
    return {Field(login, 36), Field(login, 40), Unscrambled(Field(login, 44)),
            Field(login, 48), Field(login, 52), Field(login, 60),
            Field(login, 64), Field(login, 68)};
}

}  // namespace

TdsLoginListener::TdsLoginListener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_listen = SocketFd(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int pipe[2];
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(fd, 16) != 0 ||
        ::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on a loopback port");
    m_port = ntohs(address.sin_port);
    m_wakeRead = SocketFd(pipe[0]);
    m_wakeWrite = SocketFd(pipe[1]);
    m_thread = std::thread([this] { Serve(); });
}

TdsLoginListener::~TdsLoginListener()
{
    const char stop = 'x';
    if (::write(m_wakeWrite.get(), &stop, 1) < 0) {
        // The thread then ends with the process; nothing else can be done here.
    }
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<TdsLogin> TdsLoginListener::logins() const
{
    const std::lock_guard lock(m_mutex);
    return m_logins;
}

void TdsLoginListener::Serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {m_wakeRead.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const SocketFd client(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (client.get() >= 0) {
            ++m_acceptedCount;
            Converse(client.get());
        }
    }
}

void TdsLoginListener::Converse(int client)
{
    const std::optional<Message> prelogin = ReadMessage(client, m_wakeRead.get());
    if (!prelogin || prelogin->type != kPrelogin || !Send(client, kTabularResult, PreloginAnswer()))
        return;
    const std::optional<Message> login = ReadMessage(client, m_wakeRead.get());
    if (!login || login->type != kLogin7)
        return;
    try {
        const TdsLogin decoded = Decode(login->payload);
        const std::lock_guard lock(m_mutex);
        m_logins.push_back(decoded);
    } catch (const std::runtime_error&) {
        // A packet that does not decode is not recorded: the test then sees no login.
    }
    Send(client, kTabularResult, LoginRefusal());
}
