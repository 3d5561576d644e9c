/*
 * Builds the keyword text of one export output from the data set's text. Keys of dropped
 * parameters are left out, and the others are renumbered to their place in `keep`. Compensation
 * and spillover keys are cut down to the kept parameters. The keys that describe the written data
 * (32-bit little-endian floats, list mode, no further data set) are then set, along with the well
 * and source names. KeySetter matches keys with ASCII case ignored, so a set replaces the first
 * pair of that key rather than adding a second.
 */
#include "app/output/export_text.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "fcs/key_lookup.h"
#include "util/errors.h"
#include "util/text.h"

namespace dbc {

namespace {

// Builds a parameter key; ParKey(3, "N") is "$P3N".
std::string ParKey(int number, const char* suffix) { return "$P" + std::to_string(number) + suffix; }

// A parameter key: optional "$" or "@", "P" (either case), decimal digits
// and any suffix. On a match, [numberStart, numberEnd) holds the digits.
bool ParseParKey(std::string_view key, std::size_t& numberStart, std::size_t& numberEnd,
                 std::int64_t& number) {
  std::size_t i = 0;
  if (i < key.size() && (key[i] == '$' || key[i] == '@')) ++i;
  if (i >= key.size() || (key[i] != 'P' && key[i] != 'p')) return false;
  // For "$P12N", i is 2 just after the P and the digits run to 4, so [2, 4) holds "12", number is
  // 12, and "N" is the suffix; "$PAR" fails because no digit follows the P.
  numberStart = ++i;
  number = 0;
  while (i < key.size() && key[i] >= '0' && key[i] <= '9') {
    number = number * 10 + (key[i] - '0');
    if (number > INT32_MAX) return false;  // no parameter has such a number
    ++i;
  }
  numberEnd = i;
  return numberEnd > numberStart;
}

// An FCS 2.0 compensation key "$DFCiTOj" (either case): the share of
// parameter i's signal in parameter j's channel. On a match, i and j.
bool ParseCompensationKey(std::string_view key, std::int64_t& i, std::int64_t& j) {
  // Reads a run of digits starting at `at`; the run stops once n passes INT32_MAX, so n stays well
  // within 64 bits and an oversized number is then rejected as an unknown parameter.
  auto digits = [&key](std::size_t& at, std::int64_t& n) {
    const std::size_t start = at;
    n = 0;
    while (at < key.size() && key[at] >= '0' && key[at] <= '9' && n <= INT32_MAX) n = n * 10 + (key[at++] - '0');
    return at > start;
  };
  // Eight characters is the shortest possible match, "$DFC1TO2".
  if (key.size() < 8 || !SameTextAscii(key.substr(0, 4), "$DFC")) return false;
  std::size_t at = 4;
  if (!digits(at, i) || at + 2 > key.size() || !SameTextAscii(key.substr(at, 2), "TO")) return false;
  at += 2;
  // The key must end with j's digits; any trailing text means it is no compensation key.
  return digits(at, j) && at == key.size();
}

// Sets keys of a store through one index over its keys (ASCII case
// ignored): replaces the first pair of a key, or appends the pair.
class KeySetter {
 public:
  // For keys repeated in the store, emplace keeps the index of the first pair, so Set changes that
  // first pair.
  explicit KeySetter(TPreText& t) : t_(t) {
    for (std::size_t i = 0; i < t.keys.size(); ++i) index_.emplace(UpperAscii(t.keys[i]), i);
  }
  bool Has(std::string_view key) const { return index_.count(UpperAscii(key)) > 0; }
  void Set(std::string_view key, std::string value) {
    // A new key is indexed at the store's size before the append, which keeps the index and the
    // store aligned; an appended key keeps the case it was given.
    const auto [it, added] = index_.emplace(UpperAscii(key), t_.keys.size());
    if (added) {
      t_.keys.emplace_back(key);
      t_.Values.push_back(std::move(value));
    } else {
      t_.Values[it->second] = std::move(value);
    }
  }
  void SetWhenMissing(std::string_view key, std::string value) {
    if (!Has(key)) Set(key, std::move(value));
  }

 private:
  TPreText& t_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The data are 32-bit floats when "$DATATYPE" is F and every parameter has
// "$PnB" 32.
bool HoldsFloat32(const TKeyLookup& lookup, int parcount) {
  if (!SameTextAscii(Trim(lookup.Get("$DATATYPE")), "F")) return false;
  for (int n = 1; n <= parcount; ++n)
    if (Trim(lookup.Get(ParKey(n, "B"))) != "32") return false;
  return true;
}

std::string FileNameOf(const std::string& path) {
  // Only '/' counts as a separator, so a path without one is taken whole as the file name.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The parameter (0-based) each spillover reference names, or -1.
std::vector<int> ByNumber(const StringArray& fields, std::size_t n, int parcount) {
  std::vector<int> refs(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    try {
      const std::int64_t number = StrToInt64(Trim(fields[i + 1]));
      // One reference that is not an integer from 1 to parcount empties the whole list, so the
      // caller falls back to reading names.
      if (number < 1 || number > parcount) return {};
      refs[i] = static_cast<int>(number - 1);
    } catch (const Exception&) {
      return {};
    }
  }
  return refs;
}

std::vector<int> ByName(const TPreText& source, int parcount, const StringArray& fields, std::size_t n) {
  // The first parameter of each short name (trimmed, ASCII case ignored).
  const TKeyLookup lookup(source);
  std::unordered_map<std::string, int> names;
  // emplace keeps the first parameter of a repeated name.
  for (int p = 0; p < parcount; ++p) names.emplace(UpperAscii(Trim(lookup.Get(ParKey(p + 1, "N")))), p);
  std::vector<int> refs(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto it = names.find(UpperAscii(Trim(fields[i + 1])));
    // One unknown name empties the list, so the matrix is not read by names.
    if (it == names.end()) return {};
    refs[i] = it->second;
  }
  return refs;
}

}  // namespace

std::optional<std::string> RestrictSpillover(const TPreText& source, int parcount,
                                             const std::string& key, const std::string& value,
                                             const std::vector<int>& newNumber) {
  const StringArray fields = SplitByString(value, ",");
  std::int64_t count = -1;
  try {
    count = StrToInt64(Trim(fields.at(0)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The first field must be a positive count no larger than the number of fields; otherwise, or
  // when it is no number, the key is left out.
  if (count <= 0 || count > static_cast<std::int64_t>(fields.size())) return std::nullopt;
  const auto n = static_cast<std::size_t>(count);
  const bool spill = SameTextAscii(key, "SPILL");
  const bool comp = SameTextAscii(key, "$COMP");
  std::vector<int> refs;
  bool numbers = false;
  // When there is room for n references and an n-by-n matrix, the references are read first as
  // parameter numbers (never for SPILL), then as short names.
  if (fields.size() >= 1 + n + n * n) {
    if (!spill) {
      refs = ByNumber(fields, n, parcount);
      numbers = !refs.empty();
    }
    if (refs.empty()) refs = ByName(source, parcount, fields, n);
  }
  // FCS 3.0's "$COMP" holds only the coefficients: row and column i are
  // parameter i + 1.
  const bool positional = refs.empty() && comp && fields.size() == 1 + n * n &&
                          count <= static_cast<std::int64_t>(parcount);
  if (positional)
    for (std::size_t i = 0; i < n; ++i) refs.push_back(static_cast<int>(i));
  if (refs.empty()) return std::nullopt;

  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < n; ++i)
    if (newNumber[static_cast<std::size_t>(refs[i])] > 0) kept.push_back(i);
  if (kept.empty()) return std::nullopt;
  // Coefficients follow the count and the n references, or come straight after the count for
  // positional $COMP.
  const std::size_t first = positional ? 1 : 1 + n;  // first coefficient
  StringArray out{std::to_string(kept.size())};
  if (!positional)
    for (std::size_t i : kept)
      out.push_back(numbers ? std::to_string(newNumber[static_cast<std::size_t>(refs[i])]) : fields[i + 1]);
  // For n = 3 with names A, B, C and only A and C kept, the value becomes "2,A,C" followed by the
  // row-major coefficients (0,0), (0,2), (2,0) and (2,2).
  for (std::size_t i : kept)
    for (std::size_t j : kept) out.push_back(fields[first + i * n + j]);
  return JoinWithChar(out, ',');
}

TPreText OutputText(const TPreText& source, int parcount, const TIntVector& keep,
                    const std::vector<TParameterOutput>& params, const std::string& well,
                    const std::string& sourceName) {
  std::vector<int> newNumber(static_cast<std::size_t>(std::max(parcount, 0)), 0);
  // newNumber maps each 0-based source parameter to its 1-based output number, or 0 when dropped;
  // with parcount 5 and keep {0, 2, 3}, it is {1, 0, 2, 3, 0}.
  for (std::size_t k = 0; k < keep.size(); ++k) newNumber[static_cast<std::size_t>(keep[k])] = static_cast<int>(k) + 1;
  // Spillover matrices are cut down only when some parameter is dropped.
  const bool removed = keep.size() < newNumber.size();

  TPreText out(false);
  out.Delim = source.Delim;
  out.keys.reserve(source.keys.size());
  out.Values.reserve(source.keys.size());
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < source.keys.size(); ++i) {
    std::string key = source.keys[i];
    std::size_t from = 0, to = 0;
    std::int64_t number = 0;
    std::int64_t fromPar = 0, toPar = 0;
    if (ParseCompensationKey(key, fromPar, toPar)) {
      // Kept with both its parameters, renumbered like them.
      const bool known = fromPar >= 1 && fromPar <= parcount && toPar >= 1 && toPar <= parcount;
      const int i = known ? newNumber[static_cast<std::size_t>(fromPar - 1)] : 0;
      const int j = known ? newNumber[static_cast<std::size_t>(toPar - 1)] : 0;
      // A compensation key that names a dropped or out-of-range parameter is left out.
      if (i == 0 || j == 0) continue;
      // "TO" is taken from the key itself so its case stays; with 3 kept as 2 and 5 as 4,
      // "$DFC3TO5" becomes "$DFC2TO4".
      key = key.substr(0, 4) + std::to_string(i) + key.substr(key.size() - std::to_string(toPar).size() - 2, 2) +
            std::to_string(j);
    } else if (ParseParKey(key, from, to, number) && number >= 1 && number <= parcount) {
      // A parameter key numbered outside 1..parcount is not renumbered and is copied as it is.
      const int renumbered = newNumber[static_cast<std::size_t>(number - 1)];
      if (renumbered == 0) continue;
      key = key.substr(0, from) + std::to_string(renumbered) + key.substr(to);
    }
    if (!seen.insert(UpperAscii(key)).second) continue;  // a repeat: the first value stands
    std::string value = source.Values[i];
    if (removed && (SameTextAscii(key, "$SPILLOVER") || SameTextAscii(key, "SPILL") ||
                    SameTextAscii(key, "$COMP"))) {
      const auto restricted = RestrictSpillover(source, parcount, key, value, newNumber);
      // A spillover value that cannot be read, or that keeps no parameter, drops its key.
      if (!restricted) continue;
      value = *restricted;
    }
    out.keys.push_back(std::move(key));
    out.Values.push_back(std::move(value));
  }

  const TKeyLookup lookup(source);
  // When the data already are 32-bit floats, $DATATYPE and each $PnB stand as copied; otherwise
  // they are set to F and 32.
  const bool float32 = HoldsFloat32(lookup, parcount);
  KeySetter set(out);
  set.Set("$PAR", std::to_string(keep.size()));
  set.Set("$BYTEORD", "1,2,3,4");
  if (!float32) set.Set("$DATATYPE", "F");
  // A $MODE that does not start with L (trimmed, case ignored) is set to L.
  if (UpperAscii(Trim(lookup.Get("$MODE"))).rfind('L', 0) != 0) set.Set("$MODE", "L");
  set.Set("$NEXTDATA", "0");
  // An offset of 0 marks these segments as absent, and $NEXTDATA 0 marks no further data set in
  // the file.
  for (const char* key : {"$BEGINSTEXT", "$ENDSTEXT", "$BEGINANALYSIS", "$ENDANALYSIS"}) set.Set(key, "0");
  for (std::size_t k = 0; k < keep.size(); ++k) {
    const int n = static_cast<int>(k) + 1;
    const TParameterOutput& o = params.at(static_cast<std::size_t>(keep[k]));
    if (!float32) set.Set(ParKey(n, "B"), "32");
    // A parameter flagged linearE always gets $PnE "0,0"; for the others an existing $PnE stays
    // and only a missing one is added.
    if (o.linearE)
      set.Set(ParKey(n, "E"), "0,0");
    else
      set.SetWhenMissing(ParKey(n, "E"), "0,0");
    // An empty range or name leaves the copied key untouched.
    if (!o.range.empty()) set.Set(ParKey(n, "R"), o.range);
    if (!o.name.empty()) set.Set(ParKey(n, "N"), o.name);
  }
  set.Set(kWellKeyword, well);
  const std::string name = FileNameOf(sourceName);
  // A source that is empty or ends in '/' gives an empty file name, so the source keyword is not
  // set.
  if (!name.empty()) set.Set(kSourceKeyword, name);
  return out;
}

}  // namespace dbc
