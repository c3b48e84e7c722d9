// fakes/demo/demo_pictures.cpp
//
// See demo_pictures.h. The PNG is written by hand (one stored deflate
// block), so the stand-ins need no image library.

#include "fakes/demo/demo_pictures.h"

#include <array>
#include <cstdint>

namespace kx::fakes::demo {
namespace {

// The stored block holds at most 65535 bytes. A side of 96 needs 96 * (1 + 96 * 3) = 27744; 147 is
// the largest side that still fits.
constexpr int kSide = 96;

// The CRC-32 that PNG prescribes, with its table worked out once on the first call.
std::uint32_t crc32_of(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Highest byte first, as PNG and the Adler-32 trailer need it.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers type and data together.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type);
  typed.append(data);
  out.append(typed);
  put_u32(out, crc32_of(typed));
}

// The colours of glazes, clays and wax: the field is one of them.
struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kFields[] = {{0x3B, 0x6E, 0x9E}, {0xC9, 0x7B, 0x4A}, {0x4F, 0x7A, 0x5A}, {0x8E, 0x4B, 0x5C},
                              {0x6B, 0x6F, 0x78}, {0xB8, 0x9A, 0x5E}, {0x2F, 0x8C, 0x8A}, {0x7A, 0x5C, 0x9E}};

// Moves a channel three fifths of the way to white: 59 becomes 59 + 196 * 3 / 5 = 176. The result
// cannot pass 255.
std::uint8_t lighter(std::uint8_t channel) { return static_cast<std::uint8_t>(channel + (255 - channel) * 3 / 5); }

}  // namespace

// The name's hash picks the colour and the body's size, so a name always yields the same bytes.
// Changing the number of colours gives most names another one.
std::string demo_picture_png(std::string_view name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char byte : name) hash = (hash ^ byte) * 16777619u;
  const Colour field = kFields[hash % std::size(kFields)];
  const Colour shape{lighter(field.r), lighter(field.g), lighter(field.b)};
  // The shape: a rounded body, wider or narrower by the name.
  const int half_width = 22 + static_cast<int>((hash >> 8) % 12);
  // The height is 26 to 33 either way from a centre slightly below the middle, so the body stays
  // inside the picture.
  const int half_height = 26 + static_cast<int>((hash >> 16) % 8);
  std::string pixels;
  pixels.reserve(kSide * (1 + kSide * 3));
  for (int y = 0; y < kSide; ++y) {
    pixels.push_back('\0');  // no filter
    for (int x = 0; x < kSide; ++x) {
      const double dx = (x - kSide / 2 + 0.5) / half_width;
      const double dy = (y - kSide / 2 - 4 + 0.5) / half_height;
      // Fourth powers give a square with rounded corners: at dx = dy = 0.8 the sum is 0.82 and the
      // pixel is inside, where squares would make 1.28 and leave it out.
      const double reach = dx * dx * dx * dx + dy * dy * dy * dy;
      const Colour& colour = reach <= 1.0 ? shape : field;
      pixels.push_back(static_cast<char>(colour.r));
      pixels.push_back(static_cast<char>(colour.g));
      pixels.push_back(static_cast<char>(colour.b));
    }
  }
  // zlib: header, one final stored block (the pixels fit in 65535 bytes), Adler-32.
  std::string compressed = {'\x78', '\x01', '\x01'};
  // Deflate wants the length lowest byte first, then its complement: 27744 is written as 60 6C 9F
  // 93 in hex.
  const auto length = static_cast<std::uint16_t>(pixels.size());
  compressed.push_back(static_cast<char>(length & 0xFF));
  compressed.push_back(static_cast<char>(length >> 8));
  compressed.push_back(static_cast<char>(~length & 0xFF));
  compressed.push_back(static_cast<char>((~length >> 8) & 0xFF));
  compressed.append(pixels);
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : pixels) {
    // Reducing at every byte keeps both sums small enough for 32 bits.
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(compressed, (b << 16) | a);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32(header, kSide);
  put_u32(header, kSide);
  // The list keeps the zero bytes, at which a plain string literal would end.
  header.append({'\x08', '\x02', '\0', '\0', '\0'});  // 8-bit RGB, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", compressed);
  put_chunk(png, "IEND", "");
  return png;
}

// Pictures are drawn on request, so none has to be registered before its address is handed out.
DemoPictureHost::DemoPictureHost() {
  server_.handle_prefix("GET", "/pictures/", [](const RecordedRequest& request) {
    std::string_view name = std::string_view(request.path).substr(std::string_view("/pictures/").size());
    // Four characters are just ".png", with no name in front.
    if (!name.ends_with(".png") || name.size() == 4) return FakeReply{404, {}, "", "text/plain"};
    name.remove_suffix(4);
    FakeReply reply{200, {{"Cache-Control", "max-age=3600"}}, demo_picture_png(name), "image/png"};
    return reply;
  });
}

// The name goes in unencoded, so it must consist of characters that a URL path allows.
std::string DemoPictureHost::url(std::string_view name) const {
  return server_.base_url() + "/pictures/" + std::string(name) + ".png";
}

}  // namespace kx::fakes::demo
