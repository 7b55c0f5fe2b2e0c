/*
 * Keeps images as packed RGBA pixels, four bytes each, and converts them to and from PNG through
 * libpng. Each direction fills a job struct on the C++ side and hands it to a C-style runner,
 * which gives libpng the job's address for both error reports and input or output. The runner
 * reaches C++ memory only through the job's function pointer, and a false return, with the reason
 * in the job's error text, becomes a FormatException. Decoding asks for pixel memory only after
 * the header has passed the size checks. Both sized constructors go through CheckSize, so decoded
 * pixels meet the same limits as images made by hand.
 */
#include "engine/gles/Image.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"

namespace engine::gles {
namespace {

// libpng reports errors by longjmp. Everything between the setjmp and the
// error callback is C-style code below that owns no C++ object, so the jump
// skips no destructor; the C++ side sees only the result fields.

struct PngDecodeJob {
  const uint8_t* bytes;
  size_t size;
  // Offset of the next unread byte. It never passes size, because PngReadBytes checks each request
  // before advancing.
  size_t position;
  // Called once the size is known; returns width * height * 4 bytes, or null.
  uint8_t* (*allocate)(void* owner, uint32_t width, uint32_t height);
  void* owner;
  // Width and height are set only after allocate has succeeded, so they mean something only when
  // the decode returns true.
  uint32_t width;
  uint32_t height;
  char error[256];
};

// Cuts a long message to fit and always terminates it. The message is passed as an argument, not
// as the format, so a percent sign in it is harmless.
void CopyMessage(char* to, size_t capacity, const char* message) {
  std::snprintf(to, capacity, "%s", message != nullptr ? message : "unknown libpng error");
}

// libpng requires that an error handler does not return. The text is copied into the job before
// the jump, since the job outlives the libpng frames being abandoned.
void PngDecodeError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngDecodeJob*>(png_get_error_ptr(png));
  CopyMessage(job->error, sizeof job->error, message);
  png_longjmp(png, 1);
}

void PngIgnoreWarning(png_structp, png_const_charp) {}

void PngReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* job = static_cast<PngDecodeJob*>(png_get_io_ptr(png));
  // Compares with what is left rather than adding to position, so a huge count cannot wrap. With
  // size 100 and position 90, a request for 20 exceeds the 10 left and fails.
  if (count > job->size - job->position) png_error(png, "truncated data (unexpected end of file)");
  std::memcpy(out, job->bytes + job->position, count);
  job->position += count;
}

// Each byte is widened before its shift, as a plain byte would promote to signed int and 0x80 <<
// 24 would not fit. The bytes 00 00 01 00 give 256.
uint32_t ReadBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Deflate expands at most about 1032 to 1; a header declaring more pixels
// than the image data could hold is refused before anything is allocated.
bool DeclaredSizeFitsData(const uint8_t* bytes, size_t size, char* error, size_t capacity) {
  constexpr uint64_t kMaxDeflateRatio = 1032;
  // 29 bytes cover the signature, the length and type of the first chunk, and the 13 bytes of
  // IHDR, so the fixed offsets read below are in range.
  if (size < 8 + 8 + 13) return true;  // libpng reports what is missing
  if (std::memcmp(bytes + 12, "IHDR", 4) != 0 || ReadBigEndian32(bytes + 8) != 13) return true;
  const uint32_t width = ReadBigEndian32(bytes + 16);
  const uint32_t height = ReadBigEndian32(bytes + 20);
  const unsigned bitDepth = bytes[24];
  unsigned channels = 1;
  // Samples per pixel by PNG colour type: 2 is RGB, 4 is grey with alpha, 6 is RGBA. Grey and
  // palette images store one.
  switch (bytes[25]) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
  }
  uint64_t idat = 0;
  // Steps from chunk to chunk. The 12 bytes besides the data are the length, the type and the CRC.
  for (size_t at = 8; at + 12 <= size;) {
    const uint64_t length = ReadBigEndian32(bytes + at);
    // A chunk claiming to run past the end counts only for the bytes really there. The loop
    // condition leaves at least 4 after the subtraction, so it cannot wrap.
    if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) idat += std::min<uint64_t>(length, size - at - 8);
    at += 12 + length;
  }
  // Rounds a row up to whole bytes: 10 pixels of 1-bit grey take (10 + 7) / 8 = 2. The extra 1 per
  // row below is PNG's filter byte.
  const uint64_t rowBytes = (uint64_t{width} * channels * bitDepth + 7) / 8;
  const uint64_t needed = uint64_t{height} * (1 + rowBytes);
  // An 8-bit RGBA image of 1000 x 1000 needs 1000 * 4001 = 4,001,000 bytes, so it passes with
  // 3,876 bytes of image data and is refused with 3,875.
  if (needed <= (idat + 1) * kMaxDeflateRatio) return true;
  std::snprintf(error, capacity, "declared size %ux%u needs more image data than the %llu bytes present", width,
                height, static_cast<unsigned long long>(idat));
  return false;
}

// Returns true on success; on failure job->error says why.
bool RunPngDecode(PngDecodeJob* job) {
  if (job->size < 8 || png_sig_cmp(job->bytes, 0, 8) != 0) {
    CopyMessage(job->error, sizeof job->error, "not a PNG file (bad signature)");
    return false;
  }
  if (!DeclaredSizeFitsData(job->bytes, job->size, job->error, sizeof job->error)) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, PngDecodeError, PngIgnoreWarning);
  if (png == nullptr) {
    CopyMessage(job->error, sizeof job->error, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    CopyMessage(job->error, sizeof job->error, "out of memory");
    return false;
  }
  // Any later png_error lands here with the message already in the job, so cleanup for all of them
  // is in one place. png and info are assigned before setjmp and left alone until the final
  // destroy, which keeps their values defined after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, job, PngReadBytes);
  png_set_user_limits(png, Image::kMaxSide, Image::kMaxSide);
  // Caps what libpng may allocate for a single chunk at 64 MiB.
  png_set_chunk_malloc_max(png, 64u << 20);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  // Two sides can each be within kMaxSide while their product is too large. The product is taken
  // in 64 bits, before any pixel memory is requested.
  if (static_cast<uint64_t>(width) * height > Image::kMaxPixels) png_error(png, "image too large");

  // Palette, low-bit grey and tRNS expand to 8-bit channels with alpha.
  png_set_expand(png);
  if (bitDepth == 16) png_set_strip_16(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  // Opaque alpha is added only when the file has no transparency of its own; a tRNS chunk already
  // becomes an alpha channel through the expansion above.
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  int passes = png_set_interlace_handling(png);
  // Must follow the transform settings: it applies them to info, so the row size checked next is
  // that of the output.
  png_read_update_info(png, info);
  // The rows below are written width * 4 bytes apart, so any other row size would overrun them.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unsupported pixel layout");

  uint8_t* out = job->allocate(job->owner, width, height);
  if (out == nullptr) png_error(png, "out of memory");
  job->width = width;
  job->height = height;
  // An interlaced file takes several passes over the same rows, each adding pixels to what earlier
  // passes left in the buffer; other files take one.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, out + static_cast<size_t>(y) * width * 4, nullptr);
    }
  }
  // Reads to IEND, so a file cut after its pixel data is refused too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct PngEncodeJob {
  const uint8_t* pixels;
  uint32_t width;
  uint32_t height;
  bool alpha;
  // A negative level leaves libpng's default in place.
  int compressionLevel;
  // Appends bytes; returns false when out of memory.
  bool (*append)(void* owner, const uint8_t* bytes, size_t count);
  void* owner;
  char error[256];
};

void PngEncodeError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngEncodeJob*>(png_get_error_ptr(png));
  CopyMessage(job->error, sizeof job->error, message);
  png_longjmp(png, 1);
}

void PngWriteBytes(png_structp png, png_bytep bytes, png_size_t count) {
  auto* job = static_cast<PngEncodeJob*>(png_get_io_ptr(png));
  if (!job->append(job->owner, bytes, count)) png_error(png, "out of memory");
}

// The output is in memory, so there is nothing to flush. Passing null instead would select
// libpng's default, which treats the I/O pointer as a FILE.
void PngFlush(png_structp) {}

bool RunPngEncode(PngEncodeJob* job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, PngEncodeError, PngIgnoreWarning);
  if (png == nullptr) {
    CopyMessage(job->error, sizeof job->error, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    CopyMessage(job->error, sizeof job->error, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, job, PngWriteBytes, PngFlush);
  png_set_IHDR(png, info, job->width, job->height, 8, job->alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (job->compressionLevel >= 0) {
    png_set_compression_level(png, job->compressionLevel);
    // At the fast levels the adaptive filter search costs more than it saves.
    if (job->compressionLevel <= 3) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  // Rows stay RGBA in memory; RGB output drops the fourth byte of each pixel.
  if (!job->alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  // One pass is enough because the header declares no interlacing.
  for (uint32_t y = 0; y < job->height; ++y) {
    png_write_row(png, job->pixels + static_cast<size_t>(y) * job->width * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void Image::CheckSize(int width, int height) {
  // Negatives are refused first, since the unsigned casts below would turn -1 into 4294967295.
  // Zero is accepted.
  if (width < 0 || height < 0) throw ArgumentException("Image size must not be negative");
  if (static_cast<uint32_t>(width) > kMaxSide || static_cast<uint32_t>(height) > kMaxSide ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
    throw ArgumentException("an image of " + std::to_string(width) + " x " + std::to_string(height) +
                            " is larger than the limit of " + std::to_string(kMaxSide) + " pixels a side and " +
                            std::to_string(kMaxPixels) + " pixels in all");
}

Image::Image(int width, int height, Color32 fill) {
  CheckSize(width, height);
  width_ = width;
  height_ = height;
  pixels_.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = fill.r;
    pixels_[i + 1] = fill.g;
    pixels_[i + 2] = fill.b;
    pixels_[i + 3] = fill.a;
  }
}

// Takes over the caller's buffer without copying; its length must be exactly width * height * 4.
Image::Image(int width, int height, std::vector<uint8_t> rgba) {
  CheckSize(width, height);
  if (rgba.size() != static_cast<size_t>(width) * height * 4) {
    throw ArgumentException("Image of " + std::to_string(width) + "x" + std::to_string(height) + " needs " +
                            std::to_string(static_cast<size_t>(width) * height * 4) + " bytes, got " +
                            std::to_string(rgba.size()));
  }
  width_ = width;
  height_ = height;
  pixels_ = std::move(rgba);
}

Color32 Image::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw IndexOutOfRangeException("Pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside " +
                                   std::to_string(width_) + "x" + std::to_string(height_));
  }
  // Rows follow one another without padding: in an image 10 wide, pixel (3, 2) starts at byte (2 *
  // 10 + 3) * 4 = 92.
  const uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void Image::SetPixel(int x, int y, Color32 c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw IndexOutOfRangeException("Pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside " +
                                   std::to_string(width_) + "x" + std::to_string(height_));
  }
  uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x) * 4;
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

void Image::FlipVertically() {
  size_t row = stride();
  // Swaps rows from the outside in, without a second buffer. With height 5 it swaps 0 with 4 and 1
  // with 3, and row 2 stays; with height 0 the loop never runs.
  for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels_.begin() + top * row, pixels_.begin() + (top + 1) * row, pixels_.begin() + bottom * row);
  }
}

Image Image::DecodePng(std::string_view bytes, std::string_view nameForErrors) {
  std::vector<uint8_t> pixels;
  PngDecodeJob job{};
  job.bytes = reinterpret_cast<const uint8_t*>(bytes.data());
  job.size = bytes.size();
  job.owner = &pixels;
  // Catches bad_alloc here because an exception must not travel through libpng's C frames; the
  // null result is reported as a libpng error instead.
  job.allocate = [](void* owner, uint32_t width, uint32_t height) -> uint8_t* {
    try {
      auto& out = *static_cast<std::vector<uint8_t>*>(owner);
      out.resize(static_cast<size_t>(width) * height * 4);
      return out.data();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  };
  if (!RunPngDecode(&job)) {
    throw FormatException("Cannot decode PNG '" + std::string(nameForErrors) + "': " + job.error);
  }
  return Image(static_cast<int>(job.width), static_cast<int>(job.height), std::move(pixels));
}

Image Image::LoadPng(const std::string& path) {
  std::optional<std::string> bytes = fs::ReadFile(path);
  if (!bytes) throw IOException("Cannot read PNG '" + path + "'");
  return DecodePng(*bytes, path);
}

std::string Image::EncodePng(const PngOptions& options) const {
  // PNG does not allow a zero width or height, so an empty image is refused before libpng is
  // involved.
  if (empty()) throw ArgumentException("Cannot encode an empty image as PNG");
  if (options.compressionLevel < -1 || options.compressionLevel > 9)
    throw ArgumentException("PNG compression level " + std::to_string(options.compressionLevel) + " is not in -1..9");
  std::string out;
  PngEncodeJob job{};
  job.pixels = pixels_.data();
  job.width = static_cast<uint32_t>(width_);
  job.height = static_cast<uint32_t>(height_);
  job.alpha = options.alpha;
  job.compressionLevel = options.compressionLevel;
  job.owner = &out;
  job.append = [](void* owner, const uint8_t* bytes, size_t count) -> bool {
    try {
      static_cast<std::string*>(owner)->append(reinterpret_cast<const char*>(bytes), count);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };
  if (!RunPngEncode(&job)) throw FormatException(std::string("Cannot encode PNG: ") + job.error);
  return out;
}

void Image::SavePng(const std::string& path, const PngOptions& options) const {
  // The whole PNG is encoded before the write is called, so an encoding error throws without
  // touching the file.
  fs::WriteFileAtomic(path, EncodePng(options));
}

}  // namespace engine::gles
