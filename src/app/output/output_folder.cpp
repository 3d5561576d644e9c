/*
 * Creates the output folder and finds and removes this tool's well and trash files in it.
 * ToolOutputsIn tries every plate well name and then scans trash/ for visible .fcs files,
 * returning relative names sorted. RemoveStaleOutputs deletes each name from that list that is not
 * in `keep`, so other files in the folder are left alone.
 */
#include "app/output/output_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/engine/plate.h"
#include "util/errors.h"

namespace dbc {

namespace fs = std::filesystem;

void MakeOutputFolder(const std::string& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return;
  fs::create_directory(dir, ec);
  // A clear error does not prove the name is a folder; when it is held by something else, that
  // case is reported as not_a_directory.
  if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) throw Exception("Cannot create folder \"" + dir + "\". " + ec.message());
}

std::vector<std::string> ToolOutputsIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (int row = 0; row < kPlateRows; ++row)
    for (int col = 0; col < kPlateColumns; ++col) {
      const std::string name = "Well_" + WellName(row, col) + ".fcs";
      // Any error from is_regular_file only skips that name.
      if (fs::is_regular_file(dir + "/" + name, ec)) names.push_back(name);
    }
  // Temporary files of a write in progress begin with a dot.
  for (auto it = fs::directory_iterator(dir + "/trash", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // A missing trash folder sets ec, so the loop adds nothing.
    const std::string file = it->path().filename().string();
    if (it->is_regular_file(ec) && file.size() > 4 && file.front() != '.' &&
        file.compare(file.size() - 4, 4, ".fcs") == 0)
      names.push_back("trash/" + file);
  }
  // Byte order puts the "Well_" names before the "trash/" ones, since 'W' sorts before 't'.
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveStaleOutputs(const std::string& dir, const std::vector<std::string>& keep) {
  for (const std::string& name : ToolOutputsIn(dir)) {
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    std::error_code ec;
    fs::remove(dir + "/" + name, ec);
    // Removal stops at the first failure, so later stale files stay in place.
    if (ec) throw Exception("Cannot remove file \"" + dir + "/" + name + "\". " + ec.message());
  }
}

std::string RelativeOutputName(const std::string& dir, const std::string& path) {
  // With dir "out", "out/trash/a.fcs" gives "trash/a.fcs"; the '/' check keeps "out2/a.fcs"
  // unchanged; "out/" alone fails the length test.
  if (path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/')
    return path.substr(dir.size() + 1);
  return path;
}

}  // namespace dbc
