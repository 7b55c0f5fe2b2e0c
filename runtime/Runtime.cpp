/*
 * Puts the engine behind one object that an app creates, steps frame by frame and shuts down. The
 * constructor claims a process-wide flag, registers the classes, applies the deployment settings
 * and builds the GameSession; calls that need the session reach it through Impl::live(), which
 * throws once it is gone. Log lines and mixed sound leave through LogBuffer and AudioRing, which
 * Impl holds apart from the session, so TakeLog and ReadAudio still work after Shutdown. Shutdown
 * drops the session, removes the log sink and frees the flag for the next Runtime.
 */
#include "reelwick/Runtime.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "engine/assets/Ed25519.h"
#include "engine/audio/AudioMixer.h"
#include "engine/core/Log.h"
#include "engine/gles/Context.h"
#include "engine/physics/Physics.h"
#include "engine/platform/AdsSdk.h"
#include "engine/render/RenderSystem.h"
#include "host/BootBehaviour.h"
#include "runtime/GameSession.h"
#include "services/OddsManager.h"

namespace reelwick {

const char* VersionString() { return REELWICK_VERSION_STRING; }

namespace {

constexpr int kMaxSide = 8192;
constexpr size_t kMaxLogLines = 4096;

// True while a Runtime holds the engine. The constructor claims it with one atomic exchange, so of
// two threads constructing at once only one gets through.
std::atomic<bool> g_live{false};

// The newest lines, for TakeLog; written from any thread that logs.
class LogBuffer : public engine::LogSink {
 public:
  void Write(engine::LogLevel level, std::string_view text) override {
    std::lock_guard lock(mutex_);
    // A full buffer loses its oldest line before taking the new one, which bounds memory when
    // nobody calls TakeLog.
    if (lines_.size() == kMaxLogLines) lines_.pop_front();
    lines_.push_back({static_cast<LogLevel>(level), std::string(text)});
  }
  std::vector<LogLine> Take() {
    std::lock_guard lock(mutex_);
    std::vector<LogLine> out(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
    lines_.clear();
    return out;
  }

 private:
  std::mutex mutex_;
  std::deque<LogLine> lines_;
};

// Mixed sound between the frame loop (the only writer) and the app's audio
// callback (the only reader): a ring of a second's stereo frames with no lock,
// so the callback never waits on a frame. What the app does not take in time
// is dropped, newest first, so sound never lags behind the game.
class AudioRing {
 public:
  static constexpr size_t kFrames = Runtime::kAudioRate;
  void Write(const float* samples, size_t frames) {
    // head_ and tail_ count frames ever written and read and are wrapped only when indexing, so
    // their difference is the fill: with 300 written and 100 read, 200 wait and kFrames - 200 are
    // free.
    const size_t head = head_.load(std::memory_order_relaxed);
    // Pairs with the release store in Read: slots counted as free here have already been copied
    // out.
    const size_t tail = tail_.load(std::memory_order_acquire);
    const size_t room = kFrames - (head - tail);
    if (frames > room) frames = room;
    for (size_t i = 0; i < frames; ++i) {
      const size_t at = (head + i) % kFrames * 2;
      buffer_[at] = samples[2 * i];
      buffer_[at + 1] = samples[2 * i + 1];
    }
    // Stored after the samples, with release order, so a reader that sees the new head also sees
    // the sound before it.
    head_.store(head + frames, std::memory_order_release);
  }
  size_t Read(float* out, size_t frames) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t head = head_.load(std::memory_order_acquire);
    // When too little sound is waiting, fewer frames are copied and the rest of `out` is left
    // untouched; the caller must go by the returned count.
    if (frames > head - tail) frames = head - tail;
    for (size_t i = 0; i < frames; ++i) {
      const size_t at = (tail + i) % kFrames * 2;
      out[2 * i] = buffer_[at];
      out[2 * i + 1] = buffer_[at + 1];
    }
    tail_.store(tail + frames, std::memory_order_release);
    return frames;
  }

 private:
  std::vector<float> buffer_ = std::vector<float>(kFrames * 2);
  std::atomic<size_t> head_{0}, tail_{0};
};

class RingSink : public engine::AudioSink {
 public:
  explicit RingSink(std::shared_ptr<AudioRing> ring) : ring_(std::move(ring)) {}
  void Write(const float* samples, size_t frames) override { ring_->Write(samples, frames); }

 private:
  std::shared_ptr<AudioRing> ring_;
};

void CheckSize(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    throw Error("the screen size must be 1 to 8192 pixels each way, not " + std::to_string(width) + "x" +
                std::to_string(height));
}

}  // namespace

struct Runtime::Impl {
  Settings settings;
  std::unique_ptr<GameSession> session;
  std::shared_ptr<LogBuffer> log = std::make_shared<LogBuffer>();
  std::shared_ptr<AudioRing> audio = std::make_shared<AudioRing>();
  // Set once the host's GL context has been adopted. Step resets the state cache only then, and
  // Present refuses to run without it.
  bool adopted = false;

  GameSession& live() {
    if (!session) throw Error("the runtime was shut down");
    return *session;
  }
};

Runtime::Runtime(Settings settings) : impl_(std::make_unique<Impl>()) {
  // Checked before the flag is claimed, so a bad size throws without blocking a later Runtime.
  CheckSize(settings.width, settings.height);
  if (g_live.exchange(true)) throw Error("a Runtime is alive already; one runs at a time");
  try {
    RegisterAllClasses();
    const DeploymentSettings& d = settings.deployment;
    if (!d.ads.empty()) engine::platform::AdsSdk::Configure(engine::platform::AdsSdk::Settings::Parse(d.ads));
    if (!d.oddsServer.empty()) OddsManager::SetServerBaseUrl(d.oddsServer);
    if (!d.bundlePublicKey.empty()) {
      engine::Ed25519::ParsePublicKey(d.bundlePublicKey);  // refused here rather than at the first download
      BootBehaviour::SetBundlePublicKey(d.bundlePublicKey);
    }
    if (settings.surface == Surface::HostContext) {
      engine::gles::Context::AdoptCurrent();
      impl_->adopted = true;
    }
  } catch (const std::exception& e) {
    // The destructor does not run for an object whose constructor threw, so the claim is given
    // back here.
    g_live = false;
    throw Error(std::string("cannot start the runtime: ") + e.what());
  }
  engine::Log::AddSink(impl_->log);
  if (!settings.logToStderr) engine::Log::SetStderrEnabled(false);
  SessionOptions options;
  options.dataDirectory = settings.dataFolder;
  options.width = settings.width;
  options.height = settings.height;
  options.alpha = settings.alpha;
  // An explicit batchMode wins; left unset, it is on for a headless surface and off otherwise.
  options.batchMode = settings.batchMode.value_or(settings.surface == Surface::Headless);
  impl_->session = std::make_unique<GameSession>(options);
  if (settings.audio)
    impl_->session->world().GetOrAddSystem<engine::AudioMixer>().SetSink(std::make_unique<RingSink>(impl_->audio));
  // Moved last because the lines above still read `settings`. SaveFrame and Shutdown use the
  // stored copy.
  impl_->settings = std::move(settings);
}

Runtime::~Runtime() { Shutdown(); }

void Runtime::Open(const std::string& package) {
  GameSession& s = impl_->live();
  try {
    s.OpenPackage(package);
    s.LoadStartScene();
  } catch (const std::exception& e) {
    throw Error(e.what());
  }
}

void Runtime::Step(double seconds) {
  // Written as !(seconds > 0) so that NaN is refused too, since it fails every ordered comparison.
  // Exactly 10 is accepted.
  if (!(seconds > 0) || seconds > 10) throw Error("a frame is above 0 and at most 10 seconds");
  GameSession& s = impl_->live();
  // The app drew with the same context since the last frame: the state cache is stale.
  if (impl_->adopted) engine::gles::Context::Shared().state().Reset();
  s.Step(1, seconds);
}

void Runtime::SetDrawing(bool enabled) { impl_->live().SetDrawing(enabled); }

Frame Runtime::ReadFrame() {
  Frame frame;
  if (std::optional<engine::gles::Image> image = impl_->live().LastFrame()) {
    frame.width = image->width();
    frame.height = image->height();
    frame.rgba = std::move(image->pixels());
  }
  return frame;
}

// A missing frame or a failed write is logged and returned as false, but after Shutdown live()
// still throws, as it stands outside the try.
bool Runtime::SaveFrame(const std::string& path) {
  std::optional<engine::gles::Image> image = impl_->live().LastFrame();
  if (!image) {
    engine::Log::Error("cannot write '" + path + "': no frame was drawn");
    return false;
  }
  try {
    engine::gles::Image::PngOptions png;
    png.alpha = impl_->settings.alpha;
    image->SavePng(path, png);
  } catch (const std::exception& e) {
    engine::Log::Error("cannot write '" + path + "': " + e.what());
    return false;
  }
  return true;
}

void Runtime::Present(unsigned framebuffer, int width, int height) {
  GameSession& s = impl_->live();
  if (!impl_->adopted) throw Error("Present needs Surface::HostContext; a headless runtime reads frames back");
  CheckSize(width, height);
  s.world().GetOrAddSystem<engine::RenderSystem>().PresentLastFrame(framebuffer, width, height);
}

void Runtime::Resize(int width, int height) {
  CheckSize(width, height);
  impl_->live().world().GetOrAddSystem<engine::RenderSystem>().SetTargetSize(width, height);
}

void Runtime::Pointer(float x, float y, bool pressed) {
  impl_->live().world().GetOrAddSystem<engine::PointerInput>().SetPointer(engine::Vector2(x, y), pressed);
}

void Runtime::Pause(bool paused) { impl_->live().world().SetApplicationPause(paused); }
void Runtime::Focus(bool focused) { impl_->live().world().SetApplicationFocus(focused); }

// Bypasses live(), so the audio callback does not touch the session; after Shutdown it drains what
// is left in the ring and then gets 0 frames.
size_t Runtime::ReadAudio(float* out, size_t frames) { return impl_->audio->Read(out, frames); }

std::vector<LogLine> Runtime::TakeLog() { return impl_->log->Take(); }

void Runtime::Shutdown() {
  // A second call, such as the destructor's after an explicit Shutdown, ends here and so cannot
  // clear a flag that a newer Runtime has claimed.
  if (!impl_ || !impl_->session) return;
  // The session goes while the sink is still attached, so lines logged during its teardown can
  // still be fetched with TakeLog.
  impl_->session.reset();
  engine::Log::RemoveSink(impl_->log);
  if (!impl_->settings.logToStderr) engine::Log::SetStderrEnabled(true);
  g_live = false;
}

GameSession& Runtime::session() { return impl_->live(); }

}  // namespace reelwick
