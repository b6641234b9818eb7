#include "text/paths.hpp"

#include <cstdio>
#include <string_view>

#include "base/stop_names.hpp"
#include "base/wtf8.hpp"
#include "text/unicode.hpp"

namespace flogscan {

namespace {

constexpr std::string_view verbatim_prefix = R"(\\?\)";
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

void append_hex_escape(std::string& text, const char* prefix, unsigned value, const char* suffix) {
  char digits[16];
  // At most eight hexadecimal digits and the NUL: the text is never cut.
  (void)std::snprintf(digits, sizeof digits, prefix[1] == 'x' ? "%02x" : "%x", value);
  text += prefix;
  text += digits;
  text += suffix;
}

}  // namespace

bool is_valid_unicode(const platform::Path& path, const platform::PathConventions& conventions) {
  const std::string_view units = path.units;
  for (std::size_t at = 0; at < units.size();) {
    const DecodedUnit unit = decode_at(units, at, conventions.units_may_encode_surrogates);
    if (unit.kind != UnitKind::scalar) return false;
    at += unit.length;
  }
  return true;
}

std::string quoted_path_form(const platform::Path& path,
                             const platform::PathConventions& conventions) {
  const std::string_view units = path.units;
  std::string text = "\"";
  for (std::size_t at = 0; at < units.size();) {
    const DecodedUnit unit = decode_at(units, at, conventions.units_may_encode_surrogates);
    // An invalid byte is a piece of length 1, so a cut sequence such as E2 82 shows as \xe2\x82.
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
          // Combining marks need their own test: is_printable accepts U+0301, which would
          // otherwise attach to the character before it.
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

// The path is taken over, as its callers hand it on, and let go here with the cleaned one out.
Outcome<platform::Path> clean_path(
    platform::Path path,  // NOLINT(performance-unnecessary-value-param)
    const platform::PathConventions& conventions) {
  if (!is_valid_unicode(path, conventions)) {
    return stop_at(invalid_canonical_form_stop,
                   "the path " + quoted_path_form(path, conventions) + " is not valid Unicode");
  }
  return without_verbatim_prefixes(std::move(path), conventions);
}

platform::Path without_verbatim_prefixes(platform::Path path,
                                         const platform::PathConventions& conventions) {
  if (!conventions.has_verbatim_prefix) return path;
  // Every occurrence goes, not only a leading one; the search resumes after each removed one
  // in the original text, so a removal never creates a new match.
  const std::string& text = path.units;
  std::string cleaned;
  cleaned.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t found; (found = text.find(verbatim_prefix, from)) != std::string::npos;) {
    cleaned.append(text, from, found - from);
    from = found + verbatim_prefix.size();
  }
  cleaned.append(text, from, std::string::npos);
  return platform::Path{std::move(cleaned)};
}

}  // namespace flogscan
