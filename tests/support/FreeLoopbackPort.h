#pragma once

namespace velmoro::test {

// A port on 127.0.0.1 that was free a moment ago: bound, never listened on, and closed again, so
// connecting to it is refused until someone takes it. 0 when none could be had.
int FreeLoopbackPort();

// A port on 127.0.0.1 that refuses connections for as long as this holds it: bound and never
// listened on, so that no other test's server can take it meanwhile (as one could take a port
// from FreeLoopbackPort, and then answer in its place). Release() lets it go, for a server that
// comes up on it.
class RefusedLoopbackPort {
public:
    RefusedLoopbackPort();
    ~RefusedLoopbackPort();
    RefusedLoopbackPort(const RefusedLoopbackPort&) = delete;
    RefusedLoopbackPort& operator=(const RefusedLoopbackPort&) = delete;

    int port() const { return port_; }
    void Release();

private:
    int socket_ = -1;
    int port_ = 0;
};

} // namespace velmoro::test
