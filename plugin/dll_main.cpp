// The DLL's load and unload entry point: the library has nothing to set up or
// tear down, so every notification succeeds.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
