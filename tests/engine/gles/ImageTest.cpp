/*
 * Exercises the PNG side of Image: encoding and decoding, file saving and loading, bounds checks
 * and row flipping. Inputs come from two sources. Pattern makes images whose channels differ from
 * pixel to pixel, for tests that go through the encoder. PngBuilder writes files by hand, so the
 * decoder can be fed formats, sizes and damage without relying on that encoder. Builder calls
 * chain in file order, Header first, then optional PLTE and tRNS chunks, then Pixels, and End
 * closes the file. Failures are checked by exception type and, for decoding and loading, by
 * message text too.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "engine/gles/Image.h"

namespace gles_test {
namespace {

using engine::Color32;
using engine::FormatException;
using engine::gles::Image;

// Builds PNG files chunk by chunk, independent of the encoder under test.
class PngBuilder {
 public:
  PngBuilder() { bytes_.assign("\x89PNG\r\n\x1a\n", 8); }

  PngBuilder& Header(uint32_t width, uint32_t height, int bitDepth, int colorType) {
    std::string data;
    Put32(data, width);
    Put32(data, height);
    data += static_cast<char>(bitDepth);
    data += static_cast<char>(colorType);
    // The explicit length keeps the three NUL bytes, which a plain C string would drop. They bring
    // the IHDR data to 4 + 4 + 1 + 1 + 3 = 13 bytes.
    data += std::string("\0\0\0", 3);  // deflate, adaptive filters, no interlace
    return Chunk("IHDR", data);
  }
  // `rows` are the raw scanlines without filter bytes; each gets filter 0.
  PngBuilder& Pixels(const std::vector<std::string>& rows) {
    // Row lengths are not checked against Header, so a case can declare one size and supply
    // another.
    std::string raw;
    for (const std::string& row : rows) raw += '\0' + row;
    // compressBound gives the worst-case size; compress then overwrites it with the real length,
    // and without the resize below the chunk would carry trailing zero bytes.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    packed.resize(size);
    return Chunk("IDAT", packed);
  }
  PngBuilder& Chunk(const char* type, const std::string& data) {
    // The length field counts the data alone, while the checksum further down covers the type and
    // the data, hence the joined string.
    Put32(bytes_, static_cast<uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    bytes_ += typed;
    Put32(bytes_, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
    return *this;
  }
  // Returns a copy of the buffer, so the result outlives the temporary builder it is usually
  // called on.
  std::string End() { return Chunk("IEND", "").bytes_; }

 private:
  static void Put32(std::string& out, uint32_t v) {
    // PNG integers are big-endian, so the top byte goes first: 258 becomes 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  }
  std::string bytes_;
};

// Taking ints lets byte values above 127, such as 200, be listed without a cast at each one.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Neighbouring pixels differ, so swapped channels, rows or columns show up: (1, 0) is (37, 7, 11,
// 242) and (0, 1) is (1, 60, 11, 254). The casts wrap modulo 256, so larger sizes stay valid.
Image Pattern(int width, int height) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.SetPixel(x, y,
                     Color32(static_cast<uint8_t>(x * 37 + y), static_cast<uint8_t>(y * 53 + 7),
                             static_cast<uint8_t>((x ^ y) * 11), static_cast<uint8_t>(255 - x * 13 - y)));
    }
  }
  return image;
}

TEST(ImageTest, PngRoundTripKeepsEveryPixel) {
  // Covers a single pixel, a single row, a single column and odd widths, where a mistake in row
  // stride or filtering would show.
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {7, 5}, {17, 1}, {1, 9}, {33, 31}}) {
    Image original = Pattern(w, h);
    std::string png = original.EncodePng();
    Image decoded = Image::DecodePng(png, "pattern.png");
    EXPECT_EQ(decoded, original) << w << "x" << h;
  }
  EXPECT_THROW(Image().EncodePng(), engine::ArgumentException);
}

// Frames are written fast and opaque: every level keeps the colours, RGB output drops only the alpha.
TEST(ImageTest, PngOptionsKeepColoursAtEveryLevelAndOpaqueDropsAlpha) {
  const Image original = Pattern(33, 31);
  // In zlib's numbering -1 is the default level, 0 stores without compressing and 9 is the
  // strongest.
  for (int level : {-1, 0, 1, 3, 9}) {
    for (bool alpha : {true, false}) {
      SCOPED_TRACE(std::to_string(level) + (alpha ? " rgba" : " rgb"));
      Image decoded = Image::DecodePng(original.EncodePng({alpha, level}), "pattern.png");
      ASSERT_EQ(decoded.width(), 33);
      for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 33; ++x) {
          Color32 want = original.GetPixel(x, y), got = decoded.GetPixel(x, y);
          // ASSERT leaves the test at the first mismatch, so a broken level does not report up to
          // 1023 pixels.
          ASSERT_EQ(got, Color32(want.r, want.g, want.b, alpha ? want.a : 255)) << x << "," << y;
        }
    }
  }
  // 10 and -2 lie just outside the accepted range of -1 to 9.
  EXPECT_THROW(original.EncodePng({true, 10}), engine::ArgumentException);
  EXPECT_THROW(original.EncodePng({true, -2}), engine::ArgumentException);
}

TEST(ImageTest, DecodeExpandsEveryPixelFormatToRgba8) {
  struct Case {
    const char* what;
    std::string png;
    std::vector<Color32> expected;  // one row
  };
  std::string palette = Bytes({10, 20, 30, 200, 100, 50});
  // Samples narrower than a byte are packed from the high bits: 0b10100000 at one bit gives 1, 0,
  // 1, and 0x01 at four bits gives palette entries 0 and 1. The palette's tRNS lists one alpha, so
  // entry 1 stays opaque. For grey, tRNS is a 16-bit value, here 7, and only pixels equal to it
  // turn transparent. 16-bit samples keep their high byte: 0xFF00 becomes 255 and 0x0001 becomes
  // 0.
  const Case cases[] = {
      {"grey 8",
       PngBuilder().Header(2, 1, 8, 0).Pixels({Bytes({0, 200})}).End(),
       {{0, 0, 0, 255}, {200, 200, 200, 255}}},
      {"grey 1",
       PngBuilder().Header(3, 1, 1, 0).Pixels({Bytes({0b10100000})}).End(),
       {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
      {"grey alpha 8", PngBuilder().Header(1, 1, 8, 4).Pixels({Bytes({10, 20})}).End(), {{10, 10, 10, 20}}},
      {"grey 8 with tRNS",
       PngBuilder().Header(2, 1, 8, 0).Chunk("tRNS", Bytes({0, 7})).Pixels({Bytes({7, 8})}).End(),
       {{7, 7, 7, 0}, {8, 8, 8, 255}}},
      {"rgb 16",
       PngBuilder().Header(1, 1, 16, 2).Pixels({Bytes({0xFF, 0x00, 0x80, 0x00, 0x00, 0x01})}).End(),
       {{255, 128, 0, 255}}},
      {"rgba 16", PngBuilder().Header(1, 1, 16, 6).Pixels({Bytes({1, 0, 2, 0, 3, 0, 4, 0})}).End(), {{1, 2, 3, 4}}},
      {"palette 4 with tRNS",
       PngBuilder().Header(2, 1, 4, 3).Chunk("PLTE", palette).Chunk("tRNS", Bytes({128})).Pixels({Bytes({0x01})}).End(),
       {{10, 20, 30, 128}, {200, 100, 50, 255}}},
      {"rgb 8", PngBuilder().Header(1, 1, 8, 2).Pixels({Bytes({9, 8, 7})}).End(), {{9, 8, 7, 255}}},
  };
  for (const Case& c : cases) {
    Image image = Image::DecodePng(c.png, c.what);
    ASSERT_EQ(image.width(), static_cast<int>(c.expected.size())) << c.what;
    ASSERT_EQ(image.height(), 1) << c.what;
    for (size_t x = 0; x < c.expected.size(); ++x) {
      EXPECT_EQ(image.GetPixel(static_cast<int>(x), 0), c.expected[x]) << c.what << " pixel " << x;
    }
  }
}

TEST(ImageTest, CorruptOrTruncatedPngIsRefusedNamingTheFile) {
  std::string good = Pattern(16, 16).EncodePng();
  std::string badCrc = good;
  // Data starts 4 bytes after the type's first letter, so this alters the seventh data byte while
  // the stored checksum stays as it was.
  badCrc[good.find("IDAT") + 10] ^= 0x55;  // inside the compressed pixels
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The cut at 20 bytes keeps the signature (8), the length and type (8) and the width (4), but no
  // height. IEND takes 12 bytes: length, type and checksum with no data. The huge case would need
  // 40,000,000,000 bytes of RGBA, beyond 32-bit arithmetic. The last case needs 4 * (1 + 12) = 52
  // raw bytes and supplies 4.
  const Case cases[] = {
      {"empty", ""},
      {"not a png", "GIF89a this is something else entirely"},
      {"cut in the pixels", good.substr(0, good.size() / 2)},
      {"cut before IEND", good.substr(0, good.size() - 12)},
      {"cut in the header", good.substr(0, 20)},
      {"bad chunk checksum", badCrc},
      {"zero width", PngBuilder().Header(0, 1, 8, 0).Pixels({""}).End()},
      {"huge", PngBuilder().Header(100000, 100000, 8, 6).Pixels({Bytes({0})}).End()},
      {"bad bit depth", PngBuilder().Header(1, 1, 3, 2).Pixels({Bytes({0, 0, 0})}).End()},
      {"pixels missing", PngBuilder().Header(4, 4, 8, 2).Pixels({Bytes({1, 2, 3})}).End()},
  };
  for (const Case& c : cases) {
    try {
      Image::DecodePng(c.bytes, "art/broken.png");
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const FormatException& e) {
      std::string message = e.what();
      EXPECT_NE(message.find("art/broken.png"), std::string::npos) << c.what << ": " << message;
      // The reason follows the name.
      EXPECT_GT(message.size(), message.find("art/broken.png") + std::string("art/broken.png': ").size() + 3)
          << c.what << ": " << message;
    }
  }
}

// A 206-byte file declaring 8192 x 8192 once allocated 256 MiB before failing.
TEST(ImageTest, DeclaredSizeBeyondTheDataIsRefusedBeforeAllocating) {
  auto bomb = engine::fs::ReadFile(std::string(REELWICK_SOURCE_DIR) + "/tests/corpus/png/huge-declared-size.png");
  ASSERT_TRUE(bomb);
  try {
    Image::DecodePng(*bomb, "art/bomb.png");
    ADD_FAILURE() << "accepted";
  } catch (const FormatException& e) {
    // The text ties the refusal to the declared size; the exception type alone would also match
    // other decoding errors.
    EXPECT_NE(std::string(e.what()).find("declared size 8192x8192"), std::string::npos) << e.what();
  }
  // Data that really is that compressible still decodes.
  Image flat(1024, 1024);
  // Guards the other side of the size check: 4 MiB of identical pixels packs very small, yet must
  // not be taken for a false declaration.
  Image back = Image::DecodePng(flat.EncodePng(), "art/flat.png");
  EXPECT_EQ(back.width(), 1024);
  EXPECT_EQ(back.height(), 1024);
}

TEST(ImageTest, SaveIsAtomicAndLoadReportsTheMissingPath) {
  std::string dir = engine::fs::MakeTempDirectory("gles-image");
  std::string path = engine::fs::JoinPath(dir, "out.png");
  Image first = Pattern(5, 3);
  first.SavePng(path);
  Image second = Pattern(2, 2);
  second.SavePng(path);  // replaces
  EXPECT_EQ(Image::LoadPng(path), second);
  // Nothing but the file itself is left beside it.
  int entries = 0;
  // A temporary file left behind by either save would appear here as a second entry.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "out.png");
  }
  EXPECT_EQ(entries, 1);

  std::string missing = engine::fs::JoinPath(dir, "missing.png");
  try {
    Image::LoadPng(missing);
    ADD_FAILURE() << "loaded a missing file";
  } catch (const engine::IOException& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  // The same path now exists but holds no PNG, so the expected error changes from IOException to
  // FormatException, still naming the path.
  engine::fs::WriteFileAtomic(missing, "not a png");
  try {
    Image::LoadPng(missing);
    ADD_FAILURE() << "decoded a text file";
  } catch (const FormatException& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

TEST(ImageTest, PixelAccessChecksBoundsAndFlipReversesRows) {
  Image image = Pattern(3, 4);
  Color32 top = image.GetPixel(2, 0);
  image.FlipVertically();
  // With four rows, row 0 moves to row 3 and the column stays the same.
  EXPECT_EQ(image.GetPixel(2, 3), top);
  EXPECT_THROW(image.GetPixel(3, 0), engine::IndexOutOfRangeException);
  EXPECT_THROW(image.SetPixel(0, -1, {}), engine::IndexOutOfRangeException);
  // A 2 x 2 RGBA image needs 16 bytes, so 15 is one short.
  EXPECT_THROW(Image(2, 2, std::vector<uint8_t>(15)), engine::ArgumentException);
}

}  // namespace
}  // namespace gles_test
