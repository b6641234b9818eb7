#include <gtest/gtest.h>

#include <string>

#include "base/wtf8.hpp"

namespace flogscan {
namespace {

// UTF-16 units and their WTF-8 form, which convert into each other both ways.
TEST(Wtf8, UnitsAndBytesRoundTrip) {
  struct Row {
    const char* name;
    std::u16string units;
    std::string wtf8;
  };
  const Row rows[] = {
      {"empty", u"", ""},
      {"ASCII", u"a.exe", "a.exe"},
      {"two and three bytes", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {"last of the basic plane", u"\uFFFF", "\xEF\xBF\xBF"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"highest scalar", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"lone high surrogate",
       {u'a', 0xD800, u'b'},
       "a\xED\xA0\x80"
       "b"},
      {"lone low surrogate", {0xDC00}, "\xED\xB0\x80"},
      {"low before high is two lone units", {0xDFFF, 0xDBFF}, "\xED\xBF\xBF\xED\xAF\xBF"},
      {"high surrogate at the end", {0xD83D, 0xDE00, 0xD83D}, "\xF0\x9F\x98\x80\xED\xA0\xBD"},
  };
  for (const Row& row : rows) {
    // A pair must be joined before encoding: D83D DE00 D83D gives the four bytes of U+1F600, then
    // ED A0 BD for the unit left over.
    EXPECT_EQ(wtf8_from_utf16(row.units), row.wtf8) << row.name;
    EXPECT_EQ(utf16_from_wtf8(row.wtf8), row.units) << row.name;
  }
}

// Every byte that starts no well-formed sequence becomes one U+FFFD, and decoding resumes
// right after it.
TEST(Wtf8, MalformedBytesBecomeReplacementCharacters) {
  struct Row {
    const char* name;
    // A hex escape runs on over every hex digit, so a literal is split before "b" but not before
    // "z".
    std::string wtf8;
    std::u16string units;
  };
  const Row rows[] = {
      {"overlong two bytes", "\xC0\x80", u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut short", "\xE2\x82", u"\uFFFD\uFFFD"},
      {"cut short before ASCII", "\xE2\x82z", u"\uFFFD\uFFFDz"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"no lead byte", "\xF5\x80", u"\uFFFD\uFFFD"},
      {"stray continuation",
       "a\x80"
       "b",
       u"a\uFFFDb"},
  };
  // In E0 9F BF, 9F is too low to follow E0, so E0 alone is replaced; 9F and BF then start nothing
  // themselves, which makes three U+FFFD.
  for (const Row& row : rows) EXPECT_EQ(utf16_from_wtf8(row.wtf8), row.units) << row.name;
}

// The three-byte surrogate forms are surrogates in WTF-8 and invalid bytes in UTF-8.
TEST(Wtf8, SurrogateFormsDecodeOnlyWhereAllowed) {
  struct Row {
    const char* text;
    bool surrogates_allowed;
    UnitKind kind;
    // The code point for a scalar or surrogate, but the raw byte itself for invalid_byte, as in
    // 0xED.
    char32_t value;
    // Bytes taken up; 1 for an invalid byte, so that decoding can resume at the one after it.
    std::size_t length;
  };
  const Row rows[] = {
      {"\xED\xA0\x80", true, UnitKind::surrogate, 0xD800, 3},
      {"\xED\xBF\xBF", true, UnitKind::surrogate, 0xDFFF, 3},
      {"\xED\xA0\x80", false, UnitKind::invalid_byte, 0xED, 1},
      {"\xED\x9F\xBF", false, UnitKind::scalar, 0xD7FF, 3},
      {"\xEE\x80\x80", false, UnitKind::scalar, 0xE000, 3},
      {"\xF0\x9F\x98\x80", false, UnitKind::scalar, 0x1F600, 4},
  };
  for (const Row& row : rows) {
    // With surrogates refused, the lead byte ED must still be accepted: ED 9F BF is U+D7FF, the
    // last scalar before the surrogates, and EE 80 80 is U+E000, the first after them.
    const DecodedUnit unit = decode_at(row.text, 0, row.surrogates_allowed);
    EXPECT_EQ(unit.kind, row.kind) << row.text;
    EXPECT_EQ(unit.value, row.value) << row.text;
    EXPECT_EQ(unit.length, row.length) << row.text;
  }
}

}  // namespace
}  // namespace flogscan
