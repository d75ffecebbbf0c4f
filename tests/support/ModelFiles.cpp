/*
 * Gets glTF binaries in three ways: downloaded from a running CatalogueServer, rewritten by the
 * gltfpack program, or assembled in memory. In GlbBuilder, View appends raw bytes to bin_ and
 * describes them in gltf, Accessor refers to a view by the index View returned, and TriangleMesh
 * refers to accessors the same way. Build then writes gltf as the JSON chunk and bin_ as the
 * binary chunk after it. GlbJson reads such a JSON chunk back.
 */
#include "tests/support/ModelFiles.h"

#include "tests/support/CatalogueServer.h"
#include "tests/support/ChildProcess.h"

#include <httplib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace velmoro::test {

std::vector<ServiceBundle> FetchServiceBundles(const CatalogueServer& server)
{
    httplib::Client client = server.Client();
    client.set_read_timeout(20, 0);
    // A set, so a bundle shared by several watches is fetched once, and the result is ordered by
    // URL.
    std::set<std::string> urls;
    // Stops after 99 pages even if the service keeps naming a next one. A failed page ends the
    // loop too, keeping the URLs found so far.
    for (int page = 1; page < 100; ++page) {
        auto answer = client.Get("/api/watches?page=" + std::to_string(page));
        if (!answer || answer->status != 200)
            break;
        // With exceptions off, a body that is not JSON gives a discarded value, which the
        // is_object test below turns away.
        nlohmann::json body = nlohmann::json::parse(answer->body, nullptr, false);
        if (!body.is_object() || !body["watches"].is_array() || body["watches"].empty())
            break;
        for (const auto& watch : body["watches"])
            if (watch.contains("android_bundle") && watch["android_bundle"].is_string())
                urls.insert(watch["android_bundle"].get<std::string>());
        if (body.value("next_page_id", 0) == 0)
            break;
    }
    std::vector<ServiceBundle> out;
    const std::string base = server.base_url();
    for (const std::string& url : urls) {
        // The client wants a path, so the server's own base is cut off: base + "/a.glb" becomes
        // "/a.glb". A bundle not answered with 200 is left out of the result.
        std::string path = url.rfind(base, 0) == 0 ? url.substr(base.size()) : url;
        auto answer = client.Get(path);
        if (answer && answer->status == 200)
            out.push_back({url, Bytes(answer->body.begin(), answer->body.end())});
    }
    return out;
}

std::optional<Bytes> Gltfpack(const Bytes& bytes, const std::filesystem::path& workDir, std::string* why,
                              const std::vector<std::string>& extraArgs)
{
    const auto in = workDir / "in.glb";
    const auto out = workDir / "out.glb";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // gltfpack opens it.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Otherwise an output left in workDir by an earlier call could pass the exists test below.
    std::filesystem::remove(out);
    std::vector<std::string> args = {"gltfpack", "-i", in.string(), "-o", out.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    ChildProcess::Options options;
    options.out = workDir / "gltfpack.out";
    options.err = workDir / "gltfpack.err";
    const int code = ChildProcess::Run(args, options, std::chrono::seconds(60));
    // Filled on success as well: standard output first, then standard error.
    if (why) {
        std::ifstream out_log(options.out), err_log(options.err);
        *why = std::string(std::istreambuf_iterator<char>(out_log), {}) +
            std::string(std::istreambuf_iterator<char>(err_log), {});
    }
    if (code != 0 || !std::filesystem::exists(out))
        return std::nullopt;
    std::ifstream file(out, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

nlohmann::json GlbJson(const Bytes& glb)
{
    // The file header takes 12 bytes and the first chunk's header 8, so the JSON text starts at 20
    // and its length stands at 12. Anything shorter gives null.
    if (glb.size() < 20)
        return {};
    std::uint32_t length = 0;
    std::memcpy(&length, glb.data() + 12, 4);
    // A length that runs past the end gives null too, before any text is read.
    if (20 + std::size_t{length} > glb.size())
        return {};
    return nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + length, nullptr, false);
}

GlbBuilder::GlbBuilder()
{
    gltf = {{"asset", {{"version", "2.0"}}},
            {"scene", 0},
            {"scenes", {{{"nodes", nlohmann::json::array()}}}},
            {"nodes", nlohmann::json::array()},
            {"meshes", nlohmann::json::array()},
            {"accessors", nlohmann::json::array()},
            {"bufferViews", nlohmann::json::array()}};
}

int GlbBuilder::View(const void* data, std::size_t bytes, std::size_t stride)
{
    // With 5 bytes in bin_, three zeros are added and the view starts at 8. The padding belongs to
    // no view.
    while (bin_.size() % 4 != 0)
        bin_.push_back(0);
    const std::size_t offset = bin_.size();
    bin_.resize(offset + bytes);
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (bytes)
        std::memcpy(bin_.data() + offset, data, bytes);
    nlohmann::json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}};
    if (stride)
        view["byteStride"] = stride;
    gltf["bufferViews"].push_back(view);
    return static_cast<int>(gltf["bufferViews"].size()) - 1;
}

// `count` is in elements, not bytes, and `byteOffset` counts from the start of the view, for
// attributes interleaved in one view. Fields left at their defaults are not written.
int GlbBuilder::Accessor(int view, int componentType, std::size_t count, const char* type, bool normalized,
                         std::size_t byteOffset)
{
    nlohmann::json accessor = {
        {"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
    if (normalized)
        accessor["normalized"] = true;
    if (byteOffset)
        accessor["byteOffset"] = byteOffset;
    gltf["accessors"].push_back(accessor);
    return static_cast<int>(gltf["accessors"].size()) - 1;
}

// Only adds to the node list; the node is not part of the scene until its index is listed there,
// as TriangleMesh does.
std::size_t GlbBuilder::Node(const std::string& name, int mesh)
{
    nlohmann::json node = {{"name", name}};
    if (mesh >= 0)
        node["mesh"] = mesh;
    gltf["nodes"].push_back(node);
    return gltf["nodes"].size() - 1;
}

std::size_t GlbBuilder::TriangleMesh(const std::string& name, const nlohmann::json& attributes, int indices,
                                     int material)
{
    nlohmann::json primitive = {{"attributes", attributes}};
    if (indices >= 0)
        primitive["indices"] = indices;
    if (material >= 0)
        primitive["material"] = material;
    gltf["meshes"].push_back({{"name", name}, {"primitives", {primitive}}});
    const int mesh = static_cast<int>(gltf["meshes"].size()) - 1;
    const std::size_t node = Node(name, mesh);
    gltf["scenes"][0]["nodes"].push_back(node);
    return node;
}

Bytes GlbBuilder::Build() const
{
    // Padding and the buffer entry go into copies, so the builder can be added to and built again.
    nlohmann::json json = gltf;
    Bytes bin = bin_;
    while (bin.size() % 4 != 0)
        bin.push_back(0);
    // A "buffers" entry the caller put into gltf is kept as it is.
    if (!json.contains("buffers"))
        json["buffers"] = {{{"byteLength", bin.size()}}};
    std::string text = json.dump();
    // Chunks must end on a multiple of 4. Spaces are harmless after JSON text, where zeros would
    // not be.
    while (text.size() % 4 != 0)
        text += ' ';
    Bytes out;
    // Lowest byte first whatever the machine: put32(2) writes 2, 0, 0, 0.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const bool withBin = !bin.empty();
    put32(0x46546C67u);
    put32(2);
    // The length covers the whole file: 100 bytes of JSON and 36 of binary give 12 + 8 + 100 + 8 +
    // 36 = 164.
    put32(static_cast<std::uint32_t>(12 + 8 + text.size() + (withBin ? 8 + bin.size() : 0)));
    put32(static_cast<std::uint32_t>(text.size()));
    put32(0x4E4F534Au);
    out.insert(out.end(), text.begin(), text.end());
    if (withBin) {
        put32(static_cast<std::uint32_t>(bin.size()));
        put32(0x004E4942u);
        out.insert(out.end(), bin.begin(), bin.end());
    }
    return out;
}

} // namespace velmoro::test
