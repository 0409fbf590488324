// The picture codecs (stb): PNG and JPEG, compiled in exactly here, paths UTF-8 on Windows
// as elsewhere. A file of its own so that the build can hold this outside code apart from
// the host's: the sanitizer build lets its JPEG writer shift negative values, as written.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_WINDOWS_UTF8
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8
#include <stb_image.h>
#include <stb_image_write.h>
