#include "app/output/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "util/errors.h"

namespace dbc {

struct TSha256::Context {
  EVP_MD_CTX* md = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
};

TSha256::TSha256() : ctx_(std::make_unique<Context>()) {
  ctx_->md = EVP_MD_CTX_new();
  if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1)
    throw Exception("SHA-256 is not available");
}

TSha256::~TSha256() = default;

void TSha256::Update(const void* data, std::size_t n) {
  if (n > 0 && EVP_DigestUpdate(ctx_->md, data, n) != 1) throw Exception("SHA-256 failed");
}

std::string TSha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx_->md, digest, &len) != 1) throw Exception("SHA-256 failed");
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  TSha256 h;
  h.Update(bytes);
  return h.HexDigest();
}

FileDigest DigestFile(const std::string& filename) {
  auto fail = [&filename](int err) {
    return Exception("Cannot read file \"" + filename + "\". " + std::strerror(err));
  };
  const int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  TSha256 h;
  FileDigest d;
  std::vector<char> buf(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw fail(err);
    }
    if (n == 0) break;
    h.Update(buf.data(), static_cast<std::size_t>(n));
    d.bytes += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  d.sha256 = h.HexDigest();
  return d;
}

struct TDigestingFile::State {
  std::unique_ptr<TByteSource> file;
  std::mutex mutex;
  TSha256 sha;
  std::uint64_t hashed = 0;  // bytes from the start in the digest
  bool ended = false;        // the file ended before its size (it shrank)

  // Hashes the file's bytes from `hashed` up to `to` through the open file.
  // Under the mutex.
  void CatchUp(std::uint64_t to) {
    std::vector<char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(to - hashed, std::uint64_t{1} << 20)));
    while (hashed < to && !ended) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - hashed, buf.size()));
      const std::size_t got = file->ReadAt(static_cast<std::int64_t>(hashed), buf.data(), want);
      sha.Update(buf.data(), got);
      hashed += got;
      ended = got < want;
    }
  }

  // The reader read `n` bytes at `offset` into `data`.
  void Saw(std::int64_t offset, const void* data, std::size_t n) {
    if (offset < 0 || n == 0) return;
    const auto from = static_cast<std::uint64_t>(offset), to = from + n;
    const std::lock_guard<std::mutex> lock(mutex);
    if (to <= hashed || ended) return;
    if (from > hashed) CatchUp(from);
    if (hashed < from || ended) return;
    sha.Update(static_cast<const char*>(data) + (hashed - from), static_cast<std::size_t>(to - hashed));
    hashed = to;
  }
};

namespace {

class DigestingReader final : public TByteSource {
 public:
  explicit DigestingReader(std::shared_ptr<TDigestingFile::State> state) : state_(std::move(state)) {}
  std::int64_t Size() const override { return state_->file->Size(); }
  std::size_t ReadAt(std::int64_t offset, void* dest, std::size_t count) override {
    const std::size_t got = state_->file->ReadAt(offset, dest, count);
    state_->Saw(offset, dest, got);
    return got;
  }

 private:
  std::shared_ptr<TDigestingFile::State> state_;
};

}  // namespace

TDigestingFile::TDigestingFile(const std::string& filename) : state_(std::make_shared<State>()) {
  state_->file = OpenFileByteSource(filename);
}

TDigestingFile::~TDigestingFile() = default;

std::unique_ptr<TByteSource> TDigestingFile::Reader() { return std::make_unique<DigestingReader>(state_); }

std::uint64_t TDigestingFile::Size() const noexcept { return static_cast<std::uint64_t>(state_->file->Size()); }

FileDigest TDigestingFile::Finish() {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  state_->CatchUp(Size());
  return {state_->hashed, state_->sha.HexDigest()};
}

}  // namespace dbc
