#include "app/output/output_transaction.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "util/errors.h"

namespace dbc {

namespace fs = std::filesystem;

namespace {

std::string Reason(int err) { return std::strerror(err); }

// Flushes a folder's entries (renames, removals) to disk. File systems that
// cannot flush a folder say EINVAL; that is no failure.
int SyncFolder(const std::string& dir) noexcept {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  ::close(fd);
  return err;
}

int SyncFileSystem(const std::string& dir) noexcept {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = ::syncfs(fd) != 0 ? errno : 0;
  ::close(fd);
  return err;
}

bool SameFile(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

OutputTransaction::OutputTransaction(std::string dir) : dir_(std::move(dir)) {
  struct stat st {};
  if (::stat(dir_.c_str(), &st) != 0) {
    if (errno != ENOENT || ::mkdir(dir_.c_str(), 0777) != 0)
      throw Exception("Cannot create folder \"" + dir_ + "\". " + Reason(errno));
    madeDir_ = true;
  } else if (!S_ISDIR(st.st_mode)) {
    throw Exception("Cannot create folder \"" + dir_ + "\". " + Reason(ENOTDIR));
  }
  // The lock file is removed when the lock is released; a process that
  // opened it just before and locks it afterwards holds a file no longer in
  // the folder, sees so and tries again.
  const std::string lockName = dir_ + "/" + kLockFileName;
  for (int attempt = 0; attempt < 100 && lockFd_ < 0; ++attempt) {
    const int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      const int err = errno;
      Release();
      throw Exception("Cannot lock folder \"" + dir_ + "\" (its file " + kLockFileName + "). " + Reason(err));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      Release();
      if (err == EWOULDBLOCK)
        throw Exception("The folder \"" + dir_ +
                        "\" is in use by another export. Wait until it has finished, or choose another folder.");
      throw Exception("Cannot lock folder \"" + dir_ + "\" (its file " + kLockFileName + "). " + Reason(err));
    }
    struct stat held {};
    if (::fstat(fd, &held) == 0 && SameFile(lockName, held.st_dev, held.st_ino))
      lockFd_ = fd;
    else
      ::close(fd);
  }
  if (lockFd_ < 0) {
    Release();
    throw Exception("Cannot lock folder \"" + dir_ + "\" (its file " + kLockFileName + "). " + Reason(EAGAIN));
  }
}

OutputTransaction::~OutputTransaction() { Release(); }

void OutputTransaction::Release() noexcept {
  // Only a staging folder this transaction made is removed here: one found
  // at the start may hold another process's outputs (when the lock was not
  // ours) or the input (when the export was refused for it).
  std::error_code ec;
  if (staged_) fs::remove_all(StagingDir(), ec);
  staged_ = false;
  if (lockFd_ >= 0) {
    ::unlink((dir_ + "/" + kLockFileName).c_str());
    ::close(lockFd_);
    lockFd_ = -1;
  }
  if (madeDir_ && !committed_) ::rmdir(dir_.c_str());  // only when empty
  madeDir_ = false;
}

void OutputTransaction::RefuseToReplace(const std::string& path, dev_t dev, ino_t ino) const {
  const std::string what = "The input \"" + path + "\" ";
  const std::string advice = " An export would replace it: choose another output folder, or move the input out of it.";
  struct stat st {};
  if (::stat(dir_.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
    throw Exception("The output folder \"" + dir_ + "\" is the input itself. Choose a folder.");
  for (const OutputId& id : EveryOutput())
    if (SameFile(OutputPath(dir_, id), dev, ino))
      throw Exception(what + "is the output " + OutputPath(id) + " of the folder \"" + dir_ + "\"." + advice);
  if (SameFile(dir_ + "/" + kLockFileName, dev, ino))
    throw Exception(what + "is the lock file of the folder \"" + dir_ + "\"." + advice);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(StagingDir(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (SameFile(it->path().string(), dev, ino))
      throw Exception(what + "lies in the staging folder \"" + StagingDir() + "\", which an export empties." + advice);
}

void OutputTransaction::Stage() {
  if (lockFd_ < 0) throw Exception("Export: the folder \"" + dir_ + "\" is not locked");
  staged_ = true;
  std::error_code ec;
  fs::remove_all(StagingDir(), ec);
  if (ec) throw Exception("Cannot remove folder \"" + StagingDir() + "\". " + ec.message());
  for (const std::string& folder : {StagingDir(), StagingDir() + "/trash"})
    if (::mkdir(folder.c_str(), 0777) != 0)
      throw Exception("Cannot create folder \"" + folder + "\". " + Reason(errno));
}

void OutputTransaction::Commit(const std::vector<OutputId>& written) {
  const std::string staging = StagingDir();
  auto wrote = [&written](const OutputId& id) {
    return std::find(written.begin(), written.end(), id) != written.end();
  };
  if (!wrote(kRecordOutput)) throw Exception("Export: no run record to commit");
  // Every staged byte and name on disk before the first one is published:
  // one flush of the file system rather than one per file.
  if (const int err = SyncFileSystem(staging))
    throw Exception("Cannot flush folder \"" + staging + "\". " + Reason(err));

  // What would stop the commit and can be seen now stops it before it starts.
  const std::string trash = dir_ + "/trash";
  struct stat st {};
  if (::stat(trash.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    throw Exception("Cannot create folder \"" + trash + "\". " + Reason(ENOTDIR));

  const std::string record = OutputPath(dir_, kRecordOutput);
  if (::unlink(record.c_str()) != 0 && errno != ENOENT)
    throw Exception("Cannot remove file \"" + record + "\". " + Reason(errno));
  // From here on the folder is no longer the earlier run's.
  auto incomplete = [this](const std::string& reason) {
    return Exception("The folder \"" + dir_ + "\" is incomplete: " + reason +
                     ". It holds no run record; export again to complete it.");
  };
  if (const int err = SyncFolder(dir_)) throw incomplete("cannot flush it (" + Reason(err) + ")");
  if (::stat(trash.c_str(), &st) != 0 && ::mkdir(trash.c_str(), 0777) != 0)
    throw incomplete("cannot create folder \"" + trash + "\" (" + Reason(errno) + ")");
  for (const OutputId& id : written) {
    if (id == kRecordOutput) continue;
    const std::string to = OutputPath(dir_, id);
    if (::rename(OutputPath(staging, id).c_str(), to.c_str()) != 0)
      throw incomplete("cannot move \"" + to + "\" into place (" + Reason(errno) + ")");
  }
  for (const OutputId& id : EveryOutput()) {
    if (wrote(id)) continue;
    const std::string name = OutputPath(dir_, id);
    if (::lstat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::unlink(name.c_str()) != 0 && errno != ENOENT)
      throw incomplete("cannot remove the earlier output \"" + name + "\" (" + Reason(errno) + ")");
  }
  for (const std::string& folder : {trash, dir_})
    if (const int err = SyncFolder(folder))
      throw incomplete("cannot flush folder \"" + folder + "\" (" + Reason(err) + ")");
  if (::rename(OutputPath(staging, kRecordOutput).c_str(), record.c_str()) != 0)
    throw incomplete("cannot move \"" + record + "\" into place (" + Reason(errno) + ")");
  committed_ = true;
  if (const int err = SyncFolder(dir_)) throw Exception("Cannot flush folder \"" + dir_ + "\". " + Reason(err));
}

}  // namespace dbc
