// Writes the seed inputs of the picture and model-bundle fuzz targets: small real files of the
// forms the app meets, made with the tree's own picture encoder and glTF builder (and libjpeg for
// the JPEG forms). Built with the tests (build/debug/fuzz/velmoro-fuzz-seeds); run it again only
// to change the seeds:
//   build/debug/fuzz/velmoro-fuzz-seeds fuzz/corpus

#include "backends/ImageCodec.h"
#include "tests/support/JpegWriter.h"
#include "tests/support/ModelFiles.h"
#include "tests/support/Pictures.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

namespace velmoro {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

constexpr int kFloat = 5126, kUByte = 5121, kUShort = 5123, kShort = 5122;

void Save(const fs::path& file, const Bytes& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::cout << file.string() << ": " << bytes.size() << " bytes\n";
}

Bytes Png(const Texture& picture)
{
    Result<Bytes> png = ImageCodec::EncodePng(picture);
    if (!png)
        throw std::runtime_error(png.error());
    return std::move(png).value();
}

enum class JpegForm { Baseline, Grey, Progressive };

Bytes Jpeg(const Texture& picture, JpegForm form)
{
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(picture.width()) *
                                   static_cast<std::size_t>(picture.height()) * 3);
    std::size_t at = 0;
    for (int y = picture.height() - 1; y >= 0; --y) // top row first
        for (int x = 0; x < picture.width(); ++x) {
            const Color32 c = picture.GetPixel(x, y);
            rows[at++] = c.r;
            rows[at++] = c.g;
            rows[at++] = c.b;
        }
    return test::WriteJpeg(
        rows, picture.width(), picture.height(), 3,
        {.quality = 75, .progressive = form == JpegForm::Progressive, .greyOutput = form == JpegForm::Grey});
}

// One triangle, positions only: normals are computed.
Bytes Triangle()
{
    test::GlbBuilder glb;
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    glb.TriangleMesh("Tri", {{"POSITION", glb.Accessor(glb.View(positions), kFloat, 3, "VEC3")}}, -1);
    return glb.Build();
}

// A quad of two triangles under a named parent node, with normals, coordinates, 16-bit indices
// and a material whose base colour is a small PNG inside the file.
Bytes TexturedQuad()
{
    test::GlbBuilder glb;
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const std::vector<float> uv = {0, 1, 1, 1, 1, 0, 0, 0};
    const std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
    const Bytes png = Png(*test::PatternPicture(4, 4, TextureFormat::RGBA8));
    glb.gltf["images"] = {{{"bufferView", glb.View(png.data(), png.size())}, {"mimeType", "image/png"}}};
    glb.gltf["textures"] = {{{"source", 0}}};
    glb.gltf["materials"] = {{{"name", "Dial"},
                              {"pbrMetallicRoughness",
                               {{"baseColorTexture", {{"index", 0}}},
                                {"baseColorFactor", {1.0, 0.9, 0.8, 1.0}},
                                {"metallicFactor", 0.5},
                                {"roughnessFactor", 0.4}}}}};
    const std::size_t quad = glb.TriangleMesh("Dial",
                                              {{"POSITION", glb.Accessor(glb.View(positions), kFloat, 4, "VEC3")},
                                               {"NORMAL", glb.Accessor(glb.View(normals), kFloat, 4, "VEC3")},
                                               {"TEXCOORD_0", glb.Accessor(glb.View(uv), kFloat, 4, "VEC2")}},
                                              glb.Accessor(glb.View(indices), kUShort, 6, "SCALAR"), 0);
    const std::size_t root = glb.Node("Watch");
    glb.gltf["nodes"][root]["children"] = {quad};
    glb.gltf["nodes"][quad]["translation"] = {0.0, 0.01, 0.0};
    glb.gltf["scenes"][0]["nodes"] = {root};
    return glb.Build();
}

// A triangle strip with quantised positions (normalised 16-bit) and 8-bit indices, as an
// optimiser writes them.
Bytes QuantisedStrip()
{
    test::GlbBuilder glb;
    const std::vector<std::int16_t> positions = {0, 0, 0, 0, 32767, 0, 0, 0, 0, 32767, 0, 0, 32767, 32767, 0, 0};
    const std::vector<std::uint8_t> indices = {0, 1, 2, 3};
    glb.gltf["extensionsUsed"] = {"KHR_mesh_quantization"};
    glb.gltf["extensionsRequired"] = {"KHR_mesh_quantization"};
    glb.TriangleMesh("Strap", {{"POSITION", glb.Accessor(glb.View(positions, 8), kShort, 4, "VEC3", true)}},
                     glb.Accessor(glb.View(indices), kUByte, 4, "SCALAR"));
    glb.gltf["meshes"][0]["primitives"][0]["mode"] = 5;
    return glb.Build();
}

} // namespace
} // namespace velmoro

int main(int argc, char** argv)
{
    using namespace velmoro;
    if (argc != 2) {
        std::cerr << "usage: velmoro-fuzz-seeds CORPUS_FOLDER\n";
        return 2;
    }
    const fs::path corpus = argv[1];
    const TexturePtr rgba = test::PatternPicture(16, 8, TextureFormat::RGBA8);
    const TexturePtr rgb = test::PatternPicture(7, 5, TextureFormat::RGB8);
    Save(corpus / "image" / "rgba.png", Png(*rgba));
    Save(corpus / "image" / "rgb.png", Png(*rgb));
    Save(corpus / "image" / "baseline.jpg", Jpeg(*rgba, JpegForm::Baseline));
    Save(corpus / "image" / "grey.jpg", Jpeg(*rgb, JpegForm::Grey));
    Save(corpus / "image" / "progressive.jpg", Jpeg(*rgba, JpegForm::Progressive));
    Save(corpus / "model_bundle" / "triangle.glb", Triangle());
    Save(corpus / "model_bundle" / "textured-quad.glb", TexturedQuad());
    Save(corpus / "model_bundle" / "quantised-strip.glb", QuantisedStrip());
    return 0;
}
