/*
 * Reads a file whole in 64 KiB chunks, stopping once it holds more than maxBytes, and keeps the
 * errno of a failed open or read.
 */
#include "util/files.h"

#include <cerrno>
#include <cstdio>

namespace dbc {

SmallFile ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  SmallFile f;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    f.error = errno;
    return f;
  }
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    f.bytes.append(buf, n);
    if (f.bytes.size() > maxBytes) {
      f.tooLarge = true;
      break;
    }
  }
  // errno is taken only for a read error, not when the loop stopped for size.
  if (!f.tooLarge && std::ferror(in) != 0) f.error = errno;
  std::fclose(in);
  return f;
}

}  // namespace dbc
