// Build step: the icon for the desktop entry, at 48 and 256 pels, from the
// program's own pixel art, into DIR/48x48/corvane.png and DIR/256x256/corvane.png.
#include "platform/resource.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: render_icons DIR\n");
        return 2;
    }
    for (int size : {48, 256}) {
        std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size);
        std::filesystem::create_directories(dir);
        std::string path = dir + "/corvane.png";
        if (!ResSaveImagePng("icon", size, path.c_str())) {
            fprintf(stderr, "render_icons: couldn't write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
