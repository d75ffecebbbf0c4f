// The load run's baseline: the service's HTTP server answering fixed bytes from memory, with
// no database, no JSON and no routing beyond the path. Beside the real service in the same run,
// it shows what the service's own work costs per request.
//
// Usage: catalogue-plain-server --port N --threads N PATH=FILE [PATH=FILE...]
//   Each PATH (the address without its query) is answered 200 with the bytes of FILE, as
//   application/json, or image/png for a PATH ending in ".png".

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "server/HttpServer.h"

int main(int argc, char** argv)
{
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    catalogue::HttpLimits limits;
    int port = 0;
    std::vector<std::pair<std::string, std::string>> bodies;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--threads" && i + 1 < argc) {
            limits.loops = static_cast<std::size_t>(std::atoi(argv[++i]));
        } else if (const auto eq = arg.find('='); eq != std::string::npos && arg.front() == '/') {
            std::ifstream file(arg.substr(eq + 1), std::ios::binary);
            std::ostringstream bytes;
            bytes << file.rdbuf();
            if (!file) {
                std::fprintf(stderr, "catalogue-plain-server: cannot read '%s'\n", arg.substr(eq + 1).c_str());
                return 2;
            }
            bodies.emplace_back(arg.substr(0, eq), bytes.str());
        } else {
            std::fprintf(stderr, "usage: catalogue-plain-server --port N --threads N PATH=FILE...\n");
            return 2;
        }
    }

    catalogue::HttpServer server(limits);
    for (const auto& [path, body] : bodies) {
        const std::string type = path.ends_with(".png") ? "image/png" : "application/json; charset=utf-8";
        server.Route("GET", path, [body, type](const catalogue::HttpRequest&, catalogue::HttpResponse& res) {
            res.SetContent(body, type);
        });
    }
    std::string error;
    if (server.Bind("127.0.0.1", port, error) == 0) {
        std::fprintf(stderr, "catalogue-plain-server: cannot listen on port %d: %s\n", port, error.c_str());
        return 1;
    }
    std::thread stopper([&] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        server.Stop();
    });
    const bool served = server.Serve();
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return served ? 0 : 1;
}
