/*
 * Sends GET and form POST requests over httplib and parses the answers as JSON, recording a test
 * failure and giving null when there is nothing to parse.
 */
#include "tests/support/CatalogueRequests.h"

#include <gtest/gtest.h>

namespace velmoro::test {

Json ParseJson(const httplib::Result& result)
{
    if (!result) {
        ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
        return nullptr;
    }
    // With exceptions turned off, a malformed body comes back as a discarded value instead of
    // throwing. The status isn't checked, so an error answer with a JSON body is returned like any
    // other.
    Json body = Json::parse(result->body, nullptr, false);
    if (body.is_discarded()) {
        ADD_FAILURE() << "not JSON (status " << result->status << "): " << result->body.substr(0, 200);
        return nullptr;
    }
    return body;
}

httplib::Result GetWithToken(httplib::Client& client, const std::string& path, const std::string& token)
{
    return client.Get(path, {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}});
}

httplib::Result PostForm(httplib::Client& client, const std::string& path, const httplib::Params& form,
                         const std::string& token, bool send_token)
{
    httplib::Headers headers;
    // Accept goes only with the token: without it, neither header is set here.
    if (send_token)
        headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
    return client.Post(path, headers, form);
}

Json Register(httplib::Client& client, const std::string& name, const std::string& email, const std::string& password)
{
    return ParseJson(PostForm(client, "/api/register",
                              {{"name", name}, {"email", email}, {"password", password}, {"c_password", password}}));
}

} // namespace velmoro::test
