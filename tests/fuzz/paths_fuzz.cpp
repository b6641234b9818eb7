// The console forms of a path and its cleaning, on arbitrary units under both systems' rules.
// The first input byte picks the reading of the rest: POSIX bytes; Windows UTF-16 code units
// (little-endian pairs, lone surrogates included) carried as WTF-8; or Windows with raw bytes
// that need not be WTF-8 at all. Properties checked:
// - the quoted form is valid UTF-8 between two quotes, escapes exactly what must be escaped,
//   and unescaping it gives back the path's units;
// - the plain form is valid UTF-8, and is the path itself when the path is valid Unicode;
// - a path is text exactly when its units are valid UTF-8;
// - cleaning valid text removes each non-overlapping `\\?\`, left to right, under the Windows
//   rule and changes nothing under the POSIX rule.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fake_platform.hpp"
#include "properties.hpp"
#include "text/paths.hpp"
#include "text/unicode.hpp"

namespace {

using flogscan::platform::Path;
using flogscan::platform::PathConventions;

constexpr PathConventions posix_rules{false, false};
constexpr PathConventions windows_rules{true, true};

void append_utf8(std::string& text, char32_t value) {
  if (value < 0x80) {
    text += static_cast<char>(value);
  } else if (value < 0x800) {
    text += static_cast<char>(0xC0 | (value >> 6));
    text += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    text += static_cast<char>(0xE0 | (value >> 12));
    text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (value >> 18));
    text += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (value & 0x3F));
  }
}

// UTF-16 units as WTF-8: pairs become one scalar, a lone surrogate its own three bytes.
std::string wtf8_from_utf16(const std::uint8_t* data, std::size_t size) {
  std::string units;
  const std::size_t count = size / 2;
  const auto unit = [&](std::size_t i) -> char32_t {
    return static_cast<char32_t>(data[2 * i]) | (static_cast<char32_t>(data[2 * i + 1]) << 8);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t first = unit(i);
    if (first >= 0xD800 && first <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      append_utf8(units, 0x10000 + ((first - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      append_utf8(units, first);
    }
  }
  return units;
}

// One UTF-8 sequence at `at`, strictly (no overlong form, no surrogate, nothing above
// U+10FFFF): its scalar and length, or nothing.
struct Scalar {
  char32_t value;
  std::size_t length;
};

std::optional<Scalar> utf8_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> unsigned {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0x100;
  };
  const unsigned lead = byte(0);
  std::size_t length;
  char32_t value;
  char32_t least;
  if (lead < 0x80) return Scalar{lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return Scalar{value, length};
}

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<Scalar> scalar = utf8_at(text, at);
    if (!scalar) return false;
    at += scalar->length;
  }
  return true;
}

bool needs_escape(char32_t value) {
  return !flogscan::is_printable(value) || flogscan::is_grapheme_extend(value);
}

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

// The units a quoted form stands for; every deviation from the escaping rules is a fault.
std::string unescape_quoted(std::string_view quoted, const PathConventions& rules) {
  const std::string shown(quoted);
  fuzz::require(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
                "quoted form is enclosed in double quotes", shown);
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string units;
  for (std::size_t at = 0; at < body.size();) {
    const char c = body[at];
    if (c != '\\') {
      const std::optional<Scalar> scalar = utf8_at(body, at);
      fuzz::require(scalar.has_value(), "quoted form is valid UTF-8", shown);
      fuzz::require(c != '"' && c != '\'', "quoted form has no bare quote or apostrophe", shown);
      fuzz::require(!needs_escape(scalar->value),
                    "quoted form shows only printable, non-extending characters bare", shown);
      units.append(body.substr(at, scalar->length));
      at += scalar->length;
      continue;
    }
    fuzz::require(at + 1 < body.size(), "quoted form ends in no lone backslash", shown);
    const char kind = body[at + 1];
    at += 2;
    switch (kind) {
      case '\\':
        units += '\\';
        continue;
      case '"':
        units += '"';
        continue;
      case '\'':
        units += '\'';
        continue;
      case '0':
        units += '\0';
        continue;
      case 't':
        units += '\t';
        continue;
      case 'n':
        units += '\n';
        continue;
      case 'r':
        units += '\r';
        continue;
      case 'x': {
        // A byte that starts no valid sequence; an ASCII byte always does.
        const unsigned high = at < body.size() ? hex_digit(body[at]).value_or(16) : 16;
        const unsigned low = at + 1 < body.size() ? hex_digit(body[at + 1]).value_or(16) : 16;
        fuzz::require(high < 16 && low < 16 && high >= 8,
                      "\\x escape has two hex digits of a high byte", shown);
        units += static_cast<char>(high * 16 + low);
        at += 2;
        continue;
      }
      case 'u': {
        fuzz::require(at < body.size() && body[at] == '{', "\\u escape opens a brace", shown);
        ++at;
        char32_t value = 0;
        std::size_t digits = 0;
        while (at < body.size() && body[at] != '}') {
          const std::optional<unsigned> digit = hex_digit(body[at]);
          fuzz::require(
              digit && digits < 6 &&
                  !(digits == 0 && *digit == 0 && at + 1 < body.size() && body[at + 1] != '}'),
              "\\u escape is lower-case hex without leading zeros", shown);
          value = value * 16 + *digit;
          ++digits;
          ++at;
        }
        fuzz::require(at < body.size() && digits > 0, "\\u escape closes its brace", shown);
        ++at;
        fuzz::require(value <= 0x10FFFF, "\\u escape is a code point", shown);
        const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        if (surrogate) {
          fuzz::require(rules.units_may_encode_surrogates,
                        "a surrogate escape only where units can carry one", shown);
          units += static_cast<char>(0xED);
          units += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
          units += static_cast<char>(0x80 | (value & 0x3F));
        } else {
          fuzz::require(
              needs_escape(value) && value != 0 && value != '\t' && value != '\n' && value != '\r',
              "\\u escape only for what has no shorter escape and must not show bare", shown);
          append_utf8(units, value);
        }
        continue;
      }
      default:
        fuzz::require(false, "quoted form uses only known escapes", shown);
    }
  }
  return units;
}

// `\\?\` removed left to right, the search going on after each removed one.
std::string without_verbatim_prefixes(const std::string& text) {
  const std::string prefix = "\\\\?\\";
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, prefix.size(), prefix) == 0) {
      at += prefix.size();
    } else {
      kept += text[at++];
    }
  }
  return kept;
}

std::string visible(const std::string& units) {
  std::string shown;
  for (const char unit : units) {
    const auto c = static_cast<unsigned char>(unit);
    static const char* digits = "0123456789abcdef";
    shown += digits[c >> 4];
    shown += digits[c & 15];
  }
  return shown;
}

void check_path(const std::string& units, const PathConventions& rules) {
  const Path path{units};
  const bool valid = valid_utf8(units);
  const std::string shown = visible(units);

  const std::string quoted = flogscan::quoted_path_form(path, rules);
  fuzz::require(valid_utf8(quoted), "quoted form is valid UTF-8", shown);
  if (unescape_quoted(quoted, rules) != units) {
    fuzz::fail("quoted form unescapes to the path", shown + "\n" + quoted);
  }

  const std::string plain = flogscan::plain_path_form(path, rules);
  fuzz::require(valid_utf8(plain), "plain form is valid UTF-8", shown);
  fuzz::require(!valid || plain == units, "plain form of valid text is the text", shown);

  fuzz::require(flogscan::is_valid_unicode(path, rules) == valid,
                "a path is text exactly when it is valid UTF-8", shown);

  if (!valid) return;  // cleaning stops the run on such a path
  const std::string cleaned = flogscan::clean_path(path, rules)->units;
  const std::string expected = rules.has_verbatim_prefix ? without_verbatim_prefixes(units) : units;
  if (cleaned != expected) {
    fuzz::fail("cleaning removes the verbatim prefixes, and only them",
               shown + "\ngot " + visible(cleaned));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fake::reset(fake::OnExit::abort);
  const std::uint8_t mode = data[0] % 3;
  const std::uint8_t* rest = data + 1;
  const std::size_t length = size - 1;
  if (mode == 0) {
    check_path(std::string(reinterpret_cast<const char*>(rest), length), posix_rules);
  } else if (mode == 1) {
    check_path(wtf8_from_utf16(rest, length), windows_rules);
  } else {
    check_path(std::string(reinterpret_cast<const char*>(rest), length), windows_rules);
  }
  return 0;
}
