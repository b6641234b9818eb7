/*
 * Checks is_grapheme_extend and is_printable against a fixed table of code points whose answers
 * are written out by hand. A single test walks the table, asks both functions about the same code
 * point and compares each answer with its own column, so rows share no state and their order has
 * no effect. Many rows sit on either side of a boundary, such as 0x036F and 0x0370, so that a
 * range one too long or too short fails on one of them.
 */
#include "text/unicode.hpp"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace flogscan {
namespace {

struct CodePointCase {
  // May lie outside the code space: 0x110000 and 0xFFFFFFFF are rows too, and both functions must
  // answer false for them.
  char32_t code_point;
  // Independent of printable: U+0300 has both properties, U+200C only this one, 'a' only the other
  // and NUL neither.
  bool grapheme_extend;
  bool printable;
  // Only labels the trace of a failure; no check reads it.
  const char* what;
};

// Known properties, including the edges of table ranges where an off-by-one in the
// search or in the merging of ranges would show.
constexpr CodePointCase cases[] = {
    {U'a', false, true, "Latin small letter"},
    {0x20, false, true, "space, the one printable Zs"},
    {0x21, false, true, "exclamation mark, just past the space"},
    {0x7E, false, true, "tilde, last printable ASCII"},
    {0x00, false, false, "NUL, first code point"},
    {0x1F, false, false, "unit separator"},
    {0x7F, false, false, "delete"},
    {0x9F, false, false, "C1 control"},
    {0xA0, false, false, "no-break space (Zs)"},
    {0xA1, false, true, "inverted exclamation mark"},
    {0xAD, false, false, "soft hyphen (Cf)"},
    {0xE9, false, true, "e with acute"},
    {0x0416, false, true, "Cyrillic capital zhe"},
    {0x02FF, false, true, "modifier letter, just before the combining marks"},
    {0x0300, true, true, "combining grave, first of a Grapheme_Extend range"},
    {0x0301, true, true, "combining acute (Mn)"},
    {0x036F, true, true, "last of the combining diacritical marks"},
    {0x0370, false, true, "Greek heta, just after them"},
    {0x0378, false, false, "unassigned (Cn)"},
    {0x0488, true, true, "enclosing mark (Me)"},
    {0x200B, false, false, "zero width space (Cf)"},
    {0x200C, true, false, "zero width non-joiner (Cf, Grapheme_Extend)"},
    {0x2028, false, false, "line separator (Zl)"},
    {0x2029, false, false, "paragraph separator (Zp)"},
    {0x3000, false, false, "ideographic space (Zs)"},
    {0x4E00, false, true, "first CJK ideograph of a First/Last range"},
    {0x7000, false, true, "CJK ideograph inside the range"},
    {0x9FFF, false, true, "last CJK ideograph of the range"},
    {0xAC01, false, true, "Hangul syllable inside its range"},
    {0xD7A4, false, false, "unassigned after the Hangul syllables"},
    {0xD800, false, false, "high surrogate (Cs)"},
    {0xDFFF, false, false, "low surrogate (Cs)"},
    {0xE000, false, false, "private use (Co)"},
    {0xF8FF, false, false, "last private use of the BMP"},
    {0xF900, false, true, "CJK compatibility ideograph after private use"},
    {0xFEFF, false, false, "byte order mark (Cf)"},
    {0xFF9E, true, true, "halfwidth voiced sound mark (Lm, Grapheme_Extend)"},
    {0xFFFD, false, true, "replacement character"},
    {0xFFFE, false, false, "noncharacter (Cn)"},
    {0x1F600, false, true, "grinning face"},
    {0x323AF, false, true, "last CJK ideograph of extension H"},
    {0x323B0, false, false, "unassigned after it"},
    {0xE0020, true, false, "tag space (Cf, Grapheme_Extend)"},
    {0xE01EF, true, true, "last variation selector"},
    {0xE01F0, false, false, "unassigned after the variation selectors"},
    {0x10FFFF, false, false, "last code point, a noncharacter"},
    {0x110000, false, false, "beyond the code space"},
    {0xFFFFFFFF, false, false, "largest char32_t"},
};

TEST(Unicode, KnownCodePoints) {
  for (const CodePointCase& c : cases) {
    // The longest text is "U+FFFFFFFF", 10 characters and the terminating NUL, so 16 bytes hold
    // every char32_t.
    char hex[16];
    // At least four digits, so 0x20 shows as U+0020. The cast gives %X the unsigned int it
    // requires.
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c.code_point));
    SCOPED_TRACE(std::string(hex) + " " + c.what);
    // EXPECT rather than ASSERT, so a mismatch here still lets the second check and the remaining
    // rows run.
    EXPECT_EQ(is_grapheme_extend(c.code_point), c.grapheme_extend);
    EXPECT_EQ(is_printable(c.code_point), c.printable);
  }
}

}  // namespace
}  // namespace flogscan
