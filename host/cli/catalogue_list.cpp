/*
 * Lists the plug-in's blend functions as text and prints UTF-8 to standard output. CatalogueText
 * fetches each key and name by index and relies on Cp932ToUtf8 to make the name readable, keeping
 * the raw bytes beside it in hex. On Windows the conversions go through the helpers of
 * windows_text.h, elsewhere through iconv.
 */
#include "cli/catalogue_list.h"

#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include "host_error.h"
#if defined(_WIN32)
#include "windows_text.h"
#endif

namespace huehost {

#if defined(_WIN32)
bool Cp932ToUtf8(const std::string& cp932, std::string& utf8) {
  std::wstring wide;
  utf8.clear();
  if (!hueh::WideFromCodePage(932, cp932, wide)) return false;
  utf8 = hueh::Utf8FromWide(wide);
  return true;
}

void PrintUtf8(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD console_mode;
  // Fails when output is redirected; the text then goes out below as unchanged UTF-8 bytes.
  if (GetConsoleMode(out, &console_mode)) {
    const std::wstring wide = hueh::WideFromUtf8(text);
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
  std::vector<char> buffer(4 * in.size() + 4);
  char* in_ptr = &in[0];
  std::size_t in_left = in.size();
  char* out_ptr = buffer.data();
  std::size_t out_left = buffer.size();
  // The second call, with null input, flushes what the converter still holds, and runs only if the
  // first succeeded.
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
    // A null name becomes empty text and so prints as '[]'.
    const std::string raw = name ? name : "";
    std::string utf8;
    // A failed conversion costs only the readable name; the row and its hex bytes still appear.
    if (!Cp932ToUtf8(raw, utf8)) utf8 = "(not valid code page 932)";
    text += std::to_string(i) + "  " + (key ? key : "(no key)") + "  " + utf8 + "  [";
    // Room for a space, two hex digits and the terminator.
    char hex[4];
    for (std::size_t b = 0; b < raw.size(); ++b) {
      std::snprintf(hex, sizeof hex, b ? " %02X" : "%02X", static_cast<unsigned char>(raw[b]));
      text += hex;
    }
    text += "]\n";
  }
  return text;
}

}  // namespace huehost
