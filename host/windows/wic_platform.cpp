/*
 * Joins the calling thread to COM through a thread-local object whose destructor leaves again at
 * thread exit, and formats an HRESULT as text.
 */
#include "windows/wic_platform.h"

#include <objbase.h>

#include <cstdio>

#include "host_error.h"

namespace huehost {

void EnterCom() {
  struct Apartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~Apartment() {
      if (SUCCEEDED(result)) CoUninitialize();
    }
  };
  thread_local const Apartment apartment;
  // RPC_E_CHANGED_MODE means the thread already has COM in another kind of apartment: usable as it
  // is, with nothing to undo.
  if (FAILED(apartment.result) && apartment.result != RPC_E_CHANGED_MODE) {
    throw HostError("cannot start COM for the image codecs");
  }
}

std::string Hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

}  // namespace huehost
