// The inputs of the Windows build, as streams for the Windows Imaging
// Component. A file is opened sharing read, write and delete, so that an
// output may replace it once the run is done, as on Linux. Standard input,
// a pipe or a device is read whole into memory first, since the system's
// decoders seek.
#ifndef HUEH_HOST_WINDOWS_INPUT_H
#define HUEH_HOST_WINDOWS_INPUT_H

#include <objidl.h>
#include <wrl/client.h>

#include <string>

namespace huehost {

// `path` is UTF-8, or "-" for standard input. Throws HostError ("cannot
// read <name>: <reason>", "<name>: does not fit in memory").
Microsoft::WRL::ComPtr<IStream> OpenInputStream(const std::string& path);

// Closes the file (or frees the bytes) of a stream that OpenInputStream
// made, whoever still holds a reference to it: Wine's decoders keep one
// past their own release, which would keep the file from being replaced.
void CloseInputStream(IStream& stream);

// Reads up to `size` bytes; fewer only at the end of the stream or on a
// failure.
std::size_t ReadStream(IStream& stream, void* data, std::size_t size);

}  // namespace huehost

#endif
