// rplx2-rectgen FOLDER: writes the shipped rectifier files and their README into FOLDER.
#include "RectifierFigures.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    try {
        WriteRectifierFolder(argv[1]);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s\n", E.what());
        return 1;
    }
    std::printf("%zu rectifiers written to %s\n", RectifierFigures().size(), argv[1]);
    return 0;
}
