#pragma once

// A parsed web address and the rule of which addresses the app may reach: https anywhere, plain
// http only on the device itself (127.0.0.0/8, ::1, localhost), nothing else.

#include "platform/Result.h"

#include <string>
#include <string_view>

namespace velmoro {

class WebAddress {
public:
    // Parses an absolute address. Fails for text that is no address.
    static Result<WebAddress> Parse(std::string_view url);
    // Parses an address the app may send a request to; fails for any other, saying why.
    static Result<WebAddress> ParseForRequest(std::string_view url);

    const std::string& url() const { return url_; } // as parsed, normalised
    const std::string& scheme() const { return scheme_; } // lower case
    const std::string& host() const { return host_; } // lower case, IPv6 without brackets
    int port() const { return port_; } // the scheme's port when none is given
    bool isWeb() const { return scheme_ == "http" || scheme_ == "https"; }
    bool isLoopback() const { return loopback_; }

    // Fails when the app may not send a request to this address, saying why for a person.
    Result<void> CheckForRequest() const;

    // Scheme, host and port all equal: credentials may follow a redirect between the two.
    bool SameOrigin(const WebAddress& other) const
    {
        return scheme_ == other.scheme_ && host_ == other.host_ && port_ == other.port_;
    }

    // scheme://host[:port]/path, without user name, password or query: safe to write to the log.
    std::string ForLog() const { return forLog_; }

private:
    std::string url_, scheme_, host_, forLog_;
    int port_ = 0;
    bool loopback_ = false;
};

} // namespace velmoro
