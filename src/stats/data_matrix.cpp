/*
 * Builds the parameter-by-event matrix and reshapes it into per-event rows. GetDataMatrix makes
 * three passes on the worker pool, in a fixed order. The first pass sizes each column and copies
 * the raw values unless compensation will apply. The second fills events through CompensateRange.
 * The third runs CropAndLogColumns, which needs whole columns and so must follow compensation.
 * CompensateColumn recomputes one listed parameter with the same operation order, so its values
 * match bit for bit. TransposeToRows turns the finished columns into one 64-bit row per event.
 */
#include "stats/data_matrix.h"

#include <algorithm>
#include <climits>
#include <string>

#include "util/errors.h"

namespace dbc {

namespace {

// Events are compensated in blocks small enough that the listed input
// columns and the output column of a block stay in the first-level cache.
constexpr std::size_t kEventBlock = 1024;

int as_count(std::size_t n) {
  // Pool ranges are ints, so a count above INT_MAX is rejected rather than truncated.
  if (n > static_cast<std::size_t>(INT_MAX)) throw EListError("List index out of bounds (" + std::to_string(n) + ")");
  return static_cast<int>(n);
}

// out[0..len) := the first len values of column from index `from`, 0 beyond its end.
void copy_padded(const TSingleVector& column, std::size_t from, std::size_t len, float* out) {
  // have counts the values the column really holds. For example, a column of 10 values with from 8
  // and len 5 gives have 2, so 2 values are copied and 3 zeros are written. A from at or past the
  // end gives 0, so no iterator moves past end().
  const std::size_t have = column.size() > from ? std::min(len, column.size() - from) : 0;
  std::copy(column.begin() + static_cast<std::ptrdiff_t>(from),
            column.begin() + static_cast<std::ptrdiff_t>(from + have), out);
  std::fill(out + have, out + len, 0.0f);
}

}  // namespace

bool CanCompensate(const TSingleMatrix& data, std::size_t events, const TCompensation& comp) {
  const std::size_t n = comp.SpillInds.size();
  // An empty index list means nothing to compensate, and the inverse must have one row of at least
  // n entries per listed parameter.
  if (n == 0 || comp.spill_inv.size() != n) return false;
  for (const TVector& row : comp.spill_inv)
    if (row.size() < n) return false;
  for (const std::int32_t c : comp.SpillInds)
    if (c < 0 || static_cast<std::size_t>(c) >= data.size() || data[static_cast<std::size_t>(c)].size() < events)
      return false;
  return true;
}

void CompensateRange(const TSingleMatrix& data, const TCompensation& comp, TSingleMatrix& R, int first,
                     int count) {
  // An empty or negative range is a no-op.
  if (first < 0 || count <= 0) return;
  const auto lo = static_cast<std::size_t>(first);
  const std::size_t hi = lo + static_cast<std::size_t>(count);
  // R must already hold every column sized for the range, as the first pass of GetDataMatrix
  // ensures.
  if (R.size() < data.size()) throw EListError("List index out of bounds (" + std::to_string(R.size()) + ")");
  for (const TSingleVector& column : R)
    if (column.size() < hi) throw EListError("List index out of bounds (" + std::to_string(hi - 1) + ")");

  const std::size_t n = comp.SpillInds.size();
  // Unlisted parameters are copied for this range, and listed ones are overwritten by the blocks
  // below.
  std::vector<char> listed(data.size(), 0);
  for (const std::int32_t c : comp.SpillInds) listed[static_cast<std::size_t>(c)] = 1;
  for (std::size_t p = 0; p < data.size(); ++p)
    if (!listed[p]) copy_padded(data[p], lo, hi - lo, R[p].data() + lo);

  // For each block and listed k, the output is zeroed and then the terms are added in r order.
  // Each partial sum is rounded to float, and that order and rounding are what CompensateColumn
  // repeats.
  for (std::size_t b = lo; b < hi; b += kEventBlock) {
    const std::size_t len = std::min(kEventBlock, hi - b);
    for (std::size_t k = 0; k < n; ++k) {
      float* out = R[static_cast<std::size_t>(comp.SpillInds[k])].data() + b;
      std::fill(out, out + len, 0.0f);
      for (std::size_t r = 0; r < n; ++r) {
        const double s = comp.spill_inv[r][k];
        const float* in = data[static_cast<std::size_t>(comp.SpillInds[r])].data() + b;
        for (std::size_t e = 0; e < len; ++e)
          out[e] = static_cast<float>(static_cast<double>(out[e]) + s * static_cast<double>(in[e]));
      }
    }
  }
}

void CompensateColumn(const TSingleMatrix& data, const TCompensation& comp, std::size_t k, std::size_t events,
                      TSingleVector& out) {
  const std::size_t n = comp.SpillInds.size();
  if (k >= n) throw EListError("List index out of bounds (" + std::to_string(k) + ")");
  // Columns of data are read for `events` values, so CanCompensate must have held.
  out.assign(events, 0.0f);
  float* o = out.data();
  for (std::size_t r = 0; r < n; ++r) {
    const double s = comp.spill_inv[r][k];
    const float* in = data[static_cast<std::size_t>(comp.SpillInds[r])].data();
    for (std::size_t e = 0; e < events; ++e)
      o[e] = static_cast<float>(static_cast<double>(o[e]) + s * static_cast<double>(in[e]));
  }
}

TSingleMatrix GetDataMatrix(const TSingleMatrix& data, std::size_t events, const TCompensation* comp,
                            const TColumnTransform& transform, const TWorkerPool& pool) {
  const int params = as_count(data.size());
  const int event_count = as_count(events);
  // Without a usable comp the raw values are used unchanged.
  const bool compensate = comp && CanCompensate(data, events, *comp);

  // Columns are allocated (and first touched) by the workers.
  TSingleMatrix R(data.size());
  pool.Run(params, [&](int first, int count) {
    for (int p = first; p < first + count; ++p) {
      TSingleVector& column = R[static_cast<std::size_t>(p)];
      if (!compensate) {
        const TSingleVector& src = data[static_cast<std::size_t>(p)];
        // For example, with events 5 and a source of 3 values, 3 are copied and resize adds 2
        // zeros.
        column.reserve(events);
        column.assign(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(std::min(events, src.size())));
      }
      column.resize(events);
    }
  });
  // Split by events, because each compensated column reads every listed input column.
  if (compensate)
    pool.Run(event_count, [&](int first, int count) { CompensateRange(data, *comp, R, first, count); });

  pool.Run(params, [&](int first, int count) {
    // Each worker call gets its own scratch.
    TColumnScratch scratch;
    CropAndLogColumns(R, first, count, transform, scratch);
  });
  return R;
}

TMatrix TransposeToRows(const TSingleMatrix& M, const TWorkerPool& pool) {
  TMatrix rows;
  if (M.empty()) return rows;
  // Rows span only the shortest column, so extra values of longer columns are dropped.
  std::size_t events = M[0].size();
  for (const TSingleVector& column : M) events = std::min(events, column.size());
  rows.resize(events);
  pool.Run(as_count(events), [&](int first, int count) {
    for (int e = first; e < first + count; ++e) {
      TVector& row = rows[static_cast<std::size_t>(e)];
      row.resize(M.size());
      for (std::size_t p = 0; p < M.size(); ++p) row[p] = M[p][static_cast<std::size_t>(e)];
    }
  });
  return rows;
}

}  // namespace dbc
