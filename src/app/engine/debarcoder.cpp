#include "app/engine/debarcoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/engine/classification.h"
#include "app/engine/plate.h"
#include "app/output/output_layout.h"
#include "app/output/sha256.h"
#include "fcs/byte_source.h"
#include "fcs/dataset.h"
#include "fcs/fcs_errors.h"
#include "fcs/fcs_stream.h"
#include "fcs/parameter_values.h"
#include "stats/data_matrix.h"
#include "stats/log_scale.h"
#include "stats/worker_pool.h"
#include "util/errors.h"
#include "util/text.h"

namespace dbc {

std::string PathWithoutExtension(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return path;
  return path.substr(0, dot);
}

std::string OutputDirFor(const std::string& path) {
  const std::string stem = PathWithoutExtension(path);
  const std::string ext = path.substr(stem.size());
  if (ext.size() == 4 && LowerAscii(ext) == ".fcs" && !stem.empty() && stem.back() != '/') return stem;
  return path + ".out";
}

BitParams ProposedBits(const std::vector<std::string>& names) {
  BitParams bits;
  bits.fill(-1);
  for (int i = 1; i <= 7; ++i) {
    const std::string prefix = "BC" + std::to_string(i);
    for (std::size_t idx = 0; idx < names.size(); ++idx)
      if (StartsWith(names[idx], prefix)) {
        bits[static_cast<std::size_t>(7 - i)] = static_cast<int>(idx);
        break;
      }
  }
  return bits;
}

PlateCounts CountsFromPerCode(const std::array<std::int64_t, 128>& perCode,
                              const std::array<std::int64_t, 128>& ambiguousPerCode,
                              const std::array<bool, 128>* unusedCodes) {
  PlateCounts c;
  c.perCode = perCode;
  c.ambiguousPerCode = ambiguousPerCode;
  for (const std::int64_t n : ambiguousPerCode) c.ambiguous += n;
  c.total = c.ambiguous;
  for (int code = 0; code < kCodeCount; ++code) {
    const std::int64_t n = c.perCode[static_cast<std::size_t>(code)];
    const TWellPos w = CodeWell(code);
    if (w.col < 0)
      c.trash += n;
    else if (unusedCodes && (*unusedCodes)[static_cast<std::size_t>(code)])
      c.unusedWells += n;
    else
      c.wells[w.row][w.col] += n;
    c.total += n;
  }
  return c;
}

PlateCounts CountCodes(const TByteVector& codes, const TByteVector* ambiguous,
                       const std::array<bool, 128>* unusedCodes) {
  std::array<std::int64_t, 128> perCode{}, aside{};
  if (ambiguous) {
    for (std::size_t i = 0; i < codes.size(); ++i)
      ++(i < ambiguous->size() && (*ambiguous)[i] != 0 ? aside : perCode)[codes[i] & 0x7F];
  } else {
    for (std::uint8_t code : codes) ++perCode[code & 0x7F];
  }
  return CountsFromPerCode(perCode, aside, unusedCodes);
}

Debarcoder::Debarcoder(Notice notice) : notice_(std::move(notice)) {
  ResetBits();
}

Debarcoder::~Debarcoder() = default;

std::size_t Debarcoder::Slot(int bit) {
  if (bit < 1 || bit > kBits) throw Exception("Bit " + std::to_string(bit) + " is not 1..7");
  return static_cast<std::size_t>(bit - 1);
}

// --- the file ---

// The reader's notices are held until the file is read: the one that says
// the file is no FCS file becomes the error raised, the others are passed on.
// The new file is read and checked beside the one held, which is dropped
// only once the new one is taken: a file that cannot be used changes nothing.
void Debarcoder::Open(const std::string& path) {
  std::vector<std::string> notices;
  // The file is read once: its SHA-256, which the run record needs, is
  // taken from the bytes as the reader reads them. A file written while it
  // was read (another size or modification time after than before) gets no
  // digest, and Input() says it changed.
  struct stat before {};
  const bool statBefore = ::stat(path.c_str(), &before) == 0;
  TDigestingFile file(path);
  auto stream = std::make_unique<TFCStream>(file.Reader(), path, false, true,
                                            [&notices](const std::string& t) { notices.push_back(t); });
  const std::uint64_t bytes = file.Size();
  Adopt(std::move(stream), path, bytes, notices);
  inputBytes_ = bytes;
  const FileDigest digest = file.Finish();
  struct stat st {};
  const bool statAfter = ::stat(path.c_str(), &st) == 0;
  if (statAfter) {
    haveInode_ = true;
    inputDev_ = st.st_dev;
    inputIno_ = st.st_ino;
    inputModified_ = st.st_mtim;
  }
  const bool steady = !statBefore || !statAfter ||
                      (before.st_size == st.st_size && before.st_ino == st.st_ino &&
                       before.st_mtim.tv_sec == st.st_mtim.tv_sec && before.st_mtim.tv_nsec == st.st_mtim.tv_nsec);
  if (digest.bytes == bytes && steady) inputSha256_ = digest.sha256;
}

void Debarcoder::OpenBytes(std::string bytes, const std::string& name) {
  std::vector<std::string> notices;
  const std::uint64_t size = bytes.size();
  std::string sha256 = Sha256Hex(bytes);
  auto stream = std::make_unique<TFCStream>(MemoryByteSource(std::move(bytes)), name, false, true,
                                            [&notices](const std::string& t) { notices.push_back(t); });
  Adopt(std::move(stream), name, size, notices);
  inputBytes_ = size;
  inputSha256_ = std::move(sha256);
  inMemory_ = true;
}

void Debarcoder::Adopt(std::unique_ptr<TFCStream> stream, const std::string& path, std::uint64_t bytes,
                       const std::vector<std::string>& notices) {
  const std::string notFcs = "File " + path + " does not look like FCS file!";
  const bool bad = stream->badfile || stream->dataset.empty();
  // The TEXT segment ends at the header's second offset; a file that stops
  // before it lost keywords the reader would otherwise fill with defaults
  // (parameters named nn0, nn1, ... and no events).
  const TDataSet* first = bad ? nullptr : stream->dataset.front().get();
  const std::int64_t textEnd =
      first && first->Header && first->Header->Count() > 0 ? first->Offset + first->Header->bounds[0].stop : 0;
  const bool cutInText = first && bytes > 0 && textEnd >= static_cast<std::int64_t>(bytes);
  // All of a file's notices in one text, one a line, so that a window
  // shows them once.
  std::string said;
  for (const std::string& n : notices)
    if (!bad || n != notFcs) said += (said.empty() ? "" : "\n") + n;
  if (notice_ && !cutInText && !said.empty()) notice_(said);
  if (bad) throw EFCSBadFile(notFcs);
  if (cutInText)
    throw Exception("File " + path + " is cut short inside its TEXT segment\nIts TEXT segment ends at byte " +
                    std::to_string(textEnd) + ", but the file holds only " + std::to_string(bytes) + " bytes.");
  if (first->parcount() <= 0)
    throw Exception("File " + path + " holds no parameters\nIts TEXT segment gives no $PAR, or $PAR is 0.");
  if (first->parcount() < kBits)
    throw ENotEnoughParameters(first->parcount(), std::max<std::int64_t>(first->GetEventCount(), 0));
  Close();
  fcsfile_ = std::move(stream);
  path_ = path;
}

void Debarcoder::Close() noexcept {
  fcsfile_.reset();
  path_.clear();
  inputBytes_ = 0;
  inputSha256_.clear();
  inMemory_ = false;
  haveInode_ = false;
  ResetBits();
}

const TDataSet* Debarcoder::DataSet() const noexcept {
  return fcsfile_ && !fcsfile_->dataset.empty() ? fcsfile_->dataset[0].get() : nullptr;
}

std::int64_t Debarcoder::Events() const noexcept {
  const TDataSet* ds = DataSet();
  return ds ? std::max<std::int64_t>(ds->GetEventCount(), 0) : 0;
}

int Debarcoder::ParameterCount() const noexcept {
  const TDataSet* ds = DataSet();
  return ds ? ds->parcount() : 0;
}

std::vector<std::string> Debarcoder::ParameterNames() const {
  std::vector<std::string> names;
  if (const TDataSet* ds = DataSet())
    ds->FillComboBox([&names] { names.clear(); }, [&names](const std::string& n) { names.push_back(n); });
  return names;
}

int Debarcoder::FindParameter(const std::string& name) const {
  const std::vector<std::string> names = ParameterNames();
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

void Debarcoder::RequireFile() const {
  if (!HasFile()) throw Exception("No file is open");
}

void Debarcoder::RequireEvents() const {
  if (Events() == 0) throw Exception("The file holds no events");
}

// --- the bits ---

void Debarcoder::ResetBits() noexcept {
  bit2par_.fill(-1);
  thresholds_.fill(0.0);
  for (BitState& b : bits_) b = BitState{};
  ClearClassification();
}

void Debarcoder::ClearClassification() noexcept {
  codes_.clear();
  codes_.shrink_to_fit();
  ambiguous_.clear();
  ambiguous_.shrink_to_fit();
  counts_ = PlateCounts{};
}

// Bit 7 first, so that the parameters are assigned in the order of their
// prefixes BC1 .. BC7, as they always were.
void Debarcoder::ProposeBits() {
  const BitParams proposed = ProposedBitsOfFile();
  for (int bit = kBits; bit >= 1; --bit)
    if (const int p = proposed[Slot(bit)]; p >= 0) AssignBit(bit, p);
}

// By the names; when no name begins BC1 .. BC7, by the descriptions ($PnS).
BitParams Debarcoder::ProposedBitsOfFile() const {
  const BitParams byName = ProposedBits(ParameterNames());
  if (std::any_of(byName.begin(), byName.end(), [](int p) { return p >= 0; })) return byName;
  return ProposedBits(ParameterDescriptions());
}

std::vector<std::string> Debarcoder::ParameterDescriptions() const {
  std::vector<std::string> descriptions;
  if (const TDataSet* ds = DataSet())
    for (int p = 0; p < ds->parcount(); ++p) descriptions.push_back(ds->ParLongName(p));
  return descriptions;
}

void Debarcoder::AssignBit(int bit, int parameter) {
  const std::size_t slot = Slot(bit);
  if (parameter < -1 || parameter >= ParameterCount())
    throw Exception("List index out of bounds (" + std::to_string(parameter) + ")");
  if (bit2par_[slot] == parameter) return;
  const bool wasLoaded = bits_[slot].loaded;
  if (parameter >= 0)
    for (std::size_t other = 0; other < bits_.size(); ++other)
      if (other != slot && bit2par_[other] == parameter) {
        bit2par_[other] = -1;
        bits_[other] = BitState{};
        ClearClassification();
      }
  bit2par_[slot] = parameter;
  bits_[slot] = BitState{};
  bits_[slot].parameter = parameter;
  ClearClassification();
  if (wasLoaded && parameter >= 0) LoadBit(bit);
}

int Debarcoder::BitParameter(int bit) const { return bit2par_[Slot(bit)]; }

int Debarcoder::FirstUndefinedBit() const noexcept {
  const int par = ParameterCount();
  for (int bit = 1; bit <= kBits; ++bit) {
    const int p = bit2par_[static_cast<std::size_t>(bit - 1)];
    if (p < 0 || p >= par) return bit;
  }
  return 0;
}

std::string Debarcoder::UndefinedBitMessage(int bit) const {
  const std::string first = "Bit " + std::to_string(bit) + " is not defined";
  const std::vector<std::string> names = ParameterNames();
  const BitParams proposed = ProposedBitsOfFile();
  if (std::all_of(proposed.begin(), proposed.end(), [](int p) { return p < 0; })) {
    std::string found;
    for (const std::string& n : names) found += (found.empty() ? "" : ", ") + n;
    return first + "\nNo parameter name or description begins with BC1 ... BC7; the file has " + found + ".";
  }
  const int p = proposed[Slot(bit)];
  if (p < 0) return first + "\nNo parameter name begins with BC" + std::to_string(8 - bit) + ".";
  for (int other = 1; other <= kBits; ++other)
    if (other != bit && BitParameter(other) == p)
      return first + "\nIts proposed parameter " + names[static_cast<std::size_t>(p)] + " carries bit " +
             std::to_string(other) + ".";
  return first;
}

// --- Load ---

// The seven columns are independent: the workers take them one at a time,
// each with its own scratch, so that two cores load about twice as fast.
// The progress is told from this thread (the pool's first worker), bit by
// bit in order as the bits are done.
void Debarcoder::Load(const Progress& progress) {
  RequireFile();
  if (const int bit = FirstUndefinedBit()) throw Exception("Bit " + std::to_string(bit) + " is not defined");
  RequireEvents();
  if (options_.compensate && !CanCompensate())
    throw Exception("The file " + path_ + " has no spillover matrix to compensate with; load it without compensation");
  const TWorkerPool pool(std::min(kBits, static_cast<int>(std::thread::hardware_concurrency())));
  if (scratch_.size() < static_cast<std::size_t>(pool.Workers()))
    scratch_.resize(static_cast<std::size_t>(pool.Workers()));
  std::atomic<int> next{0}, done{0};
  int reported = 0;
  // "Loading bit n" for every n up to the one after those done. Load
  // cannot be stopped halfway, so the answer is not asked for.
  auto report = [&] {
    if (!progress) return;
    for (const int upTo = std::min(kBits, done.load() + 1); reported < upTo; ++reported)
      progress("Loading bit " + std::to_string(reported + 1), static_cast<double>(reported) / kBits);
  };
  try {
    pool.Run(pool.Workers(), [&](int worker, int) {
      for (int slot; (slot = next.fetch_add(1)) < kBits;) {
        if (worker == 0) report();
        LoadColumn(static_cast<std::size_t>(slot), scratch_[static_cast<std::size_t>(worker)]);
        done.fetch_add(1);
      }
    });
  } catch (...) {
    ClearClassification();
    throw;
  }
  report();
  if (progress) progress("Loading bit " + std::to_string(kBits), 1.0);
  Reclassify();
}

void Debarcoder::LoadBit(int bit) {
  RequireFile();
  const std::size_t slot = Slot(bit);
  const int p = bit2par_[slot];
  if (p < 0 || p >= ParameterCount()) throw Exception("Bit " + std::to_string(bit) + " is not defined");
  if (options_.compensate && !CanCompensate())
    throw Exception("The file " + path_ + " has no spillover matrix to compensate with; load it without compensation");
  if (scratch_.empty()) scratch_.resize(1);
  LoadColumn(slot, scratch_[0]);
  Reclassify();
}

bool Debarcoder::CanCompensate() const {
  const TDataSet* ds = DataSet();
  return ds && !ds->spillover.empty() && !ds->SpillSingular &&
         dbc::CanCompensate(ds->data, static_cast<std::size_t>(Events()), TCompensation{ds->SpillInds, ds->spill_inv});
}

namespace {

// The row of the spillover matrix that names parameter p, -1 when none.
int SpillRow(const TDataSet& ds, int p) {
  const auto it = std::find(ds.SpillInds.begin(), ds.SpillInds.end(), p);
  return it == ds.SpillInds.end() ? -1 : static_cast<int>(it - ds.SpillInds.begin());
}

}  // namespace

std::vector<int> Debarcoder::UncompensatedBits() const {
  std::vector<int> out;
  if (!options_.compensate) return out;
  for (int bit = 1; bit <= kBits; ++bit)
    if (bits_[Slot(bit)].loaded && !bits_[Slot(bit)].compensated) out.push_back(bit);
  return out;
}

bool Debarcoder::Compensated(int bit) const { return bits_[Slot(bit)].compensated; }

// Touches only the bit's own state, so that columns load side by side. The
// column's buffer is reused from the previous load.
void Debarcoder::LoadColumn(std::size_t slot, TColumnScratch& scratch) {
  const TDataSet& ds = *DataSet();
  const int p = bit2par_[slot];
  const auto pi = static_cast<std::size_t>(p);
  BitState& b = bits_[slot];
  b.loaded = false;
  b.scale.reset();
  b.parameter = p;
  const int row = options_.compensate ? SpillRow(ds, p) : -1;
  b.compensated = row >= 0;
  if (b.compensated) {
    CompensateColumn(ds.data, TCompensation{ds.SpillInds, ds.spill_inv}, static_cast<std::size_t>(row),
                     static_cast<std::size_t>(Events()), b.column);
  } else {
    b.column = ds.data.at(pi);
    // Channel numbers of a log-amplified integer parameter become the
    // values they stand for, as the outputs write them.
    const TSingleMatrix none;
    const std::vector<TParameterOutput> outputs = ParameterOutputs(*ds.Text, ds.parcount(), none, 0);
    if (const std::optional<TLogToLinear>& linear = outputs.at(pi).linear)
      for (float& v : b.column) v = (*linear)(v);
  }
  TScale scale;
  float low = 0, high = 0;
  CropAndLogColumn(b.column, true, options_.decades, options_.cropOutliers, scale, low, high, scratch);
  if (scale.decade > 0) b.scale = scale;
  b.histogram = Thistogram::Create(b.column, kHistogramPoints, -1, scratch);
  b.guessed = GuessThreshold(b.histogram, guess_);
  b.shape = ShapeOf(b.histogram, b.guessed, b.scale);
  b.loaded = true;
  thresholds_[slot] = b.guessed;
}

void Debarcoder::GuessBit(int bit) {
  BitState& b = bits_[Slot(bit)];
  if (!b.loaded) throw Exception("Bit " + std::to_string(bit) + " has no histogram yet");
  b.guessed = GuessThreshold(b.histogram, guess_);
  SetThreshold(bit, b.guessed);
}

bool Debarcoder::IsLoaded(int bit) const { return bits_[Slot(bit)].loaded; }

bool Debarcoder::AllLoaded() const noexcept {
  return HasFile() && std::all_of(bits_.begin(), bits_.end(), [](const BitState& b) { return b.loaded; });
}

const Thistogram* Debarcoder::Histogram(int bit) const {
  const BitState& b = bits_[Slot(bit)];
  return b.loaded ? &b.histogram : nullptr;
}

const TSingleVector& Debarcoder::TransformedColumn(int bit) const { return bits_[Slot(bit)].column; }

double Debarcoder::GuessedThreshold(int bit) const { return bits_[Slot(bit)].guessed; }

std::optional<TScale> Debarcoder::LogScale(int bit) const {
  const BitState& b = bits_[Slot(bit)];
  return b.loaded ? b.scale : std::nullopt;
}

// --- thresholds and the live classification ---

double Debarcoder::Threshold(int bit) const { return thresholds_[Slot(bit)]; }

// One pass over the seven columns, in blocks of events shared among the
// workers; each block counts its own codes. The compares run on the float
// bounds of the classification unit, several events at a time.
void Debarcoder::Reclassify() {
  if (!AllLoaded()) {
    ClearClassification();
    return;
  }
  const auto events = static_cast<std::size_t>(Events());
  codes_.resize(events);
  std::array<const float*, kBits> column{};
  std::array<float, kBits> at{};
  // A fixed bit compares with NaN (never set), then takes its value.
  std::uint8_t fixedOn = 0;
  for (std::size_t j = 0; j < kBits; ++j) {
    column[j] = bits_[j].column.data();
    const BitBounds b = BoundsOf(thresholds_[j], 0, fixed_[j]);
    at[j] = b.on;
    fixedOn = static_cast<std::uint8_t>(fixedOn | (b.always ? 1u << j : 0u));
  }
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const auto blocks = static_cast<int>((events + kBlock - 1) / kBlock);
  std::vector<std::array<std::int64_t, 128>> perBlock(static_cast<std::size_t>(blocks));
  std::uint8_t* codes = codes_.data();
  const TWorkerPool pool(std::min(blocks, static_cast<int>(std::thread::hardware_concurrency())));
  pool.Run(blocks, [&](int first, int count) {
    for (int blk = first; blk < first + count; ++blk) {
      const std::size_t from = static_cast<std::size_t>(blk) * kBlock;
      const std::size_t to = std::min(events, from + kBlock);
      const float *v0 = column[0], *v1 = column[1], *v2 = column[2], *v3 = column[3], *v4 = column[4],
                  *v5 = column[5], *v6 = column[6];
      for (std::size_t i = from; i < to; ++i)
        codes[i] = static_cast<std::uint8_t>((v0[i] >= at[0]) | (v1[i] >= at[1]) << 1 | (v2[i] >= at[2]) << 2 |
                                             (v3[i] >= at[3]) << 3 | (v4[i] >= at[4]) << 4 | (v5[i] >= at[5]) << 5 |
                                             (v6[i] >= at[6]) << 6 | fixedOn);
      std::array<std::int64_t, 128>& n = perBlock[static_cast<std::size_t>(blk)];
      for (std::size_t i = from; i < to; ++i) ++n[codes[i]];
    }
  });
  std::array<std::int64_t, 128> perCode{};
  for (const auto& n : perBlock)
    for (std::size_t c = 0; c < perCode.size(); ++c) perCode[c] += n[c];
  // With a margin the ambiguous events are marked and counted apart.
  if (margin_ > 0) {
    MarkAmbiguous();
    return;
  }
  ambiguous_.assign(events, 0);
  counts_ = CountsFromPerCode(perCode, {}, &unusedCodes_);
}

// Every event's ambiguous bits from scratch, then the counts (the codes
// stay).
void Debarcoder::MarkAmbiguous() {
  const std::size_t events = codes_.size();
  ambiguous_.assign(events, 0);
  if (margin_ > 0) {
    for (int j = 0; j < kBits; ++j) {
      const auto slot = static_cast<std::size_t>(j);
      if (fixed_[slot] != FixedBit::None) continue;  // never ambiguous
      const BitBounds b = BoundsOf(thresholds_[slot], margin_);
      const float* v = bits_[slot].column.data();
      std::uint8_t* a = ambiguous_.data();
      for (std::size_t i = 0; i < events; ++i)
        a[i] = static_cast<std::uint8_t>(a[i] | (static_cast<unsigned>(BitAmbiguous(v[i], b)) << j));
    }
  }
  counts_ = CountCodes(codes_, margin_ > 0 ? &ambiguous_ : nullptr, &unusedCodes_);
}

void Debarcoder::SetMargin(double decades) {
  if (!(decades >= 0) || !std::isfinite(decades))
    throw Exception("The margin must be a number of decades, 0 or more");
  if (decades == margin_) return;
  margin_ = decades;
  if (!codes_.empty() && AllLoaded()) MarkAmbiguous();
}

std::int64_t Debarcoder::EventsAbove(int bit) const {
  const BitState& b = bits_[Slot(bit)];
  if (!b.loaded) return 0;
  // With every bit loaded the codes follow the thresholds: the events with
  // the bit set in their code, ambiguous or not.
  if (!codes_.empty()) {
    std::int64_t n = 0;
    for (std::size_t code = 0; code < counts_.perCode.size(); ++code)
      if (code & (std::size_t{1} << Slot(bit))) n += counts_.perCode[code] + counts_.ambiguousPerCode[code];
    return n;
  }
  const BitBounds bounds = BoundsOf(thresholds_[Slot(bit)], 0, fixed_[Slot(bit)]);
  std::int64_t n = 0;
  for (float v : b.column) n += BitSet(v, bounds);
  return n;
}

void Debarcoder::SetThreshold(int bit, double threshold) {
  const std::size_t slot = Slot(bit);
  const double old = thresholds_[slot];
  thresholds_[slot] = threshold;
  if (codes_.empty() || !AllLoaded() || old == threshold || fixed_[slot] != FixedBit::None) return;
  if (margin_ > 0) {
    MoveWithMargin(slot, threshold);
    return;
  }
  // Only events whose value lies between the old and the new threshold
  // change sides; every other code stays. Each event's bit is compared
  // again (a branch-free pass over one column) and the counts move with
  // the events that flip. (Without a margin no event is ambiguous.)
  const float* v = bits_[slot].column.data();
  std::uint8_t* c = codes_.data();
  const std::size_t n = codes_.size();
  const auto mask = static_cast<std::uint8_t>(1u << slot);
  std::int64_t* perCode = counts_.perCode.data();
  const BitBounds bounds = BoundsOf(threshold, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t want = BitSet(v[i], bounds) ? mask : 0;
    const std::uint8_t code = c[i];
    if ((code & mask) != want) {
      --perCode[code];
      const auto flipped = static_cast<std::uint8_t>(code ^ mask);
      ++perCode[flipped];
      c[i] = flipped;
    }
  }
  counts_ = CountsFromPerCode(counts_.perCode, {}, &unusedCodes_);
}

// The same with ambiguity: the bit's ambiguous flag is compared again too,
// and an event counts in its code among the events that are not ambiguous
// (slots 0..127 of the tally) or, while any of its bits is ambiguous, among
// those that are (slots 128..255). Block by block, a
// branch-free pass that the compiler vectorizes computes the new code and
// flag of every event (on the float bounds); a second pass
// moves the events that changed.
void Debarcoder::MoveWithMargin(std::size_t slot, double threshold) {
  const float* v = bits_[slot].column.data();
  std::uint8_t* c = codes_.data();
  std::uint8_t* a = ambiguous_.data();
  const std::size_t n = codes_.size();
  const auto mask = static_cast<std::uint8_t>(1u << slot);
  const auto keep = static_cast<std::uint8_t>(~mask);
  const BitBounds bounds = BoundsOf(threshold, margin_);
  std::array<std::int64_t, 256> tally{};
  std::copy(counts_.perCode.begin(), counts_.perCode.end(), tally.begin());
  std::copy(counts_.ambiguousPerCode.begin(), counts_.ambiguousPerCode.end(), tally.begin() + 128);
  constexpr std::size_t kBlock = 512;
  std::array<std::uint8_t, kBlock> newCode, newAmb;
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t count = std::min(kBlock, n - start);
    std::uint8_t* cb = c + start;
    std::uint8_t* ab = a + start;
    const float* x = v + start;
    unsigned changed = 0;
    for (std::size_t i = 0; i < count; ++i) {
      newCode[i] = static_cast<std::uint8_t>((cb[i] & keep) | (BitSet(x[i], bounds) ? mask : 0));
      newAmb[i] = static_cast<std::uint8_t>((ab[i] & keep) | (BitAmbiguous(x[i], bounds) ? mask : 0));
      changed |= static_cast<unsigned>((newCode[i] ^ cb[i]) | (newAmb[i] ^ ab[i]));
    }
    if (changed == 0) continue;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t code = cb[i], amb = ab[i];
      if (newCode[i] != code || newAmb[i] != amb) {
        --tally[(amb ? 128u : 0u) | code];
        ++tally[(newAmb[i] ? 128u : 0u) | newCode[i]];
        cb[i] = newCode[i];
        ab[i] = newAmb[i];
      }
    }
  }
  std::array<std::int64_t, 128> perCode{}, aside{};
  std::copy(tally.begin(), tally.begin() + 128, perCode.begin());
  std::copy(tally.begin() + 128, tally.end(), aside.begin());
  counts_ = CountsFromPerCode(perCode, aside, &unusedCodes_);
}

// --- the plate layout ---

void Debarcoder::SetLayout(std::optional<PlateLayout> layout) {
  if (layout && UsedWellCount(*layout) == 0)
    throw Exception("The plate layout names no well; a layout needs at least one used well");
  layout_ = std::move(layout);
  fixed_ = layout_ ? FixedBitsOf(*layout_) : FixedBits{};
  unusedCodes_ = layout_ ? UnusedWellCodes(*layout_) : std::array<bool, 128>{};
  if (!codes_.empty()) Reclassify();
}

FixedBit Debarcoder::Fixed(int bit) const { return fixed_[Slot(bit)]; }

// --- quality ---

BitQuality Debarcoder::Quality(int bit) const {
  const BitState& b = bits_[Slot(bit)];
  return b.loaded ? QualityAt(b.shape, thresholds_[Slot(bit)], margin_) : BitQuality{};
}

double Debarcoder::EstimatedPrecision() const {
  if (codes_.empty()) return std::numeric_limits<double>::quiet_NaN();
  // A fixed bit is read right for every event.
  std::array<BitQuality, kBits> q;
  for (int bit = 1; bit <= kBits; ++bit) {
    q[Slot(bit)] = Quality(bit);
    if (fixed_[Slot(bit)] != FixedBit::None) q[Slot(bit)] = BitQuality{.twoPopulations = true};
  }
  std::array<std::int64_t, 128> all = counts_.perCode;
  for (std::size_t c = 0; c < all.size(); ++c) all[c] += counts_.ambiguousPerCode[c];
  return dbc::EstimatedPrecision(q, all, layout_ ? &unusedCodes_ : nullptr);
}

std::vector<std::string> Debarcoder::Warnings() const {
  if (codes_.empty()) return {};
  std::array<BitQuality, kBits> q;
  std::array<std::string, kBits> names;
  for (int bit = 1; bit <= kBits; ++bit) {
    q[Slot(bit)] = Quality(bit);
    names[Slot(bit)] = DataSet()->ParName(BitParameter(bit));
  }
  const double inWells =
      counts_.total > 0 ? static_cast<double>(counts_.InWells()) / static_cast<double>(counts_.total) : 0;
  std::array<bool, kBits> fixed{};
  for (std::size_t j = 0; j < fixed.size(); ++j) fixed[j] = fixed_[j] != FixedBit::None;
  std::vector<std::string> out = QualityWarnings(q, names, CanCompensate(), options_.compensate, inWells, fixed);
  // Events with the code of an empty well are wrongly placed for sure: a
  // share of them above 1 % of those on the plate is said.
  const std::int64_t onPlate = counts_.InWells() + counts_.unusedWells;
  if (layout_ && onPlate > 0 && counts_.unusedWells * 100 > onPlate) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "%.1f %% of the events placed on the plate have the code of a well the layout leaves empty: "
                  "that many or more are in a wrong well",
                  100.0 * static_cast<double>(counts_.unusedWells) / static_cast<double>(onPlate));
    out.push_back(buf);
  }
  return out;
}

// The log scale maps v to log10(v (a - 1) - min a + max) - d with a = 10^d
// (stats/log_scale.h); its inverse is v = (10^(y + d) + min a - max) / (a - 1).
double Debarcoder::MeasuredThreshold(int bit) const {
  const BitState& b = bits_[Slot(bit)];
  const double t = thresholds_[Slot(bit)];
  if (!b.scale) return t;
  const double d = b.scale->decade, a = std::pow(10.0, d);
  const double mn = b.scale->minval, mx = b.scale->maxval;
  return (std::pow(10.0, t + d) + mn * a - mx) / (a - 1);
}

double Debarcoder::ThresholdAtMeasured(int bit, double v) const {
  const BitState& b = bits_[Slot(bit)];
  if (!b.scale) return v;
  // Below the low end of the scale every event is at or above v.
  const double t = LogScaleValue(v, *b.scale);
  return std::isnan(t) && !std::isnan(v) ? -std::numeric_limits<double>::infinity() : t;
}

// --- export ---

std::string Debarcoder::DefaultOutputDir() const { return OutputDirFor(path_); }

void Debarcoder::CheckExport() const {
  RequireFile();
  if (const int bit = FirstUndefinedBit()) throw Exception("Bit " + std::to_string(bit) + " is not defined");
  RequireEvents();
  for (int bit = 1; bit <= kBits; ++bit)
    if (!IsLoaded(bit)) throw Exception("Press Load before Export: bit " + std::to_string(bit) + " has no threshold yet");
}

RecordedInput Debarcoder::Input() {
  RequireFile();
  // A file written since it was opened (another size or modification time)
  // is no longer the one whose events are in memory.
  struct stat st {};
  if (!inMemory_ && haveInode_ &&
      (::stat(path_.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != inputBytes_ ||
       st.st_mtim.tv_sec != inputModified_.tv_sec || st.st_mtim.tv_nsec != inputModified_.tv_nsec))
    throw Exception("The file \"" + path_ + "\" has changed since it was opened; open it again");
  // Its digest was taken from the bytes read at Open; none when the file
  // shrank while it was read.
  if (inputSha256_.empty())
    throw Exception("The file \"" + path_ + "\" has changed since it was opened; open it again");
  RecordedInput in;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path_, ec);
  in.path = inMemory_ || ec ? path_ : absolute.lexically_normal().string();
  in.bytes = inputBytes_;
  in.sha256 = inputSha256_;
  in.eventsAnnounced = DataSet()->Text->announced;
  in.eventsRead = Events();
  return in;
}

std::unique_ptr<OutputTransaction> Debarcoder::BeginExport(const std::string& dir) {
  CheckExport();
  Input();  // an input that changed on disk is refused before anything is written
  struct stat st {};
  const bool fromFile = !inMemory_ && ::stat(path_.c_str(), &st) == 0;
  // The folder is the input: said before the transaction tries to make it.
  struct stat d {};
  if (fromFile && ::stat(dir.c_str(), &d) == 0 && d.st_dev == st.st_dev && d.st_ino == st.st_ino)
    throw Exception("The output folder \"" + dir + "\" is the input itself. Choose a folder.");
  auto tx = std::make_unique<OutputTransaction>(dir);
  if (fromFile) tx->RefuseToReplace(path_, st.st_dev, st.st_ino);
  if (haveInode_ && !inMemory_) tx->RefuseToReplace(path_, inputDev_, inputIno_);
  return tx;
}

std::optional<std::string> Debarcoder::ForeignOutputs(const OutputTransaction& tx) {
  const std::string& dir = tx.Dir();
  std::error_code ec;
  if (!std::filesystem::exists(OutputPath(dir, kRecordOutput), ec)) {
    std::vector<std::string> found;
    for (const std::string& sub : {std::string(), std::string("trash/")})
      for (auto it = std::filesystem::directory_iterator(dir + "/" + sub, ec);
           !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (IsWellOrTrashName(sub + it->path().filename().string()))
          found.push_back(sub + it->path().filename().string());
    if (found.empty()) return std::nullopt;
    std::sort(found.begin(), found.end());
    return "The folder \"" + dir + "\" holds well files without a run record (" + found.front() +
           (found.size() > 1 ? " and " + std::to_string(found.size() - 1) + " more" : "") +
           "): they are not known to be this input's.";
  }
  RunRecord record;
  try {
    record = ReadRunRecord(dir);
  } catch (const std::exception& e) {
    return "The folder \"" + dir + "\" holds a run record that cannot be read (" + e.what() + ").";
  }
  if (record.input.sha256 == Input().sha256) return std::nullopt;
  return "The folder \"" + dir + "\" holds the outputs of another input, \"" + record.input.path + "\".";
}

RunRecord Debarcoder::MakeRecord(const ExportResult& result, bool includeBarcode) {
  RunRecord r;
  r.version = ProgramVersion();
  r.date = UtcTimestamp();
  r.input = Input();
  const std::vector<std::string> names = ParameterNames();
  for (int bit = 1; bit <= kBits; ++bit) {
    RecordedBit& b = r.bits[Slot(bit)];
    b.index = BitParameter(bit);
    b.parameter = names.at(static_cast<std::size_t>(b.index));
    b.guessed = GuessedThreshold(bit);
    b.threshold = Threshold(bit);
    b.measuredThreshold = MeasuredThreshold(bit);
    b.above = EventsAbove(bit);
    const BitQuality q = Quality(bit);
    b.quality = RecordedQuality{q.twoPopulations, q.separation, q.offAbove, q.onBelow};
    b.fixed = Fixed(bit);
  }
  r.layout = layout_;
  r.unusedWells = result.unusedWells;
  r.compensate = options_.compensate;
  r.estimatedPrecision = EstimatedPrecision();
  r.warnings = Warnings();
  r.guess = GuessName(guess_);
  r.margin = margin_;
  r.includeBarcode = includeBarcode;
  for (int row = 0; row < kPlateRows; ++row)
    for (int col = 0; col < kPlateColumns; ++col) r.wells[row][col] = result.wells[row][col];
  r.trash = result.trash;
  r.ambiguous = result.ambiguous;
  for (int code = 0; code < kCodeCount; ++code)
    if (CodeWell(code).col < 0) r.trashByCode.push_back({code, counts_.perCode[static_cast<std::size_t>(code)]});
  // The outputs' sizes and digests were taken as they were written.
  if (result.digests.size() != result.outputs.size()) throw Exception("Export: an output without its digest");
  for (std::size_t i = 0; i < result.outputs.size(); ++i) {
    const OutputId& id = result.outputs[i];
    const std::int64_t events = id.kind == OutputKind::Well
                                    ? result.wells[id.index / kPlateColumns][id.index % kPlateColumns]
                                : id.index == kAmbiguousIndex   ? result.ambiguous
                                : id.index == kUnusedWellsIndex ? result.unusedWells
                                                                : result.trash;
    r.outputs.push_back({OutputPath(id), events, result.digests[i].bytes, result.digests[i].sha256});
  }
  return r;
}

ExportResult Debarcoder::Export(const std::string& dir, bool includeBarcode, const Progress& progress) {
  const std::unique_ptr<OutputTransaction> tx = BeginExport(dir);
  return Export(*tx, includeBarcode, progress);
}

ExportResult Debarcoder::Export(OutputTransaction& tx, bool includeBarcode, const Progress& progress) {
  CheckExport();
  const TDataSet& ds = *DataSet();
  tx.Stage();
  const std::string staging = tx.StagingDir();
  ExportJob job;
  job.text = ds.Text.get();
  job.data = &ds.data;
  job.events = codes_.size();
  job.codes = &codes_;
  // Without a margin nothing is set aside: the export is the one without.
  job.ambiguous = margin_ > 0 ? &ambiguous_ : nullptr;
  job.bit2par = bit2par_;
  job.includeBarcode = includeBarcode;
  job.dir = staging;
  job.source = path_;
  job.layout = layout_ ? &*layout_ : nullptr;
  if (!includeBarcode && ds.parcount() == kBits && notice_)
    notice_(
        "The file has only the seven barcode parameters: the well files keep them, since a file without "
        "parameters is no FCS file readers accept.");
  ExportResult result = ExportPlate(job, {}, progress);
  // From here on the export completes: the answer is not asked for.
  if (progress) progress("Writing the run record", 1.0);
  RunRecord record = MakeRecord(result, includeBarcode);
  WriteReport(staging, Report(record));
  WriteRunRecord(staging, record);
  std::vector<OutputId> written = result.outputs;
  written.push_back(kReportOutput);
  written.push_back(kRecordOutput);
  tx.Commit(written);
  lastRecord_ = std::move(record);
  for (std::size_t i = 0; i < result.files.size(); ++i) result.files[i] = OutputPath(tx.Dir(), result.outputs[i]);
  return result;
}

ReportData Debarcoder::Report(const RunRecord& record) const {
  ReportData d;
  d.record = record;
  for (int bit = 1; bit <= kBits; ++bit)
    if (const Thistogram* h = Histogram(bit))
      d.histograms[Slot(bit)] = ReportHistogram{{h->Xvalue.begin(), h->Xvalue.end()}, {h->Yvalue.begin(), h->Yvalue.end()}};
  return d;
}

}  // namespace dbc
