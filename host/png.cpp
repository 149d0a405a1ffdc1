/*
 * Turns a frame of palette indices into a PNG through libpng, and a palette PNG back into such a
 * frame. Both directions return a text on failure and nothing on success. An error inside libpng
 * goes to onPngError, which stores the message and jumps back to the running call's setjmp, where
 * the structures are destroyed and the text is returned.
 */
#include "host/png.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pc/vga.h"

namespace host {

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng does not allow its error handler to return, hence the jump. The error pointer is the
// caller's own string, so the text outlives the jump.
[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text) *text = message;
  png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

}  // namespace

std::optional<std::string> writePng(const std::string& path, const pc::Frame& frame) {
  // Not waiting for a FIFO's reader, who may never come: the machine waits
  // meanwhile, a quit request unanswered.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0 && errno == ENXIO) return "cannot write " + path + ": a FIFO with no reader";
  if (fd < 0) return "cannot write " + path + ": " + std::strerror(errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here the stream owns the descriptor; a failed fdopen takes no ownership, so that branch
  // closes fd itself.
  File file(::fdopen(fd, "wb"));
  if (!file) {
    ::close(fd);
    return "cannot write " + path + ": " + std::strerror(errno);
  }
  std::string message;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, onPngError, onPngWarning);
  if (!png) return "cannot write " + path + ": out of memory";
  png_infop info = png_create_info_struct(png);
  // Made before setjmp, so that a jump back does not skip the vector's destructor.
  std::vector<png_bytep> rows(frame.height);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "cannot write " + path + ": " + message;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  const auto& colours = pc::Vga::defaultColours();
  for (int i = 0; i < 16; ++i) {
    // Each cast keeps the low eight bits: 0xAA5500 becomes 0xAA, 0x55 and 0x00.
    palette[i].red = static_cast<png_byte>(colours[i] >> 16);
    palette[i].green = static_cast<png_byte>(colours[i] >> 8);
    palette[i].blue = static_cast<png_byte>(colours[i]);
  }
  png_set_PLTE(png, info, palette, 16);
  for (uint16_t y = 0; y < frame.height; ++y)
    rows[y] = const_cast<png_bytep>(&frame.pixels[size_t(y) * frame.width]);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  // A full disk may show only when the buffered bytes go out, so both the flush and the close are
  // checked.
  if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
    return "cannot write " + path + ": " + std::strerror(errno);
  if (std::fclose(file.release()) != 0) return "cannot write " + path + ": " + std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> readPng(const std::string& path, pc::Frame& frame) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return "cannot read " + path + ": " + std::strerror(errno);
  std::string message;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, onPngError, onPngWarning);
  if (!png) return "cannot read " + path + ": out of memory";
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return "cannot read " + path + ": " + message;
  }
  png_init_io(png, file.get());
  // Packing spreads pixels of 1, 2 or 4 bits to one byte each, so a row is width bytes, as the
  // copy below needs.
  png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
  const png_uint_32 width = png_get_image_width(png, info),
                    height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  if (type != PNG_COLOR_TYPE_PALETTE || width > 640 || height > 480) {
    png_destroy_read_struct(&png, &info, nullptr);
    return "cannot read " + path + ": not a palette picture of at most 640x480";
  }
  // The rows belong to the libpng structure, so they are copied before it is destroyed. The stride
  // is the picture's own width: at 320 wide, row 2 begins at index 640.
  png_bytepp rows = png_get_rows(png, info);
  frame.width = static_cast<uint16_t>(width);
  frame.height = static_cast<uint16_t>(height);
  for (png_uint_32 y = 0; y < height; ++y)
    std::memcpy(&frame.pixels[size_t(y) * width], rows[y], width);
  png_destroy_read_struct(&png, &info, nullptr);
  return std::nullopt;
}

}  // namespace host
