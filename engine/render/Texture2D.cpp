/*
 * Keeps a texture's pixels in memory and brings its GPU copy up to date only when gpuTexture is
 * called. Setters and edits merely raise flags; gpuTexture then works through them in order: late
 * pixels, upload, sampler settings. For art with transparency the upload uses a recoloured copy,
 * so the stored pixels are not changed by it. The end of the file registers the textures and their
 * enums for reflection.
 */
#include "engine/render/Texture2D.h"

#include <optional>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Reflect.h"
#include "engine/gles/Context.h"
#include "engine/gles/Texture.h"

namespace engine {

Texture::~Texture() = default;

void Texture::setFilterMode(FilterMode mode) {
  filterMode_ = mode;
  samplerDirty_ = true;
}

void Texture::setWrapMode(TextureWrapMode mode) {
  wrapMode_ = mode;
  samplerDirty_ = true;
}

// Affects more than the sampler: gpuTexture also compares this with the setting of the last upload
// and uploads again when they differ.
void Texture::setMipmaps(bool on) {
  mipmaps_ = on;
  samplerDirty_ = true;
}

void Texture::ApplySampler(gles::Texture& texture) const {
  const gles::TextureFilter filter = filterMode_ == FilterMode::Point      ? gles::TextureFilter::Point
                                     : filterMode_ == FilterMode::Trilinear ? gles::TextureFilter::Trilinear
                                                                            : gles::TextureFilter::Bilinear;
  texture.SetFilter(filter, mipmaps_);
  texture.SetWrap(wrapMode_ == TextureWrapMode::Repeat ? gles::TextureWrap::Repeat : gles::TextureWrap::Clamp);
}

Texture2D::Texture2D(int width, int height) : image_(width, height) {
  if (width <= 0 || height <= 0)
    throw ArgumentException("a texture needs a positive size, got " + std::to_string(width) + "x" +
                            std::to_string(height));
}

// The check reads the member because the parameter has already been moved from.
Texture2D::Texture2D(gles::Image image, std::string name) : Texture(std::move(name)), image_(std::move(image)) {
  if (image_.empty()) throw ArgumentException("a texture needs a non-empty image");
}

// release() gives up the pointer without running the gles::Texture destructor. With a current
// context gpu_ is destroyed in the usual way.
Texture2D::~Texture2D() {
  // GL names die with the context; a texture outliving it just forgets its copy.
  if (!gles::Context::Current()) (void)gpu_.release();
}

namespace {
// Loaded art: alpha is coverage and the texture may be drawn scaled down.
Texture2D* Loaded(Texture2D* texture) {
  texture->setAlphaIsTransparency(true);
  texture->setMipmaps(true);
  return texture;
}

// Every fully transparent texel takes the mean colour of its visible (or
// already coloured) neighbours, ring by ring outward from the visible ones, so
// each lands on the colour of the art nearest to it. Alpha stays. Linear in
// the texel count: each texel is queued once.
gles::Image Bled(const gles::Image& source) {
  const int w = source.width(), h = source.height();
  const uint8_t* in = source.data();
  // 0 is a transparent texel not reached yet, 1 one whose colour may be read, 2 one queued in a
  // ring but not coloured yet. A texel only moves from 0 to 2 to 1, which is why the loop below
  // ends.
  std::vector<uint8_t> done(static_cast<size_t>(w) * h);
  std::vector<int> ring, next;
  uint64_t visible = 0;
  for (int i = 0; i < w * h; ++i) {
    if (in[4 * i + 3] == 0) continue;
    done[i] = 1;
    ++visible;
  }
  // With no transparent texel there is nothing to fill, and with no visible one there is no colour
  // to spread.
  if (visible == static_cast<uint64_t>(w) * h || visible == 0) return source;
  gles::Image out = source;
  uint8_t* px = out.data();
  // Calls f with the index of each of the up to eight surrounding texels. Those beyond the edge
  // are skipped, not wrapped, so a corner texel has three.
  auto neighbours = [&](int i, auto&& f) {
    const int x = i % w, y = i / w;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h) f(ny * w + nx);
      }
  };
  for (int i = 0; i < w * h; ++i)
    if (!done[i]) {
      bool edge = false;
      // Testing for 1 and not for nonzero keeps texels queued earlier in this same scan from
      // counting as visible; otherwise the first ring would spread along the scan direction.
      neighbours(i, [&](int n) { edge = edge || done[n] == 1; });
      if (edge) {
        ring.push_back(i);
        done[i] = 2;  // queued
      }
    }
  while (!ring.empty()) {
    for (int i : ring) {
      int acc[3] = {0, 0, 0}, n = 0;
      neighbours(i, [&](int j) {
        // Texels of the same ring are still 2 and are left out, so the result does not depend on
        // the order within a ring. At least one neighbour is 1, since that is how a texel gets
        // queued, so n is never 0 below.
        if (done[j] != 1) return;
        for (int c = 0; c < 3; ++c) acc[c] += px[4 * j + c];
        ++n;
      });
      // Adding n / 2 rounds to the nearest value: a sum of 500 over 3 neighbours gives 501 / 3 =
      // 167, where plain division would give 166.
      for (int c = 0; c < 3; ++c) px[4 * i + c] = static_cast<uint8_t>((acc[c] + n / 2) / n);
    }
    next.clear();
    // The ring becomes readable only after all of it has been coloured. Marking a neighbour 2 as
    // it is queued keeps a second ring texel from queuing it again.
    for (int i : ring) done[i] = 1;
    for (int i : ring)
      neighbours(i, [&](int j) {
        if (done[j] == 0) {
          done[j] = 2;
          next.push_back(j);
        }
      });
    ring.swap(next);
  }
  return out;
}
}  // namespace

Texture2D* Texture2D::LoadPng(std::string_view bytes, std::string name) {
  gles::Image image = gles::Image::DecodePng(bytes, name);
  return Loaded(Asset::New<Texture2D>(std::move(image), std::move(name)));
}

Texture2D* Texture2D::LoadFile(const std::string& path) {
  gles::Image image = gles::Image::LoadPng(path);
  std::string name = path;
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
  // Only a trailing ".png" is cut: "art/seven.png" becomes "seven", while "seven.png.bak" keeps
  // its full name. The match is case-sensitive.
  if (auto dot = name.rfind(".png"); dot != std::string::npos && dot + 4 == name.size()) name.resize(dot);
  return Loaded(Asset::New<Texture2D>(std::move(image), std::move(name)));
}

Texture2D* Texture2D::whiteTexture() {
  static Ref<Texture2D> white;
  // Made on first use, and again if the handle has become empty. It does not go through Loaded, so
  // mipmaps stay off.
  if (!white) white = Asset::New<Texture2D>(gles::Image(1, 1, Color32(255, 255, 255, 255)), "UnityWhite");
  return white.get();
}

Texture2D* Texture2D::blackTexture() {
  static Ref<Texture2D> black;
  if (!black) black = Asset::New<Texture2D>(gles::Image(1, 1, Color32(0, 0, 0, 255)), "UnityBlack");
  return black.get();
}

Color Texture2D::GetPixel(int x, int y) const {
  if (late_) Fill(false);
  // Rows are stored top-down while y counts from the bottom: in an image 4 high, y = 0 reads row
  // 3.
  return image_.GetPixel(x, image_.height() - 1 - y).ToColor();
}

// The late pixels are this texture's content made on demand, so a const read
// may complete them; the source writes through SetPixel.
void Texture2D::Fill(bool onlyShown) const {
  // The flags are cleared before the callback runs, so a full fill that reads its own pixels does
  // not start another, and a MarkLatePixels call made during the fill is kept. After a fill of the
  // shown pixels only, late_ stays set and the next full read completes the rest.
  lateShown_ = false;
  if (!onlyShown) late_ = false;
  if (fill_) fill_(onlyShown);
}

// Changes the memory copy only and raises no flag; Apply is what makes the next gpuTexture call
// upload it.
void Texture2D::SetPixel(int x, int y, const Color& color) {
  image_.SetPixel(x, image_.height() - 1 - y, Color32::FromColor(color));
}

bool Texture2D::LoadImage(std::string_view bytes) {
  try {
    // A failed decode throws before the assignment, so the old pixels survive. The new image may
    // have another size.
    image_ = gles::Image::DecodePng(bytes, name().empty() ? "<texture>" : name());
  } catch (const FormatException&) {
    return false;
  }
  pixelsDirty_ = true;
  return true;
}

const gles::Texture& Texture2D::gpuTexture() {
  // Must come before the upload, which reads image_.
  if (lateShown_) Fill(true);
  // Turning mipmaps on or off redoes the upload: the chain is made from the pixels.
  if (gpu_ && mipmaps_ != uploadedWithMipmaps_) pixelsDirty_ = true;
  if (!gpu_ || pixelsDirty_) {
    std::optional<gles::Image> bled;
    if (alphaIsTransparency_) bled = Bled(image_);
    const gles::Image& pixels = bled ? *bled : image_;
    // A new GPU texture takes its pixels in the constructor and has no sampler settings yet, hence
    // the flag. An existing one is refreshed by Upload, or by UploadWithMipmaps below when a chain
    // is wanted.
    if (!gpu_) {
      gpu_ = std::make_unique<gles::Texture>(pixels);
      samplerDirty_ = true;
    } else if (!mipmaps_) {
      gpu_->Upload(pixels);
    }
    if (mipmaps_) gpu_->UploadWithMipmaps(pixels);
    uploadedWithMipmaps_ = mipmaps_;
    pixelsDirty_ = false;
  }
  // Kept apart from the upload, so changing just the filter or wrap mode does not send the pixels
  // again.
  if (samplerDirty_) {
    ApplySampler(*gpu_);
    samplerDirty_ = false;
  }
  return *gpu_;
}

using namespace reflect;

// Setters are registered as they are, so changes made through reflection raise the same flags as
// those from C++. LoadImage goes through a lambda that takes a std::string and passes it on as a
// view.
REELWICK_REFLECT(Texture2D) {
  Enum<FilterMode>("Engine.FilterMode", "How texels are sampled")
      .value("Point", FilterMode::Point)
      .value("Bilinear", FilterMode::Bilinear)
      .value("Trilinear", FilterMode::Trilinear);
  Enum<TextureWrapMode>("Engine.TextureWrapMode", "What lies beyond a texture's edge")
      .value("Repeat", TextureWrapMode::Repeat)
      .value("Clamp", TextureWrapMode::Clamp);
  Class<Texture>("Engine.Texture", "Base of the textures")
      .base<Object>()
      .readonly("width", &Texture::width, "Width in pixels")
      .readonly("height", &Texture::height, "Height in pixels")
      .property("filterMode", &Texture::filterMode, &Texture::setFilterMode, "Sampling filter")
      .property("wrapMode", &Texture::wrapMode, &Texture::setWrapMode, "Addressing beyond the edges")
      .readonly("texelSize", &Texture::texelSize, "Size of one texel in texture coordinates")
      .property("mipmaps", &Texture::mipmaps, &Texture::setMipmaps, "Minification reads a mip chain made at upload");
  Class<Texture2D>("Engine.Texture2D", "A 2D texture of RGBA pixels")
      .base<Texture>()
      // A script's picture is art as a loaded one is: drawn with a mip chain and clean edges.
      .constructor([](int w, int h) { return Loaded(Asset::New<Texture2D>(w, h)); },
                   "A transparent texture of the size, drawn as loaded art is (mip chain, clean edges)")
      .names({"width", "height"})
      .staticProperty("whiteTexture", &Texture2D::whiteTexture, nullptr, "The plain opaque white texture")
      .staticProperty("blackTexture", &Texture2D::blackTexture, nullptr, "The plain opaque black texture")
      .method("GetPixel", &Texture2D::GetPixel, "The colour at x from the left, y from the bottom")
      .names({"x", "y"})
      .method("SetPixel", &Texture2D::SetPixel, "Sets the colour at x, y; call Apply to upload")
      .names({"x", "y", "color"})
      .method("Apply", &Texture2D::Apply, "Uploads changed pixels before the next draw")
      .property("alphaIsTransparency", &Texture2D::alphaIsTransparency, &Texture2D::setAlphaIsTransparency,
                "Transparent texels take their neighbours' colour on upload, so edges stay clean")
      .method(
          "LoadImage", [](Texture2D& t, const std::string& bytes) { return t.LoadImage(bytes); },
          "Replaces the pixels with decoded PNG bytes; false when they do not decode")
      .names({"bytes"});
}

}  // namespace engine
