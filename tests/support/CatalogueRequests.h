#pragma once
// Talking to the reference service from a test: its answers as JSON, requests sent the way the
// app sends them, and a fresh user. The service itself runs in a CatalogueServer.

#include <httplib.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/CatalogueServer.h"

namespace velmoro::test {

using Json = nlohmann::json;

// Parses a body as JSON; a test failure (and null) when it is not JSON.
Json ParseJson(const httplib::Result& result);
// GET with the app's headers; `token` empty sends "Bearer " alone, as the app does logged out.
httplib::Result GetWithToken(httplib::Client& client, const std::string& path, const std::string& token);
httplib::Result PostForm(httplib::Client& client, const std::string& path, const httplib::Params& form,
                         const std::string& token = {}, bool send_token = false);
// Registers a fresh user and returns its sign-up answer.
Json Register(httplib::Client& client, const std::string& name, const std::string& email,
              const std::string& password = "correct horse battery");

} // namespace velmoro::test
