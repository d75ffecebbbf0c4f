// The one translation unit that includes the HTTP library and the JSON library for answers.
#include "server/CatalogueService.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "server/AccountService.h"
#include "server/AccountStore.h"
#include "server/CatalogueStore.h"
#include "server/Database.h"
#include "server/MediaLibrary.h"

namespace catalogue {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxBodyBytes = 16 * 1024;  // the largest form the app sends is far smaller

// ---- Queries and forms ---------------------------------------------------------------------

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding as forms use it ("+" is a space). A "%" without two hex digits stays as is.
std::string Decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "a=1&b[]=2&b%5B%5D=3&" in order; empty pieces (a trailing "&") are skipped.
Pairs ParsePairs(std::string_view text) {
  Pairs out;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    out.emplace_back(Decode(piece.substr(0, eq)), eq == std::string_view::npos ? "" : Decode(piece.substr(eq + 1)));
  }
  return out;
}

std::string_view QueryOf(const httplib::Request& req) {
  const std::string_view target = req.target;
  const auto q = target.find('?');
  return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

// The form fields of a POST: URL-encoded body, or multipart parts. Query pairs never count.
Pairs FormOf(const httplib::Request& req) {
  if (req.is_multipart_form_data()) {
    Pairs out;
    for (const auto& [name, part] : req.files) out.emplace_back(name, part.content);
    return out;
  }
  return ParsePairs(req.body);
}

std::string Field(const Pairs& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs) {
    if (key == name) return value;
  }
  return {};
}

// A non-negative decimal number up to `max`; nothing else (no sign, no spaces).
std::optional<std::int64_t> Number(std::string_view text, std::int64_t max) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end || value < 0 || value > max || text.front() == '+') return std::nullopt;
  return value;
}

// ---- Answers -------------------------------------------------------------------------------

void SendJson(httplib::Response& res, const Json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

void SendError(httplib::Response& res, int status, std::string_view message) {
  SendJson(res, Json{{"error", true}, {"message", message}}, status);
}

void Unauthorised(httplib::Response& res, bool token_sent) {
  res.set_header("WWW-Authenticate", token_sent ? "Bearer error=\"invalid_token\"" : "Bearer");
  SendError(res, 401, "Unauthenticated.");
}

// "Bearer <token>" in any letter case; "Bearer " alone, another scheme or no header: no token.
std::string BearerToken(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  if (header.size() < 6) return {};
  for (std::size_t i = 0; i < 6; ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != "bearer"[i]) return {};
  }
  if (header.size() > 6 && header[6] != ' ') return {};
  std::string_view token = std::string_view(header).substr(std::min<std::size_t>(header.size(), 7));
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  return std::string(token);
}

// Text safe for one log line: no control bytes, bounded length.
std::string LogSafe(std::string_view text) {
  std::string out;
  for (char ch : text.substr(0, 300)) {
    const auto c = static_cast<unsigned char>(ch);
    out += (c < 0x20 || c >= 0x7F) ? '?' : ch;
  }
  if (text.size() > 300) out += "...";
  return out;
}

std::string UtcNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buffer;
}

void LogLine(const std::string& line) {
  const std::string full = UtcNow() + " " + line + "\n";
  std::fwrite(full.data(), 1, full.size(), stderr);
}

thread_local std::chrono::steady_clock::time_point request_start{};

}  // namespace

struct CatalogueService::Impl {
  ServiceOptions options;
  ConnectionPool& pool;
  AccountService& accounts;
  MediaLibrary& media;
  std::unique_ptr<httplib::Server> server;
  int listen_socket = -1;  // the bound socket, seen while the library makes it
  std::string base;  // public address, no trailing "/"

  Impl(ServiceOptions o, ConnectionPool& p, AccountService& a, MediaLibrary& m)
      : options(std::move(o)), pool(p), accounts(a), media(m) {}

  // ---- Records as the app reads them ----

  std::string Picture(const char* folder, int id) const {
    return base + "/media/" + folder + "/" + std::to_string(id) + ".png";
  }

  Json EntityJson(const Entity& e, const char* folder) const {
    return {{"id", e.id}, {"name", e.name}, {"image", Picture(folder, e.id)}};
  }

  Json WatchJson(const WatchRecord& w) const {
    const std::string bundle = base + "/media/models/" + std::to_string(w.design_id) + ".glb";
    Json options_json = Json::array();
    for (const auto& o : w.options) options_json.push_back({{"name", o.name}, {"link", o.link}, {"value", o.value}});
    return {{"id", w.id},
            {"name", w.name},
            {"description", w.description},
            {"image", Picture("watches", w.id)},
            {"ios_bundle", bundle},
            {"android_bundle", bundle},
            {"price", w.price},
            {"diameter", w.diameter},
            {"is_favorite", w.is_favorite},
            {"deep_linking_url", "velmoro://watch/" + std::to_string(w.id)},
            {"buy_url", w.buy_url},
            {"brand_id", w.brand_id},
            {"brand_name", w.brand_name},
            {"categories", w.categories},
            {"shop_id", w.shop_id},
            {"shop_name", w.shop_name},
            {"options", std::move(options_json)}};
  }

  Json WatchList(const std::vector<WatchRecord>& watches) const {
    Json list = Json::array();
    for (const auto& w : watches) list.push_back(WatchJson(w));
    return list;
  }

  // ---- Request helpers ----

  // The page asked for: absent, empty, 0 and 1 all mean the first page.
  std::optional<int> PageOf(const Pairs& query, httplib::Response& res) const {
    const std::string value = Field(query, "page");
    if (value.empty()) return 1;
    const auto page = Number(value, 1'000'000'000);
    if (!page) {
      SendError(res, 400, "The page must be a whole number.");
      return std::nullopt;
    }
    return std::max<int>(1, static_cast<int>(*page));
  }

  // The logged-in user of a catalogue request, 0 for none; a lapsed or unknown token is
  // treated as no token, so the catalogue keeps working for a user whose token ran out.
  int OptionalUser(const httplib::Request& req) const {
    const std::string token = BearerToken(req);
    if (token.empty()) return 0;
    return accounts.Authenticate(token).value_or(0);
  }

  std::optional<int> RequiredUser(const httplib::Request& req, httplib::Response& res) const {
    const std::string token = BearerToken(req);
    const auto user = token.empty() ? std::nullopt : accounts.Authenticate(token);
    if (!user) Unauthorised(res, !token.empty());
    res.set_header("Cache-Control", "no-store");
    return user;
  }

  std::optional<int> WatchIdOf(const std::string& text, httplib::Response& res) const {
    const auto id = Number(text, 2'000'000'000);
    if (!id) {
      SendError(res, 400, "The watch id must be a whole number.");
      return std::nullopt;
    }
    return static_cast<int>(*id);
  }

  // ---- Routes ----

  void Routes() {
    auto& s = *server;

    s.Get("/api/recommendations", [this](const httplib::Request&, httplib::Response& res) {
      auto db = pool.Acquire();
      Json list = Json::array();
      for (const auto& r : CatalogueStore(*db).Recommendations()) {
        list.push_back({{"name", r.name},
                        {"image", Picture("home", r.id)},
                        {"relation_id", r.relation_id},
                        {"relation_type", static_cast<int>(r.relation_type)}});
      }
      // The home feed is not paged: every entry comes at once.
      SendJson(res, {{"error", false}, {"recommendations", std::move(list)}, {"next_page_id", 0}});
    });

    auto entity_list = [this](const char* key, const char* folder, auto read) {
      return [this, key, folder, read](const httplib::Request& req, httplib::Response& res) {
        const auto page = PageOf(ParsePairs(QueryOf(req)), res);
        if (!page) return;
        auto db = pool.Acquire();
        CatalogueStore store(*db);
        const Page<Entity> rows = read(store, *page, options.page_size);
        Json list = Json::array();
        for (const auto& e : rows.items) list.push_back(EntityJson(e, folder));
        SendJson(res, {{"error", false}, {key, std::move(list)}, {"next_page_id", rows.next_page_id}});
      };
    };
    s.Get("/api/categories", entity_list("categories", "categories",
                                         [](CatalogueStore& st, int p, int n) { return st.Categories(p, n); }));
    s.Get("/api/shops", entity_list("shops", "shops", [](CatalogueStore& st, int p, int n) { return st.Shops(p, n); }));
    s.Get("/api/brands",
          entity_list("brands", "brands", [](CatalogueStore& st, int p, int n) { return st.Brands(p, n); }));

    s.Get("/api/watches", [this](const httplib::Request& req, httplib::Response& res) {
      const Pairs query = ParsePairs(QueryOf(req));
      const auto page = PageOf(query, res);
      if (!page) return;
      CatalogueStore::WatchFilter filter;
      for (const auto& [key, value] : query) {
        std::vector<std::int64_t>* ids = nullptr;
        if (key == "categories[]" || key == "categories") ids = &filter.categories;
        if (key == "shops[]" || key == "shops") ids = &filter.shops;
        if (key == "brands[]" || key == "brands") ids = &filter.brands;
        if (ids == nullptr) continue;  // "page", "locale" and anything else
        const auto id = Number(value, 2'000'000'000);
        if (!id) return SendError(res, 400, "The " + key + " filter must be a whole number.");
        if (ids->size() >= 100) return SendError(res, 400, "Too many filter values.");
        ids->push_back(*id);
      }
      const int user = OptionalUser(req);
      auto db = pool.Acquire();
      const auto rows = CatalogueStore(*db).Watches(filter, *page, options.page_size, user);
      SendJson(res, {{"error", false}, {"watches", WatchList(rows.items)}, {"next_page_id", rows.next_page_id}});
    });

    s.Get(R"(/api/watches/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      const auto id = WatchIdOf(req.matches[1], res);
      if (!id) return;
      const int user = OptionalUser(req);
      auto db = pool.Acquire();
      const auto watch = CatalogueStore(*db).WatchById(*id, user);
      if (!watch) return SendJson(res, {{"error", true}, {"message", "Watch not found."}});
      SendJson(res, {{"error", false}, {"message", ""}, {"watch", WatchJson(*watch)}});
    });

    s.Post(R"(/api/watches/([^/]+)/(add-favorite|delete-favorite))",
           [this](const httplib::Request& req, httplib::Response& res) {
             const auto id = WatchIdOf(req.matches[1], res);
             if (!id) return;
             const auto user = RequiredUser(req, res);
             if (!user) return;
             const bool add = req.matches[2] == "add-favorite";
             auto db = pool.Acquire();
             if (!CatalogueStore(*db).WatchExists(*id)) {
               return SendJson(res, {{"error", true}, {"message", "Watch not found."}});
             }
             AccountStore store(*db);
             const char* message = nullptr;
             if (add) {
               message = store.AddFavorite(*user, *id) ? "The watch was added to your favorites."
                                                       : "The watch is already among your favorites.";
             } else {
               message = store.RemoveFavorite(*user, *id) ? "The watch was removed from your favorites."
                                                          : "The watch was not among your favorites.";
             }
             SendJson(res, {{"error", false}, {"message", message}});
           });

    s.Post("/api/register", [this](const httplib::Request& req, httplib::Response& res) {
      const Pairs form = FormOf(req);
      const auto outcome = accounts.Register(Field(form, "name"), Field(form, "email"), Field(form, "password"),
                                             Field(form, "c_password"));
      SendTokens(res, outcome, true);
    });

    s.Post("/api/login", [this](const httplib::Request& req, httplib::Response& res) {
      const Pairs form = FormOf(req);
      SendTokens(res, accounts.Login(Field(form, "email"), Field(form, "password")), false);
    });

    s.Post("/api/refresh", [this](const httplib::Request& req, httplib::Response& res) {
      const Pairs form = FormOf(req);
      const auto outcome = accounts.Refresh(Field(form, "refresh_token"));
      res.set_header("Cache-Control", "no-store");
      if (!outcome.accepted) {
        return SendJson(res, {{"error", true}, {"message", outcome.messages.empty() ? "" : outcome.messages.front()}});
      }
      SendJson(res, {{"error", false},
                     {"message", ""},
                     {"token_type", "Bearer"},
                     {"access_token", outcome.tokens.access_token},
                     {"refresh_token", outcome.tokens.refresh_token},
                     {"expires_in", outcome.tokens.expires_in}});
    });

    s.Get("/api/profile", [this](const httplib::Request& req, httplib::Response& res) {
      const auto user = RequiredUser(req, res);
      if (!user) return;
      auto db = pool.Acquire();
      const auto found = AccountStore(*db).FindById(*user);
      if (!found) return Unauthorised(res, true);
      SendJson(res, {{"error", false}, {"user", {{"id", found->id}, {"name", found->name}, {"email", found->email}}}});
    });

    s.Get("/api/user/favorites", [this](const httplib::Request& req, httplib::Response& res) {
      const auto user = RequiredUser(req, res);
      if (!user) return;
      auto db = pool.Acquire();
      SendJson(res, {{"error", false}, {"favorites", WatchList(CatalogueStore(*db).Favorites(*user))}});
    });

    s.Get("/api/user/orders", [this](const httplib::Request& req, httplib::Response& res) {
      const auto user = RequiredUser(req, res);
      if (!user) return;
      auto db = pool.Acquire();
      SendJson(res, {{"error", false}, {"orders", WatchList(CatalogueStore(*db).Orders(*user))}});
    });

    auto media_route = [this](const httplib::Request& req, httplib::Response& res) {
      static const std::pair<const char*, MediaLibrary::Kind> kKinds[] = {
          {"watches", MediaLibrary::Kind::Watch}, {"categories", MediaLibrary::Kind::Category},
          {"shops", MediaLibrary::Kind::Shop},    {"brands", MediaLibrary::Kind::Brand},
          {"home", MediaLibrary::Kind::Banner},   {"models", MediaLibrary::Kind::Model}};
      MediaLibrary::Kind kind = MediaLibrary::Kind::Model;
      for (const auto& [folder, k] : kKinds) {
        if (req.matches[1] == folder) kind = k;
      }
      const auto id = Number(req.matches[2].str(), 2'000'000'000);
      const auto asset = id ? media.Get(kind, static_cast<int>(*id)) : nullptr;
      if (!asset) return SendError(res, 404, "Not found.");
      res.set_header("Cache-Control", "public, max-age=86400");
      res.set_header("ETag", asset->etag);
      if (req.get_header_value("If-None-Match") == asset->etag) {
        res.status = 304;
        return;
      }
      res.set_content(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size(), asset->content_type);
    };
    s.Get(R"(/media/(watches|categories|shops|brands|home)/(\d{1,10})\.png)", media_route);
    s.Get(R"(/media/(models)/(\d{1,10})\.glb)", media_route);
  }

  void SendTokens(httplib::Response& res, const AccountService::Outcome& outcome, bool with_fields) {
    res.set_header("Cache-Control", "no-store");
    Json body{{"error", !outcome.accepted}, {"messages", outcome.messages}};
    if (with_fields) body["error_fields"] = outcome.error_fields;
    if (outcome.accepted) {
      body["token_type"] = "Bearer";
      body["access_token"] = outcome.tokens.access_token;
      body["refresh_token"] = outcome.tokens.refresh_token;
      body["expires_in"] = outcome.tokens.expires_in;
    }
    SendJson(res, body);
  }

  void Hooks() {
    auto& s = *server;
    // The library's own socket options let a second server bind the same port (SO_REUSEPORT),
    // and the kernel would then share the connections between the two. Plain address reuse
    // only: a restart finds the port free at once, a second service is refused.
    s.set_socket_options([this](int sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      listen_socket = sock;
    });
    s.set_payload_max_length(kMaxBodyBytes);
    // Headers and body go out in separate writes; without this, delayed ACKs add ~40 ms.
    s.set_tcp_nodelay(true);
    // A connection gives its thread back after this many requests, so that more clients than
    // threads take turns instead of waiting for a busy connection to go idle.
    s.set_keep_alive_max_count(100);
    // Idle keep-alive connections hold a thread and delay a stop by up to this long.
    s.set_keep_alive_timeout(2);
    s.set_read_timeout(10);
    s.set_write_timeout(10);
    s.set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
      request_start = std::chrono::steady_clock::now();
      res.set_header("X-Content-Type-Options", "nosniff");
      return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
      const char* message = "Request failed.";
      switch (res.status) {
        case 400: message = "Bad request."; break;
        case 404: message = "Not found."; break;
        case 405: message = "Method not allowed."; break;
        case 413: message = "The request is too large."; break;
        case 414: message = "The address is too long."; break;
        default: break;
      }
      const int status = res.status;
      SendError(res, status, message);
      return httplib::Server::HandlerResponse::Handled;
    }));
    s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
      std::string what = "unknown error";
      try {
        if (ep) std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      LogLine("error while serving " + LogSafe(req.path) + ": " + LogSafe(what));
      SendError(res, 500, "Something went wrong on our side. Please try again.");
    });
    // One line per request: method, address, status, time taken. Queries are logged only for
    // GET (they hold ids and page numbers); bodies and headers never, so no password or token
    // reaches the log.
    s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      const auto start = std::exchange(request_start, {});
      std::string took = "-";
      if (start != std::chrono::steady_clock::time_point{}) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2fms", static_cast<double>(us) / 1000.0);
        took = buffer;
      }
      const std::string_view query = QueryOf(req);
      std::string address = req.path;
      if ((req.method == "GET" || req.method == "HEAD") && !query.empty()) address += "?" + std::string(query);
      LogLine(LogSafe(req.method) + " " + LogSafe(address) + " " + std::to_string(res.status) + " " + took);
    });
    const std::size_t threads = options.RequestThreads();
    s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  }
};

CatalogueService::CatalogueService(ServiceOptions options, ConnectionPool& pool, AccountService& accounts,
                                   MediaLibrary& media)
    : impl_(std::make_unique<Impl>(std::move(options), pool, accounts, media)) {}

CatalogueService::~CatalogueService() = default;

int CatalogueService::Run(const std::function<void(const std::string&)>& on_listening) {
  Impl& d = *impl_;
  const bool tls = !d.options.cert_file.empty();
  if (tls) {
    auto server = std::make_unique<httplib::SSLServer>(d.options.cert_file.c_str(), d.options.key_file.c_str());
    if (!server->is_valid()) {
      std::fprintf(stderr, "velmoro-catalogue: the certificate '%s' or key '%s' cannot be used\n",
                   d.options.cert_file.c_str(), d.options.key_file.c_str());
      return 1;
    }
    d.server = std::move(server);
  } else {
    d.server = std::make_unique<httplib::Server>();
  }
  d.Hooks();

  int port = d.options.port;
  bool bound = false;
  if (port == 0) {
    port = d.server->bind_to_any_port(d.options.host);
    bound = port > 0;
  } else {
    bound = d.server->bind_to_port(d.options.host, port);
  }
  if (!bound) {
    std::fprintf(stderr, "velmoro-catalogue: cannot listen on %s port %d (in use, or not an address of this machine)\n",
                 d.options.host.c_str(), d.options.port);
    return 1;
  }
  // The library listens with a backlog of 5: an app that opens seven connections at once (its
  // start-up) would have its extra handshakes dropped and retried a second later. Listening
  // again on the bound socket sets the backlog the system allows.
  if (d.listen_socket >= 0) ::listen(d.listen_socket, SOMAXCONN);
  if (d.options.public_url.empty()) {
    const bool ipv6 = d.options.host.find(':') != std::string::npos;
    d.base = std::string(tls ? "https" : "http") + "://" + (ipv6 ? "[" + d.options.host + "]" : d.options.host) + ":" +
             std::to_string(port);
  } else {
    d.base = d.options.public_url;
  }
  d.Routes();

  // Signals are blocked everywhere; this thread alone takes them and stops the server.
  std::atomic<bool> finished{false};
  std::thread stopper([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int signal_number = 0;
    sigwait(&set, &signal_number);
    if (finished) return;
    LogLine(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
    // The signal may come before the accept loop has started; wait for it, then stop it.
    while (!finished) {
      if (d.server->is_running()) {
        d.server->stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  on_listening(d.base);
  const bool served = d.server->listen_after_bind();
  finished = true;
  pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the stopper if no signal came
  stopper.join();
  if (!served) {
    std::fprintf(stderr, "velmoro-catalogue: the server stopped unexpectedly\n");
    return 1;
  }
  LogLine("stopped");
  return 0;
}

}  // namespace catalogue
