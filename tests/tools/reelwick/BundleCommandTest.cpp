// Runs `reelwick bundle` as a user would and checks its outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/BundleCache.h"
#include "engine/core/FileSystem.h"
#include "host/Rc4Helper.h"
#include "support/RunProgram.h"

namespace {

using engine::fs::JoinPath;

// Drives the bundle subcommands through the real program and compares exit codes, printed text and
// written files with what the engine's own classes make of them. Each test works in a fresh
// temporary folder: it writes inputs there, runs one command after another on the results, and
// reads them back through AssetBundle, Rc4Helper or BundleCache. That cross-check ties the tool's
// formats to the code that loads them in a game. Exit code 0 stands for success, 1 for a command
// that failed and 2 for a wrong command line.
class BundleCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = engine::fs::MakeTempDirectory("bundle_command_test_"); }
  void TearDown() override { engine::fs::Remove(dir_); }
  std::string Path(const std::string& name) const { return JoinPath(dir_, name); }
  std::string dir_;
};

// The inputs cover the two treatments a file can get: Lua sources are encoded and renamed, while
// the picture and the text are stored byte for byte.
TEST_F(BundleCommandTest, PackListAndDecodeRoundTrip) {
  const std::string boot = "-- 启动\nBootBehaviour.instance:LoadLuaAndScene()\n";
  const std::string main = "Main = {}\nfunction Main.init(self) print('init') end\n";
  // The length is given because the bytes include a NUL; built from the bare literal, the string
  // would stop after 8 of its 10 bytes.
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
  engine::fs::WriteFileAtomic(Path("src/Assets/Boot/Boot.lua"), boot);
  engine::fs::WriteFileAtomic(Path("src/Assets/LuaCode/Lua/Main.lua"), main);
  engine::fs::WriteFileAtomic(Path("src/Assets/Art/Logo.png"), png);
  engine::fs::WriteFileAtomic(Path("src/Assets/Data/notes.txt"), "kept as is");

  Result pack = Reelwick({"bundle", "pack", Path("src"), Path("out/boot")});
  ASSERT_EQ(pack.exitCode, 0) << pack.output;

  Result list = Reelwick({"bundle", "list", Path("out/boot")});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  // Names start below the packed folder, come out sorted, and show .lua turned into .lua.txt.
  // Comparing the whole output also rules out extra lines.
  EXPECT_EQ(list.output,
            "Assets/Art/Logo.png\nAssets/Boot/Boot.lua.txt\nAssets/Data/notes.txt\nAssets/LuaCode/Lua/Main.lua.txt\n");

  auto bundle = engine::AssetBundle::LoadFromFile(Path("out/boot"));
  EXPECT_EQ(bundle->LoadBytes("Assets/Art/Logo.png"), png);
  EXPECT_EQ(bundle->LoadBytes("Assets/Data/notes.txt"), "kept as is");
  // The stored text is the hex form of the encoded script; it is kept for the decode command
  // below.
  std::string bootHex = bundle->LoadTextAsset("Assets/Boot/Boot.lua.txt")->text;
  EXPECT_EQ(Rc4Helper::DecodeRC4(bootHex), boot);
  EXPECT_EQ(Rc4Helper::DecodeRC4(bundle->LoadTextAsset("Assets/LuaCode/Lua/Main.lua.txt")->text), main);

  // The added newline imitates a text file saved by hand, and decode has to ignore it. The output
  // must equal boot exactly, its non-ASCII comment included.
  engine::fs::WriteFileAtomic(Path("boot.hex"), bootHex + "\n");
  Result decoded = Reelwick({"bundle", "decode", "--file", Path("boot.hex")});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.output;
  EXPECT_EQ(decoded.output, boot);

  // The same folder packs to the same bytes.
  ASSERT_EQ(Reelwick({"bundle", "pack", Path("src"), Path("again")}).exitCode, 0);
  // Packing must not let the time or the output's name into the file, or equal sources would give
  // differing bundles.
  EXPECT_EQ(engine::fs::ReadFile(Path("again")), engine::fs::ReadFile(Path("out/boot")));
}

TEST_F(BundleCommandTest, PackRefusesLinksOutOfTheFolder) {
  // An ordinary file goes along with the link, so the refusal can't be blamed on an empty folder.
  engine::fs::WriteFileAtomic(Path("src/Assets/a.txt"), "a");
  engine::fs::WriteFileAtomic(Path("secret.txt"), "secret");
  std::filesystem::create_symlink(Path("secret.txt"), Path("src/Assets/leak.txt"));
  Result pack = Reelwick({"bundle", "pack", Path("src"), Path("out/boot")});
  EXPECT_EQ(pack.exitCode, 1) << pack.output;
  EXPECT_NE(pack.output.find("symbolic link to a file outside"), std::string::npos) << pack.output;
  // A refused pack leaves no output behind that could be taken for a finished bundle.
  EXPECT_FALSE(engine::fs::Exists(Path("out/boot")));
  // A link that stays inside is packed as the file it names.
  std::filesystem::remove(Path("src/Assets/leak.txt"));
  // The target is an absolute path, so what counts is where the link ends up, not how it is
  // written.
  std::filesystem::create_symlink(Path("src/Assets/a.txt"), Path("src/Assets/b.txt"));
  ASSERT_EQ(Reelwick({"bundle", "pack", Path("src"), Path("out/boot")}).exitCode, 0);
  EXPECT_EQ(engine::AssetBundle::LoadFromFile(Path("out/boot"))->LoadTextAsset("Assets/b.txt")->text, "a");
}

TEST_F(BundleCommandTest, EncodeAndDecodeText) {
  Result encoded = Reelwick({"bundle", "encode", "print('中文')"});
  ASSERT_EQ(encoded.exitCode, 0) << encoded.output;
  // The command prints the hex followed by a newline, which has to come off before the hex is
  // passed back as an argument.
  EXPECT_EQ(encoded.output, Rc4Helper::EncodeRC4("print('中文')") + "\n");
  std::string hex = encoded.output.substr(0, encoded.output.size() - 1);
  Result decoded = Reelwick({"bundle", "decode", hex});
  EXPECT_EQ(decoded.exitCode, 0);
  // Decode adds no newline of its own, so the text comes back exactly as it was given.
  EXPECT_EQ(decoded.output, "print('中文')");

  // The file's final newline is content here and is encoded with the rest, unlike the one decode
  // skips after hex.
  engine::fs::WriteFileAtomic(Path("script.lua"), "return 42\n");
  Result fromFile = Reelwick({"bundle", "encode", "--file", Path("script.lua")});
  EXPECT_EQ(fromFile.output, Rc4Helper::EncodeRC4("return 42\n") + "\n");

  // Two hex digits make a byte, so valid hex has an even length and one more character makes it
  // odd. The message is about the length, though G is no hex digit either.
  Result bad = Reelwick({"bundle", "decode", hex + "G"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.output.find("odd length"), std::string::npos) << bad.output;
}

// Follows one bundle through its life: make a key pair, sign, verify, then change what was signed
// and expect refusal.
TEST_F(BundleCommandTest, KeygenSignVerify) {
  engine::fs::WriteFileAtomic(Path("boot"), "bundle bytes");
  Result keygen = Reelwick({"bundle", "keygen", Path("publisher.key"), Path("publisher.pub")});
  ASSERT_EQ(keygen.exitCode, 0) << keygen.output;
  struct stat info {};
  ASSERT_EQ(stat(Path("publisher.key").c_str(), &info), 0);
  // The mask drops the file type bits from st_mode; 0600 lets the owner alone read and write the
  // private key.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // An existing key is never overwritten.
  Result again = Reelwick({"bundle", "keygen", Path("publisher.key"), Path("other.pub")});
  // The public key's name is new this time, so the existing private key is what stops the command.
  EXPECT_EQ(again.exitCode, 1) << again.output;

  Result sign = Reelwick({"bundle", "sign", Path("boot"), Path("publisher.key"), "https://cdn.example/boot", "7"});
  ASSERT_EQ(sign.exitCode, 0) << sign.output;
  // Sign puts its result beside the bundle as boot.sig, and the manifest read from it carries the
  // url and version given on the command line.
  auto manifest = engine::BundleCache::ReadManifest(*engine::fs::ReadFile(Path("boot.sig")));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->url, "https://cdn.example/boot");
  EXPECT_EQ(manifest->version, 7);
  // Without a url and version, verify reports the signed ones; with them, as in the calls below,
  // they must match too.
  Result verify = Reelwick({"bundle", "verify", Path("boot"), Path("publisher.pub")});
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
  EXPECT_NE(verify.output.find("verifies for https://cdn.example/boot version 7"), std::string::npos);
  EXPECT_EQ(Reelwick({"bundle", "verify", Path("boot"), Path("publisher.pub"), "https://cdn.example/boot", "7"}).exitCode, 0);
  // The same signature does not vouch for another version or url.
  Result relabel = Reelwick({"bundle", "verify", Path("boot"), Path("publisher.pub"), "https://cdn.example/boot", "8"});
  EXPECT_EQ(relabel.exitCode, 1);
  // The message gives the version that was signed, 7, not the 8 that was asked for.
  EXPECT_NE(relabel.output.find("for version 7"), std::string::npos) << relabel.output;

  // One letter changes and the length stays at 12 bytes, so a comparison of sizes would not
  // notice.
  engine::fs::WriteFileAtomic(Path("boot"), "bundle bytez");
  Result tampered = Reelwick({"bundle", "verify", Path("boot"), Path("publisher.pub")});
  EXPECT_EQ(tampered.exitCode, 1);
  EXPECT_NE(tampered.output.find("does NOT verify"), std::string::npos) << tampered.output;

  engine::fs::Remove(Path("boot.sig"));
  EXPECT_EQ(Reelwick({"bundle", "verify", Path("boot"), Path("publisher.pub")}).exitCode, 1);
}

TEST_F(BundleCommandTest, BadUsageAndBadInput) {
  // In order: no subcommand, an unknown one, a missing output, missing text, --file without a
  // name, one argument too many, and sign with just the bundle.
  const std::vector<std::string> usage[] = {
      {"bundle"},
      {"bundle", "frobnicate"},
      {"bundle", "pack", Path("src")},
      {"bundle", "encode"},
      {"bundle", "decode", "--file"},
      {"bundle", "list", "a", "b"},
      {"bundle", "sign", Path("x")},
  };
  for (const auto& args : usage) {
    Result result = Reelwick(args);
    // On a mismatch the last argument is printed to tell which case it was.
    EXPECT_EQ(result.exitCode, 2) << args.back();
    EXPECT_NE(result.output.find("usage: reelwick bundle"), std::string::npos) << result.output;
  }
  // From here the command lines are well formed and the input is at fault, so the exit code is 1
  // instead of 2.
  engine::fs::WriteFileAtomic(Path("notzip"), "plain text");
  Result list = Reelwick({"bundle", "list", Path("notzip")});
  EXPECT_EQ(list.exitCode, 1);
  // The error has to name the file, since its content gives the user nothing to go by.
  EXPECT_NE(list.output.find(Path("notzip")), std::string::npos) << list.output;
  EXPECT_EQ(Reelwick({"bundle", "pack", Path("missing"), Path("out")}).exitCode, 1);
}

}  // namespace
