// What the host's readers and writers on the Windows Imaging Component
// share: COM on the calling thread, and an HRESULT as the text its one-line
// errors end in.
#ifndef HUEH_HOST_WIC_PLATFORM_H
#define HUEH_HOST_WIC_PLATFORM_H

#include <windows.h>

#include <string>

namespace huehost {

// Enters the multithreaded apartment for the calling thread, once; WIC's
// objects made there may then be used from any thread of the process, one
// call at a time. Throws HostError when COM cannot start.
void EnterCom();

// "0x88982F07".
std::string Hex(HRESULT result);

}  // namespace huehost

#endif
