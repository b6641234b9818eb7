// A file-system path as the program carries it, and what differs between the systems in how
// one becomes text.
#pragma once

#include <string>

namespace flogscan {

// A file-system path in the system's own units. On POSIX these are the bytes of the name.
// On Windows they are the UTF-16 code units of the name carried as WTF-8 (UTF-8 that also
// encodes lone surrogates), so the logic handles both as bytes and nothing is lost.
struct Path {
  std::string units;
};

// What differs between the systems in how a path becomes text.
struct PathConventions {
  // A lone surrogate code unit of the path appears as its three-byte WTF-8 form.
  bool units_may_encode_surrogates;
  // `\\?\` is the verbatim prefix that cleaned paths lose; elsewhere those are name characters.
  bool has_verbatim_prefix;
};

}  // namespace flogscan
