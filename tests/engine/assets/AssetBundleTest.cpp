/*
 * Exercises reading zip-based bundles from a file, from memory and through the async call. Entries
 * must come back byte for byte, unsafe names and input that is no zip are refused with an error
 * naming the source, and damaged data shows up only when the entry is read. Each test works in its
 * own temporary directory, made before it and removed after it. Well-formed bundles are written
 * with ZipArchive::Write; archives it would refuse are built with libzip directly and then opened
 * through AssetBundle.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/ZipArchive.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"

namespace engine {
namespace {

class AssetBundleTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fs::MakeTempDirectory("assets_test_"); }
  void TearDown() override { fs::Remove(dir_); }
  std::string Path(const std::string& name) const { return fs::JoinPath(dir_, name); }

  // Writes a zip with libzip itself, so names our writer refuses can be stored.
  std::string WriteRawZip(const std::string& file, const std::vector<std::string>& names) {
    std::string path = Path(file);
    int code = 0;
    // ZIP_TRUNCATE drops what an earlier call left under the same name. The unsafe-name test
    // reuses one file for each pass, so entries of the previous pass would otherwise stay in the
    // archive.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    EXPECT_NE(archive, nullptr);
    // libzip reads the buffer during zip_close, not when the source is made, so the data has to
    // live until then; being static, it does.
    static const char kData[] = "payload";
    for (const std::string& name : names) {
      // The minus one leaves out the terminating NUL, so 7 bytes are stored. The last argument, 0,
      // tells libzip not to free the buffer.
      zip_source_t* source = zip_source_buffer(archive, kData, sizeof kData - 1, 0);
      EXPECT_GE(zip_file_add(archive, name.c_str(), source, 0), 0) << name;
    }
    // Until this call the entries are only queued; closing writes the file.
    EXPECT_EQ(zip_close(archive), 0);
    return path;
  }

  // Puts the error kind in front of the text, as in "FormatException: ...", so a single string can
  // be searched for kind, path and entry name. An exception that is no EngineError passes through
  // and fails the test. "no error" makes the later searches fail with a readable message.
  template <class Fn>
  std::string MessageOf(Fn&& fn) {
    try {
      fn();
    } catch (const EngineError& e) {
      return std::string(e.kind()) + ": " + e.what();
    }
    return "no error";
  }

  std::string dir_;
};

TEST_F(AssetBundleTest, ReadsEntriesFromFileAndMemory) {
  // The names are deliberately not in alphabetical order, so the list check below also shows that
  // archive order is kept.
  std::string zip = ZipArchive::Write({{"Assets/Boot/Boot.lua.txt", "B00T"},
                                       {"Assets/Art/Logo.png", std::string("\x89PNG\0\x01", 6)},
                                       {"Assets/LuaCode/Lua/Main.lua.txt", "4D41494E"}});
  fs::WriteFileAtomic(Path("boot.bundle"), zip);

  for (auto bundle : {AssetBundle::LoadFromFile(Path("boot.bundle")), AssetBundle::LoadFromMemory(zip, "mem")}) {
    EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Assets/Boot/Boot.lua.txt", "Assets/Art/Logo.png",
                                                                    "Assets/LuaCode/Lua/Main.lua.txt"}));
    std::optional<TextAsset> boot = bundle->LoadTextAsset("Assets/Boot/Boot.lua.txt");
    ASSERT_TRUE(boot);
    // The asset name loses its folder and only its last extension: "Assets/Boot/Boot.lua.txt"
    // becomes "Boot.lua".
    EXPECT_EQ(boot->name, "Boot.lua");
    EXPECT_EQ(boot->text, "B00T");
    // The length 6 is needed because the data holds a NUL; without it the expected string would
    // stop after "PNG".
    EXPECT_EQ(bundle->LoadBytes("Assets/Art/Logo.png"), std::string("\x89PNG\0\x01", 6));
    // Lookups are exact; the case-insensitive helper maps to the stored name.
    EXPECT_FALSE(bundle->Contains("assets/boot/boot.lua.txt"));
    EXPECT_FALSE(bundle->LoadTextAsset("assets/boot/boot.lua.txt"));
    EXPECT_EQ(bundle->FindAssetName("assets/BOOT/boot.LUA.txt"), "Assets/Boot/Boot.lua.txt");
    // Ignoring case does not loosen the rest: the extension still has to be given.
    EXPECT_FALSE(bundle->FindAssetName("Assets/Boot/Boot.lua"));
    EXPECT_FALSE(bundle->LoadBytes("Assets/Missing.txt"));
  }
  EXPECT_EQ(AssetBundle::LoadFromFile(Path("boot.bundle"))->source(), Path("boot.bundle"));
}

TEST_F(AssetBundleTest, RefusesUnsafeEntryNamesNamingThem) {
  const char* unsafe[] = {"../evil.lua.txt",      "Assets/../../evil.txt", "Assets/..", "/etc/passwd",
                          "Assets\\..\\evil.txt", "C:/evil.txt",           "../"};
  for (const char* name : unsafe) {
    // A valid entry comes first, so one bad name is enough to refuse the whole bundle at load,
    // before anything is read from it.
    std::string path = WriteRawZip("bad.bundle", {"Assets/Boot/Boot.lua.txt", name});
    std::string message = MessageOf([&] { AssetBundle::LoadFromFile(path); });
    EXPECT_NE(message.find("FormatException"), std::string::npos) << message;
    EXPECT_NE(message.find(name), std::string::npos) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
    auto bytes = fs::ReadFile(path);
    EXPECT_THROW(AssetBundle::LoadFromMemory(*bytes, "downloaded"), FormatException) << name;
    // The writer applies the same rule but reports it as a bad argument, since here the name comes
    // from the caller and not from a file.
    EXPECT_THROW(ZipArchive::Write({{name, "x"}}), ArgumentException) << name;
  }
  // Dots inside a name are no parent step.
  std::string path = WriteRawZip("ok.bundle", {"Assets/a..b/..c.txt", "Assets/./x.txt"});
  EXPECT_TRUE(AssetBundle::LoadFromFile(path)->Contains("Assets/a..b/..c.txt"));
}

TEST_F(AssetBundleTest, RefusesWhatIsNotAZipNamingTheFile) {
  std::string zip = ZipArchive::Write({{"Assets/a.txt", std::string(4000, 'a')}});
  struct Case {
    const char* file;
    std::string bytes;
    const char* kind;
  };
  const Case cases[] = {
      {"text.bundle", "this is not a zip archive at all, only some text", "FormatException"},
      {"empty.bundle", "", "FormatException"},
      {"truncated.bundle", zip.substr(0, zip.size() / 2), "FormatException"},
  };
  for (const Case& c : cases) {
    fs::WriteFileAtomic(Path(c.file), c.bytes);
    std::string message = MessageOf([&] { AssetBundle::LoadFromFile(Path(c.file)); });
    EXPECT_NE(message.find(c.kind), std::string::npos) << c.file << ": " << message;
    EXPECT_NE(message.find(Path(c.file)), std::string::npos) << message;
    // Bytes in memory have no path, so the label passed with them has to appear in the message.
    message = MessageOf([&] { AssetBundle::LoadFromMemory(c.bytes, "https://cdn/boot"); });
    EXPECT_NE(message.find("FormatException"), std::string::npos) << message;
    EXPECT_NE(message.find("https://cdn/boot"), std::string::npos) << message;
  }
  // A file that cannot be read is an IOException, which keeps it apart from one that is there but
  // malformed.
  std::string message = MessageOf([&] { AssetBundle::LoadFromFile(Path("missing.bundle")); });
  EXPECT_NE(message.find("IOException"), std::string::npos) << message;
  EXPECT_NE(message.find(Path("missing.bundle")), std::string::npos) << message;
}

TEST_F(AssetBundleTest, DamagedEntryIsReportedWhenRead) {
  std::string zip = ZipArchive::Write({{"Assets/a.txt", std::string(4000, 'a')}});
  // Flip a byte inside the entry's data, which follows the 30-byte local header, the name and the extra field.
  auto u16 = [&](std::size_t at) {
    // Zip header fields are little-endian: bytes 0x0C 0x00 at offset 26 give 12, the length of
    // "Assets/a.txt".
    return static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8;
  };
  // Offsets 26 and 28 hold the lengths of the name and the extra field. With a 12-byte name and no
  // extra field the flipped byte is 30 + 12 + 0 + 3 = 45, the fourth byte of data. The directory
  // at the end stays intact, so opening still succeeds.
  zip[30 + u16(26) + u16(28) + 3] ^= 0x55;
  auto bundle = AssetBundle::LoadFromMemory(zip, "damaged");
  EXPECT_THROW(bundle->LoadBytes("Assets/a.txt"), FormatException);
}

TEST_F(AssetBundleTest, AsyncLoadCompletesWithBundleOrError) {
  fs::WriteFileAtomic(Path("good.bundle"), ZipArchive::Write({{"Assets/Boot/Boot.lua.txt", "00"}}));
  fs::WriteFileAtomic(Path("bad.bundle"), "nope");

  auto good = AssetBundle::LoadFromFileAsync(Path("good.bundle"));
  int completed = 0;
  good->OnCompleted([&](AsyncOperation&) { ++completed; });
  // The load must be finished with no waiting or frame step in between, and the handler must have
  // run exactly once.
  EXPECT_TRUE(good->isDone());
  EXPECT_EQ(completed, 1);
  ASSERT_TRUE(good->assetBundle());
  EXPECT_TRUE(good->assetBundle()->Contains("Assets/Boot/Boot.lua.txt"));
  EXPECT_EQ(good->error(), "");

  for (const std::string& path : {Path("bad.bundle"), Path("missing.bundle")}) {
    auto bad = AssetBundle::LoadFromFileAsync(path);
    EXPECT_TRUE(bad->isDone());
    // The async form does not throw: failure is a finished operation with a null bundle and an
    // error text naming the path.
    EXPECT_EQ(bad->assetBundle(), nullptr);
    EXPECT_NE(bad->error().find(path), std::string::npos) << bad->error();
  }
}

}  // namespace
}  // namespace engine
