/*
 * Writes a file through a hidden temporary file in the same folder, which is renamed onto the
 * final name only at commit. TFileSink writes the temporary at given offsets and deletes it on
 * discard or destruction. TOutputFile keeps a buffer at a current position and hands bytes to its
 * TByteSink through Store, which also feeds an optional observer and requires that observer to see
 * the bytes in order. A failed write discards the sink and throws EWriteError; Close flushes and
 * commits, and an output file destroyed without Close discards its sink.
 */
#include "fcs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace dbc {

std::string CreateErrorText(const std::string& filename, int err) {
  return "Cannot create file \"" + filename + "\". " + std::strerror(err);
}

std::string WriteErrorText(const std::string& filename, int err) {
  return "Cannot write file \"" + filename + "\". " + std::strerror(err);
}

namespace {

std::atomic<unsigned> temp_counter{0};

std::string TempNameFor(const std::string& final_name) {
  // A hidden name in the same folder, so that the rename stays within one
  // file system and cannot be mistaken for a well file.
  const auto slash = final_name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? final_name : final_name.substr(slash + 1);
  // A file runs/a.fcs in process 42 with counter 0 gets runs/.a.fcs.42-0.tmp; the counter
  // separates names within a process and the pid separates processes.
  return folder + "." + base + "." + std::to_string(::getpid()) + "-" +
         std::to_string(temp_counter.fetch_add(1)) + ".tmp";
}

}  // namespace

TFileSink::TFileSink(std::string filename) : final_(std::move(filename)) {
  struct stat st {};
  // A folder at the final name is rejected before any writing, rather than failing at the rename.
  if (::stat(final_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw EFCreateError(CreateErrorText(final_, EISDIR));
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TempNameFor(final_);
    // O_EXCL never reuses an existing file; on EEXIST a new name is tried, up to 100 times.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return;
    if (errno != EEXIST) break;
  }
  const int err = errno;
  // With no temporary name kept, a later Discard unlinks nothing this sink did not create.
  temp_.clear();
  throw EFCreateError(CreateErrorText(final_, err));
}

TFileSink::~TFileSink() {
  if (!done_) Discard();
}

int TFileSink::WriteAt(std::uint64_t offset, const char* data, std::size_t n) noexcept {
  if (fd_ < 0) return EBADF;
  while (n > 0) {
    // pwrite may write fewer bytes than asked, so the loop continues from where it stopped; EINTR
    // retries, and a zero-byte write is reported as ENOSPC.
    const ssize_t w = ::pwrite(fd_, data, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return ENOSPC;
    data += w;
    offset += static_cast<std::uint64_t>(w);
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int TFileSink::Commit() noexcept {
  if (done_) return EBADF;
  const int fd = fd_;
  // fd_ is cleared before closing so that Discard cannot close the descriptor a second time.
  fd_ = -1;
  int err = 0;
  if (::close(fd) != 0) err = errno;
  if (err == 0 && ::rename(temp_.c_str(), final_.c_str()) != 0) err = errno;
  // On any failure the temporary is removed; done_ is set either way, so the destructor does
  // nothing more.
  if (err != 0) ::unlink(temp_.c_str());
  done_ = true;
  return err;
}

void TFileSink::Discard() noexcept {
  if (done_) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  done_ = true;
}

TOutputFile::TOutputFile(const std::string& filename, std::size_t buffer)
    : TOutputFile(std::make_unique<TFileSink>(filename), filename, buffer) {}

TOutputFile::TOutputFile(std::unique_ptr<TByteSink> sink, std::string filename, std::size_t buffer)
    : sink_(std::move(sink)), name_(std::move(filename)), capacity_(buffer > 0 ? buffer : 1) {}

TOutputFile::~TOutputFile() {
  if (sink_) sink_->Discard();
}

void TOutputFile::Fail(int err) {
  sink_->Discard();
  // With sink_ gone, every later Store or Flush throws EWriteError with EBADF.
  sink_.reset();
  throw EWriteError(WriteErrorText(name_, err));
}

void TOutputFile::Store(const char* data, std::size_t n) {
  if (!sink_) throw EWriteError(WriteErrorText(name_, EBADF));
  // With an observer, each store must begin exactly where the previous one ended, so any seek away
  // from that point throws here.
  if (observer_ && start_ != observed_)
    throw Exception("\"" + name_ + "\" is not written front to back: bytes at " + std::to_string(start_) + " follow " +
                    std::to_string(observed_));
  if (const int err = sink_->WriteAt(start_, data, n)) Fail(err);
  if (observer_) {
    observer_->Written(data, n);
    observed_ += n;
  }
  start_ += n;
}

void TOutputFile::Flush() {
  if (!sink_) throw EWriteError(WriteErrorText(name_, EBADF));
  if (used_ == 0) return;
  Store(buf_.get(), used_);
  used_ = 0;
}

void TOutputFile::Seek(std::uint64_t pos) {
  // Any other seek first stores the buffered bytes at their own offset.
  if (pos == Position()) return;
  Flush();
  start_ = pos;
}

void TOutputFile::Write(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  // A block at least the buffer's size goes straight to the sink after the buffered bytes, which
  // keeps file order.
  if (n >= capacity_) {  // large blocks go straight to the sink
    Flush();
    Store(p, n);
    return;
  }
  if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(capacity_);
  while (n > 0) {
    if (used_ == capacity_) Flush();
    const std::size_t k = std::min(n, capacity_ - used_);
    std::memcpy(buf_.get() + used_, p, k);
    used_ += k;
    p += k;
    n -= k;
  }
}

char* TOutputFile::Claim(std::size_t n) {
  // When n does not fit, the buffer is flushed; if n exceeds capacity, the capacity grows to n for
  // good, so a claim of 10000 with capacity 4096 makes it 10000.
  if (capacity_ - used_ < n) {
    Flush();
    if (capacity_ < n) {
      capacity_ = n;
      buf_.reset();
    }
  }
  if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(capacity_);
  char* p = buf_.get() + used_;
  used_ += n;
  return p;
}

void TOutputFile::Close() {
  Flush();
  // Commit runs only after Flush succeeded, and sink_ is dropped so that the destructor does not
  // discard the committed file.
  const int err = sink_->Commit();
  sink_.reset();
  if (err != 0) throw EWriteError(WriteErrorText(name_, err));
}

}  // namespace dbc
