#pragma once
// The real FCS files the tests read, each X with its reference reading
// X.ref.json beside it under files/:
//  - Carried: the subset in tests/data/corpus, always there (their sources
//    and licences in tests/data/corpus/licenses/INDEX.tsv);
//  - Whole: the team's whole collection beside the checkout
//    (../shared/corpus), which a fresh clone does not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace dbc::test {

enum class CorpusKind { Carried, Whole };

// How GoogleTest names the parameter in test listings.
inline void PrintTo(CorpusKind kind, std::ostream* os) {
  *os << (kind == CorpusKind::Carried ? "the carried files" : "the whole collection");
}

struct CorpusDir {
  std::filesystem::path path;  // holds files/
  std::string missing;         // why the folder cannot be read; empty when it can
};

CorpusDir Corpus(CorpusKind kind);

// Every file under dir/files with a reference reading beside it, sorted.
std::vector<std::filesystem::path> CorpusFiles(const std::filesystem::path& dir);

// "Carried" / "Whole", for the names of parameterized tests.
std::string CorpusKindName(const testing::TestParamInfo<CorpusKind>& info);

}  // namespace dbc::test

// Opens the corpus of the test's parameter into `var`. The carried files
// missing is a failure; the whole collection missing skips the test, saying why.
#define DBC_CORPUS_OR_SKIP(var, kind)                                      \
  const ::dbc::test::CorpusDir var = ::dbc::test::Corpus(kind);            \
  if (!var.missing.empty()) {                                              \
    if ((kind) == ::dbc::test::CorpusKind::Carried) FAIL() << var.missing; \
    GTEST_SKIP() << var.missing;                                           \
  }
