/*
 * Decodes PNGs from a file or from memory into 8-bit RGBA, measures a PNG by decoding every row,
 * and encodes RGBA to a sink. The readers share PngReader for libpng setup and prepare() for the
 * header checks and transformations. libpng errors leave through on_error's longjmp to the setjmp
 * in read_whole, png_size or encode_png_rgba, so each of those owns its jump scope. Objects with
 * destructors are created before each setjmp, so a jump back crosses no constructor.
 */
#include "capture/png.hpp"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "store/store.hpp"
#include "util/file.hpp"
#include "util/os_error.hpp"

namespace zelto {

namespace {

// Deleter that lets the unique_ptr close the FILE when the reader is destroyed.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// libpng requires that its error handler not return; this jumps to the setjmp of the current
// reading or writing function.
void on_error(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
// Warnings are ignored; only errors stop a read or write.
void on_warning(png_structp, png_const_charp) {}

// One libpng read over a file: opens it, checks the signature and the
// declared size, and sets the transformations to 8-bit RGBA.
class PngReader {
 public:
  explicit PngReader(const std::filesystem::path& path) {
    // Never blocks on a named pipe or a device; only regular files are read.
    auto f = open_regular_nonblocking(path.string());
    if (!f) return;
    // The duplicate goes to fdopen, so the FILE owns a descriptor of its own, separate from f's.
    const int fd = ::dup(f->fd());
    if (fd < 0) return;
    // Reads block normally from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_.reset(::fdopen(fd, "rb"));
    // fdopen failed, so no FILE took the duplicate and it is closed here.
    if (!file_) ::close(fd);
  }
  ~PngReader() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  // A reader with no file, used for in-memory input.
  PngReader() = default;
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  std::FILE* file() const { return file_.get(); }

  // Must succeed before raw() or info() are used; the destructor also cleans up when only the
  // first allocation succeeded.
  bool create() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png_) return false;
    info_ = png_create_info_struct(png_);
    return info_ != nullptr;
  }
  png_structp raw() const { return png_; }
  png_infop info() const { return info_; }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// at starts at 8, since the signature was already checked and prepare tells libpng to skip it.
struct MemorySource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void read_memory(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
  // Compares against the bytes left, so the sum cannot overflow: with size 100, at 96 and n 8, 8 >
  // 4 and png_error jumps out.
  if (n > src->size - src->at) png_error(png, "Unexpected end of the picture.");
  std::memcpy(out, src->data + src->at, n);
  src->at += n;
}

// Leaves the file just past the 8 signature bytes, which is what png_set_sig_bytes(png, 8) in
// prepare assumes.
bool has_signature(std::FILE* f) {
  unsigned char sig[8];
  return std::fread(sig, 1, 8, f) == 8 && png_sig_cmp(sig, 0, 8) == 0;
}

enum class Outcome { Ok, NotPng, Unsupported, TooLarge };

// Reads the header and sets the transformations; the caller then reads rows.
// Must be called within the caller's setjmp scope.
Outcome prepare(png_structp png, png_infop info, int& passes) {
  png_set_sig_bytes(png, 8);
  // With these limits, libpng itself rejects a larger header inside png_read_info through
  // on_error, and no chunk may allocate over 8 MiB.
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_set_chunk_malloc_max(png, std::size_t{8} << 20);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  if (w == 0 || h == 0) return Outcome::NotPng;
  // The product is taken in 64 bits: 16384 × 16384 = 268435456, which is over kMaxPngPixels
  // (67108864), so even a square with the largest allowed sides is too large.
  if (w > kMaxPngSide || h > kMaxPngSide ||
      static_cast<std::uint64_t>(w) * h > kMaxPngPixels) {
    return Outcome::TooLarge;
  }
  const int depth = png_get_bit_depth(png, info);
  const int color = png_get_color_type(png, info);
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return Outcome::Unsupported;
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Adds an opaque alpha byte after each pixel that has no alpha of its own.
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // After the transformations, each row must hold exactly 4 bytes per pixel (a width of 10 needs
  // 40); any other layout is refused, so rows are never over- or under-filled.
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4) return Outcome::Unsupported;
  return Outcome::Ok;
}

}  // namespace

namespace {

// Reads the whole picture once its input is set; within no setjmp scope of
// the caller's.
tl::expected<RgbaImage, std::string> read_whole(png_structp png, png_infop info) {
  const auto undecodable = tl::make_unexpected(std::string("Could not decode the image."));
  RgbaImage image;
  std::vector<png_bytep> rows;
  // The landing point for on_error's jump from any libpng call below.
  if (setjmp(png_jmpbuf(png))) return undecodable;
  int passes = 1;
  const Outcome outcome = prepare(png, info, passes);
  if (outcome == Outcome::TooLarge) return tl::make_unexpected(std::string("The image is too large."));
  if (outcome == Outcome::Unsupported) return tl::make_unexpected(std::string("Unsupported PNG format."));
  // NotPng (a zero width or height) gets the generic message.
  if (outcome != Outcome::Ok) return undecodable;
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  // prepare capped the picture at 64 Mi pixels, so this is at most 256 MiB.
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  rows.resize(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Row pointers into the single buffer, top row first.
    rows[y] = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
  }
  // png_read_image runs every interlace pass by itself, so the passes count is not needed here.
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return image;
}

}  // namespace

tl::expected<RgbaImage, std::string> decode_png_rgba(const std::filesystem::path& path) {
  PngReader r(path);
  // The file, its signature and the libpng structs are checked in that order; any failure gives
  // the generic message.
  if (!r.file() || !has_signature(r.file()) || !r.create()) {
    return tl::make_unexpected(std::string("Could not decode the image."));
  }
  png_init_io(r.raw(), r.file());
  return read_whole(r.raw(), r.info());
}

tl::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> bytes) {
  PngReader r;
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0 || !r.create()) {
    return tl::make_unexpected(std::string("Could not decode the image."));
  }
  MemorySource src{bytes.data(), bytes.size(), 8};
  png_set_read_fn(r.raw(), &src, read_memory);
  return read_whole(r.raw(), r.info());
}

std::optional<PngSize> png_size(const std::filesystem::path& path) {
  PngReader r(path);
  if (!r.file() || !has_signature(r.file()) || !r.create()) return std::nullopt;
  png_structp png = r.raw();
  png_infop info = r.info();
  std::vector<png_byte> row;
  // Jumped back to on a libpng error; the row buffer was declared before this point.
  if (setjmp(png_jmpbuf(png))) return std::nullopt;
  png_init_io(png, r.file());
  int passes = 1;
  // Anything other than Ok, including a picture that is too large, gives no size.
  if (prepare(png, info, passes) != Outcome::Ok) return std::nullopt;
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  row.resize(static_cast<std::size_t>(w) * 4);
  // Decoding every row of every pass makes a truncated or corrupt file fail through the jump
  // instead of still yielding a size.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, row.data(), nullptr);
  }
  png_read_end(png, nullptr);
  return PngSize{w, h};
}

}  // namespace zelto

namespace zelto {

namespace {

// Collects libpng's output in blocks of 8192 bytes for the sink.
struct WriteTarget {
  const PngSink* sink;
  std::vector<std::uint8_t> buffer;
  // The sink's first nonzero return; once it is set, flush stops calling the sink.
  int error = 0;

  void flush() {
    if (!error && !buffer.empty()) error = (*sink)(buffer.data(), buffer.size());
    // Cleared even after an error, so failed data is not kept.
    buffer.clear();
  }
};

void write_out(png_structp png, png_bytep data, png_size_t n) {
  auto* t = static_cast<WriteTarget*>(png_get_io_ptr(png));
  while (n > 0 && !t->error) {
    // Fills up to 8192 bytes: with 8000 buffered and n = 500, take is 192, the block is flushed,
    // and the other 308 bytes start a new block.
    const std::size_t take = std::min(n, std::size_t{8192} - t->buffer.size());
    t->buffer.insert(t->buffer.end(), data, data + take);
    data += take;
    n -= take;
    if (t->buffer.size() == 8192) t->flush();
  }
  // A sink failure makes libpng jump to encode_png_rgba's setjmp.
  if (t->error) png_error(png, "write failed");
}

void flush_out(png_structp png) { static_cast<WriteTarget*>(png_get_io_ptr(png))->flush(); }


}  // namespace

tl::expected<void, std::string> encode_png_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                std::uint32_t height, const PngSink& sink) {
  // The pixels must match the size exactly: 2 × 3 needs 24 bytes.
  if (width == 0 || height == 0 || width > kMaxPngSide || height > kMaxPngSide ||
      pixels.size() != static_cast<std::size_t>(width) * height * 4) {
    return tl::make_unexpected(std::string("The picture's size does not match its pixels."));
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!png) return tl::make_unexpected(std::string("Out of memory."));
  png_infop info = png_create_info_struct(png);
  WriteTarget target{&sink, {}, 0};
  target.buffer.reserve(8192);
  std::vector<png_const_bytep> rows(height);
  // Also entered when the info struct could not be created; a nonzero setjmp means on_error jumped
  // here.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // The sink's error number is preferred over the generic text.
    if (target.error) return tl::make_unexpected(errno_text(target.error));
    return tl::make_unexpected(std::string("The picture could not be written."));
  }
  png_set_write_fn(png, &target, write_out, flush_out);
  // Level 1 is zlib's fastest compression.
  png_set_compression_level(png, 1);
  // Screens repeat row after row: the "up" filter alone compresses them
  // nearly as well as trying every filter on each row, in half the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + static_cast<std::size_t>(y) * width * 4;
  png_write_rows(png, const_cast<png_bytepp>(rows.data()), height);
  png_write_end(png, nullptr);
  // Sends the last partial block, under 8192 bytes, to the sink.
  target.flush();
  png_destroy_write_struct(&png, &info);
  // Catches an error returned by the final flush.
  if (target.error) return tl::make_unexpected(errno_text(target.error));
  return {};
}

}  // namespace zelto
