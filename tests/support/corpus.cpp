/*
 * Finds the corpus folders the tests read and lists the files in them that have reference
 * readings. Corpus picks the carried or whole folder from build-time paths and fills missing when
 * its files/ subfolder is absent. Callers check missing before calling CorpusFiles, whose
 * directory iterator throws on a folder that does not exist.
 */
#include "support/corpus.h"

#include <algorithm>
#include <system_error>

namespace dbc::test {

namespace fs = std::filesystem;

CorpusDir Corpus(CorpusKind kind) {
  CorpusDir c;
  c.path = kind == CorpusKind::Carried ? fs::path(DEBARCODE_CORPUS_DIR) : fs::path(DEBARCODE_WHOLE_CORPUS_DIR);
  std::error_code ec;
  if (!fs::is_directory(c.path / "files", ec)) {
    c.missing = kind == CorpusKind::Carried
                    ? "the test files are missing: " + (c.path / "files").string() + " is no folder"
                    : "the whole collection of real FCS files is not beside this checkout (" +
                          (c.path / "files").string() + " is no folder); tests/data/corpus is read instead";
  }
  return c;
}

std::vector<fs::path> CorpusFiles(const fs::path& dir) {
  const std::string suffix = ".ref.json";
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "files")) {
    const std::string p = entry.path().string();
    // Drops the suffix, so files/a.fcs.ref.json gives files/a.fcs; the size test skips an entry
    // named just .ref.json.
    if (p.size() > suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.emplace_back(p.substr(0, p.size() - suffix.size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string CorpusKindName(const testing::TestParamInfo<CorpusKind>& info) {
  return info.param == CorpusKind::Carried ? "Carried" : "Whole";
}

}  // namespace dbc::test
