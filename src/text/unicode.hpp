// The two character properties the quoted path form needs, from the Unicode character data.
#pragma once

namespace flogscan {

// True for a code point with the property Grapheme_Extend (combining marks and the like).
bool is_grapheme_extend(char32_t code_point);

// False for the code points below 0x20, 0x7F and those of the general categories Cc, Cf,
// Cs, Co, Cn, Zl, Zp and Zs other than the space; true for every other code point.
bool is_printable(char32_t code_point);

}  // namespace flogscan
