// The docs as a reader follows them: the files they show are written, the commands they
// show are run, and what they promise is checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "engine/core/FileSystem.h"
#include "engine/gles/Image.h"
#include "support/RunProgram.h"

namespace {

using engine::fs::JoinPath;

struct Block {
  std::string info;  // what follows the opening fence: "json file=mygame/assets/Boot.scene.json"
  std::string text;
};

// Collects the blocks in document order. Any line starting with three backticks opens a block or
// closes the open one, so an indented fence is not seen, and a block left open runs to the end of
// the text.
std::vector<Block> FencedBlocks(const std::string& markdown) {
  std::vector<Block> blocks;
  std::istringstream in(markdown);
  std::string line;
  // Points into the vector, which may move its elements when it grows. That is sound because a
  // block is only added while this is null, and it is set again from back() straight after.
  Block* open = nullptr;
  while (std::getline(in, line)) {
    if (line.starts_with("```")) {
      if (open) {
        open = nullptr;
      } else {
        blocks.push_back({line.substr(3), ""});
        open = &blocks.back();
      }
    } else if (open) {
      open->text += line + "\n";
    }
  }
  return blocks;
}

// A missing page is recorded as a failure but gives an empty string, so the caller goes on with no
// blocks.
std::string Doc(const std::string& name) {
  std::optional<std::string> text = engine::fs::ReadFile(REELWICK_SOURCE_DIR "/docs/" + name);
  EXPECT_TRUE(text) << name;
  return text.value_or("");
}

// Splits at white space only and knows no shell quoting, so a command shown in the docs must not
// need quotes.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

class DocsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = engine::fs::MakeTempDirectory("docs_test_"); }
  void TearDown() override { engine::fs::Remove(dir_); }
  std::string dir_;
};

TEST_F(DocsTest, TheBootWalkThroughPacksRunsAndShowsItsText) {
  int files = 0, commands = 0;
  SplitResult run{-1, "", ""};
  for (const Block& b : FencedBlocks(Doc("boot.md"))) {
    if (size_t at = b.info.find("file="); at != std::string::npos) {
      engine::fs::WriteFileAtomic(JoinPath(dir_, b.info.substr(at + 5)), b.text);
      ++files;
    } else if (b.info == "sh") {
      std::istringstream lines(b.text);
      for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> words = Words(line);
        if (words.empty() || words.front() != "reelwick") continue;
        words.erase(words.begin());
        SplitResult r = ReelwickSplit(words, {}, dir_);
        ASSERT_EQ(r.exitCode, 0) << line << "\n" << r.err;
        ++commands;
        if (words.front() == "run") run = r;
      }
    }
  }
  ASSERT_EQ(files, 3);
  ASSERT_EQ(commands, 5);
  EXPECT_TRUE(run.err.find("[info] Main.init done") != std::string::npos) << run.err;
  EXPECT_TRUE(run.out.find("frames/frame-00002.png") != std::string::npos) << run.out;

  // The greeting is yellow on dark blue: yellow pixels in the middle band, with the
  // background between the letters, and none near the edges.
  engine::gles::Image frame = engine::gles::Image::LoadPng(JoinPath(dir_, "frames/frame-00002.png"));
  ASSERT_EQ(frame.width(), 480);
  ASSERT_EQ(frame.height(), 270);
  auto yellow = [&](int x, int y) {
    engine::Color32 c = frame.GetPixel(x, y);
    return c.r > 200 && c.g > 200 && c.b < 100;
  };
  int inBand = 0, nearEdges = 0, switches = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      if (!yellow(x, y)) continue;
      if (y > 100 && y < 170) ++inBand;
      if (y < 40 || y > 230 || x < 20 || x > 460) ++nearEdges;
    }
  for (int x = 1; x < frame.width(); ++x) switches += yellow(x, 135) != yellow(x - 1, 135);
  EXPECT_GT(inBand, 1000);
  EXPECT_EQ(nearEdges, 0);
  EXPECT_GE(switches, 2 * 7) << "a row through the letters crosses each of WELCOME's strokes";
  const engine::Color32 corner = frame.GetPixel(2, 2);
  EXPECT_EQ(corner.a, 255);
  EXPECT_GT(corner.b, 60);
  EXPECT_LT(corner.r, 20);
}

// Every scene example the docs give loads without a warning.
TEST_F(DocsTest, SceneExamplesLoadWithoutWarnings) {
  int examples = 0;
  // Looks at the pages directly in docs/, not in folders below it, and in no fixed order.
  for (const auto& entry : std::filesystem::directory_iterator(REELWICK_SOURCE_DIR "/docs")) {
    if (entry.path().extension() != ".md") continue;
    const std::string name = entry.path().filename().string();
    for (const Block& b : FencedBlocks(Doc(name))) {
      // Files of the boot walk-through need their bundles; the test above runs them.
      if (!b.info.starts_with("json") || b.info.find("file=") != std::string::npos ||
          b.text.find("\"objects\"") == std::string::npos)
        continue;
      SCOPED_TRACE(name + ": " + b.text.substr(0, 60));
      // Each example gets a package of its own, so no scene or art left by an earlier one can help
      // it load.
      const std::string package = JoinPath(dir_, "example" + std::to_string(++examples));
      engine::fs::WriteFileAtomic(JoinPath(package, "assets/Example.scene.json"), b.text);
      // The art it names, as a package would ship it.
      static const std::regex asset(R"re("asset"\s*:\s*"([^"#]+\.png)")re");
      // Group 1 is the path, so "asset": "Art/a.png" makes a white 4x4 image at assets/Art/a.png.
      // A name containing # is not matched and gets no file.
      for (std::sregex_iterator it(b.text.begin(), b.text.end(), asset), end; it != end; ++it)
        engine::fs::WriteFileAtomic(JoinPath(package, "assets/" + (*it)[1].str()),
                                    engine::gles::Image(4, 4, engine::Color32(255, 255, 255, 255)).EncodePng());
      SplitResult r =
          ReelwickSplit({"run", package, "--frames", "1", "--strict=warnings", "--data", JoinPath(dir_, "d")});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err.find("[warning]"), std::string::npos) << r.err;
    }
  }
  // Fails when the filter above matches nothing, which would otherwise pass unseen.
  EXPECT_GE(examples, 1);
}

// The scripting guide's snippets run as they stand.
TEST_F(DocsTest, ScriptingSnippetsRun) {
  int snippets = 0;
  for (const Block& b : FencedBlocks(Doc("scripting.md"))) {
    // The fence must say exactly "lua"; one with further words is not run.
    if (b.info != "lua") continue;
    SCOPED_TRACE(b.text.substr(0, 60));
    const std::string file = JoinPath(dir_, "snippet" + std::to_string(++snippets) + ".lua");
    engine::fs::WriteFileAtomic(file, b.text);
    // Strict, because an error inside a callback would otherwise leave the exit code at 0. Each
    // snippet gets the same picture path as its arg[1], and the check after the loop asks that at
    // least one wrote it.
    SplitResult r = ReelwickSplit({"script", "--strict", file, JoinPath(dir_, "out.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_GE(snippets, 3);
  EXPECT_TRUE(engine::fs::Exists(JoinPath(dir_, "out.png")));
}

// A package with the assets the new pages load (the starter's click, the skeleton
// file of docs/skeletons.md and its page) and a start scene that runs no scripts.
std::string ExamplePackage(const std::string& dir) {
  const std::string starter = JoinPath(dir, "starter"), package = JoinPath(dir, "examples");
  EXPECT_EQ(Reelwick({"new", starter}).exitCode, 0);
  const std::optional<std::string> click = engine::fs::ReadFile(JoinPath(starter, "assets/Sound/click.wav"));
  EXPECT_TRUE(click);
  engine::fs::WriteFileAtomic(JoinPath(package, "assets/Sound/click.wav"), click.value_or(""));
  engine::fs::WriteFileAtomic(JoinPath(package, "assets/Empty.scene.json"), R"({"name": "Empty", "objects": []})");
  for (const Block& b : FencedBlocks(Doc("skeletons.md")))
    if (b.info == "json file=coin.skel.json")
      engine::fs::WriteFileAtomic(JoinPath(package, "assets/Anim/coin.skel.json"), b.text);
  engine::fs::WriteFileAtomic(JoinPath(package, "assets/Anim/coin.png"),
                              engine::gles::Image(256, 256, engine::Color32(255, 200, 40, 255)).EncodePng());
  return package;
}

// Every Lua example of the pages on the UI, sound, numbers and skeletons runs as it
// stands, with the package assets it names, and logs no error.
TEST_F(DocsTest, UiSoundNumbersAndSkeletonExamplesRun) {
  const std::string package = ExamplePackage(dir_);
  for (const char* page : {"ui.md", "sound.md", "numbers.md", "skeletons.md"}) {
    int snippets = 0;
    for (const Block& b : FencedBlocks(Doc(page))) {
      if (b.info != "lua") continue;
      SCOPED_TRACE(std::string(page) + ": " + b.text.substr(0, 60));
      const std::string file = JoinPath(dir_, std::string(page) + std::to_string(++snippets) + ".lua");
      engine::fs::WriteFileAtomic(file, b.text);
      Result r = Reelwick({"script", "--strict", "--game", package, file});
      EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    EXPECT_GE(snippets, 1) << page;
  }
}

}  // namespace
