/*
 * Converts text by asking the system twice, first for the length and then for the characters. Both
 * directions pass explicit lengths, so the results count no terminator and embedded nulls survive.
 * SystemErrorText fetches a message as UTF-16, trims it and returns it through Utf8FromWide.
 */
#include "windows_text.h"

#include <windows.h>

namespace hueh {

namespace {

// Lenient (invalid bytes become U+FFFD) unless `strict`.
bool ToWide(unsigned code_page, bool strict, const std::string& text, std::wstring& wide) {
  wide.clear();
  // The system call reports a zero length as an error, so empty text succeeds here.
  if (text.empty()) return true;
  const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
  const int n = MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // In strict mode invalid bytes end here, with wide still empty.
  if (n <= 0) return false;
  wide.assign(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return true;
}

}  // namespace

bool WideFromCodePage(unsigned code_page, const std::string& text, std::wstring& wide) {
  return ToWide(code_page, true, text, wide);
}

std::wstring WideFromUtf8(const std::string& utf8) {
  std::wstring wide;
  ToWide(CP_UTF8, false, utf8, wide);
  return wide;
}

std::string Utf8FromWide(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast
  // address; the caller frees it with LocalFree.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n ? std::wstring(text, n) : std::wstring();
  LocalFree(text);
  // The system's texts end in a full stop and a line break.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.' ||
                           wide.back() == L' ')) {
    // "Access is denied.\r\n" loses its line feed, carriage return and full stop in turn.
    wide.pop_back();
  }
  return wide.empty() ? "error " + std::to_string(code) : Utf8FromWide(wide);
}

}  // namespace hueh
