// The Windows build has no libstb: the image decoder the hosts use is compiled
// from Debian's header.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
