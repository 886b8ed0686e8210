// The OBJ reader's implementation, for builds that have no package of it.
#define TINYOBJLOADER_IMPLEMENTATION
#include "tiny_obj_loader.h"
