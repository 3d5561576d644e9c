#pragma once
// SHA-256 digests through OpenSSL's libcrypto (EVP), as lower-case hex: the
// run record names every file it describes by its digest.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fcs/byte_source.h"

namespace dbc {

// A digest fed piece by piece.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Update(const void* data, std::size_t n);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The 64 hex digits of the digest; the object is done after it.
  std::string HexDigest();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

std::string Sha256Hex(std::string_view bytes);

struct FileDigest {
  std::uint64_t bytes = 0;
  std::string sha256;
};
// Reads the whole file. Throws Exception 'Cannot read file "NAME". REASON'.
FileDigest DigestFile(const std::string& filename);

// A file opened for the FCS reader whose SHA-256 is taken from the bytes
// the reader reads, as it reads them: the file is read once. Bytes before
// the furthest point read that the reader skipped (the room between its
// segments, a block another reading thread fetched first) are read through
// the same open file when a later read passes them, and Finish reads what
// follows the last byte read; so the digest is of the file's bytes in
// order, each hashed once.
class TDigestingFile {
 public:
  // Opens the file (OpenFileByteSource: its errors).
  explicit TDigestingFile(const std::string& filename);
  ~TDigestingFile();
  TDigestingFile(const TDigestingFile&) = delete;
  TDigestingFile& operator=(const TDigestingFile&) = delete;

  // The source for the reader; it may be read from several threads and
  // must be dropped before Finish.
  std::unique_ptr<TByteSource> Reader();
  // The size when opened.
  std::uint64_t Size() const noexcept;
  // The digest of the whole file. Its byte count is the number of bytes
  // the file held to the end: fewer than Size() when it shrank meanwhile.
  FileDigest Finish();

  struct State;  // shared with the reader's source

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dbc
