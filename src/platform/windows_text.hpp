// Text conversion of the Windows platform files: paths and texts travel as WTF-8 above the
// platform layer and become UTF-16 here, so a lone surrogate in a name reaches the system
// unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace flogscan::platform {

// UTF-16 units (lone surrogates allowed) as WTF-8.
std::string wtf8_from_units(const wchar_t* units, std::size_t count);

// The whole of `units` as WTF-8.
std::string wtf8_from_units(const std::wstring& units);

// WTF-8 (and so UTF-8) as UTF-16 units; a three-byte surrogate form gives its lone unit, and
// every byte that starts no well-formed sequence gives U+FFFD.
std::wstring units_from_wtf8(std::string_view text);

}  // namespace flogscan::platform
