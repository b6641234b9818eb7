// The names of the stops, which users see where a run stops. These texts are the program's
// stable names for its failures, written like source positions but none: each diagnostic
// begins with one, and users and scripts tell the failures apart by them, so a name stays as it
// is however the code that stops moves or changes (the files they name have since moved:
// src/main to src/run, src/utils to the folders of the data's flow).
#pragma once

#include <string_view>

namespace flogscan {

// The run sequence.
inline constexpr std::string_view working_directory_stop = "src/main line 10, column 42";
inline constexpr std::string_view canonical_form_stop = "src/main line 12, column 67";
inline constexpr std::string_view argument_stop = "src/main line 16, column 31";
// Memory that runs out anywhere but in reading the target.
inline constexpr std::string_view memory_stop = "src/main line 38, column 5";

// A path that is not valid Unicode where it must become text (the canonical working folder).
inline constexpr std::string_view invalid_canonical_form_stop = "src/main line 6, column 19";

// The error alert of target selection.
inline constexpr std::string_view alert_stop = "src/utils/fileprompt line 20, column 18";

// The target: opening it, and reading it (a changed or vanished file as well).
inline constexpr std::string_view target_open_stop = "src/utils/extractor line 29, column 45";
inline constexpr std::string_view target_read_stop = "src/utils/extractor line 33, column 37";

// Creating or writing "output.txt". The report writer once lived in src/main and no longer
// does; its failures keep the name they had there, the one users and scripts know.
inline constexpr std::string_view report_stop = "src/main line 62, column 8";

// Writing to standard output.
inline constexpr std::string_view standard_output_stop = "src/utils/console line 14, column 9";

}  // namespace flogscan
