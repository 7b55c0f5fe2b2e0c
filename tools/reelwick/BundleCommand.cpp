/*
 * Runs one bundle subcommand per call: enciphering and deciphering text, packing and listing
 * bundles, making keys, signing and verifying. RunBundleCommand passes the words to Run, which
 * chooses a branch by the first word and checks the argument count before doing any work. The file
 * helpers report trouble by throwing, and RunBundleCommand turns a std::exception into one line on
 * stderr and exit 1, while usage mistakes return 2 directly. Sign writes its result beside the
 * bundle with .sig appended, and verify looks for it there.
 */
#include "tools/reelwick/BundleCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleCache.h"
#include "engine/assets/Ed25519.h"
#include "engine/assets/ZipArchive.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"
#include "host/Rc4Helper.h"
#include "runtime/PackFolder.h"

namespace {

namespace stdfs = std::filesystem;
using engine::IOException;

constexpr const char* kUsage =
    "usage: reelwick bundle encode TEXT|--file F\n"
    "       reelwick bundle decode HEX|--file F\n"
    "       reelwick bundle pack DIR OUT\n"
    "       reelwick bundle list BUNDLE\n"
    "       reelwick bundle keygen PRIVATE_OUT PUBLIC_OUT\n"
    "       reelwick bundle sign BUNDLE PRIVATE_KEY URL VERSION\n"
    "       reelwick bundle verify BUNDLE PUBLIC_KEY [URL VERSION]\n"
    "A signature covers the bundle's url, version and SHA-256 digest; publish it as URL.sig.\n"
    "The script cipher key is taken from REELWICK_SCRIPT_CIPHER_KEY when it is set.\n";

// The text must be consumed whole: "12" passes, while "", "12a", "+5", "-1" and a number too large
// for int64_t are refused. A refused text such as "-1" may still have changed version, so callers
// use it only after true.
bool ParseVersion(const char* text, int64_t& version) {
  std::string_view t(text);
  auto r = std::from_chars(t.data(), t.data() + t.size(), version);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && version >= 0;
}

// Bad usage: what was wrong first, then the usage.
int Usage(const std::string& why) {
  std::fprintf(stderr, "reelwick bundle: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// `command` takes `want` arguments (a phrase: "2 (DIR OUT)") and got `got`.
int Count(const char* command, const char* want, int got) {
  return Usage(std::string(command) + " takes " + want + ", got " + std::to_string(got) +
               (got == 1 ? " argument" : " arguments"));
}

}  // namespace

const char* BundleUsage() { return kUsage; }

namespace {

// A folder is told apart first to give it a message of its own. Failure always leaves by
// exception, so callers use the result without a check.
std::string ReadRequired(const std::string& path) {
  if (engine::fs::IsDirectory(path)) throw IOException("cannot read " + path + ": it is a folder");
  std::optional<std::string> bytes = engine::fs::ReadFile(path);
  if (!bytes) throw IOException("cannot read " + path);
  return std::move(*bytes);
}

// Private keys are written readable by their owner only, from the first byte
// on, and never over an existing file.
void WritePrivateFile(const std::string& path, const std::string& bytes) {
  // O_EXCL refuses an existing path in the same step that creates the file, so nothing can appear
  // between a check and the open. The mode is given here, not by a later chmod, so the file is
  // never open to others.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw IOException("cannot create " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered, so done advances by what it took; a call
    // interrupted by a signal is repeated from the same offset.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is kept first because close and unlink may overwrite it. The partial file is
      // removed, or O_EXCL would refuse the next attempt.
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw IOException("cannot write " + path + ": " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only here, so the key counts as written only once both
  // calls succeed.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    throw IOException("cannot write " + path + ": " + std::strerror(err));
  }
}

// "TEXT" or "--file F": the argument itself or the file's bytes.
bool TakeInput(int argc, char** argv, std::string& out) {
  // A lone "--file" is neither form and yields false, so it is reported as bad usage and not
  // enciphered as text.
  if (argc == 1 && std::strcmp(argv[0], "--file") != 0) {
    out = argv[0];
    return true;
  }
  if (argc == 2 && std::strcmp(argv[0], "--file") == 0) {
    out = ReadRequired(argv[1]);
    return true;
  }
  return false;
}

// Hex read from a file often ends in a newline. Only the ends are stripped, so " 0a1b\n" becomes
// "0a1b" while blanks in the middle stay; text that is all blanks becomes empty.
std::string TrimHex(std::string text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && space(text[start])) ++start;
  return text.substr(start);
}

int Pack(const std::string& dir, const std::string& out) {
  std::size_t count = 0;
  // The packed bytes must exist before the write is entered, so an exception from PackFolder skips
  // the write. PackFolder also fills count, which is read only afterwards.
  engine::fs::WriteFileAtomic(out, reelwick::PackFolder(dir, out, &count));
  std::printf("packed %zu assets into %s\n", count, out.c_str());
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 1) return Usage("no subcommand given");
  std::string command = argv[0];
  int rest = argc - 1;
  char** args = argv + 1;

  // This comes before the dispatch so that encode and decode both run under the given key. An
  // empty variable counts as unset.
  if (const char* key = std::getenv("REELWICK_SCRIPT_CIPHER_KEY"); key && *key) Rc4Helper::SetScriptCipherKey(key);

  if (command == "encode") {
    std::string input;
    if (!TakeInput(rest, args, input)) return Usage("encode takes one TEXT or --file F");
    std::printf("%s\n", Rc4Helper::EncodeRC4(input).c_str());
    return 0;
  }
  if (command == "decode") {
    std::string input;
    if (!TakeInput(rest, args, input)) return Usage("decode takes one HEX or --file F");
    std::string text = Rc4Helper::DecodeRC4Checked(TrimHex(std::move(input)));
    // Written by length, since deciphered bytes may hold a NUL that would end a %s early; no
    // newline is added, so redirected output is exactly the text.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (command == "pack") {
    if (rest != 2) return Count("pack", "2 arguments (the folder DIR and the bundle file OUT to write)", rest);
    return Pack(args[0], args[1]);
  }
  if (command == "list") {
    if (rest != 1) return Count("list", "1 argument (the BUNDLE)", rest);
    auto bundle = engine::AssetBundle::LoadFromFile(args[0]);
    for (const std::string& name : bundle->GetAllAssetNames()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (command == "keygen") {
    if (rest != 2) return Count("keygen", "2 arguments (PRIVATE_OUT and PUBLIC_OUT)", rest);
    std::string publicOut = args[1];
    // Checked before the private key is written; otherwise an existing public file would leave a
    // new private key behind without its partner.
    if (engine::fs::Exists(publicOut)) throw IOException("cannot create " + publicOut + ": it exists");
    engine::Ed25519::KeyPair pair = engine::Ed25519::Generate();
    WritePrivateFile(args[0], pair.privateKey + "\n");
    engine::fs::WriteFileAtomic(publicOut, pair.publicKey + "\n");
    std::printf("public key %s\n", pair.publicKey.c_str());
    return 0;
  }
  if (command == "sign") {
    if (rest != 4) return Count("sign", "4 arguments (BUNDLE PRIVATE_KEY URL VERSION)", rest);
    std::string bundle = args[0];
    int64_t version = 0;
    if (!ParseVersion(args[3], version))
      return Usage(std::string("VERSION must be a whole number from 0, got '") + args[3] + "'");
    // The manifest is made from the bundle's bytes as they are now, so a bundle packed again has
    // to be signed again.
    auto manifest = engine::BundleCache::ManifestOf(args[2], version, ReadRequired(bundle));
    engine::fs::WriteFileAtomic(bundle + ".sig", engine::BundleCache::SignManifest(ReadRequired(args[1]), manifest));
    std::printf("wrote %s.sig for %s version %lld\n", bundle.c_str(), args[2], static_cast<long long>(version));
    return 0;
  }
  if (command == "verify") {
    if (rest != 2 && rest != 4) return Count("verify", "2 or 4 arguments (BUNDLE PUBLIC_KEY [URL VERSION])", rest);
    std::string bundle = args[0];
    std::string publicKey = ReadRequired(args[1]);
    // ReadFile is used here and not ReadRequired so that a missing signature gets its own message.
    std::optional<std::string> signature = engine::fs::ReadFile(bundle + ".sig");
    if (!signature) {
      std::fprintf(stderr, "reelwick bundle: %s has no signature file %s.sig\n", bundle.c_str(), bundle.c_str());
      return 1;
    }
    // Without URL and VERSION the signature is checked against what it claims.
    auto manifest = engine::BundleCache::ReadManifest(*signature);
    if (!manifest) {
      std::fprintf(stderr, "reelwick bundle: %s.sig is not a bundle signature file\n", bundle.c_str());
      return 1;
    }
    std::string url = manifest->url;
    int64_t version = manifest->version;
    // With four arguments the caller's url and version replace those the signature claims, so the
    // check is against what the caller expects.
    if (rest == 4) {
      url = args[2];
      if (!ParseVersion(args[3], version))
        return Usage(std::string("VERSION must be a whole number from 0, got '") + args[3] + "'");
    }
    std::string why = engine::BundleCache::CheckSignature(publicKey, url, version, ReadRequired(bundle), *signature);
    // An empty string means that the signature verifies; other text is the reason why it does not.
    if (!why.empty()) {
      std::fprintf(stderr, "reelwick bundle: the signature of %s does NOT verify with %s: %s\n", bundle.c_str(),
                   args[1], why.c_str());
      return 1;
    }
    std::printf("the signature of %s verifies for %s version %lld\n", bundle.c_str(), url.c_str(),
                static_cast<long long>(version));
    return 0;
  }
  return Usage("unknown subcommand '" + command + "'");
}

}  // namespace

int RunBundleCommand(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reelwick bundle: %s\n", e.what());
    return 1;
  }
}
