#pragma once
// Model bundles for tests and benchmarks: the ones the reference service makes (fetched from a
// running service), the same rewritten by gltfpack, and small hand-made glTF binaries.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmoro::test {

class CatalogueServer;

using Bytes = std::vector<std::uint8_t>;

struct ServiceBundle {
    std::string url;
    Bytes bytes;
};

// Every distinct model bundle of the service's watches (all pages), fetched over HTTP.
std::vector<ServiceBundle> FetchServiceBundles(const CatalogueServer& server);

// `bytes` rewritten by gltfpack with its default settings (which quantise), or nothing when
// gltfpack failed; `why` says what it printed.
std::optional<Bytes> Gltfpack(const Bytes& bytes, const std::filesystem::path& workDir, std::string* why = nullptr,
                              const std::vector<std::string>& extraArgs = {});

// The JSON chunk of a glTF binary.
nlohmann::json GlbJson(const Bytes& glb);

// Builds a glTF binary piece by piece: views and accessors over one binary buffer.
class GlbBuilder {
public:
    GlbBuilder();
    nlohmann::json gltf; // edit freely before Build()

    // Appends `bytes` to the buffer (4-byte aligned) and adds a view over them.
    int View(const void* data, std::size_t bytes, std::size_t stride = 0);
    template <class T>
    int View(const std::vector<T>& values, std::size_t stride = 0)
    {
        return View(values.data(), values.size() * sizeof(T), stride);
    }
    int Accessor(int view, int componentType, std::size_t count, const char* type, bool normalized = false,
                 std::size_t byteOffset = 0);
    // A mesh with one triangle primitive over the given attribute accessors (and indices, or
    // -1), a node showing it (child of nothing), and the scene listing that node.
    std::size_t TriangleMesh(const std::string& name, const nlohmann::json& attributes, int indices, int material = -1);
    std::size_t Node(const std::string& name, int mesh = -1);

    Bytes Build() const;

private:
    Bytes bin_;
};

} // namespace velmoro::test
