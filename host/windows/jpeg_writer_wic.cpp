// CreateJpeg on Windows, through the Windows Imaging Component's JPEG
// encoder, a band of rows at a time. The encoder writes into a stream that
// passes its bytes to the output file, putting huehost's own JFIF segment
// (the density) and metadata markers in place of the encoder's APP0, so
// that the file carries the profile and Exif as the Linux build's does.
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "formats/file_writer.h"
#include "host_error.h"
#include "formats/image_writers.h"
#include "files/output_file.h"
#include "windows/wic_platform.h"

namespace huehost {

namespace {

using Microsoft::WRL::ComPtr;

// An IStream that only goes forwards, into an OutputFile. It holds back the
// encoder's first bytes until its SOI and APP0 have passed, then writes SOI,
// `header` and the rest.
class OutputStream final : public IStream {
 public:
  OutputStream(OutputFile& file, std::vector<uint8_t> header) : file_(file), header_(std::move(header)) {}

  std::exception_ptr failure() const { return failure_; }
  // Whether the encoder's start has been seen and replaced.
  bool started() const { return started_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(ISequentialStream) || id == __uuidof(IStream)) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by the writer, which outlives the encoder.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG* read) override {
    if (read) *read = 0;
    return STG_E_ACCESSDENIED;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (failure_) return STG_E_WRITEFAULT;
    try {
      const auto* bytes = static_cast<const uint8_t*>(data);
      if (started_) {
        file_.Write(bytes, size);
      } else {
        held_.insert(held_.end(), bytes, bytes + size);
        Start();
      }
    } catch (...) {
      failure_ = std::current_exception();
      return STG_E_WRITEFAULT;
    }
    position_ += size;
    if (written) *written = size;
    return S_OK;
  }

  // Only where the stream already is: asking for the position, or going to it.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* result) override {
    const long long to = origin == STREAM_SEEK_SET   ? move.QuadPart
                         : origin == STREAM_SEEK_CUR ? static_cast<long long>(position_) + move.QuadPart
                                                     : -1;
    if (to != static_cast<long long>(position_)) return STG_E_INVALIDFUNCTION;
    if (result) result->QuadPart = position_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* status, DWORD) override {
    std::memset(status, 0, sizeof *status);
    status->type = STGTY_STREAM;
    status->cbSize.QuadPart = position_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  // Once the held bytes hold SOI and the whole APP0 after it (or something
  // else after SOI), writes the file's start.
  void Start() {
    if (held_.size() < 4) return;
    if (held_[0] != 0xFF || held_[1] != 0xD8) throw HostError("cannot write " + file_.path() + ": the system's JPEG encoder wrote no JPEG");
    std::size_t skip = 2;
    if (held_[2] == 0xFF && held_[3] == 0xE0) {
      if (held_.size() < 6) return;
      const std::size_t length = static_cast<std::size_t>(held_[4]) << 8 | held_[5];
      if (held_.size() < 4 + length) return;
      skip = 4 + length;
    }
    file_.Write(held_.data(), 2);
    file_.Write(header_.data(), header_.size());
    file_.Write(held_.data() + skip, held_.size() - skip);
    held_.clear();
    held_.shrink_to_fit();
    started_ = true;
  }

  OutputFile& file_;
  const std::vector<uint8_t> header_;
  std::vector<uint8_t> held_;
  unsigned long long position_ = 0;
  std::atomic<ULONG> references_{1};
  std::exception_ptr failure_;
  bool started_ = false;
};

class WicJpegWriter final : public FileWriter {
 public:
  WicJpegWriter(const std::string& path, const ImageFormat& format, const ImageMetadata& metadata,
                const WriteOptions& options)
      : FileWriter(path, format, options), stream_(file_, Header(metadata)) {
    EnterCom();
    const int quality = options.quality < 1 ? kDefaultJpegQuality : std::min(options.quality, 100);
    ComPtr<IWICImagingFactory> factory;
    Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)),
          "cannot start the Windows Imaging Component");
    Check(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder_), "no JPEG encoder");
    Check(encoder_->Initialize(&stream_, WICBitmapEncoderNoCache), "the JPEG encoder fails");
    ComPtr<IPropertyBag2> options_bag;
    Check(encoder_->CreateNewFrame(&frame_, &options_bag), "the JPEG encoder fails");
    if (options_bag) {
      SetOption(*options_bag.Get(), L"ImageQuality", VT_R4, quality);
      // The chroma as on Linux where WIC has the layout; an encoder without
      // the option (before Windows 8, Wine) keeps its own.
      const ChromaSampling s = ChromaSamplingFor(metadata, quality);
      const BYTE layout = s.h == 1 && s.v == 1   ? WICJpegYCrCbSubsampling444
                          : s.h == 2 && s.v == 1 ? WICJpegYCrCbSubsampling422
                          : s.h == 1 && s.v == 2 ? WICJpegYCrCbSubsampling440
                                                 : WICJpegYCrCbSubsampling420;
      if (format.channels == 3) SetOption(*options_bag.Get(), L"JpegYCrCbSubsampling", VT_UI1, layout);
    }
    Check(frame_->Initialize(options_bag.Get()), "the JPEG encoder fails");
    Check(frame_->SetSize(format.width, format.height), "the JPEG encoder refuses the size");
    WICPixelFormatGUID pixels = format.channels == 1 ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
    const WICPixelFormatGUID asked = pixels;
    Check(frame_->SetPixelFormat(&pixels), "the JPEG encoder refuses the pixel format");
    if (!IsEqualGUID(pixels, asked)) Fail("the system's JPEG encoder cannot take these pixels as they are");
  }

  void WriteRows(const uint8_t* rows, std::size_t stride, uint32_t count) override {
    CheckRowsFit(count);
    EnterCom();
    // WritePixels takes rows of one stride; a band may come with a wider one.
    const std::size_t rb = format_.row_bytes();
    const uint8_t* packed = rows;
    if (stride != rb) {
      band_.resize(rb * count);
      for (uint32_t k = 0; k < count; ++k) std::memcpy(&band_[k * rb], rows + k * stride, rb);
      packed = band_.data();
    }
    Check(frame_->WritePixels(count, static_cast<UINT>(rb), static_cast<UINT>(rb * count), const_cast<BYTE*>(packed)),
          "the JPEG encoder fails");
    rows_given_ += count;
  }

  void Finish(const ImageMetadata&) override {
    if (!Unfinished()) return;
    EnterCom();
    Check(frame_->Commit(), "the JPEG encoder fails");
    Check(encoder_->Commit(), "the JPEG encoder fails");
    if (stream_.failure()) std::rethrow_exception(stream_.failure());
    if (!stream_.started()) Fail("the system's JPEG encoder wrote no JPEG");
    frame_.Reset();
    encoder_.Reset();
    Finished();
  }

 private:
  static std::vector<uint8_t> Header(const ImageMetadata& metadata) {
    std::vector<uint8_t> header = JfifSegment(JfifDensityOf(metadata));
    const std::vector<uint8_t> markers = MetadataSegments(metadata);
    header.insert(header.end(), markers.begin(), markers.end());
    return header;
  }

  static void SetOption(IPropertyBag2& bag, const wchar_t* name, VARTYPE type, int value) {
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(name);
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    if (type == VT_R4) {
      v.fltVal = static_cast<float>(value) / 100.0f;
    } else {
      v.bVal = static_cast<BYTE>(value);
    }
    bag.Write(1, &option, &v);  // an option the encoder lacks is left to it
  }


  void Check(HRESULT result, const char* what) {
    if (SUCCEEDED(result)) return;
    // A failed write of the file is the cause to name.
    if (stream_.failure()) std::rethrow_exception(stream_.failure());
    Fail(std::string(what) + " (" + Hex(result) + ")");
  }

  OutputStream stream_;
  // After the stream, so that they let go of it first.
  ComPtr<IWICBitmapEncoder> encoder_;
  ComPtr<IWICBitmapFrameEncode> frame_;
  std::vector<uint8_t> band_;
};

}  // namespace

std::string JpegStandardTablesReason(const ImageFormat&, const ImageMetadata&, int) { return ""; }

std::unique_ptr<ImageWriter> CreateJpeg(const std::string& path, const ImageFormat& format,
                                        const ImageMetadata& metadata, const WriteOptions& options) {
  CheckJpegFormat(path, format, options);
  return std::make_unique<WicJpegWriter>(path, format, metadata, options);
}

}  // namespace huehost
