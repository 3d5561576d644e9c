#pragma once
// One export into one output folder, from start to end:
//
//   lock      an exclusive flock on DIR/.debarcode.lock, held until the
//             object goes (the kernel drops it when the process dies); a
//             second export into the folder is refused at once
//   stage     every output is written under DIR/.debarcode-staging/ (the
//             folder's own layout), each file flushed to disk when finished
//   commit    the old run record is removed first (a folder without a
//             record is an unfinished export), the staged files are renamed
//             into place, the earlier outputs this run did not write are
//             removed, the record is renamed last; files and folders are
//             flushed to disk
//
// Until the commit starts, the folder is left byte for byte as it was: a
// failure, a stop or a transaction dropped without a commit removes the
// staging folder, the lock file and the folder itself when the transaction
// made it. A failure during the commit raises 'The folder "DIR" is
// incomplete: REASON ...' and leaves no record. Staging leftovers of a
// process that died are removed by the next transaction (its lock is free).
#include <sys/types.h>

#include <string>
#include <vector>

#include "app/output/output_layout.h"

namespace dbc {

class OutputTransaction {
 public:
  // Makes the folder when missing (one level) and takes its lock. Throws
  // 'The folder "DIR" is in use by another export ...' when another
  // process holds it, or the error of making the folder or the lock file.
  explicit OutputTransaction(std::string dir);
  ~OutputTransaction();
  OutputTransaction(const OutputTransaction&) = delete;
  OutputTransaction& operator=(const OutputTransaction&) = delete;

  const std::string& Dir() const noexcept { return dir_; }
  // Where the outputs are written before the commit.
  std::string StagingDir() const { return dir_ + "/" + kStagingFolderName; }

  // Throws when the file `path` (of device `dev`, inode `ino`) is one that
  // the export would replace or remove: one of the outputs, the lock file,
  // or anything inside the staging folder; or the folder itself.
  void RefuseToReplace(const std::string& path, dev_t dev, ino_t ino) const;

  // Removes leftovers of an earlier staging (a process that died; the lock
  // says it is gone) and makes an empty staging folder (with its trash/
  // folder). Call after RefuseToReplace.
  void Stage();
  // Publishes the staged outputs: `written` names them (relative paths),
  // the record among them.
  void Commit(const std::vector<OutputId>& written);
  bool Committed() const noexcept { return committed_; }

 private:
  void Release() noexcept;

  std::string dir_;
  int lockFd_ = -1;
  bool madeDir_ = false;
  bool staged_ = false;
  bool committed_ = false;
};

}  // namespace dbc
