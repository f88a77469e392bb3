/*
 * Tests create_new_file and the writer it returns: writing, seeking back to overwrite in place,
 * flushing and closing, and refusing writes and a second close afterwards. Creation must fail with
 * AlreadyExists on an existing path and leave it untouched. For a missing folder it must fail with
 * NotFound and carry the system's code in its message.
 */
#include "orvelle/os/file_writer.h"

#include <gtest/gtest.h>

#include "orvelle/os/files.h"
#include "test_support.h"

namespace orvelle::os {
namespace {

// Views the text's bytes without copying, so the span lives only as long as the text; here every
// caller passes a literal.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(FileWriter, WritesSeeksAndNeverReplaces) {
  testing::TempDir dir;
  auto path = dir.path() / "a.bin";
  auto file = create_new_file(path);
  ASSERT_TRUE(file);
  ASSERT_TRUE((*file)->write(bytes("hello world")));
  // Seeking to 6 and writing "there" overwrites "world" at offsets 6 to 10, so the file reads
  // "hello there".
  ASSERT_TRUE((*file)->seek(6));
  ASSERT_TRUE((*file)->write(bytes("there")));
  ASSERT_TRUE((*file)->flush());
  ASSERT_TRUE((*file)->close());
  EXPECT_FALSE((*file)->write(bytes("x"))) << "a closed file takes nothing";
  EXPECT_FALSE((*file)->close());
  EXPECT_EQ(read_file(path).value(), "hello there");

  auto again = create_new_file(path);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(path).value(), "hello there");

  auto missing = create_new_file(dir.path() / "no" / "b.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  // The system's own code for a missing folder.
#ifdef _WIN32
  constexpr const char* MISSING_FOLDER_CODE = "(os error 3)";
#else
  constexpr const char* MISSING_FOLDER_CODE = "(os error 2)";
#endif
  EXPECT_NE(missing.error().message().find(MISSING_FOLDER_CODE), std::string::npos) << missing.error().message();
}

}  // namespace
}  // namespace orvelle::os
