// The usage text that -help prints, exactly.
#pragma once

#include <string>

namespace pellor::test {

// The expected help text as one string, joined from adjacent literals at compile time; each line
// carries its own "\n", and the spacing is part of the text. Line ends are plain "\n", as in
// ToolRun::out, while `raw_out` holds "\r\n" on Windows. A change to the wording, order or
// indentation of the tool's help must be repeated here. As a std::string it is built during
// start-up, so initialisers of globals in other source files should not rely on it.
inline const std::string USAGE =
    "Usage: ./Pellor_LZ_Tool [(FLAG | FILE)...]\n"
    "Flags:\n"
    "    -help        Show this help\n"
    "    -h\n"
    "\n"
    "    -legacy      Use the old config extractor for pellorcnv style configs\n"
    "    -l\n"
    "\n"
    "    -new         Use the new config extractor for xml style configs (default)\n"
    "    -n\n"
    "\n"
    "    -collision   Extract collision from the LZ files (only supported in XML configs)\n"
    "    -c\n"
    "\n"
    "    -nocollision Don't extract collision (default)\n"
    "    -nc\n"
    "\n"
    "    -quiet       Don't print progress lines\n"
    "    -q\n"
    "\n"
    "    -noquiet     Print progress lines (default)\n"
    "    -nq\n"
    "\n"
    "    -pack        Compress the files to .lz instead of converting them\n"
    "    -p\n"
    "\n"
    "    -nopack      Convert the files (default)\n"
    "    -np\n"
    "\n"
    "    -build       Build stages from XML configs (see README)\n"
    "    -b\n"
    "\n"
    "    -nobuild     Convert the files (default)\n"
    "    -nb\n"
    "\n"
    "    -preview     Also write an SVG picture of each stage (only with XML configs)\n"
    "\n"
    "    -nopreview   Don't write the picture (default)\n"
    "\n"
    "    -out DIR     Write the outputs into DIR (\"\" for beside each file)\n"
    "    -o DIR\n"
    "\n"
    "    -version     Show the version\n"
    "    --version\n"
    "\n"
    "    --help       Show this help\n"
    "\n"
    "A folder stands for the files in it whose names end in lz (.raw with -pack, .xml with -build).\n";

}  // namespace pellor::test
