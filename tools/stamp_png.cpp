// Marks a PNG rendered from an SVG with the SVG's hash (see png_source.h):
//   stamp_png picture.svg rendered.png output.png
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "png_source.h"

namespace {

bool read(const char* path, std::string& bytes) {
    // A failed open sets only failbit, so the return below is false; an empty file succeeds with
    // no bytes.
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return file.good() || file.eof();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: stamp_png SVG PNG OUTPUT\n");
        return 2;
    }
    std::string svg;
    std::string png;
    if (!read(argv[1], svg) || !read(argv[2], png)) {
        std::fprintf(stderr, "stamp_png: cannot read the inputs\n");
        return 1;
    }
    // Restamping keeps the old chunk, but the new one lands ahead of it and source_of returns the
    // first match.
    const auto stamped = pellor::png_source::with_source(png, pellor::png_source::text_hash(svg));
    if (!stamped) {
        std::fprintf(stderr, "stamp_png: %s is not a PNG\n", argv[2]);
        return 1;
    }
    // Both inputs are already in memory, so OUTPUT may name the input PNG.
    std::ofstream out(argv[3], std::ios::binary);
    out << *stamped;
    // Closing flushes the buffer, so the test below also sees a late write failure.
    out.close();
    if (!out) {
        std::fprintf(stderr, "stamp_png: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
