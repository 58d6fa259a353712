// Picture generator: the 256 x 256 country-flag sheet. Cell k (k = position of the country
// code in the client's sorted code list) is 18 x 12 pixels at column k mod 14, row k div 14;
// the cell for an unrecognised country sits at pixel (0, 240). Flags come from a folder of
// small flag pictures named <code>.png; codes without a picture borrow the flag they
// officially fly, get a simple drawn design, or show the unrecognised flag.
#include "pictures.h"

#include "media/flag_codes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

const int sheet = 256, cell_w = 18, cell_h = 12, per_row = 14;

// The file name of a code's flag picture: the code in lower case.
std::string lower_case(const char* code) {
    std::string name = code;
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Codes whose picture is missing but which fly another code's flag: French overseas
// collectivities and metropolitan France the tricolour, East Timor its newer code, and
// Yugoslavia the blue-white-red tricolour kept by Serbia and Montenegro.
struct alias {
    const char* code;
    const char* flag;
};
const alias aliases[] = {{"bl", "fr"}, {"fx", "fr"}, {"mf", "fr"}, {"tp", "tl"}, {"yu", "cs"}, {"uk", "gb"}};

// Pixel art from rows of characters; each character maps to a colour, '.' stays as is.
struct ink {
    char key;
    rgba col;
};
void pixel_art(canvas& c, const char* const* rows, std::initializer_list<ink> inks) {
    for (int y = 0; rows[y]; y++)
        for (int x = 0; rows[y][x]; x++)
            for (const ink& k : inks)
                if (rows[y][x] == k.key)
                    canvas_set(c, x, y, k.col);
}

canvas unknown_flag() {
    static const char* const rows[] = {
        "bbbbbbbbbbbbbbbbbb",
        "bffffffffffffffffb",
        "bffffffwwwfffffffb",
        "bfffffwfffwffffffb",
        "bfffffffffwffffffb",
        "bffffffffwfffffffb",
        "bfffffffwffffffffb",
        "bfffffffwffffffffb",
        "bffffffffffffffffb",
        "bfffffffwffffffffb",
        "bffffffffffffffffb",
        "bbbbbbbbbbbbbbbbbb",
        nullptr,
    };
    canvas c = canvas_make(cell_w, cell_h);
    pixel_art(c, rows, {{'b', rgb8(52, 52, 56)}, {'f', rgb8(120, 120, 128)}, {'w', rgb8(250, 250, 250)}});
    return c;
}

canvas lan_flag() {
    // A hub wired to three machines: the sign for servers on the local network.
    static const char* const rows[] = {
        "bbbbbbbbbbbbbbbbbb",
        "bffffffnnnnffffffb",
        "bffffffnssnffffffb",
        "bffffffnnnnffffffb",
        "bfffffffllfffffffb",
        "bfffffffllfffffffb",
        "bffllllllllllllffb",
        "bfflffffllfffflffb",
        "bfnnnffnnnnffnnnfb",
        "bfnsnffnssnffnsnfb",
        "bfnnnffnnnnffnnnfb",
        "bbbbbbbbbbbbbbbbbb",
        nullptr,
    };
    canvas c = canvas_make(cell_w, cell_h);
    pixel_art(c, rows,
              {{'b', rgb8(20, 36, 60)},
               {'f', rgb8(40, 70, 110)},
               {'l', rgb8(120, 200, 255)},
               {'n', rgb8(235, 240, 250)},
               {'s', rgb8(90, 200, 120)}});
    return c;
}

canvas plain_flag(const char* code) {
    canvas c = canvas_make(cell_w, cell_h);
    if (!std::strcmp(code, "aq")) {
        // Antarctica: a white continent on blue.
        fill(c, sd_box(9, 6, 9, 6), rgb8(50, 110, 200));
        fill(c, sd_union(sd_ellipse(9.5f, 6.5f, 5, 3.6f), sd_ellipse(6, 4.5f, 2.5f, 2)), rgb8(250, 250, 250));
    } else if (!std::strcmp(code, "gg")) {
        // Guernsey: red cross on white with a gold cross at its centre.
        fill(c, sd_box(9, 6, 9, 6), rgb8(250, 250, 250));
        fill(c, sd_union(sd_box(9, 6, 2, 6), sd_box(9, 6, 9, 2)), rgb8(220, 30, 40));
        fill(c, sd_union(sd_box(9, 6, 1, 2), sd_box(9, 6, 2, 1)), rgb8(250, 200, 40));
    } else if (!std::strcmp(code, "je")) {
        // Jersey: red saltire on white.
        fill(c, sd_box(9, 6, 9, 6), rgb8(250, 250, 250));
        fill(c,
             sd_intersect(sd_box(9, 6, 9, 6), sd_union(sd_segment(0, 0, 18, 12, 1.3f), sd_segment(0, 12, 18, 0, 1.3f))),
             rgb8(215, 30, 40));
        fill(c, sd_box(9, 2.5f, 1.5f, 1.5f, 0.5f), rgb8(215, 30, 40));
        fill(c, sd_box(9, 2.5f, 0.6f, 0.8f), rgb8(250, 200, 40));
    } else {
        return unknown_flag();
    }
    return c;
}

// A flag picture fitted into a cell. The usual 16 x 11 pictures are placed pixel for pixel
// and their border pixels repeated out to the cell's edges, so stripes and emblems stay
// sharp instead of being smeared by a fractional scale; square or pennant shaped flags keep
// their width and are centred. Pictures larger than a cell are scaled down.
canvas fit_flag(const canvas& src) {
    if (src.w > cell_w || src.h > cell_h)
        return canvas_resample(src, cell_w, cell_h);
    canvas c = canvas_make(cell_w, cell_h);
    int ox = (cell_w - src.w) / 2, oy = (cell_h - src.h) / 2;
    bool full_width = src.w * 100 >= src.h * 135;
    for (int y = 0; y < cell_h; y++)
        for (int x = 0; x < cell_w; x++) {
            int sx = x - ox;
            if (!full_width && (sx < 0 || sx >= src.w))
                continue;
            canvas_set(c, x, y, canvas_get(src, std::clamp(sx, 0, src.w - 1), std::clamp(y - oy, 0, src.h - 1)));
        }
    return c;
}

void put_cell(canvas& s, const canvas& flag, int x, int y) {
    for (int j = 0; j < cell_h; j++)
        for (int i = 0; i < cell_w; i++)
            canvas_set(s, x + i, y + j, canvas_get(flag, i, j));
}

}  // namespace

canvas pic_flags(const std::string& flag_dir, std::string& err) {
    // Without the flag pictures every cell would quietly become a drawn stand-in.
    if (!std::filesystem::is_directory(flag_dir)) {
        err = flag_dir + ": no such folder of flag pictures";
        return {};
    }
    canvas s = canvas_make(sheet, sheet);
    for (int k = 0; k < FLAG_CODE_COUNT; k++) {
        const std::string code = lower_case(flag_codes[k]);
        std::string name = code;
        for (const alias& a : aliases)
            if (name == a.code)
                name = a.flag;
        std::string path = flag_dir + "/" + name + ".png";
        canvas flag;
        if (name == "lan") {
            flag = lan_flag();
        } else if (std::filesystem::exists(path)) {
            canvas src;
            if (!canvas_read_png(src, path, err))
                return {};
            flag = fit_flag(src);
        } else {
            flag = plain_flag(code.c_str());
        }
        put_cell(s, flag, (k % per_row) * cell_w, (k / per_row) * cell_h);
    }
    put_cell(s, unknown_flag(), 0, 240);
    return s;
}
