/*
 * Exercises reading files addressed as plain paths, file urls or entries of a package, where a
 * package is either a zip or a folder with the same layout. SetUp builds one of each in a
 * temporary directory, with different contents so that a test can tell which was read. The tests
 * cover the accepted address forms, refusals that name the address, remote urls that are
 * recognised but not read, and asset listing. Names and links that lead out of a package must not
 * reach files beside it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/assets/Package.h"
#include "engine/assets/ZipArchive.h"
#include "engine/core/Errors.h"
#include "engine/core/FileSystem.h"

namespace engine {
namespace {

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::MakeTempDirectory("package_test_");
    zipPackage_ = fs::JoinPath(dir_, "app.pkg");
    // The space in the name makes the tests tell url forms, which need it escaped, from plain
    // paths, which do not.
    folderPackage_ = fs::JoinPath(dir_, "app dir");
    fs::WriteFileAtomic(zipPackage_, ZipArchive::Write({{"assets/android/boot", "zip boot"},
                                                        {"assets/android/luacode", "zip luacode"},
                                                        {"lib/native.so", "elf"}}));
    fs::WriteFileAtomic(fs::JoinPath(folderPackage_, "assets/android/boot"), "folder boot");
    fs::WriteFileAtomic(fs::JoinPath(dir_, "plain.txt"), "plain");
    // Lies next to both packages, exactly where "assets/../../secret.txt" leads from the folder.
    // As the file exists, a refusal cannot be put down to a missing target.
    fs::WriteFileAtomic(fs::JoinPath(dir_, "secret.txt"), "secret");
  }
  void TearDown() override { fs::Remove(dir_); }

  std::string dir_, zipPackage_, folderPackage_;
};

TEST_F(PackageTest, ReadsEveryAddressForm) {
  std::string folderEscaped = fs::JoinPath(dir_, "app%20dir");
  struct Case {
    std::string address;
    std::string bytes;
  };
  const Case cases[] = {
      {"jar:file://" + zipPackage_ + "!/assets/android/boot", "zip boot"},
      {"JAR:FILE://" + zipPackage_ + "!/assets/android/luacode", "zip luacode"},
      {"jar:file://localhost" + zipPackage_ + "!/assets/android/boot", "zip boot"},
      {zipPackage_ + "!assets/android/boot", "zip boot"},
      {zipPackage_ + "!/lib/native.so", "elf"},
      {"jar:file://" + folderEscaped + "!/assets/android/boot", "folder boot"},
      {folderPackage_ + "!assets/android/boot", "folder boot"},
      {"file://" + fs::JoinPath(dir_, "plain.txt"), "plain"},
      {"file://" + folderEscaped + "/assets/android/boot", "folder boot"},
      {fs::JoinPath(dir_, "plain.txt"), "plain"},
      {fs::JoinPath(folderPackage_, "assets/android/boot"), "folder boot"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Package::Exists(c.address)) << c.address;
    try {
      // Catching the error here ties it to its address and lets the remaining forms run.
      EXPECT_EQ(Package::ReadBytes(c.address), c.bytes) << c.address;
    } catch (const EngineError& e) {
      ADD_FAILURE() << c.address << ": " << e.what();
    }
  }
}

TEST_F(PackageTest, RefusesBadAndMissingAddressesNamingThem) {
  // In the %2e%2e case the parent steps appear only after unescaping, so names have to be checked
  // in decoded form. "%zz" is no valid escape and must be refused, not taken literally.
  const std::string cases[] = {
      "jar:file://" + zipPackage_ + "!/assets/android/missing",
      "jar:file://" + zipPackage_ + "!/assets/../../secret.txt",
      "jar:file://" + folderPackage_ + "!/assets/../../secret.txt",
      "jar:file://" + folderPackage_ + "!/assets/%2e%2e/%2e%2e/secret.txt",
      folderPackage_ + "!assets/../../secret.txt",
      "jar:file://" + zipPackage_,  // no entry
      "jar:http://example.com/app.pkg!/assets/boot",
      "jar:file://" + fs::JoinPath(dir_, "missing.pkg") + "!/assets/boot",
      "file://" + fs::JoinPath(dir_, "plain%zz.txt"),
      "file://",
      fs::JoinPath(dir_, "missing.txt"),
      folderPackage_,  // a folder is no file
      "ftp://example.com/boot",
      "",
  };
  for (const std::string& address : cases) {
    // Exists answers false for a malformed address too, where ReadBytes throws. Any exception
    // other than an IOException escapes the catch below and fails the test.
    EXPECT_FALSE(Package::Exists(address)) << address;
    try {
      Package::ReadBytes(address);
      ADD_FAILURE() << "read " << address;
    } catch (const IOException& e) {
      EXPECT_NE(std::string(e.what()).find(address), std::string::npos) << e.what();
    }
  }
}

TEST_F(PackageTest, WebAddressesAreRecognisedAsRemote) {
  for (const char* url : {"http://cdn.example.com/boot", "HTTPS://cdn.example.com/a/b?v=2"}) {
    Package::Location location = Package::Resolve(url);
    EXPECT_EQ(location.kind, Package::Location::Kind::Remote) << url;
    // The url is kept exactly as given, with its upper-case scheme and its query.
    EXPECT_EQ(location.file, url);
    EXPECT_TRUE(Package::IsWebAddress(url));
    EXPECT_FALSE(Package::Exists(url));
    EXPECT_THROW(Package::ReadBytes(url), IOException);
  }
  // The form of the address alone decides the kind: the package has no "assets/x", yet this
  // resolves to a package entry.
  EXPECT_EQ(Package::Resolve(zipPackage_ + "!assets/x").kind, Package::Location::Kind::PackageEntry);
  EXPECT_EQ(Package::Resolve("relative/file.txt").kind, Package::Location::Kind::File);
}

TEST_F(PackageTest, ZipAndFolderPackagesListTheSameLayout) {
  auto zip = Package::Open(zipPackage_);
  auto folder = Package::Open(folderPackage_);
  EXPECT_FALSE(zip->isFolder());
  EXPECT_TRUE(folder->isFolder());
  // Names are relative to "assets/", and "lib/native.so", which lies outside it, is not listed.
  EXPECT_EQ(zip->ListAssets(), (std::vector<std::string>{"android/boot", "android/luacode"}));
  EXPECT_EQ(folder->ListAssets(), (std::vector<std::string>{"android/boot"}));
  EXPECT_EQ(zip->ReadAsset("android/boot"), "zip boot");
  EXPECT_EQ(folder->ReadAsset("android/boot"), "folder boot");
  // An asset that is not there gives an empty result, while a name climbing out of the package is
  // an error by the caller and throws.
  EXPECT_FALSE(folder->ReadAsset("android/luacode"));
  EXPECT_THROW(folder->ReadAsset("../../secret.txt"), ArgumentException);
  // The address a package reports for its assets can be extended with a name and read back through
  // the static call.
  EXPECT_EQ(Package::ReadBytes(zip->assetsAddress() + "/android/luacode"), "zip luacode");
}

// Links inside a folder package may point within it, never out of it.
TEST_F(PackageTest, FolderPackagesDoNotFollowLinksOutside) {
  namespace stdfs = std::filesystem;
  stdfs::create_symlink(fs::JoinPath(dir_, "secret.txt"), fs::JoinPath(folderPackage_, "assets/android/leak"));
  // Makes "assets/up" the directory that holds the package, so "up/secret.txt" has no parent step
  // in its name and only following the link reveals the way out.
  stdfs::create_directory_symlink(dir_, fs::JoinPath(folderPackage_, "assets/up"));
  stdfs::create_symlink(fs::JoinPath(folderPackage_, "assets/android/boot"), fs::JoinPath(folderPackage_, "assets/alias"));
  auto folder = Package::Open(folderPackage_);
  // The links leading outside are left out of the listing without an error; the one that stays
  // inside is listed like a file.
  EXPECT_EQ(folder->ListAssets(), (std::vector<std::string>{"alias", "android/boot"}));
  EXPECT_EQ(folder->ReadAsset("alias"), "folder boot");
  EXPECT_THROW(folder->ReadAsset("android/leak"), ArgumentException);
  EXPECT_THROW(folder->ReadAsset("up/secret.txt"), ArgumentException);
  EXPECT_THROW(Package::ReadBytes(folder->assetsAddress() + "/android/leak"), EngineError);
}

}  // namespace
}  // namespace engine
