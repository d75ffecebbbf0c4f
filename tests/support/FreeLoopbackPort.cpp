#include "FreeLoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <tuple>
#include <utility>

namespace velmoro::test {
namespace {

// A socket bound to a port of 127.0.0.1 that the system chose, and that port; -1 and 0 when
// none could be had.
std::pair<int, int> BoundLoopbackSocket()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return {-1, 0};
    // The zeroed sin_port is what makes bind choose a port; getsockname then writes the chosen one
    // over it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(probe);
        return {-1, 0};
    }
    return {probe, ntohs(address.sin_port)};
}

} // namespace

int FreeLoopbackPort()
{
    const auto [probe, port] = BoundLoopbackSocket();
    if (probe >= 0)
        ::close(probe);
    return port;
}

RefusedLoopbackPort::RefusedLoopbackPort()
{
    std::tie(socket_, port_) = BoundLoopbackSocket();
    if (socket_ < 0)
        throw std::runtime_error("no port of 127.0.0.1 could be held");
}

RefusedLoopbackPort::~RefusedLoopbackPort() { Release(); }

void RefusedLoopbackPort::Release()
{
    if (socket_ >= 0)
        ::close(socket_);
    // Makes a second Release, such as the destructor's, do nothing instead of closing a descriptor
    // number that may be in use again.
    socket_ = -1;
}

} // namespace velmoro::test
