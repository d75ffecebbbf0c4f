#include "server/Credentials.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace catalogue {
namespace {

std::optional<std::string> HashHere(std::string_view password)
{
    std::string out(crypto_pwhash_STRBYTES, '\0');
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::nullopt;
    }
    out.resize(out.find('\0'));
    return out;
}

bool VerifyHere(std::string_view stored_hash, std::string_view password)
{
    // The library wants a NUL-terminated hash string of at most STRBYTES.
    if (stored_hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    std::string hash(stored_hash);
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// A request to a helper is one datagram: 'H' and the password, or 'V', the hash's length in
// one byte, the hash and the password. The answer: 'Y' and the hash (or nothing, for a check
// that held), or 'N'.
constexpr std::size_t kMaxMessage = 64 * 1024; // above any body the service takes

[[noreturn]] void ServeAsHelper(int fd)
{
    std::string message(kMaxMessage, '\0');
    while (true) {
        const ssize_t n = ::recv(fd, message.data(), message.size(), 0);
        if (n <= 0)
            ::_exit(0); // the service has gone
        const std::string_view request(message.data(), static_cast<std::size_t>(n));
        std::string answer = "N";
        if (request[0] == 'L') {
            errno = 0;
            const int nice = ::getpriority(PRIO_PROCESS, 0);
            ::setpriority(PRIO_PROCESS, 0, std::min(19, (errno == 0 ? nice : 0) + 10));
            answer[0] = 'Y';
        } else if (request[0] == 'H') {
            if (auto hash = HashHere(request.substr(1))) {
                answer.assign(1, 'Y');
                answer.append(*hash);
            }
        } else if (request[0] == 'V' && request.size() >= 2) {
            const auto length = static_cast<std::size_t>(static_cast<unsigned char>(request[1]));
            if (request.size() >= 2 + length && VerifyHere(request.substr(2, length), request.substr(2 + length)))
                answer[0] = 'Y';
        }
        sodium_memzero(message.data(), static_cast<std::size_t>(n));
        if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
            ::_exit(0);
    }
}

class Helpers {
public:
    static Helpers& Get()
    {
        static Helpers helpers;
        return helpers;
    }

    bool Start(std::size_t count, std::string& error)
    {
        for (std::size_t i = 0; i < count; ++i) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
                error = std::strerror(errno);
                break;
            }
            const pid_t parent = ::getpid();
            const pid_t pid = ::fork();
            if (pid < 0) {
                error = std::strerror(errno);
                ::close(pair[0]);
                ::close(pair[1]);
                break;
            }
            if (pid == 0) {
                // The helper: ends with the service and keeps no descriptor but its socket (its
                // standard ones on /dev/null, so that it holds no pipe of the service's open).
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent)
                    ::_exit(0);
                ::prctl(PR_SET_NAME, "velmoro-hasher");
                if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
                    for (int standard = 0; standard < 3; ++standard)
                        ::dup2(null, standard);
                    if (null > 2)
                        ::close(null);
                }
                const int fd = ::dup2(pair[1], 3);
                ::close_range(4, ~0U, 0);
                if (fd != 3)
                    ::close_range(3, ~0U, 0);
                ServeAsHelper(3);
            }
            ::close(pair[1]);
            std::lock_guard lock(mutex_);
            idle_.push_back(Helper{pair[0], pid});
            ++live_;
        }
        return live_ > 0;
    }

    // Every helper hashes below the service's priority from now on.
    void Lower()
    {
        std::lock_guard lock(mutex_);
        for (auto it = idle_.begin(); it != idle_.end();) {
            char answer = 0;
            if (::send(it->fd, "L", 1, MSG_NOSIGNAL) == 1 && ::recv(it->fd, &answer, 1, 0) == 1) {
                ++it;
                continue;
            }
            ::close(it->fd);
            ::kill(it->pid, SIGKILL);
            ::waitpid(it->pid, nullptr, 0);
            --live_;
            it = idle_.erase(it);
        }
    }

    // The helper's answer to `request`; nullopt when no helper is left to ask.
    std::optional<std::string> Ask(const std::string& request)
    {
        Helper helper;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return live_ == 0 || !idle_.empty(); });
            if (live_ == 0)
                return std::nullopt;
            helper = idle_.back();
            idle_.pop_back();
        }
        std::optional<std::string> answer;
        if (::send(helper.fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            std::string buffer(256, '\0');
            ssize_t n = -1;
            do {
                n = ::recv(helper.fd, buffer.data(), buffer.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n > 0) {
                buffer.resize(static_cast<std::size_t>(n));
                answer = std::move(buffer);
            }
        }
        std::lock_guard lock(mutex_);
        if (answer) {
            idle_.push_back(helper);
        } else {
            // It died (or was killed): its slot is gone, and the caller hashes here.
            ::close(helper.fd);
            ::kill(helper.pid, SIGKILL);
            ::waitpid(helper.pid, nullptr, 0);
            --live_;
        }
        ready_.notify_one();
        if (live_ == 0)
            ready_.notify_all();
        return answer;
    }

private:
    struct Helper {
        int fd = -1;
        pid_t pid = 0;
    };
    std::mutex mutex_; // guards the members below
    std::condition_variable ready_;
    std::vector<Helper> idle_;
    std::size_t live_ = 0;
};

} // namespace

bool Credentials::Initialise() { return sodium_init() >= 0; }

bool Credentials::StartHelpers(std::size_t count, std::string& error) { return Helpers::Get().Start(count, error); }

void Credentials::LowerHelpers() { Helpers::Get().Lower(); }

std::optional<std::string> Credentials::HashPassword(std::string_view password)
{
    if (password.size() + 1 > kMaxMessage)
        return HashHere(password);
    std::string request(1 + password.size(), 'H');
    std::memcpy(request.data() + 1, password.data(), password.size());
    auto answer = Helpers::Get().Ask(request);
    sodium_memzero(request.data(), request.size());
    if (!answer)
        return HashHere(password);
    if (answer->empty() || (*answer)[0] != 'Y')
        return std::nullopt;
    return answer->substr(1);
}

bool Credentials::VerifyPassword(std::string_view stored_hash, std::string_view password)
{
    if (stored_hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    if (stored_hash.size() + password.size() + 2 > kMaxMessage)
        return VerifyHere(stored_hash, password);
    std::string request(2 + stored_hash.size() + password.size(), '\0');
    request[0] = 'V';
    request[1] = static_cast<char>(static_cast<unsigned char>(stored_hash.size()));
    std::memcpy(request.data() + 2, stored_hash.data(), stored_hash.size());
    std::memcpy(request.data() + 2 + stored_hash.size(), password.data(), password.size());
    auto answer = Helpers::Get().Ask(request);
    sodium_memzero(request.data(), request.size());
    if (!answer)
        return VerifyHere(stored_hash, password);
    return *answer == "Y";
}
std::string Credentials::NewToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_ENCODED_LEN(sizeof bytes, kVariant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, sizeof bytes, kVariant);
    sodium_memzero(bytes, sizeof bytes);
    out.resize(out.find('\0'));
    return out;
}

Credentials::TokenDigest Credentials::Digest(std::string_view token)
{
    TokenDigest digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       nullptr, 0);
    return digest;
}

std::string Credentials::NewPassword()
{
    static constexpr std::string_view kAlphabet = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKMNPQRSTUVWXYZ23456789";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
    }
    return out;
}

} // namespace catalogue
