#include "agents/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "agents_fixture.h"

namespace agents {
namespace {

using agents_test::Sandbox;
using agents_test::write_file;

// A line of exactly `length` bytes including its "\n".
std::string line_of(char fill, std::size_t length) { return std::string(length - 1, fill) + "\n"; }

TEST(HeadTail, LinesAcrossTheBoundariesAreDropped) {
  Sandbox box;
  auto path = (box.root() / "t.jsonl").string();
  // 100,000 bytes: "a" lines up to 60,000, one "b" line across byte 65,536, then "c" lines, and
  // an unfinished last line.
  std::string text;
  for (int i = 0; i < 600; ++i) text += line_of('a', 100);  // 60,000
  text += line_of('b', 10'000);                              // 60,000 .. 70,000
  while (text.size() < 99'990) text += line_of('c', 10);
  text += "unfinished";
  write_file(box.root() / "t.jsonl", text);
  auto lines = read_head_tail_lines(path, text.size());
  ASSERT_EQ(lines.size(), 600u + (99'990u - 70'000u) / 10u + 1u);
  EXPECT_EQ(lines.front(), std::string(99, 'a'));
  for (const auto& line : lines) EXPECT_EQ(line.find('b'), std::string::npos);
  // The whole file was given as the size, so its last piece is complete as far as we know.
  EXPECT_EQ(lines.back(), "unfinished");
}

TEST(HeadTail, ALineStartingExactlyAtTheHeadEndIsKept) {
  Sandbox box;
  std::string text;
  for (int i = 0; i < 64; ++i) text += line_of('a', 1024);  // ends exactly at 65,536
  text += "{\"at\":\"boundary\"}\n";
  write_file(box.root() / "t.jsonl", text);
  auto lines = read_head_tail_lines((box.root() / "t.jsonl").string(), text.size());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "{\"at\":\"boundary\"}");
  EXPECT_EQ(lines.back(), "");
}

TEST(HeadTail, LongFileSkipsTheMiddle) {
  Sandbox box;
  std::string text;
  for (int i = 0; i < 50'000; ++i) text += "line " + std::to_string(i) + "\n";
  write_file(box.root() / "t.jsonl", text);
  auto path = (box.root() / "t.jsonl").string();
  auto lines = read_head_tail_lines(path, text.size());
  EXPECT_EQ(lines.front(), "line 0");
  EXPECT_EQ(lines[lines.size() - 2], "line 49999");
  EXPECT_LT(lines.size(), 50'000u);
  // A size larger than the file (it shrank since its stamp): the tail read ends early and gives
  // nothing; the head still counts.
  auto shrunk = read_head_tail_lines(path, text.size() + 100'000);
  ASSERT_FALSE(shrunk.empty());
  EXPECT_EQ(shrunk.front(), "line 0");
  EXPECT_EQ(std::find(shrunk.begin(), shrunk.end(), "line 49999"), shrunk.end());
}

TEST(HeadTail, InvalidUtf8IsReplaced) {
  Sandbox box;
  write_file(box.root() / "t.jsonl", "ok\xff\n");
  auto lines = read_head_tail_lines((box.root() / "t.jsonl").string(), 4);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ok\xEF\xBF\xBD");
}

TEST(ReadToString, OnlySmallRegularUtf8Files) {
  Sandbox box;
  auto at = [&](const char* name) { return (box.root() / name).string(); };
  write_file(box.root() / "ok", "gitdir: x\n");
  write_file(box.root() / "bad", "\xc3\x28");
  write_file(box.root() / "big", std::string(kSmallFileCap + 1, 'x'));
  write_file(box.root() / "full", std::string(kSmallFileCap, 'x'));
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);

  EXPECT_EQ(read_to_string(at("ok")), "gitdir: x\n");
  EXPECT_EQ(read_to_string(at("full"))->size(), kSmallFileCap);
  EXPECT_EQ(read_to_string(at("missing")).error(), ReadFailure::Missing);
  EXPECT_EQ(read_to_string(at("bad")).error(), ReadFailure::NotUtf8);
  EXPECT_EQ(read_to_string(at("big")).error(), ReadFailure::TooLarge);
  EXPECT_EQ(read_to_string(at("fifo")).error(), ReadFailure::NotRegular);
  EXPECT_EQ(read_to_string(box.root().string()).error(), ReadFailure::NotRegular);
  EXPECT_TRUE(read_head_tail_lines(at("fifo"), 100).empty());
}

TEST(FileStamp, MillisecondsAndSize) {
  Sandbox box;
  auto path = box.root() / "f";
  write_file(path, "12345");
  timespec times[2] = {{1'700'000'000, 999'999'999}, {1'700'000'000, 999'999'999}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(file_stamp(path.string()), (FileStamp{1'700'000'000'999, 5}));
  times[1] = {-5, 0};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(file_stamp(path.string()), std::nullopt);  // before 1970
  EXPECT_EQ(file_stamp((box.root() / "missing").string()), std::nullopt);
}

TEST(PathText, ComponentsNamesAndTrimming) {
  EXPECT_EQ(path_components("/a//b/./c/"), (std::vector<std::string_view>{"/", "a", "b", "c"}));
  EXPECT_EQ(file_name_string("/a/widget/"), "widget");
  EXPECT_EQ(file_name_string("/"), std::nullopt);
  EXPECT_EQ(file_name_string(""), std::nullopt);
  EXPECT_EQ(file_name_string("/a/.."), std::nullopt);
  EXPECT_EQ(join_path("/a", "/b"), "/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(trim_space("\t\u00a0 x y\u3000\r\n"), "x y");
  EXPECT_EQ(trim_space(" \u2028 "), "");
}

}  // namespace
}  // namespace agents
