/*
 * Writes a 256-byte header, then the TEXT keywords, then the DATA segment. The DATA offsets are
 * patched into the TEXT once its length is known, so every offset written points at the real
 * bytes. Float values come from a lognormal distribution and int16 values are uniform channels
 * 0..1023, each stored in the byte order asked for.
 */
#pragma once
// Writes synthetic FCS 3.0 list-mode files for the benchmarks: `events` x
// `params` values of one data type, generated and written in chunks so that
// the writer itself stays small in memory.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace dbc::bench {

struct SyntheticShape {
  std::int64_t events = 1'000'000;
  int params = 40;
  char datatype = 'F';  // 'F' float32 or 'I' int16
  bool bigEndian = false;
  std::uint32_t seed = 1;
};

// Right-aligns v in eight characters, as the header's offset fields need: 256 becomes five blanks
// and "256". A number longer than eight digits comes back unpadded.
inline std::string Field8(std::int64_t v) {
  std::string s = std::to_string(v);
  return std::string(s.size() < 8 ? 8 - s.size() : 0, ' ') + s;
}

inline void WriteSyntheticFcs(const std::string& path, const SyntheticShape& shape) {
  const int width = shape.datatype == 'F' ? 4 : 2;
  const std::int64_t dataBytes = shape.events * shape.params * width;
  std::string text = "/$BYTEORD/" + std::string(shape.bigEndian ? "4,3,2,1" : "1,2,3,4") + "/$DATATYPE/" +
                     shape.datatype + "/$MODE/L/$PAR/" + std::to_string(shape.params) + "/$TOT/" +
                     std::to_string(shape.events) + "/";
  for (int p = 1; p <= shape.params; ++p) {
    const std::string n = std::to_string(p);
    text += "$P" + n + "B/" + std::to_string(width * 8) + "/$P" + n + "N/CH" + n + "/$P" + n + "R/" +
            (shape.datatype == 'F' ? "262144" : "1024") + "/$P" + n + "E/0,0/";
  }
  // Fixed-width offsets keep the TEXT length independent of their values.
  text += "$BEGINDATA/0000000000/$ENDDATA/0000000000/";
  // DATA starts right after the TEXT, which itself starts at byte 256. For example, a TEXT of 1000
  // bytes gives a dataStart of 1256.
  const std::int64_t dataStart = 256 + static_cast<std::int64_t>(text.size());
  const std::int64_t dataEnd = dataStart + dataBytes - 1;
  auto pad = [](std::int64_t v) {
    std::string s = std::to_string(v);
    return std::string(10 - s.size(), '0') + s;
  };
  text.replace(text.find("$BEGINDATA/") + 11, 10, pad(dataStart));
  text.replace(text.find("$ENDDATA/") + 9, 10, pad(dataEnd));
  // Header offsets hold at most eight digits. Past 99,999,999 the header gives 0 for both, and
  // only $BEGINDATA and $ENDDATA locate the data.
  const bool fits = dataEnd <= 99'999'999;
  // The TEXT starts at byte 256, so its last byte is at 255 plus its length.
  std::string header = "FCS3.0    " + Field8(256) + Field8(255 + static_cast<std::int64_t>(text.size())) +
                       Field8(fits ? dataStart : 0) + Field8(fits ? dataEnd : 0) + Field8(0) + Field8(0);
  header.resize(256, ' ');

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << header << text;
  std::mt19937 rng(shape.seed);
  std::lognormal_distribution<float> intensity(6.0f, 1.5f);
  std::uniform_int_distribution<int> channel(0, 1023);
  std::vector<char> chunk;
  const std::int64_t perChunk = 16384;
  for (std::int64_t e0 = 0; e0 < shape.events; e0 += perChunk) {
    const std::int64_t n = std::min(perChunk, shape.events - e0);
    chunk.resize(static_cast<std::size_t>(n * shape.params * width));
    char* p = chunk.data();
    for (std::int64_t i = 0; i < n * shape.params; ++i, p += width) {
      std::uint32_t u;
      if (shape.datatype == 'F') {
        const float f = intensity(rng);
        std::memcpy(&u, &f, 4);
      } else {
        u = static_cast<std::uint32_t>(channel(rng));
      }
      // Byte k of u goes to position k, or to width-1-k for big-endian. For int16 only the low two
      // bytes are stored.
      for (int k = 0; k < width; ++k) p[shape.bigEndian ? width - 1 - k : k] = static_cast<char>((u >> (8 * k)) & 0xFF);
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  // The stream's state is checked once, after every chunk has been written.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace dbc::bench
