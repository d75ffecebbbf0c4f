#pragma once
// Names set in type for the generated pictures (brand marks, shop signs): a line of text
// rendered to an 8-bit coverage mask with FreeType, in a DejaVu face found through fontconfig.
//
// The same text, face and size give the same mask on every run with the same font files. When
// no face can be found the mask is empty and the picture goes without its name (logged once).
// Thread-safe: each call uses its own FreeType library instance.

#include <string_view>
#include <vector>

namespace catalogue {

class Lettering {
public:
    enum class Face { Sans, Serif };

    struct Mask {
        int width = 0;
        int height = 0;
        int baseline = 0; // rows from the top to the baseline
        std::vector<unsigned char> alpha; // width * height, row by row
        bool empty() const { return alpha.empty(); }
    };

    // One line of UTF-8 text, `pixels` high (the em size), with `tracking` extra pixels between
    // letters. If it would be wider than `max_width`, it is set smaller until it fits.
    static Mask Render(std::string_view text, Face face, float pixels, float tracking, int max_width);
};

} // namespace catalogue
