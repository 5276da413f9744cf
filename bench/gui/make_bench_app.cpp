// vistrel-gui-bench-data: the inputs of the GUI speed benchmark.
//   OUT/served/picture.png  a 20 MB picture (noise, stored almost uncompressed)
//   OUT/app.json            the application datafile in the JSON form that
//                           `vistrel-tool pack --json` takes: the page files,
//                           the picture and a filler file in box_files, 50 MB
//                           in all, its start page in box_config
// usage: vistrel-gui-bench-data PAGE_DIR OUT
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Target size of all box_files data together: the filler makes up whatever the other files leave,
// so the data totals 50,000,000 bytes unless those files already exceed it, in which case the
// filler is empty.
constexpr size_t kDatafileBytes = 50u * 1000 * 1000;

// Reads the whole file as raw bytes; a file that cannot be opened ends the program with status 2.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A failed open or a failed write both leave the stream failed, so one check after writing covers
// both; a missing OUT/served folder fails here too, because the stream does not create folders.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

// A 64-bit xorshift generator with a fixed starting state, so every run makes the same bytes; each
// new Noise restarts the same sequence, so the filler begins with the bytes the picture's pixels
// drew.
struct Noise {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  uint8_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Each step yields one byte: bits 24 to 31 of the new state.
    return static_cast<uint8_t>(state >> 24);
  }
};

// Big-endian, most significant byte first, as PNG stores its numbers.
void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// One PNG chunk: the length counts only the data, while the CRC covers the four-byte type and the
// data, so type must have at least four characters.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// An RGB picture of noise: deflate finds nothing to squeeze, so the file is
// about width x height x 3 bytes.
std::string noisePng(uint32_t width, uint32_t height) {
  std::string raw;
  // One filter byte plus three bytes per pixel in each row; for 2608 x 2560 that is 7825 x 2560 =
  // 20,032,000 bytes.
  raw.reserve(static_cast<size_t>(width * 3 + 1) * height);
  Noise noise;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    for (uint32_t x = 0; x < width * 3; ++x) raw.push_back(static_cast<char>(noise.next()));
  }
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  // Level 1, the fastest; noise leaves nothing for a slower level to find.
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 1);
  // compress2 sets size to the bytes it wrote, and the unused rest of the compressBound buffer is
  // cut off.
  packed.resize(size);
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bit RGB
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

void hex(std::FILE* out, const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::vector<char> line(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    line[2 * i] = digits[static_cast<uint8_t>(bytes[i]) >> 4];
    line[2 * i + 1] = digits[static_cast<uint8_t>(bytes[i]) & 15];
  }
  std::fwrite(line.data(), 1, line.size(), out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PAGE_DIR OUT\n", argv[0]);
    return 2;
  }
  std::string pages = argv[1], out = argv[2];
  // The order matters: files[2] below must be the picture, and each file's index becomes its id in
  // box_files.
  std::vector<std::pair<std::string, std::string>> files = {
      {"index.html", readFile(pages + "/index.html")},
      {"bench.js", readFile(pages + "/bench.js")},
      {"picture.png", noisePng(2608, 2560)},
      {"vistrel.js", readFile(pages + "/vistrel.js")},
  };
  // The picture is also written as a file of its own, outside the datafile.
  writeFile(out + "/served/picture.png", files[2].second);
  size_t used = 0;
  for (auto& [name, bytes] : files) used += bytes.size();
  // With the picture at about 20 MB, the filler comes to roughly 30 MB.
  std::string filler(kDatafileBytes > used ? kDatafileBytes - used : 0, '\0');
  Noise noise;
  for (char& c : filler) c = static_cast<char>(noise.next());
  files.emplace_back("filler.bin", std::move(filler));

  std::FILE* json = std::fopen((out + "/app.json").c_str(), "wb");
  if (!json) return 2;
  // Each blob is written as lowercase hex, which doubles its size, so app.json carries about 100
  // MB of hex.
  std::fprintf(json, "{\"format\":\"metakit-dump-1\",\"datafiles\":[{\"byte_order\":\"little\",\"views\":[\n");
  std::fprintf(json,
               "{\"name\":\"box_files\",\"properties\":[{\"name\":\"id\",\"type\":\"I\"},"
               "{\"name\":\"filename\",\"type\":\"S\"},{\"name\":\"data\",\"type\":\"B\"}],\"rows\":[");
  for (size_t i = 0; i < files.size(); ++i) {
    // Filenames are printed as they are, so they must be names that need no JSON escaping.
    std::fprintf(json, "%s{\"id\":%zu,\"filename\":\"%s\",\"data\":{\"hex\":\"", i ? "," : "", i,
                 files[i].first.c_str());
    hex(json, files[i].second);
    std::fprintf(json, "\"}}");
  }
  std::fprintf(json,
               "]},\n{\"name\":\"box_config\",\"properties\":[{\"name\":\"homeurl\",\"type\":\"B\"}],"
               "\"rows\":[{\"homeurl\":{\"hex\":\"");
  // homeurl names the start page, hex-encoded like every other B value.
  hex(json, "index.html");
  std::fprintf(json,
               "\"}}]},\n{\"name\":\"sys_info\",\"properties\":[{\"name\":\"name\",\"type\":\"S\"},"
               "{\"name\":\"value\",\"type\":\"B\"}],\"rows\":[{\"name\":\"namespace\",\"value\":{\"hex\":\"");
  hex(json, "guibench");
  std::fprintf(json, "\"}}]}\n]}]}\n");
  // fclose flushes the buffered JSON, so a late write error shows up here and gives status 2.
  return std::fclose(json) == 0 ? 0 : 2;
}
