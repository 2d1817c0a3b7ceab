// Which writer an output's name calls for, and what the command line may
// ask of it.
#include "formats/image_writers.h"

#include <algorithm>

#include "files/file_names.h"
#include "host_error.h"

namespace huehost {

namespace {

// Whether `path` ends in one of `extensions` (lower case), in any case.
bool EndsIn(const std::string& path, std::initializer_list<const char*> extensions) {
  // Five characters are enough for the longest extension asked for, ".jpeg"; the minimum keeps
  // substr in range for shorter paths.
  std::string lower = path.substr(path.size() - std::min<std::size_t>(path.size(), 5));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The size test comes first, as the subtraction after it would wrap for a name shorter than the
  // extension.
  return std::any_of(extensions.begin(), extensions.end(), [&lower](const std::string& ext) {
    return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
  });
}

// "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The last item takes " and " instead of a comma, so two items read "a and b"; a single item
    // gets no separator.
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

bool IsPngName(const std::string& path) { return EndsIn(path, {".png"}); }

}  // namespace

bool IsJpegName(const std::string& path) { return EndsIn(path, {".jpg", ".jpeg"}); }

// The name matters only while the format is kByName. A standard stream passes the first test
// without an extension and then counts as PNG, so alpha is allowed there unless the format is set
// to JPEG.
void CheckOutput(const std::string& path, bool alpha, const WriteOptions& options) {
  if (options.format == OutputFormat::kByName && !IsStandardStream(path) && !IsPngName(path) && !IsJpegName(path)) {
    throw HostError(path +
                    ": huehost writes PNG and JPEG files only; name the output *.png, *.jpg or *.jpeg, or give --format");
  }
  if (alpha && WritesJpeg(path, options)) {
    throw HostError(OutputName(path) + ": JPEG has no alpha channel, which this output has; name the output *.png");
  }
}

std::unique_ptr<ImageWriter> CreateWriter(const std::string& path, const ImageFormat& format,
                                          const ImageMetadata& metadata, const WriteOptions& options) {
  // Checked before either writer is made, so a refused output throws without one being started.
  CheckOutput(path, format.has_alpha(), options);
  return WritesJpeg(path, options) ? CreateJpeg(path, format, metadata, options) : CreatePng(path, format, metadata, options);
}

std::string LeftOutNote(const std::string& source, const std::string& path, const ImageMetadata& metadata,
                        const WriteOptions& options) {
  // A PNG output gets no note, whatever the metadata holds; only what LeftOutOfJpeg lists is
  // reported.
  if (!WritesJpeg(path, options)) return {};
  const std::vector<std::string> left = LeftOutOfJpeg(metadata);
  if (left.empty()) return {};
  return source + " has " + Listed(left) + ", which " + OutputName(path) + " leaves out, as JPEG cannot hold them";
}

}  // namespace huehost
