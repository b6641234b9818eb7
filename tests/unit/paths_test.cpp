#include <gtest/gtest.h>

#include "base/stop_names.hpp"
#include "fake_platform.hpp"
#include "text/paths.hpp"

namespace flogscan {
namespace {

constexpr platform::PathConventions posix{false, false};
constexpr platform::PathConventions windows{true, true};

struct FormRow {
  const char* name;
  std::string units;
  platform::PathConventions conventions;
  std::string quoted;
  std::string plain;
};

TEST(PathForms, QuotedAndPlain) {
  // The control character row gives its length, 8, because a string built from the bare literal
  // would end at the NUL after "n". In the plain form each invalid unit becomes one U+FFFD: two
  // for FF C3, three for a surrogate's bytes on POSIX, one for the same bytes on Windows.
  const FormRow rows[] = {
      {"backslashes doubled", "C:\\Tools\\app.exe", windows, "\"C:\\\\Tools\\\\app.exe\"",
       "C:\\Tools\\app.exe"},
      {"quote and apostrophe", "a\"b'c", posix, "\"a\\\"b\\'c\"", "a\"b'c"},
      {"control characters", std::string("n\0t\tl\nr\r", 8), posix, "\"n\\0t\\tl\\nr\\r\"",
       std::string("n\0t\tl\nr\r", 8)},
      {"other controls and DEL", "\x01\x1f\x7f", posix, "\"\\u{1}\\u{1f}\\u{7f}\"", "\x01\x1f\x7f"},
      {"accented and Cyrillic letters", "caf\xC3\xA9/\xD0\x96", posix, "\"caf\xC3\xA9/\xD0\x96\"",
       "caf\xC3\xA9/\xD0\x96"},
      {"combining mark", "e\xCC\x81.exe", posix, "\"e\\u{301}.exe\"", "e\xCC\x81.exe"},
      {"unprintable format and space characters", "\xE2\x80\x8B\xC2\xA0 ", posix,
       "\"\\u{200b}\\u{a0} \"", "\xE2\x80\x8B\xC2\xA0 "},
      {"emoji printed", "\xF0\x9F\x98\x80", posix, "\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"},
      {"invalid bytes on POSIX", "a\xFF\xC3", posix, "\"a\\xff\\xc3\"",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate bytes are invalid on POSIX", "\xED\xA0\x80", posix, "\"\\xed\\xa0\\x80\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"lone surrogate on Windows", "x\xED\xA0\x80y", windows, "\"x\\u{d800}y\"", "x\xEF\xBF\xBDy"},
      {"empty", "", posix, "\"\"", ""},
  };
  for (const FormRow& row : rows) {
    const platform::Path path{row.units};
    EXPECT_EQ(quoted_path_form(path, row.conventions), row.quoted) << row.name;
    EXPECT_EQ(plain_path_form(path, row.conventions), row.plain) << row.name;
  }
}

TEST(PathForms, TextOnlyForValidUnicode) {
  EXPECT_TRUE(is_valid_unicode({"caf\xC3\xA9"}, posix));
  EXPECT_FALSE(is_valid_unicode({"a\xFF"}, posix));
  EXPECT_FALSE(is_valid_unicode({"\xED\xA0\x80"}, windows));
  EXPECT_FALSE(is_valid_unicode({"\xC0\x80"}, posix));          // overlong
  EXPECT_FALSE(is_valid_unicode({"\xF4\x90\x80\x80"}, posix));  // above U+10FFFF
}

TEST(CleanPath, RemovesEveryVerbatimPrefixOnWindowsOnly) {
  struct Row {
    std::string in, windows_out;
  };
  const Row rows[] = {
      {"\\\\?\\C:\\x\\app.exe", "C:\\x\\app.exe"},
      {"\\\\?\\UNC\\server\\share", "UNC\\server\\share"},
      {"C:\\a\\\\?\\b", "C:\\ab"},
      {"\\\\?\\\\?\\x", "\\?\\x"},  // seven characters sharing a backslash: the first four go
      {"\\\\?\\?\\x", "?\\x"},
      {"\\\\\\?\\\\x", "\\\\x"},  // the match starts at the second backslash
      {"relative.exe", "relative.exe"},
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(clean_path({row.in}, windows)->units, row.windows_out) << row.in;
    EXPECT_EQ(clean_path({row.in}, posix)->units, row.in) << row.in;
    EXPECT_EQ(without_verbatim_prefixes({row.in}, windows).units, row.windows_out) << row.in;
    EXPECT_EQ(without_verbatim_prefixes({row.in}, posix).units, row.in) << row.in;
  }
}

TEST(CleanPath, InvalidUnicodeIsTheCanonicalFormFailure) {
  const Outcome<platform::Path> cleaned = clean_path({"/home/\xFF"}, posix);
  ASSERT_FALSE(cleaned);
  EXPECT_EQ(diagnostic(cleaned.error()), "flogscan: stopped at " +
                                             std::string(invalid_canonical_form_stop) +
                                             ": the path \"/home/\\xff\" is not "
                                             "valid Unicode\n");
}

}  // namespace
}  // namespace flogscan
