/*
 * Reduces the draw lists and the screen size to one 64-bit number and compares it with the number
 * of the frame last let through. Fingerprint keeps no state; NeedsDrawing holds the last number
 * and a valid flag, and clearing that flag forces its next answer to true.
 */
#include "RedrawGate.h"

#include <array>
#include <string_view>

namespace velmoro {

namespace {

// FNV-1a, 64 bits: fast, and a chance collision between two successive frames is negligible.
class Hash {
public:
    void Bytes(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            value_ ^= bytes[i];
            value_ *= 0x100000001b3ull;
        }
    }
    // Hashes the raw bytes of the value, so it suits types without padding; Rect and Color go
    // through float arrays instead.
    template <class T>
    void Add(const T& value)
    {
        Bytes(&value, sizeof value);
    }
    void Add(std::string_view text)
    {
        // The length goes in first so neighbouring texts can't run together: "ab", "c" and "a",
        // "bc" give different byte streams.
        Add(text.size());
        Bytes(text.data(), text.size());
    }
    void Add(const Rect& r) { Add(std::array<float, 4>{r.x, r.y, r.width, r.height}); }
    void Add(const Color& c) { Add(std::array<float, 4>{c.r, c.g, c.b, c.a}); }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ull;
};

} // namespace

std::uint64_t RedrawGate::Fingerprint(const std::vector<const DrawList*>& lists, Vector2 screenSize)
{
    Hash hash;
    hash.Add(std::array<float, 2>{screenSize.x, screenSize.y});
    for (const DrawList* list : lists) {
        if (!list)
            continue;
        hash.Add(list->clearColor);
        hash.Add(list->items.size());
        for (const DrawItem& item : list->items) {
            hash.Add(item.kind);
            hash.Add(item.clipped);
            // A leftover clip rectangle on an unclipped item must not cause a redraw.
            if (item.clipped)
                hash.Add(item.clip);
            if (item.kind == DrawItem::Kind::Quad) {
                const DrawQuad& q = item.quad;
                hash.Add(q.rect);
                hash.Add(q.color);
                hash.Add(q.uv);
                hash.Add(std::array<float, 3>{q.cornerRadius, q.outlineWidth, q.fillAmount});
                hash.Add(q.fill);
                hash.Add(q.texture ? q.texture->id() : 0);
                hash.Add(q.texture ? q.texture->revision() : 0);
            } else {
                const DrawText& t = item.text;
                hash.Add(t.rect);
                // The view is needed: a std::string would match the template and have its object
                // bytes hashed instead of its characters.
                hash.Add(std::string_view(t.text));
                hash.Add(std::array<float, 1>{t.fontSize});
                hash.Add(t.bold);
                hash.Add(t.color);
                hash.Add(t.align);
                hash.Add(t.wrap);
                hash.Add(t.maxLines);
            }
        }
    }
    return hash.value();
}

bool RedrawGate::NeedsDrawing(const std::vector<const DrawList*>& lists, Vector2 screenSize)
{
    std::uint64_t now = Fingerprint(lists, screenSize);
    // The flag marks that nothing was let through yet, since 0 may be a real fingerprint.
    if (valid_ && now == last_)
        return false;
    last_ = now;
    valid_ = true;
    return true;
}

} // namespace velmoro
