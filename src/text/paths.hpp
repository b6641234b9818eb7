// Paths as text: validation, the quoted and plain forms shown on the console, and cleaning.
#pragma once

#include <optional>
#include <string>

#include "base/failure.hpp"
#include "platform/platform.hpp"

namespace flogscan {

// The path as UTF-8 text, or nothing when it is not valid Unicode.
std::optional<std::string> path_to_text(const platform::Path& path,
                                        const platform::PathConventions& conventions);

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

}  // namespace flogscan
