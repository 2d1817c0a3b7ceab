// What every image writer keeps around its encoder: the temporary output
// file, the count of rows given against the image's height, and the commit.
#ifndef HUEH_HOST_FILE_WRITER_H
#define HUEH_HOST_FILE_WRITER_H

#include <cstdint>
#include <string>

#include "files/file_names.h"
#include "host_error.h"
#include "pipeline/image_io.h"
#include "files/output_file.h"

namespace huehost {

class FileWriter : public ImageWriter {
 public:
  void Commit() final {
    if (!finished_) Fail("committed before the last row");
    file_.Commit();
  }

 protected:
  FileWriter(const std::string& path, const ImageFormat& format, const WriteOptions& options)
      : path_(OutputName(path)), format_(format), file_(path, options.force) {}

  [[noreturn]] void Fail(const std::string& reason) const { throw HostError("cannot write " + path_ + ": " + reason); }
  // Refuses `count` more rows than the image has left.
  void CheckRowsFit(uint32_t count) const {
    if (count > format_.height - rows_given_) Fail("more rows than the image's " + std::to_string(format_.height));
  }
  // Whether Finish has work left: false once finished; refuses an image
  // short of rows.
  bool Unfinished() const {
    if (finished_) return false;
    if (rows_given_ != format_.height) {
      Fail(std::to_string(rows_given_) + " of " + std::to_string(format_.height) + " rows given");
    }
    return true;
  }
  // Closes the file once everything is written.
  void Finished() {
    file_.Close();
    finished_ = true;
  }

  const std::string path_;
  const ImageFormat format_;
  OutputFile file_;
  uint32_t rows_given_ = 0;  // counted by the writer as it takes them

 private:
  bool finished_ = false;
};

}  // namespace huehost

#endif
