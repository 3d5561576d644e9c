#pragma once
// TFCSWrite: writes one FCS 3.0 file event by event.
//
// Layout of the file written:
//   0..57     header: "FCS3.0" and four blanks, then six 8-character
//             right-aligned offsets (TEXT start and end, DATA start and end,
//             ANALYSIS start and end; ends inclusive)
//   58..255   blanks
//   256..     the TEXT segment, ending with its last delimiter (the
//             header's TEXT end), then blanks up to DATA start
//   DATA      the events as written, every value little-endian; DATA start
//             is a multiple of 256
// Two ways to place the DATA:
//   - its size unknown (BeginData()): the TEXT is sized with fixed-width
//     placeholders for "$TOT", "$BEGINDATA" and "$ENDDATA", the events
//     follow, and Finish writes the header and the final TEXT, whose values
//     are never longer, in front of them;
//   - its size known (BeginData(events, bytes)): the same sizing, but the
//     header and the final TEXT are written at once, so that the file is
//     written strictly front to back and an observer (TWriteObserver) sees
//     every byte in order. Both give the same file, byte for byte.
// An offset beyond the eight digits of a header field is written as 0 in the
// header (both fields of the segment); readers then take "$BEGINDATA" and
// "$ENDDATA" from the TEXT.
//
// Finish completes the file (its last bytes, header and TEXT, flushed and
// closed) and gives it its name; a writer destroyed earlier, or a failed
// write, leaves no file behind (a file that existed under the name before
// stays as it was).
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fcs/output_file.h"
#include "fcs/pretext.h"
#include "util/vectors.h"

namespace dbc {

// The decimal digits of n right-aligned in 8 characters; a number of more
// than eight characters keeps its last eight.
std::string OffsetField(std::int64_t n);

// The 58 header bytes: "FCS" + version + ".0    ", then the six offsets.
std::string FCSHeaderText(int version, std::int64_t textStart, std::int64_t textEnd,
                          std::int64_t dataStart, std::int64_t dataEnd,
                          std::int64_t analysisStart, std::int64_t analysisEnd);
// Writes FCSHeaderText at the file's position.
void WriteFCSHeader(TOutputFile& f, int version, std::int64_t textStart, std::int64_t textEnd,
                    std::int64_t dataStart, std::int64_t dataEnd, std::int64_t analysisStart,
                    std::int64_t analysisEnd);

// Stores v as 4 little-endian bytes at p.
inline void StoreFloatLE(char* p, float v) noexcept {
  auto u = std::bit_cast<std::uint32_t>(v);
  if constexpr (std::endian::native == std::endian::big)
    u = (u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24);
  std::memcpy(p, &u, 4);
}

// The float whose bytes in memory are the little-endian bytes of v (v
// itself on a little-endian machine), for rows copied to a file whole.
inline float LittleEndianFloat(float v) noexcept {
  if constexpr (std::endian::native == std::endian::big) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    return std::bit_cast<float>((u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24));
  }
  return v;
}

// Largest offset that a header field holds.
constexpr std::int64_t kMaxHeaderOffset = 99'999'999;

// What a finished file is: its size and the events its TEXT announces.
struct TFinishedFile {
  std::uint64_t bytes = 0;
  std::int64_t events = 0;
};

class TFCSWrite {
 public:
  // Placeholders the TEXT is sized with at BeginData.
  static constexpr const char* kTotPlaceholder = "0000000000";
  static constexpr const char* kOffsetPlaceholder = "00000000000000000000";

  // Creates the file (through a temporary one). Throws EFCreateError.
  explicit TFCSWrite(const std::string& filename,
                     std::size_t bufferBytes = TOutputFile::kDefaultBuffer);
  // Writes through the given sink; `filename` names the file in errors.
  TFCSWrite(std::unique_ptr<TByteSink> sink, const std::string& filename,
            std::size_t bufferBytes = TOutputFile::kDefaultBuffer);
  ~TFCSWrite();
  TFCSWrite(const TFCSWrite&) = delete;
  TFCSWrite& operator=(const TFCSWrite&) = delete;

  // The keyword text, filled before BeginData.
  TPreText& Text() noexcept { return text_; }
  const TPreText& Text() const noexcept { return text_; }

  // Every byte of the file goes to `observer` too, in file order; only a
  // file begun with its size known (below) is written so. Set before
  // BeginData; the observer must outlive the writing.
  void Observe(TWriteObserver* observer) noexcept { fcs_->Observe(observer); }

  // The DATA of a size not known yet: the header and TEXT follow at Finish.
  void BeginData();
  // The DATA of `events` events in `dataBytes` bytes: the header and the
  // final TEXT are written now, and Finish checks that exactly these events
  // and bytes came.
  void BeginData(std::int64_t events, std::uint64_t dataBytes);
  // One event: the values back to back, 4 bytes each, little-endian.
  void WriteData(const TSingleVector& data);
  void WriteData(const TIntVector& data);
  void WriteData(float data);
  // Raw values, not counted as events.
  void Write16(std::uint16_t data);
  void Write32(std::uint32_t data);
  void Write64(std::uint64_t data);
  // n floats of `count` events at once (the export's gathered rows).
  void WriteEvents(const float* values, std::size_t n, std::int64_t count);
  // `bytes` bytes of `count` events, already in file order (little-endian).
  void WriteEventBytes(const char* data, std::size_t bytes, std::int64_t count);
  // Room for n floats of `count` events at the position, to be filled at
  // once by the caller with StoreFloatLE (or with little-endian bytes).
  char* ClaimEvents(std::size_t n, std::int64_t count);
  // Completes the file: "$TOT" (for a DATA of unknown size: EventCount, or
  // the number of events written when 0), "$BEGINDATA" and "$ENDDATA",
  // header and TEXT when not written yet, the last bytes flushed, the file
  // closed under its name. Throws EWriteError; a file begun with its size
  // known that did not get exactly its events and bytes throws Exception.
  TFinishedFile Finish(std::int64_t EventCount = 0);

  const std::string& FileName() const noexcept { return filename_; }
  bool IsOpen() const noexcept { return fcs_ != nullptr && fcs_->IsOpen(); }
  // Events written so far.
  std::int64_t Count() const noexcept { return count_; }
  // The segments' offsets (ends inclusive). The TEXT end is the one sized
  // with the placeholders until the final TEXT is known.
  std::int64_t TextStart() const noexcept { return textstart_; }
  std::int64_t TextStop() const noexcept { return textstop_; }
  std::int64_t DataStart() const noexcept { return datastart_; }
  std::int64_t DataStop() const noexcept { return datastop_; }

 private:
  // Places the DATA after the TEXT sized with the placeholders.
  void SizeText();
  // The header, the final TEXT and the blanks up to the DATA, for `events`
  // events and the DATA's last byte at `dataStop`.
  std::string Head(std::int64_t events, std::int64_t dataStop);

  std::unique_ptr<TOutputFile> fcs_;
  std::string filename_;
  TPreText text_{false};
  std::int64_t textstart_ = 256;
  std::int64_t textstop_ = 0;
  std::int64_t datastart_ = 0;
  std::int64_t datastop_ = 0;
  std::int64_t count_ = 0;
  // Set by BeginData(events, bytes): the header and TEXT are written.
  bool known_ = false;
  std::int64_t knownEvents_ = 0;
  std::uint64_t knownBytes_ = 0;
};

}  // namespace dbc
