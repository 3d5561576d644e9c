#pragma once
// Reading a small file whole (a run record, a sample sheet): the bytes, or
// why they could not be had, for the caller to say in its own words.
#include <cstddef>
#include <string>

namespace dbc {

struct SmallFile {
  std::string bytes;
  int error = 0;          // errno of the open or a read; 0 when none
  bool tooLarge = false;  // more than the bytes allowed (then `bytes` is cut short)
};

// Reads the file up to `maxBytes`; stops as soon as it holds more.
SmallFile ReadSmallFile(const std::string& path, std::size_t maxBytes);

}  // namespace dbc
