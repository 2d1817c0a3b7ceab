/*
 * Builds a text table of the plug-in's blend functions and writes UTF-8 text to standard output.
 * CatalogueText asks the plug-in for its count, then for the key and name at each index, and sends
 * the name through Cp932ToUtf8. Conversion and printing exist twice, on Win32 calls for Windows
 * and on iconv and stdio elsewhere, while the table code is shared.
 */
#include "catalogue_list.h"

#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include "host_error.h"

namespace huehost {

#if defined(_WIN32)
namespace {

// Converts in two calls: the first measures the length, the second fills the string. Empty text
// returns early with ok true, because MultiByteToWideChar fails on a zero length and that would
// read as invalid bytes.
std::wstring Widen(UINT code_page, DWORD flags, const std::string& text, bool& ok) {
  ok = true;
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    ok = false;
    return std::wstring();
  }
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

}  // namespace

bool Cp932ToUtf8(const std::string& cp932, std::string& utf8) {
  bool ok;
  const std::wstring wide = Widen(932, MB_ERR_INVALID_CHARS, cp932, ok);
  utf8.clear();
  if (!ok || wide.empty()) return ok;
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  utf8.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
  return true;
}

void PrintUtf8(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD console_mode;
  bool ok;
  const std::wstring wide = Widen(CP_UTF8, 0, text, ok);
  // GetConsoleMode succeeds only on a console handle, so output redirected to a file or pipe gets
  // the UTF-8 bytes from fwrite.
  if (ok && GetConsoleMode(out, &console_mode)) {
    DWORD written;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}
#else
bool Cp932ToUtf8(const std::string& cp932, std::string& utf8) {
  utf8.clear();
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = cp932;
  // UTF-8 takes at most 4 bytes a character, so 4 per input byte suffices; the extra 4 keep the
  // buffer non-empty for an empty name.
  std::vector<char> buffer(4 * in.size() + 4);
  char* in_ptr = &in[0];
  std::size_t in_left = in.size();
  char* out_ptr = buffer.data();
  std::size_t out_left = buffer.size();
  const bool ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (ok) utf8.assign(buffer.data(), out_ptr);
  return ok;
}

void PrintUtf8(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
#endif

std::string CatalogueText(const hueh::PluginExports& plugin) {
  std::string text = "index  key  display name  [name bytes, code page 932]\n";
  const int32_t count = plugin.get_blend_func_count();
  for (int32_t i = 0; i < count; ++i) {
    const char* key = plugin.get_blend_func_key(i);
    const char* name = plugin.get_blend_func_name(i);
    const std::string raw = name ? name : "";
    std::string utf8;
    if (!Cp932ToUtf8(raw, utf8)) utf8 = "(not valid code page 932)";
    text += std::to_string(i) + "  " + (key ? key : "(no key)") + "  " + utf8 + "  [";
    char hex[4];
    for (std::size_t b = 0; b < raw.size(); ++b) {
      // The cast keeps a byte such as 0x83 from being sign-extended where char is signed.
      std::snprintf(hex, sizeof hex, b ? " %02X" : "%02X", static_cast<unsigned char>(raw[b]));
      text += hex;
    }
    text += "]\n";
  }
  return text;
}

}  // namespace huehost
