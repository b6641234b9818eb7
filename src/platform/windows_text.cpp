// WTF-8 and the wide-character texts of the Win32 interface, whose units are UTF-16.
#include "platform/windows_text.hpp"

#include "base/wtf8.hpp"

namespace flogscan::platform {

std::string wtf8_from_units(const wchar_t* units, std::size_t count) {
  return wtf8_from_utf16(std::u16string(units, units + count));
}

std::string wtf8_from_units(const std::wstring& units) {
  return wtf8_from_units(units.data(), units.size());
}

std::wstring units_from_wtf8(std::string_view text) {
  const std::u16string units = utf16_from_wtf8(text);
  return {units.begin(), units.end()};
}

}  // namespace flogscan::platform
