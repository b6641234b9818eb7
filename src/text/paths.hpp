// Paths as text: validation, the quoted and plain forms shown on the console, and cleaning.
#pragma once

#include <string>

#include "base/failure.hpp"
#include "platform/platform.hpp"

namespace flogscan {

// Whether the path is valid Unicode, so that it can be taken as UTF-8 text as it is.
bool is_valid_unicode(const platform::Path& path, const platform::PathConventions& conventions);

// The path between double quotes, with backslashes, quotes, control characters, combining
// marks, unprintable characters and undecodable units escaped.
std::string quoted_path_form(const platform::Path& path,
                             const platform::PathConventions& conventions);

// The path's characters as they are; what does not decode becomes U+FFFD.
std::string plain_path_form(const platform::Path& path,
                            const platform::PathConventions& conventions);

// The path without any verbatim prefix `\\?\` (where the system has one); the failure of the
// canonical form when the path is not valid Unicode.
Outcome<platform::Path> clean_path(platform::Path path,
                                   const platform::PathConventions& conventions);

// What `clean_path` makes of a path already known to be valid Unicode (an entry of the command
// line): every verbatim prefix `\\?\` gone where the system has one, and nothing decoded.
platform::Path without_verbatim_prefixes(platform::Path path,
                                         const platform::PathConventions& conventions);

}  // namespace flogscan
