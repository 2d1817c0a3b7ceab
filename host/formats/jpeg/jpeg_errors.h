// How libjpeg's errors reach the reader and the writer: its callbacks leave
// libjpeg's C frames by longjmp back to the guarded call that was running,
// which turns the message into a HostError.
#ifndef HUEHOST_JPEG_ERRORS_H
#define HUEHOST_JPEG_ERRORS_H

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace huehost {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];

  // The error manager for a jpeg_compress_struct or jpeg_decompress_struct;
  // `emit` decides what its warnings do.
  jpeg_error_mgr* Manager(void (*emit)(j_common_ptr, int)) {
    jpeg_std_error(&manager);
    manager.error_exit = Exit;
    manager.emit_message = emit;
    return &manager;
  }

  [[noreturn]] static void Exit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    cinfo->err->format_message(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
  }
};

}  // namespace huehost

#endif
