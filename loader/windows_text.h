// Text between Windows' UTF-16 and the bytes of UTF-8 or another code page,
// and the system's error texts, for the loader and the host alike.
#ifndef HUEH_WINDOWS_TEXT_H
#define HUEH_WINDOWS_TEXT_H

#include <string>

namespace hueh {

// The one place for text between the system's UTF-16 and the bytes of a
// code page (UTF-8 is CP_UTF8): false, with `wide` empty, when `text` is
// not valid in that code page.
bool WideFromCodePage(unsigned code_page, const std::string& text, std::wstring& wide);
// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& wide);
// The system's text for an error code (GetLastError), as one line in
// UTF-8, without its closing full stop; "error N" when it has none.
std::string SystemErrorText(unsigned long code);

}  // namespace hueh

#endif
