/*
 * Checks, prints and cleans paths held as raw units, and decides whether a path leads to a regular
 * file. The text functions share one decoder: each takes the piece at its current offset and
 * advances by that piece's length, which is at least 1, so the walk ends on any input. Cleaning
 * first needs the strict check to succeed, and otherwise stops the run with the quoted form in the
 * message. The file check is separate and works only on metadata from the platform layer.
 */
#include "utils/paths.hpp"

#include <cstdio>
#include <string_view>

#include "utils/stop.hpp"
#include "utils/unicode.hpp"

namespace flogscan {

namespace {

constexpr std::string_view invalid_canonical_form_location = "src/main line 6, column 19";
constexpr std::string_view verbatim_prefix = "\\\\?\\";
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

enum class UnitKind { scalar, surrogate, invalid_byte };

// One decoded piece of a path: a Unicode scalar, a lone surrogate (WTF-8 only) or a byte
// that starts no valid sequence.
struct DecodedUnit {
  UnitKind kind;
  // The code point, or the raw byte itself when the kind is `invalid_byte`.
  char32_t value;
  std::size_t length;
};

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Decodes the piece that starts at `at`; a byte that starts no valid sequence is a piece of
// its own, so decoding resumes right after it.
DecodedUnit decode_at(std::string_view units, std::size_t at, bool surrogates_allowed) {
  // Reading past the end gives 0, which is no continuation byte, so a sequence cut short fails the
  // same tests as a malformed one.
  const auto byte = [&](std::size_t i) -> unsigned char {
    return at + i < units.size() ? static_cast<unsigned char>(units[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  const DecodedUnit invalid{UnitKind::invalid_byte, lead, 1};
  if (lead < 0x80) return {UnitKind::scalar, lead, 1};
  // 0xC0 and 0xC1 could only start overlong forms of values below 0x80, so they stay invalid. C3
  // A9 gives (3 << 6) | 0x29 = 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (!is_continuation(byte(1))) return invalid;
    return {UnitKind::scalar, static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(1) & 0x3F)), 2};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char second = byte(1);
    // The lead narrows the second byte: after E0, anything below A0 would be overlong; after ED,
    // anything above 9F encodes a surrogate. ED A0 80 is thus 0xD800 when surrogates are allowed,
    // and three invalid bytes when not.
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED && !surrogates_allowed ? 0x9F : 0xBF;
    if (second < low || second > high || !is_continuation(byte(2))) return invalid;
    const auto value =
        static_cast<char32_t>(((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (byte(2) & 0x3F));
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    return {surrogate ? UnitKind::surrogate : UnitKind::scalar, value, 3};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char second = byte(1);
    // After F0, a second byte below 90 would be overlong; after F4, one above 8F would pass
    // 0x10FFFF.
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high || !is_continuation(byte(2)) || !is_continuation(byte(3))) {
      return invalid;
    }
    const auto value = static_cast<char32_t>(((lead & 0x07) << 18) | ((second & 0x3F) << 12) |
                                             ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F));
    return {UnitKind::scalar, value, 4};
  }
  return invalid;
}

void append_hex_escape(std::string& text, const char* prefix, unsigned value, const char* suffix) {
  char digits[16];
  std::snprintf(digits, sizeof digits, prefix[1] == 'x' ? "%02x" : "%x", value);
  text += prefix;
  text += digits;
  text += suffix;
}

}  // namespace

// All or nothing: one lone surrogate or invalid byte rejects the whole path, even where the
// conventions let units hold surrogates. An empty path gives empty text, not nothing.
std::optional<std::string> path_to_text(const platform::Path& path,
                                        const platform::PathConventions& conventions) {
  const std::string_view units = path.units;
  for (std::size_t at = 0; at < units.size();) {
    const DecodedUnit unit = decode_at(units, at, conventions.units_may_encode_surrogates);
    if (unit.kind != UnitKind::scalar) return std::nullopt;
    at += unit.length;
  }
  return path.units;
}

std::string quoted_path_form(const platform::Path& path,
                             const platform::PathConventions& conventions) {
  const std::string_view units = path.units;
  std::string text = "\"";
  for (std::size_t at = 0; at < units.size();) {
    const DecodedUnit unit = decode_at(units, at, conventions.units_may_encode_surrogates);
    if (unit.kind == UnitKind::invalid_byte) {
      append_hex_escape(text, "\\x", unit.value, "");
    } else if (unit.kind == UnitKind::surrogate) {
      append_hex_escape(text, "\\u{", unit.value, "}");
    } else {
      switch (unit.value) {
        case '\\':
          text += "\\\\";
          break;
        case '"':
          text += "\\\"";
          break;
        case '\'':
          text += "\\'";
          break;
        case '\0':
          text += "\\0";
          break;
        case '\t':
          text += "\\t";
          break;
        case '\n':
          text += "\\n";
          break;
        case '\r':
          text += "\\r";
          break;
        default:
          // A grapheme extender would be drawn onto the character before it, even the opening
          // quote, so it is escaped like an unprintable one.
          if (is_grapheme_extend(unit.value) || !is_printable(unit.value)) {
            append_hex_escape(text, "\\u{", unit.value, "}");
          } else {
            text.append(units.substr(at, unit.length));
          }
      }
    }
    at += unit.length;
  }
  text += '"';
  return text;
}

// Lossy, unlike the quoted form: different paths can give the same text. A cut-off E2 82 becomes
// two replacement characters, one for each byte, while a decoded surrogate becomes one.
std::string plain_path_form(const platform::Path& path,
                            const platform::PathConventions& conventions) {
  const std::string_view units = path.units;
  std::string text;
  text.reserve(units.size());
  for (std::size_t at = 0; at < units.size();) {
    const DecodedUnit unit = decode_at(units, at, conventions.units_may_encode_surrogates);
    if (unit.kind == UnitKind::scalar) {
      text.append(units.substr(at, unit.length));
    } else {
      text += replacement_character;
    }
    at += unit.length;
  }
  return text;
}

platform::Path clean_path(platform::Path path, const platform::PathConventions& conventions) {
  std::optional<std::string> text = path_to_text(path, conventions);
  if (!text) {
    stop(invalid_canonical_form_location,
         "the path " + quoted_path_form(path, conventions) + " is not valid Unicode");
  }
  // Without that convention the prefix's characters are an ordinary part of a name and must stay.
  if (!conventions.has_verbatim_prefix) return platform::Path{std::move(*text)};
  // Every occurrence goes, not only a leading one; the search resumes after each removed one
  // in the original text, so a removal never creates a new match.
  std::string cleaned;
  cleaned.reserve(text->size());
  std::size_t from = 0;
  // For example, `\\\\?\?\` loses the match at offset 2 and becomes `\\?\`, which is kept although
  // it now reads as a prefix.
  for (std::size_t found; (found = text->find(verbatim_prefix, from)) != std::string::npos;) {
    cleaned.append(*text, from, found - from);
    from = found + verbatim_prefix.size();
  }
  cleaned.append(*text, from, std::string::npos);
  return platform::Path{std::move(cleaned)};
}

namespace {

// Tests a bit of the tag rather than one tag value, so any reparse point whose tag carries that
// bit counts as a link.
bool is_symbolic_link(const platform::EntryMetadata& metadata) {
  return (metadata.attributes & platform::attribute_reparse_point) != 0 &&
         (metadata.reparse_tag & platform::reparse_tag_name_surrogate) != 0;
}

}  // namespace

// Any failed query ends in false, so a caller cannot tell a missing entry from one of another
// kind.
bool is_regular_file(const platform::Path& path) {
  platform::MetadataOrError query = platform::query_entry(path, true);
  if (!query.metadata) {
    // An entry the system cannot follow may still be examined as it stands, unless it is a link.
    if (query.error.code != platform::error_cant_access_file) return false;
    query = platform::query_entry(path, false);
    if (!query.metadata || is_symbolic_link(*query.metadata)) return false;
  }
  const platform::EntryMetadata& metadata = *query.metadata;
  // The only link test for an entry whose first query succeeded.
  if (is_symbolic_link(metadata)) return false;
  return (metadata.attributes & platform::attribute_directory) == 0 && !metadata.other_kind;
}

}  // namespace flogscan
