#include "app/output/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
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

// The digest is fed by one reading thread at a time, outside the lock: a
// thread whose bytes continue the digest feeds them, then the pieces other
// threads read ahead meanwhile (kept as copies, a few MiB at most). A gap
// the reader does not fill by itself (the room between segments) is read
// through the open file once the pieces kept ahead of it grow too large,
// or at once when it is small.
struct TDigestingFile::State {
  static constexpr std::uint64_t kSmallGap = 64 * 1024;
  static constexpr std::size_t kAheadLimit = std::size_t{4} << 20;

  std::unique_ptr<TByteSource> file;
  std::mutex mutex;
  std::condition_variable idle;  // no thread feeds the digest
  TSha256 sha;
  std::uint64_t claimed = 0;  // bytes from the start fed, or being fed, to the digest
  bool feeding = false;
  std::uint64_t shortAt = 0;  // the file ended here before its size (it shrank)
  bool cutShort = false;
  std::map<std::uint64_t, std::string> ahead;  // pieces read past `claimed`
  std::size_t aheadBytes = 0;

  // Feeds the file's bytes [from, to) read through the open file. Outside
  // the lock, by the feeding thread.
  void FeedFromFile(std::uint64_t from, std::uint64_t to) {
    std::vector<char> buf(static_cast<std::size_t>(std::min<std::uint64_t>(to - from, std::uint64_t{1} << 20)));
    while (from < to) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, buf.size()));
      const std::size_t got = file->ReadAt(static_cast<std::int64_t>(from), buf.data(), want);
      sha.Update(buf.data(), got);
      from += got;
      if (got < want) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!cutShort) shortAt = from;
        cutShort = true;
        return;
      }
    }
  }

  // Under the lock: the next piece kept ahead that continues the digest,
  // claimed (moved into `hold`); false when there is none.
  bool NextAhead(std::string& hold, std::size_t& skip) {
    while (!ahead.empty() && ahead.begin()->first <= claimed) {
      auto node = ahead.extract(ahead.begin());
      aheadBytes -= node.mapped().size();
      const std::uint64_t end = node.key() + node.mapped().size();
      if (end <= claimed) continue;
      skip = static_cast<std::size_t>(claimed - node.key());
      hold = std::move(node.mapped());
      claimed = end;
      return true;
    }
    return false;
  }

  // The reader read `n` bytes at `offset` into `data`.
  void Saw(std::int64_t offset, const char* data, std::size_t n) {
    if (offset < 0 || n == 0) return;
    const auto from = static_cast<std::uint64_t>(offset), to = from + n;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (to <= claimed || cutShort) return;
      if (!feeding && from <= claimed + kSmallGap) break;
      if (aheadBytes + n <= kAheadLimit) {
        ahead.emplace(from, std::string(data, n));
        aheadBytes += n;
        return;
      }
      if (!feeding) break;  // too much kept ahead of a gap: this thread reads it
      idle.wait(lock);
    }
    feeding = true;
    const std::uint64_t gap = claimed;
    claimed = to;
    lock.unlock();
    try {
      if (gap < from) FeedFromFile(gap, from);
      const std::uint64_t start = std::max(gap, from);
      sha.Update(data + (start - from), static_cast<std::size_t>(to - start));
      std::string hold;
      std::size_t skip = 0;
      lock.lock();
      while (!cutShort && NextAhead(hold, skip)) {
        lock.unlock();
        sha.Update(hold.data() + skip, hold.size() - skip);
        lock.lock();
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      feeding = false;
      idle.notify_all();
      throw;
    }
    feeding = false;
    idle.notify_all();
  }

  // With no reader left: the pieces kept ahead and what no one read, to
  // the end.
  FileDigest Finish() {
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return !feeding; });
    const auto size = static_cast<std::uint64_t>(file->Size());
    std::string hold;
    std::size_t skip = 0;
    while (!cutShort) {
      if (NextAhead(hold, skip)) {
        sha.Update(hold.data() + skip, hold.size() - skip);
        continue;
      }
      const std::uint64_t next = ahead.empty() ? size : ahead.begin()->first;
      if (claimed >= next) break;
      const std::uint64_t from = claimed;
      claimed = next;
      lock.unlock();
      FeedFromFile(from, next);
      lock.lock();
    }
    return {cutShort ? shortAt : claimed, sha.HexDigest()};
  }
};

namespace {

class DigestingReader final : public TByteSource {
 public:
  explicit DigestingReader(std::shared_ptr<TDigestingFile::State> state) : state_(std::move(state)) {}
  std::int64_t Size() const override { return state_->file->Size(); }
  std::size_t ReadAt(std::int64_t offset, void* dest, std::size_t count) override {
    const std::size_t got = state_->file->ReadAt(offset, dest, count);
    state_->Saw(offset, static_cast<const char*>(dest), got);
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

FileDigest TDigestingFile::Finish() { return state_->Finish(); }

}  // namespace dbc
