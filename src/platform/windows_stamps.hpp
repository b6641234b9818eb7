// What the Windows platform files read from a file's change-journal record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace flogscan::platform {

// The journal number in a record that FSCTL_READ_FILE_USN_DATA gave, `size` bytes long: a
// version 2 record, or version 3 where files have 128-bit numbers; nothing for a record of
// another version, one too short for its number, or a negative number.
std::optional<std::int64_t> journal_number_of_record(const unsigned char* record, std::size_t size);

}  // namespace flogscan::platform
