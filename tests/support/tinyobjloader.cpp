// The general OBJ reader's implementation, compiled once for the tests
// (every build compiles it from the same single header).
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
