#include "app/output/export.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>

#include "app/engine/classification.h"
#include "app/engine/plate.h"
#include "app/output/output_layout.h"
#include "app/output/sha256.h"
#include "fcs/fcs_write.h"
#include "stats/worker_pool.h"
#include "util/errors.h"
#include "util/simd.h"
#include "util/text.h"

namespace dbc {

namespace {

// Trash, then A01..H12, then the ambiguous events, then the events of
// wells the layout leaves empty.
constexpr int kAmbiguousOutput = 1 + kPlateRows * kPlateColumns;
constexpr int kUnusedOutput = kAmbiguousOutput + 1;
constexpr int kOutputs = kUnusedOutput + 1;

// The outputs that keep every parameter.
bool KeepsEveryParameter(int output) { return output == 0 || output >= kAmbiguousOutput; }

int ParCountOf(const ExportJob& job) { return static_cast<int>(job.data->size()); }

void CheckJob(const ExportJob& job) {
  if (!job.text || !job.data || !job.codes) throw Exception("Export without a data set");
  if (job.codes->size() != job.events) throw Exception("Export: one code per event expected");
  if (job.ambiguous && job.ambiguous->size() != job.events)
    throw Exception("Export: one ambiguity per event expected");
  for (const auto& column : *job.data)
    if (column.size() < job.events) throw Exception("Export: a parameter column is too short");
  const int par = ParCountOf(job);
  for (int j = 0; j < kBarcodeBits; ++j) {
    const int p = job.bit2par[static_cast<std::size_t>(j)];
    if (p < 0 || p >= par) throw Exception("Bit " + std::to_string(j + 1) + " is not defined");
    for (int i = 0; i < j; ++i)
      if (job.bit2par[static_cast<std::size_t>(i)] == p)
        throw Exception("Bits " + std::to_string(i + 1) + " and " + std::to_string(j + 1) +
                        " share one parameter");
  }
}

// The trash folder (and the output folder, when missing). A folder that
// cannot be made is reported with its own reason, not as the creation
// error of the first file in it.
void MakeTrashFolder(const std::string& dir) {
  const std::string trash = dir + "/trash";
  std::error_code ec;
  std::filesystem::create_directories(trash, ec);
  if (!ec && !std::filesystem::is_directory(trash, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) throw Exception("Cannot create folder \"" + trash + "\". " + ec.message());
}

// The layout's name of an output of the export's numbering.
OutputId IdOfOutput(int output) {
  if (output == 0) return TrashOutput(kTrashIndex);
  if (output == kAmbiguousOutput) return TrashOutput(kAmbiguousIndex);
  if (output == kUnusedOutput) return TrashOutput(kUnusedWellsIndex);
  return WellOutput((output - 1) / kPlateColumns, (output - 1) % kPlateColumns);
}

std::string OutputFileName(const std::string& dir, int output) { return OutputPath(dir, IdOfOutput(output)); }

// The writer of an output with its keyword text, before BeginData. Output 0
// is the trash file, 1 + row * 12 + column a well, then the ambiguous
// events.
std::unique_ptr<TFCSWrite> OpenOutput(const ExportJob& job, const ExportPlan& plan, int output,
                                      std::size_t bufferBytes = TOutputFile::kDefaultBuffer) {
  auto w = std::make_unique<TFCSWrite>(OutputFileName(job.dir, output), bufferBytes);
  TPreText& text = w->Text();
  if (KeepsEveryParameter(output)) {
    text.Assign(plan.trashText);
    if (output != 0) text.Values[plan.trashKey] = kTrashCauses[static_cast<std::size_t>(IdOfOutput(output).index)].id;
  } else {
    text.Assign(plan.wellText);
    text.Values[plan.wellKey] = WellName((output - 1) / kPlateColumns, (output - 1) % kPlateColumns);
    // The sample sheet's name of the well's sample.
    if (job.layout && !job.layout->sample[static_cast<std::size_t>(output - 1)].empty())
      text.SetValue("$SMNO", job.layout->sample[static_cast<std::size_t>(output - 1)]);
  }
  // Each output names itself: 96 files that all carry the pooled file's
  // name are confused (and dropped) by analysis tools.
  const std::string path = OutputPath(IdOfOutput(output));
  text.SetValue("$FIL", path.substr(path.rfind('/') + 1));
  return w;
}

// The linear values of a log-amplified parameter. Its values are mostly
// whole channel numbers below the range: those are looked up in a table of
// the conversion's own results, the others converted one by one.
class LinearColumn {
 public:
  explicit LinearColumn(const TLogToLinear& f) : f_(f) {
    const double size = std::min(std::floor(f.range), static_cast<double>(kMaxTable));
    table_.resize(size >= 1 ? static_cast<std::size_t>(size) : 0);
    for (std::size_t x = 0; x < table_.size(); ++x) table_[x] = f(static_cast<float>(x));
  }
  float operator()(float x) const noexcept {
    if (x >= 0 && x < static_cast<float>(table_.size())) {
      const auto i = static_cast<std::size_t>(x);
      if (static_cast<float>(i) == x) return table_[i];
    }
    return f_(x);
  }

 private:
  static constexpr std::size_t kMaxTable = std::size_t{1} << 20;
  TLogToLinear f_;
  std::vector<float> table_;
};

// The kept columns of an output with the conversion each one's values get
// (none for most).
struct Columns {
  std::vector<const float*> values;
  std::vector<const LinearColumn*> linear;
};

Columns ColumnsOf(const TSingleMatrix& data, const TIntVector& keep,
                  const std::vector<std::unique_ptr<LinearColumn>>& linear) {
  Columns c;
  for (int p : keep) {
    const auto pi = static_cast<std::size_t>(p);
    c.values.push_back(data[pi].data());
    c.linear.push_back(linear[pi].get());
  }
  return c;
}

void CountOutput(ExportResult& r, int output, std::int64_t n) {
  if (output == 0)
    r.trash += n;
  else if (output == kAmbiguousOutput)
    r.ambiguous += n;
  else if (output == kUnusedOutput)
    r.unusedWells += n;
  else
    r.wells[(output - 1) / kPlateColumns][(output - 1) % kPlateColumns] += n;
}

// Output index of every code: 0 for trash, 1 + row * 12 + column for a well,
// kUnusedOutput for a well the layout leaves empty.
std::array<int, kCodeCount> OutputOfCode(const PlateLayout* layout) {
  std::array<int, kCodeCount> out{};
  for (int code = 0; code < kCodeCount; ++code) {
    const TWellPos w = CodeWell(code);
    const int well = w.row * kPlateColumns + w.col;
    out[static_cast<std::size_t>(code)] = w.col < 0                                                 ? 0
                                          : layout && !layout->used[static_cast<std::size_t>(well)] ? kUnusedOutput
                                                                                                    : 1 + well;
  }
  return out;
}

// rows[i * P + p] := the file's bytes of the value that the output holds
// for columns[p][start + i] (converted to linear when the column has a
// conversion), for the n events from start and the P parameters: four
// columns by four events at a time through a transpose of vectors where no
// conversion is needed, the rest one value at a time.
void ColumnsToRows(const Columns& columns, std::size_t start, std::size_t n, float* rows) {
  const std::size_t P = columns.values.size();
  const std::size_t n4 = std::endian::native == std::endian::little ? n - n % 4 : 0;
  auto plain = [&](std::size_t p) { return columns.linear[p] == nullptr; };
  for (std::size_t p = 0; p < P;) {
    if (n4 > 0 && p + 4 <= P && plain(p) && plain(p + 1) && plain(p + 2) && plain(p + 3)) {
      const float *c0 = columns.values[p] + start, *c1 = columns.values[p + 1] + start,
                  *c2 = columns.values[p + 2] + start, *c3 = columns.values[p + 3] + start;
      for (std::size_t i = 0; i < n4; i += 4) {
        const simd::F4 a = simd::Load(c0 + i), b = simd::Load(c1 + i), c = simd::Load(c2 + i), d = simd::Load(c3 + i);
        const simd::F4 ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        const simd::F4 cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
        float* row = rows + i * P + p;
        simd::Store(row, __builtin_shufflevector(ab01, cd01, 0, 1, 4, 5));
        simd::Store(row + P, __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7));
        simd::Store(row + 2 * P, __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5));
        simd::Store(row + 3 * P, __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7));
      }
      for (std::size_t k = p; k < p + 4; ++k)
        for (std::size_t i = n4; i < n; ++i) rows[i * P + k] = columns.values[k][start + i];
      p += 4;
      continue;
    }
    const float* src = columns.values[p] + start;
    float* dest = rows + p;
    if (const LinearColumn* linear = columns.linear[p])
      for (std::size_t i = 0; i < n; ++i) dest[i * P] = LittleEndianFloat((*linear)(src[i]));
    else
      for (std::size_t i = 0; i < n; ++i) dest[i * P] = LittleEndianFloat(src[i]);
    ++p;
  }
}

// The file's bytes of event e's values (converted where its column has a
// conversion), as ColumnsToRows gives them, into row[0 .. P).
void GatherRow(const Columns& columns, std::size_t e, float* row) {
  for (std::size_t p = 0; p < columns.values.size(); ++p) {
    const float v = columns.values[p][e];
    const LinearColumn* linear = columns.linear[p];
    row[p] = LittleEndianFloat(linear ? (*linear)(v) : v);
  }
}

// n bytes (a multiple of four) from src to dest, which do not overlap:
// 16 bytes at a time, inline (a row is copied per event).
inline void CopyRow(char* dest, const char* src, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    simd::F4 v;
    std::memcpy(&v, src + i, 16);
    std::memcpy(dest + i, &v, 16);
  }
  for (; i < n; i += 4) std::memcpy(dest + i, src + i, 4);
}

}  // namespace

TByteVector ClassifyEvents(const TSingleMatrix& data, std::size_t events, const BitParams& bit2par,
                           const BitThresholds& thresholds, const FixedBits& fixed) {
  TByteVector codes(events, 0);
  for (int j = 0; j < kBarcodeBits; ++j) {
    const auto& column = data.at(static_cast<std::size_t>(bit2par[static_cast<std::size_t>(j)]));
    if (column.size() < events) throw Exception("Export: a parameter column is too short");
    const double t = thresholds[static_cast<std::size_t>(j)];
    const float* v = column.data();
    std::uint8_t* c = codes.data();
    for (std::size_t i = 0; i < events; ++i)
      c[i] = static_cast<std::uint8_t>(
          c[i] | (static_cast<unsigned>(BitSetReference(v[i], t, fixed[static_cast<std::size_t>(j)])) << j));
  }
  return codes;
}

TByteVector AmbiguousBitsOf(const TSingleMatrix& data, std::size_t events, const BitParams& bit2par,
                            const BitThresholds& thresholds, double margin, const FixedBits& fixed) {
  TByteVector bits(events, 0);
  for (int j = 0; j < kBarcodeBits; ++j) {
    const auto& column = data.at(static_cast<std::size_t>(bit2par[static_cast<std::size_t>(j)]));
    if (column.size() < events) throw Exception("Export: a parameter column is too short");
    const double t = thresholds[static_cast<std::size_t>(j)];
    for (std::size_t i = 0; i < events; ++i)
      if (BitAmbiguousReference(column[i], t, margin, fixed[static_cast<std::size_t>(j)]))
        bits[i] = static_cast<std::uint8_t>(bits[i] | (1u << j));
  }
  return bits;
}

std::string TrashFileName(const std::string& dir) { return OutputPath(dir, TrashOutput(kTrashIndex)); }

std::string AmbiguousFileName(const std::string& dir) { return OutputPath(dir, TrashOutput(kAmbiguousIndex)); }

std::string WellFileName(const std::string& dir, int row, int col) { return OutputPath(dir, WellOutput(row, col)); }

ExportPlan PlanExport(const ExportJob& job) {
  const int par = ParCountOf(job);
  ExportPlan plan;
  plan.params = ParameterOutputs(*job.text, par, *job.data, job.events);
  TIntVector all(static_cast<std::size_t>(par));
  for (int p = 0; p < par; ++p) all[static_cast<std::size_t>(p)] = p;
  plan.keep = all;
  // A file of the seven barcode parameters only keeps them in its wells: a
  // file without parameters is no FCS file readers accept.
  if (!job.includeBarcode && par > kBarcodeBits)
    for (int p : job.bit2par) plan.keep.erase(std::find(plan.keep.begin(), plan.keep.end(), p));
  plan.trashText = OutputText(*job.text, par, all, plan.params, "trash", job.source);
  plan.wellText = OutputText(*job.text, par, plan.keep, plan.params, WellName(0, 0), job.source);
  plan.trashKey = static_cast<std::size_t>(plan.trashText.KeyIndex(kWellKeyword));
  plan.wellKey = static_cast<std::size_t>(plan.wellText.KeyIndex(kWellKeyword));
  return plan;
}

ExportResult ExportPlateReference(const ExportJob& job) {
  CheckJob(job);
  ExportResult result;
  if (job.events == 0) return result;
  const TSingleMatrix& data = *job.data;
  const TByteVector& codes = *job.codes;
  auto ambiguous = [&job](std::size_t e) { return job.ambiguous && (*job.ambiguous)[e] != 0; };
  const int par = ParCountOf(job);
  const ExportPlan plan = PlanExport(job);
  // An event's values as the outputs hold them.
  auto getRow = [&](std::size_t e) {
    TSingleVector row(static_cast<std::size_t>(par));
    for (std::size_t p = 0; p < row.size(); ++p) {
      const auto& linear = plan.params[p].linear;
      row[p] = linear ? (*linear)(data[p][e]) : data[p][e];
    }
    return row;
  };

  // A well the layout leaves empty is no well here: its events are written
  // last, to their own file.
  auto unused = [&job](std::uint8_t code) {
    const TWellPos w = CodeWell(code);
    return job.layout && w.col >= 0 && !job.layout->used[static_cast<std::size_t>(w.row * kPlateColumns + w.col)];
  };
  MakeTrashFolder(job.dir);
  {
    auto w = OpenOutput(job, plan, 0);
    w->BeginData();
    for (std::size_t e = 0; e < job.events; ++e)
      if (CodeWell(codes[e]).col == -1 && !ambiguous(e)) w->WriteData(getRow(e));
    result.trash = w->Count();
    w->Finish();
    result.files.push_back(TrashFileName(job.dir));
    result.outputs.push_back(IdOfOutput(0));
  }

  for (int r = 0; r < kPlateRows; ++r)
    for (int c = 0; c < kPlateColumns; ++c) {
      const std::uint8_t code = WellCode(r, c);
      std::unique_ptr<TFCSWrite> w;
      for (std::size_t e = 0; e < job.events; ++e) {
        if (codes[e] != code || ambiguous(e) || unused(code)) continue;
        if (!w) {
          w = OpenOutput(job, plan, 1 + r * kPlateColumns + c);
          w->BeginData();
        }
        const TSingleVector full = getRow(e);
        TSingleVector row(plan.keep.size());
        for (std::size_t k = 0; k < plan.keep.size(); ++k)
          row[k] = full[static_cast<std::size_t>(plan.keep[k])];
        w->WriteData(row);
      }
      if (w) {
        result.wells[r][c] = w->Count();
        w->Finish();
        result.files.push_back(WellFileName(job.dir, r, c));
        result.outputs.push_back(IdOfOutput(1 + r * kPlateColumns + c));
      }
    }

  // A trash cause written after the wells: the events it takes, in input
  // order, into its own file when there are any.
  auto writeCause = [&](auto takes, int output, const std::string& file, std::int64_t& count) {
    std::unique_ptr<TFCSWrite> w;
    for (std::size_t e = 0; e < job.events; ++e) {
      if (!takes(e)) continue;
      if (!w) {
        w = OpenOutput(job, plan, output);
        w->BeginData();
      }
      w->WriteData(getRow(e));
    }
    if (!w) return;
    count = w->Count();
    w->Finish();
    result.files.push_back(file);
    result.outputs.push_back(IdOfOutput(output));
  };
  writeCause([&](std::size_t e) { return ambiguous(e); }, kAmbiguousOutput, AmbiguousFileName(job.dir),
             result.ambiguous);
  writeCause([&](std::size_t e) { return !ambiguous(e) && unused(codes[e]); }, kUnusedOutput,
             OutputPath(job.dir, TrashOutput(kUnusedWellsIndex)), result.unusedWells);
  return result;
}

ExportResult ExportPlate(const ExportJob& job, const ExportTuning& tuning, const Progress& progress) {
  static const std::string kStage = "Writing the wells";
  CheckJob(job);
  ExportResult result;
  if (job.events == 0) return result;
  const TSingleMatrix& data = *job.data;
  const std::uint8_t* codes = job.codes->data();
  const std::uint8_t* ambiguous = job.ambiguous ? job.ambiguous->data() : nullptr;
  const std::size_t events = job.events;
  const int par = ParCountOf(job);
  const auto P = static_cast<std::size_t>(par);
  const std::array<int, kCodeCount> outputOf = OutputOfCode(job.layout);
  auto outputOfEvent = [&](std::size_t e) {
    return static_cast<std::size_t>(ambiguous && ambiguous[e] ? kAmbiguousOutput : outputOf[codes[e]]);
  };

  const ExportPlan plan = PlanExport(job);
  TIntVector all(P);
  for (int p = 0; p < par; ++p) all[static_cast<std::size_t>(p)] = p;
  std::vector<std::unique_ptr<LinearColumn>> linear(P);
  for (std::size_t p = 0; p < P; ++p)
    if (plan.params[p].linear) linear[p] = std::make_unique<LinearColumn>(*plan.params[p].linear);
  const Columns allColumns = ColumnsOf(data, all, linear);
  const TIntVector& keep = plan.keep;
  // A well's row is the event's full row without the barcode parameters:
  // the runs of consecutive kept parameters, as (byte offset, bytes).
  std::vector<std::pair<std::size_t, std::size_t>> wellPieces;
  for (std::size_t k = 0; k < keep.size();) {
    std::size_t j = k;
    while (j + 1 < keep.size() && keep[j + 1] == keep[j] + 1) ++j;
    wellPieces.emplace_back(4 * static_cast<std::size_t>(keep[k]), 4 * (j - k + 1));
    k = j + 1;
  }
  std::array<std::size_t, kOutputs> rowBytes{};
  for (std::size_t oi = 0; oi < kOutputs; ++oi)
    rowBytes[oi] = KeepsEveryParameter(static_cast<int>(oi)) ? 4 * P : 4 * keep.size();

  // The counting pass: every output's events, and so its size, before a
  // byte is written. The trash file is written even without events; a well
  // only with.
  std::array<std::int64_t, kOutputs> count{};
  for (std::size_t e = 0; e < events; ++e) ++count[outputOfEvent(e)];
  std::array<bool, kOutputs> written{};
  std::vector<std::size_t> outputs;  // those written, in order
  for (std::size_t oi = 0; oi < kOutputs; ++oi) {
    written[oi] = oi == 0 || count[oi] > 0;
    if (written[oi]) outputs.push_back(oi);
  }

  // Each worker owns whole outputs, the largest first to the worker with
  // the fewest bytes so far.
  int workers = tuning.workers > 0 ? tuning.workers
                                   : std::min(static_cast<int>(std::thread::hardware_concurrency()),
                                              static_cast<int>(std::min<std::size_t>(events / 4096 + 1, 64)));
  workers = std::clamp(workers, 1, static_cast<int>(outputs.size()));
  const auto W = static_cast<std::size_t>(workers);
  std::array<std::size_t, kOutputs> owner{};
  {
    std::vector<std::size_t> bySize = outputs;
    auto bytesOf = [&](std::size_t oi) { return static_cast<std::uint64_t>(count[oi]) * rowBytes[oi]; };
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](std::size_t a, std::size_t b) { return bytesOf(a) > bytesOf(b); });
    std::vector<std::uint64_t> load(W, 0);
    for (const std::size_t oi : bySize) {
      const auto w = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
      owner[oi] = w;
      load[w] += bytesOf(oi) + 1;  // an empty output still costs a file
    }
  }

  // Every output is written front to back by its worker: the header and
  // final keyword text first (its events are counted), then its rows, in
  // event order, through the writer's buffer; the SHA-256 of its bytes is
  // taken as they are written.
  struct Digest final : TWriteObserver {
    TSha256 sha;
    void Written(const char* data, std::size_t n) override { sha.Update(data, n); }
  };
  std::array<std::unique_ptr<TFCSWrite>, kOutputs> writer;
  std::array<Digest, kOutputs> digest;
  std::atomic<bool> failed{false};
  const std::size_t reportEvery = std::max<std::size_t>(1, events / 100);
  std::size_t nextReport = reportEvery;
  std::atomic<std::size_t> gathered{0};
  auto reportGathered = [&] {
    if (!progress) return;
    for (const std::size_t g = gathered.load(); nextReport < events && nextReport <= g; nextReport += reportEvery)
      ReportProgress(progress, kStage, static_cast<double>(nextReport) / static_cast<double>(events));
  };

  // Block by block, a worker picks the events of its outputs. Unless they
  // are few, the block's values are first turned into rows (in a buffer
  // that stays in the cache); otherwise each one's row is gathered alone. Each
  // row, or its kept pieces, is then copied to the end of its output.
  const std::size_t block =
      std::max<std::size_t>(1, std::min(std::max<std::size_t>(tuning.blockEvents, 1), (256 * 1024) / (4 * P)));
  auto writeOutputs = [&](std::size_t w) {
    std::array<bool, kOutputs> mine{};
    for (const std::size_t oi : outputs) {
      if (owner[oi] != w) continue;
      mine[oi] = true;
      auto out = OpenOutput(job, plan, static_cast<int>(oi), std::max<std::size_t>(tuning.bufferBytes, 1));
      out->Observe(&digest[oi]);
      out->BeginData(count[oi], static_cast<std::uint64_t>(count[oi]) * rowBytes[oi]);
      writer[oi] = std::move(out);
    }
    // Floats whose bytes are those of the file (little-endian).
    std::vector<float> rowsOfBlock(block * P);
    float* R = rowsOfBlock.data();
    std::vector<std::uint32_t> picked(block);
    std::vector<std::uint8_t> outputOfPicked(block);
    for (std::size_t start = 0; start < events; start += block) {
      if (failed.load(std::memory_order_relaxed)) return;
      if (w == 0) reportGathered();
      const std::size_t n = std::min(block, events - start);
      std::size_t k = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t oi = outputOfEvent(start + i);
        picked[k] = static_cast<std::uint32_t>(i);
        outputOfPicked[k] = static_cast<std::uint8_t>(oi);
        k += mine[oi] ? 1 : 0;
      }
      if (k == 0) continue;
      // Turning the whole block into rows costs about as much as gathering
      // an eighth of its rows one by one.
      const bool transpose = 8 * k >= n;
      if (transpose) ColumnsToRows(allColumns, start, n, R);
      for (std::size_t j = 0; j < k; ++j) {
        const std::size_t oi = outputOfPicked[j];
        const std::size_t i = picked[j];
        const float* full = R + i * P;
        if (!transpose) {
          GatherRow(allColumns, start + i, R);
          full = R;
        }
        const char* row = reinterpret_cast<const char*>(full);
        if (rowBytes[oi] == 0) {
          writer[oi]->ClaimEvents(0, 1);
        } else if (KeepsEveryParameter(static_cast<int>(oi))) {
          CopyRow(writer[oi]->ClaimEvents(rowBytes[oi] / 4, 1), row, rowBytes[oi]);
        } else {
          char* dest = writer[oi]->ClaimEvents(rowBytes[oi] / 4, 1);
          for (const auto& [at, bytes] : wellPieces) {
            CopyRow(dest, row + at, bytes);
            dest += bytes;
          }
        }
      }
      gathered += k;
    }
  };
  ReportProgress(progress, kStage, 0.0);
  MakeTrashFolder(job.dir);
  const TWorkerPool pool(workers);
  pool.Run(workers, [&](int w, int) {
    // The first error (a file that cannot be created or written, a stop on
    // this thread) ends the other workers too; the pool raises the one of
    // the lowest worker.
    try {
      writeOutputs(static_cast<std::size_t>(w));
    } catch (...) {
      failed = true;
      throw;
    }
  });
  // The last chances to stop: the writers still hold temporary files only.
  reportGathered();
  ReportProgress(progress, kStage, 1.0);

  // Each output is completed in turn (its last rows flushed and digested,
  // the file closed under its name).
  for (const std::size_t oi : outputs) {
    const TFinishedFile done = writer[oi]->Finish();
    writer[oi].reset();
    CountOutput(result, static_cast<int>(oi), done.events);
    result.files.push_back(OutputFileName(job.dir, static_cast<int>(oi)));
    result.outputs.push_back(IdOfOutput(static_cast<int>(oi)));
    result.digests.push_back(FileDigest{done.bytes, digest[oi].sha.HexDigest()});
  }
  return result;
}

}  // namespace dbc
