// One input drives one row operation, with any arguments the interface
// allows, through every built-in kernel or through the exports of the
// library loaded as a host loads it, and checks every byte against the plain
// loop and against the row counter simulated here.
//
// Input layout (bytes past the end of a short input read as 0):
//   0       operation, low two bits: colour blend kernels, colour merge
//           kernels, exported blend, exported merge; the next three bits
//           the host's MXCSR for the exports, from kHostStates
//   1       blend-function index, from kIndexes
//   2       colour mode, from kModes (exported operations only)
//   3..6    position       7..10   count           (little-endian)
//   11..14  colour stride  15..18  slider stride   19..22  alpha stride
//   23      bytes in front of the colour (low nibble) and slider rows
//   24      bytes in front of the alpha (low nibble) and output rows
//   25..    pixel bytes, repeated to fill every row
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "hue_rotate.h"
#include "plugin_loader.h"
#include "row.h"
#include "row_kernels.h"

namespace {

constexpr uint32_t kMaxVisits = 4096;
constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
constexpr std::size_t kHeader = 25;

// Indexes and modes next to the accepted ones, and values whose low byte
// matches them.
constexpr int32_t kIndexes[] = {0, 0, 0, 0, 1, -1, 256, INT32_MIN};
constexpr int32_t kModes[] = {3, 3, 3, 1, 1, 0, 2, 4, -1, 259, 257, INT32_MIN + 3};

enum Op { kBlendKernels, kMergeKernels, kBlendExport, kMergeExport };

// Floating-point states a host thread may call in with: the default, each
// other rounding mode, flush-to-zero with denormals-are-zero, status flags
// already raised, and traps unmasked for division by zero and invalid.
constexpr unsigned kHostStates[] = {0x1F80, 0x1FA0, 0x3F80, 0x5F80, 0x7F80, 0x9FC0, 0x1FBF, 0x1D00};

struct Args {
  int op;
  unsigned host_state;
  int32_t index, mode;
  uint32_t position, count, stride, slider_stride, alpha_stride;
  unsigned shift[4];  // colour, slider, alpha, output
};

const Args* g_args;

const hueh::PluginExports& Exports() { return hueh::PluginBesideExecutableOrAbort().exports(); }

[[noreturn]] void Fail(const char* what, const char* kernel) {
  const Args& a = *g_args;
  std::fprintf(stderr,
               "row fuzz: %s (kernel %s; op %d MXCSR %#x index %d mode %d position %u count %u "
               "strides %u %u %u)\n",
               what, kernel, a.op, a.host_state, a.index, a.mode, a.position, a.count, a.stride,
               a.slider_stride, a.alpha_stride);
  std::abort();
}

// An export called from a thread in the host's floating-point state, which
// it must give back as it found it. Where the machine does not keep that
// state (Valgrind runs SSE code in the default one), the call runs as it is.
template <class Call>
void AsTheHost(const Call& call) {
#if defined(__SSE__)
  const unsigned state = g_args->host_state;
  const unsigned ours = _mm_getcsr();
  _mm_setcsr(state);
  if (_mm_getcsr() != state) {
    _mm_setcsr(ours);
    return call();
  }
  call();
  const unsigned after = _mm_getcsr();
  _mm_setcsr(ours);
  if (after != state) Fail("an export changed the host's MXCSR", "chosen");
#else
  call();
#endif
}

uint32_t Word(const uint8_t* data, std::size_t size, std::size_t at) {
  uint32_t w = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (at + i < size) w |= static_cast<uint32_t>(data[at + i]) << (8 * i);
  }
  return w;
}

// The number of pixels the row counter visits, or false when above kMaxVisits.
bool CountVisits(uint32_t position, uint32_t count, uint32_t stride, uint32_t* visits) {
  const uint32_t end = position + count * stride;
  uint32_t n = 0;
  for (uint32_t counter = position; counter < end; counter += stride) {
    if (++n > kMaxVisits) return false;
  }
  *visits = n;
  return true;
}

// The bytes a pointer covers in `visits` steps of its stride, `width` bytes
// each, with the stride taken as a signed 32-bit step.
struct Span {
  Span(uint32_t stride, uint32_t visits, std::size_t width)
      : step(static_cast<int32_t>(stride)) {
    const int64_t last = visits ? static_cast<int64_t>(visits - 1) * step : 0;
    low = std::min<int64_t>(0, last);
    size = visits ? static_cast<uint64_t>(std::max<int64_t>(0, last) - low) + width : 0;
  }
  int64_t step;
  int64_t low;  // offset of the lowest covered byte from the first pixel
  uint64_t size;
};

// A heap block of exactly the bytes a row covers, after `shift` spare bytes,
// so that the row ends where the block ends: a read or write past the last
// pixel, or before the block, is a sanitizer report.
class Row {
 public:
  Row(const Span& span, unsigned shift, const uint8_t* fill, std::size_t fill_size,
      std::size_t* fill_at)
      : span_(span), shift_(shift), bytes_(new uint8_t[shift + span.size]) {
    for (std::size_t i = 0; i < Size(); ++i) {
      bytes_[i] = fill_size ? fill[(*fill_at)++ % fill_size] : 0;
    }
    before_.assign(bytes_, bytes_ + Size());
  }
  ~Row() { delete[] bytes_; }
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;

  std::size_t Size() const { return shift_ + static_cast<std::size_t>(span_.size); }
  // Block offset of the k-th pixel.
  std::size_t Offset(uint32_t k) const {
    return static_cast<std::size_t>(shift_ - span_.low + k * span_.step);
  }
  uint8_t* First() { return bytes_ + shift_ - span_.low; }
  const std::vector<uint8_t>& Before() const { return before_; }
  void Restore() { std::copy(before_.begin(), before_.end(), bytes_); }
  void Fill(uint8_t b) { std::fill(bytes_, bytes_ + Size(), b); }
  bool Equals(const std::vector<uint8_t>& want) const {
    return std::equal(want.begin(), want.end(), bytes_, bytes_ + Size());
  }
  bool Unchanged() const { return Equals(before_); }
  std::vector<uint8_t> Bytes() const { return {bytes_, bytes_ + Size()}; }

 private:
  Span span_;
  unsigned shift_;
  uint8_t* bytes_;
  std::vector<uint8_t> before_;
};

void TurnInto(uint8_t* px, uint8_t b, uint8_t g, uint8_t r, uint8_t s) {
  if (b == g && b == r) {
    px[0] = b, px[1] = g, px[2] = r;
    return;
  }
  const hueh::Bgr out = hueh::HueRotatePixel(b, g, r, s);
  px[0] = out.b, px[1] = out.g, px[2] = out.r;
}

// The destination after the row counter's walk, pixel by pixel in order, so
// that overlapping pixels see the bytes their predecessors wrote.
std::vector<uint8_t> ExpectedBlend(const Row& dst, const Row& slider, uint32_t visits) {
  std::vector<uint8_t> want = dst.Before();
  for (uint32_t k = 0; k < visits; ++k) {
    uint8_t* px = &want[dst.Offset(k)];
    TurnInto(px, px[0], px[1], px[2], slider.Before()[slider.Offset(k)]);
  }
  return want;
}

std::vector<uint8_t> ExpectedMerge(const Row& out, const Row& src, const Row& slider,
                                   const Row& alpha, uint32_t visits, bool grey) {
  std::vector<uint8_t> want = out.Bytes();
  const std::size_t width = grey ? 2 : 4;
  for (uint32_t k = 0; k < visits; ++k) {
    uint8_t* px = &want[out.Offset(0) + width * k];
    const uint8_t* in = &src.Before()[src.Offset(k)];
    if (grey) {
      px[0] = in[0];
    } else {
      TurnInto(px, in[0], in[1], in[2], slider.Before()[slider.Offset(k)]);
    }
    px[width - 1] = alpha.Before()[alpha.Offset(k)];
  }
  return want;
}

std::vector<const hueh::RowKernels*> SupportedKernels() {
  std::size_t n = 0;
  const hueh::RowKernels* all = hueh::AllRowKernels(&n);
  std::vector<const hueh::RowKernels*> kernels;
  for (std::size_t i = 0; i < n; ++i) {
    if (all[i].supported()) kernels.push_back(&all[i]);
  }
  return kernels;
}

// A rejected index or mode returns at once: its rows are sized for no pixel
// at all, so that any access is a sanitizer report.
void FuzzRejected(const Args& a, Row& colour, Row& slider, Row* alpha, Row* out) {
  if (out) {
    AsTheHost([&] {
      Exports().merge(out->First(), a.position, colour.First(), slider.First(), alpha->First(), a.stride,
                      a.slider_stride, a.alpha_stride, a.mode, a.count, a.index);
    });
    if (!out->Unchanged() || !alpha->Unchanged()) Fail("rejected merge wrote", "chosen");
  } else {
    AsTheHost([&] {
      Exports().blend(colour.First(), a.position, slider.First(), a.stride, a.slider_stride, a.mode, a.count,
                      a.index);
    });
  }
  if (!colour.Unchanged() || !slider.Unchanged()) Fail("rejected call wrote", "chosen");
}

void FuzzBlend(const Args& a, uint32_t visits, Row& dst, Row& slider) {
  const std::vector<uint8_t> reference = ExpectedBlend(dst, slider, visits);
  hueh::BlendRow_C(dst.First(), a.position, slider.First(), a.stride, a.slider_stride, a.count);
  if (!dst.Equals(reference)) Fail("plain blend left the counter's pixels", "plain");
  if (a.op == kBlendExport) {
    dst.Restore();
    AsTheHost([&] {
      Exports().blend(dst.First(), a.position, slider.First(), a.stride, a.slider_stride, a.mode, a.count,
                      a.index);
    });
    if (!dst.Equals(reference)) Fail("exported blend differs", "chosen");
  } else {
    for (const hueh::RowKernels* k : SupportedKernels()) {
      dst.Restore();
      k->blend(dst.First(), a.position, slider.First(), a.stride, a.slider_stride, a.count);
      if (!dst.Equals(reference)) Fail("blend differs from the plain loop", k->name);
    }
  }
  if (!slider.Unchanged()) Fail("blend wrote to the slider row", "any");
}

void FuzzMerge(const Args& a, uint32_t visits, Row& out, Row& src, Row& slider, Row& alpha,
               bool grey) {
  const std::vector<uint8_t> reference = [&] {
    out.Fill(0xA5);
    const std::vector<uint8_t> want = ExpectedMerge(out, src, slider, alpha, visits, grey);
    if (grey) {
      hueh::MergeGreyRow_C(out.First(), a.position, src.First(), alpha.First(), a.stride,
                           a.slider_stride, a.count);
    } else {
      hueh::MergeRow_C(out.First(), a.position, src.First(), slider.First(), alpha.First(),
                       a.stride, a.slider_stride, a.alpha_stride, a.count);
    }
    if (!out.Equals(want)) Fail("plain merge left the counter's pixels", "plain");
    return out.Bytes();
  }();

  // Each run starts from other output bytes, so that an unwritten byte shows.
  uint8_t fill = 0x3C;
  const auto check = [&](const char* what, const char* kernel) {
    std::vector<uint8_t> want = reference;
    // The spare bytes in front of the row are never written.
    std::fill(want.begin(), want.begin() + out.Offset(0), fill);
    if (!out.Equals(want)) Fail(what, kernel);
    if (!src.Unchanged() || !slider.Unchanged() || !alpha.Unchanged()) {
      Fail("merge wrote to an input row", kernel);
    }
    fill = static_cast<uint8_t>(fill * 5 + 1);
  };
  if (a.op == kMergeExport) {
    out.Fill(fill);
    AsTheHost([&] {
      Exports().merge(out.First(), a.position, src.First(), slider.First(), alpha.First(), a.stride,
                      a.slider_stride, a.alpha_stride, a.mode, a.count, a.index);
    });
    check("exported merge differs", "chosen");
  } else {
    for (const hueh::RowKernels* k : SupportedKernels()) {
      out.Fill(fill);
      k->merge(out.First(), a.position, src.First(), slider.First(), alpha.First(), a.stride,
               a.slider_stride, a.alpha_stride, a.count);
      check("merge differs from the plain loop", k->name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto byte = [&](std::size_t at) -> uint8_t { return at < size ? data[at] : 0; };
  Args a;
  a.op = byte(0) & 3;
  a.host_state = kHostStates[byte(0) >> 2 & 7];
  a.index = kIndexes[byte(1) % (sizeof kIndexes / sizeof kIndexes[0])];
  a.mode = kModes[byte(2) % (sizeof kModes / sizeof kModes[0])];
  a.position = Word(data, size, 3);
  a.count = Word(data, size, 7);
  a.stride = Word(data, size, 11);
  a.slider_stride = Word(data, size, 15);
  a.alpha_stride = Word(data, size, 19);
  a.shift[0] = byte(23) & 15, a.shift[1] = byte(23) >> 4;
  a.shift[2] = byte(24) & 15, a.shift[3] = byte(24) >> 4;
  g_args = &a;

  const bool merge = a.op == kMergeKernels || a.op == kMergeExport;
  const bool accepted =
      a.op == kBlendKernels || a.op == kMergeKernels ||
      (a.index == 0 && (a.mode == 3 || (a.op == kMergeExport && a.mode == 1)));
  uint32_t visits = 0;
  if (accepted && !CountVisits(a.position, a.count, a.stride, &visits)) return 0;

  // The caller's guarantees: every row holds the pixels the counter visits.
  const bool grey = accepted && a.op == kMergeExport && a.mode == 1;
  const Span colour(a.stride, visits, grey ? 1 : 3), slider(a.slider_stride, visits, 1);
  // Grey merges step the alpha row by the slider stride.
  const Span alpha(grey ? a.slider_stride : a.alpha_stride, visits, 1);
  // Packed output, 4 or 2 bytes a pixel.
  const Span out(grey ? 2 : 4, merge ? visits : 0, grey ? 2 : 4);
  if (colour.size + slider.size + alpha.size + out.size > kMaxBytes) return 0;

  const uint8_t* fill = data + std::min(size, kHeader);
  const std::size_t fill_size = size - std::min(size, kHeader);
  std::size_t fill_at = 0;
  Row colour_row(colour, a.shift[0], fill, fill_size, &fill_at);
  Row slider_row(slider, a.shift[1], fill, fill_size, &fill_at);
  if (!merge) {
    if (accepted) {
      FuzzBlend(a, visits, colour_row, slider_row);
    } else {
      FuzzRejected(a, colour_row, slider_row, nullptr, nullptr);
    }
    return 0;
  }
  Row alpha_row(alpha, a.shift[2], fill, fill_size, &fill_at);
  Row out_row(out, a.shift[3], fill, fill_size, &fill_at);
  if (accepted) {
    FuzzMerge(a, visits, out_row, colour_row, slider_row, alpha_row, grey);
  } else {
    FuzzRejected(a, colour_row, slider_row, &alpha_row, &out_row);
  }
  return 0;
}
