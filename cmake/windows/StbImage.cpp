// The Windows build has no libstb: the image reader and writer the hosts and
// tests use are compiled from Debian's headers.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
