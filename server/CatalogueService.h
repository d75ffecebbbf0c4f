#pragma once
// The HTTP side of the service: routes, forms and queries, JSON answers, media, the request
// log, and the serving loop that stops cleanly on SIGINT or SIGTERM.

#include <functional>
#include <memory>
#include <string>

#include "server/ServiceOptions.h"

namespace catalogue {

class AccountService;
class ConnectionPool;
class MediaLibrary;

class CatalogueService {
public:
    // The references must outlive the service.
    CatalogueService(ServiceOptions options, ConnectionPool& pool, AccountService& accounts, MediaLibrary& media);
    ~CatalogueService();
    CatalogueService(const CatalogueService&) = delete;
    CatalogueService& operator=(const CatalogueService&) = delete;

    // Binds the address, calls `on_listening` with the public address, and serves until SIGINT or
    // SIGTERM. The caller must have blocked both signals in every thread before any was started.
    // Returns the process exit code: 0 after a signal, non-zero when it could not serve.
    int Run(const std::function<void(const std::string& public_url)>& on_listening);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace catalogue
