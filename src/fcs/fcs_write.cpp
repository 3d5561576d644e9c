/*
 * Builds FCS 3.0 files in which the TEXT is first sized with placeholder values, so that the DATA
 * start is fixed before any event arrives. After that, either the final header and TEXT are
 * written at once (size known) or they are written in front of the events at Finish (size
 * unknown). Events pass through a buffered TOutputFile as little-endian values, and count_ tracks
 * them for "$TOT". Head builds the header, the final TEXT and the blank padding as one string that
 * runs up to the DATA start. BeginData must follow the filling of the TEXT and come before any
 * event.
 */
#include "fcs/fcs_write.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace dbc {

namespace {

// Stores the lowest byte first whatever the host order: a 16-bit 0x1234 becomes 0x34, 0x12.
template <class U>
void StoreLE(char* p, U u) noexcept {
  for (std::size_t i = 0; i < sizeof u; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xFFu);
}

// The TEXT keywords whose final values Finish (or BeginData with the size known) fills in.
constexpr const char* kTot = "$TOT";
constexpr const char* kBeginData = "$BEGINDATA";
constexpr const char* kEndData = "$ENDDATA";

}  // namespace

// 1234 gives four blanks then "1234", and 123456789 gives "23456789", so callers pass 0 for
// offsets above kMaxHeaderOffset.
std::string OffsetField(std::int64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() > 8) return digits.substr(digits.size() - 8);
  return std::string(8 - digits.size(), ' ') + digits;
}

std::string FCSHeaderText(int version, std::int64_t textStart, std::int64_t textEnd,
                          std::int64_t dataStart, std::int64_t dataEnd,
                          std::int64_t analysisStart, std::int64_t analysisEnd) {
  // Six bytes of "FCS3.0" and four blanks make 10; the six 8-character fields bring the header to
  // 58.
  std::string h = "FCS" + std::to_string(version) + ".0    ";
  for (std::int64_t v : {textStart, textEnd, dataStart, dataEnd, analysisStart, analysisEnd})
    h += OffsetField(v);
  return h;
}

void WriteFCSHeader(TOutputFile& f, int version, std::int64_t textStart, std::int64_t textEnd,
                    std::int64_t dataStart, std::int64_t dataEnd, std::int64_t analysisStart,
                    std::int64_t analysisEnd) {
  f.Write(FCSHeaderText(version, textStart, textEnd, dataStart, dataEnd, analysisStart,
                        analysisEnd));
}

TFCSWrite::TFCSWrite(const std::string& filename, std::size_t bufferBytes)
    : fcs_(std::make_unique<TOutputFile>(filename, bufferBytes)), filename_(filename) {}

TFCSWrite::TFCSWrite(std::unique_ptr<TByteSink> sink, const std::string& filename, std::size_t bufferBytes)
    : fcs_(std::make_unique<TOutputFile>(std::move(sink), filename, bufferBytes)), filename_(filename) {}

TFCSWrite::~TFCSWrite() = default;

void TFCSWrite::SizeText() {
  textstart_ = 256;
  count_ = 0;
  // Sized with the widest values the three keywords can take, so that the
  // final TEXT always fits in front of the DATA.
  text_.SetValue(kTot, kTotPlaceholder);
  text_.SetValue(kBeginData, kOffsetPlaceholder);
  text_.SetValue(kEndData, kOffsetPlaceholder);
  textstop_ = textstart_ + text_.Size() - 1;
  // Rounds up to the next multiple of 256 above textstop_: 511 gives 512, 700 and 767 give 768.
  datastart_ = (textstop_ / 256 + 1) * 256;
}

void TFCSWrite::BeginData() {
  SizeText();
  // The events start at datastart_, and the bytes before them are written only at Finish.
  known_ = false;
  fcs_->Seek(static_cast<std::uint64_t>(datastart_));
}

void TFCSWrite::BeginData(std::int64_t events, std::uint64_t dataBytes) {
  // Keeping dataBytes below half the int64 range stops datastart_ + dataBytes from overflowing.
  if (events < 0 || dataBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2))
    throw Exception("The DATA of \"" + filename_ + "\" is too large");
  SizeText();
  known_ = true;
  knownEvents_ = events;
  knownBytes_ = dataBytes;
  fcs_->Seek(0);
  // Head covers bytes 0 up to datastart_ - 1, so the events follow it directly and the file is
  // written front to back.
  fcs_->Write(Head(events, datastart_ + static_cast<std::int64_t>(dataBytes) - 1));
}

std::string TFCSWrite::Head(std::int64_t events, std::int64_t dataStop) {
  text_.SetValue(kTot, std::to_string(events));
  text_.SetValue(kBeginData, std::to_string(datastart_));
  text_.SetValue(kEndData, std::to_string(dataStop));
  const std::string text = text_.Serialize();
  // The final TEXT must still end before the DATA start that SizeText fixed; otherwise the events
  // would overwrite it.
  if (textstart_ + static_cast<std::int64_t>(text.size()) > datastart_)
    throw Exception("The TEXT segment of \"" + filename_ + "\" does not fit in front of its DATA");
  // The TEXT ends with its last delimiter; the room left by the
  // placeholders stays as blanks between the segments.
  textstop_ = textstart_ + static_cast<std::int64_t>(text.size()) - 1;
  datastop_ = dataStop;

  // Each segment's header fields are zeroed on their own, and ANALYSIS is always 0, 0.
  const bool dataFits = datastart_ <= kMaxHeaderOffset && dataStop <= kMaxHeaderOffset;
  const bool textFits = textstop_ <= kMaxHeaderOffset;
  std::string head = FCSHeaderText(3, textFits ? textstart_ : 0, textFits ? textstop_ : 0, dataFits ? datastart_ : 0,
                                   dataFits ? dataStop : 0, 0, 0);
  // Blanks fill bytes 58..255, then the gap after the TEXT up to datastart_.
  head.resize(static_cast<std::size_t>(textstart_), ' ');
  head += text;
  head.resize(static_cast<std::size_t>(datastart_), ' ');
  return head;
}

void TFCSWrite::WriteData(const TSingleVector& data) { WriteEvents(data.data(), data.size(), 1); }

void TFCSWrite::WriteData(const TIntVector& data) {
  // Each int32 is stored as its two's-complement bits, little-endian, and the vector counts as one
  // event.
  char* p = fcs_->Claim(data.size() * 4);
  for (std::int32_t v : data) {
    StoreLE(p, static_cast<std::uint32_t>(v));
    p += 4;
  }
  ++count_;
}

void TFCSWrite::WriteData(float data) { WriteEvents(&data, 1, 1); }

// The raw writes leave count_ unchanged.
void TFCSWrite::Write16(std::uint16_t data) { StoreLE(fcs_->Claim(2), data); }
void TFCSWrite::Write32(std::uint32_t data) { StoreLE(fcs_->Claim(4), data); }
void TFCSWrite::Write64(std::uint64_t data) { StoreLE(fcs_->Claim(8), data); }

void TFCSWrite::WriteEvents(const float* values, std::size_t n, std::int64_t count) {
  // On a little-endian host the floats already have file byte order and are copied whole.
  if constexpr (std::endian::native == std::endian::little) {
    fcs_->Write(values, n * 4);
  } else {
    char* p = fcs_->Claim(n * 4);
    for (std::size_t i = 0; i < n; ++i) StoreFloatLE(p + 4 * i, values[i]);
  }
  count_ += count;
}

void TFCSWrite::WriteEventBytes(const char* data, std::size_t bytes, std::int64_t count) {
  fcs_->Write(data, bytes);
  count_ += count;
}

// The room must be filled before the next write through this writer, since a later Claim or Flush
// may store or replace the buffer.
char* TFCSWrite::ClaimEvents(std::size_t n, std::int64_t count) {
  count_ += count;
  return fcs_->Claim(n * 4);
}

TFinishedFile TFCSWrite::Finish(std::int64_t EventCount) {
  if (!fcs_) throw EWriteError(WriteErrorText(filename_, EBADF));
  const auto end = static_cast<std::int64_t>(fcs_->Position());
  TFinishedFile done;
  if (known_) {
    const auto expected = datastart_ + static_cast<std::int64_t>(knownBytes_);
    // An EventCount of 0 makes no claim; any other value must equal the announced count.
    if (count_ != knownEvents_ || end != expected || (EventCount != 0 && EventCount != knownEvents_))
      throw Exception("\"" + filename_ + "\" got " + std::to_string(count_) + " events in " +
                      std::to_string(end - datastart_) + " bytes, not the " + std::to_string(knownEvents_) +
                      " events in " + std::to_string(knownBytes_) + " bytes its TEXT announces");
    done.events = knownEvents_;
  } else {
    // With EventCount 0 and 1500 events written, "$TOT" is 1500.
    done.events = EventCount != 0 ? EventCount : count_;
    const std::string head = Head(done.events, end - 1);
    // Seeking back stores the buffered events first; this backward write is why an observer needs
    // the size-known path, since Store throws on it.
    fcs_->Seek(0);
    fcs_->Write(head);
  }
  done.bytes = static_cast<std::uint64_t>(end);
  fcs_->Close();
  // After the reset, a second Finish throws EWriteError with EBADF.
  fcs_.reset();
  return done;
}

}  // namespace dbc
