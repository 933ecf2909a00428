// Turns the product's 128x128 ICO into the default window icon's pixels: a C++ source with
// 65,536 RGBA bytes, rows top to bottom. The ICO stores its one 32-bit entry bottom-up in
// blue, green, red, alpha order, so rows are reversed and blue and red swapped.
//
// Usage: icon_pixels <input.ico> <output.cpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSize = 128;
constexpr std::uint32_t kRowBytes = kSize * 4;

std::uint32_t le(const std::vector<std::uint8_t>& d, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d[at + static_cast<std::size_t>(i)];
  return v;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "icon_pixels: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: icon_pixels <input.ico> <output.cpp>");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + argv[1]);
  std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), {});

  // ICONDIR: reserved 0, type 1 (icon), exactly one entry.
  if (d.size() < 22 || le(d, 0, 2) != 0 || le(d, 2, 2) != 1 || le(d, 4, 2) != 1)
    return fail("expected an icon file with exactly one entry");
  if (d[6] != kSize || d[7] != kSize || le(d, 12, 2) != 32)
    return fail("expected one 128x128 entry of 32 bits per pixel");
  const std::size_t length = le(d, 14, 4);
  const std::size_t offset = le(d, 18, 4);
  if (offset + length > d.size() || length < 40 + kSize * kRowBytes)
    return fail("icon entry lies outside the file");

  // BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
  if (le(d, offset, 4) != 40 || le(d, offset + 4, 4) != kSize ||
      le(d, offset + 8, 4) != 2 * kSize || le(d, offset + 14, 2) != 32 ||
      le(d, offset + 16, 4) != 0)
    return fail("expected an uncompressed 32-bit bitmap entry (PNG entries are not supported)");

  const std::size_t pixels = offset + 40;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!out) return fail(std::string("cannot write ") + argv[2]);
  out << "// Generated from icons/v1-128x128.ico by tools/icon/icon_pixels; do not edit.\n"
         "#include \"config/default_window_icon.hpp\"\n\n"
         "namespace lumenstart::config {\n\n"
         "alignas(4) const std::uint8_t kDefaultWindowIconRgba[kDefaultWindowIconBytes] = {\n";
  char buf[8];
  for (std::uint32_t row = 0; row < kSize; ++row) {
    const std::size_t src = pixels + (kSize - 1 - row) * kRowBytes;
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const std::size_t p = src + x * 4;
      const std::uint8_t rgba[4] = {d[p + 2], d[p + 1], d[p], d[p + 3]};
      for (std::uint8_t v : rgba) {
        std::snprintf(buf, sizeof buf, "%u,", v);
        out << buf;
      }
      if (x % 8 == 7) out << '\n';
    }
  }
  out << "};\n\n}  // namespace lumenstart::config\n";
  out.close();
  if (!out) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}
