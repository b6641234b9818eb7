/*
 * Builds a result whose entries point into buffers that the result owns, one buffer for each text.
 */
#include "results.hpp"

#include <cstring>
#include <memory>

namespace support {

flogscan::ExtractionResult result_of(const std::vector<std::string>& flogs,
                                     const std::vector<std::string>& dflogs) {
  flogscan::ExtractionResult result;
  const auto add = [&](const std::string& text, flogscan::EntryList& list) {
    // The extra byte stays zero, as make_unique clears the array, so each text ends in a NUL that
    // its entry's length leaves out.
    result.texts.push_back(std::make_unique<char[]>(text.size() + 1));
    std::memcpy(result.texts.back().get(), text.data(), text.size());
    list.push_back(flogscan::Entry(result.texts.back().get(), text.size()));
  };
  for (const std::string& text : flogs) add(text, result.flogs());
  for (const std::string& text : dflogs) add(text, result.dflogs());
  return result;
}

}  // namespace support
