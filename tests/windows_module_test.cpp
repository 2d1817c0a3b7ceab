// What a Windows host relies on besides the calls themselves: the export
// table by name and by ordinal, an entry point that does nothing, clean
// loading and unloading, and the version resource.
#include <gtest/gtest.h>

#include <windows.h>
#include <xmmintrin.h>

#include <float.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin_under_test.h"
#include "windows_text.h"

namespace {

using hueh_test::PluginLibrary;

// The ordinals run from 1 without a gap, which lets the first test probe "#6" as the first unused
// one; a new export needs a row here and a higher probe there.
struct Export {
  const char* name;
  int ordinal;
};
const Export kExports[] = {
    {"get_blend_func_count", 1}, {"get_blend_func_key", 2}, {"get_blend_func_name", 3},
    {"blend", 4},                {"merge", 5},
};

TEST(WindowsExports, NameAndOrdinalGiveTheSameAddress) {
  for (const Export& e : kExports) {
    SCOPED_TRACE(e.name);
    void* by_name = PluginLibrary().Symbol(e.name);
    ASSERT_NE(by_name, nullptr);
    // Symbol takes an ordinal as text, so for blend this looks up "#4" and must reach the address
    // its name gave.
    EXPECT_EQ(PluginLibrary().Symbol(("#" + std::to_string(e.ordinal)).c_str()), by_name);
  }
  EXPECT_EQ(PluginLibrary().Symbol("#6"), nullptr) << "five ordinals only";
}

// The @ suffix is 32-bit stdcall's count of argument bytes: blend's eight arguments of 4 bytes
// give @32, merge's eleven give @44.
TEST(WindowsExports, DecoratedNamesAreNotExported) {
  const char* const kDecorated[] = {
      "_get_blend_func_count", "get_blend_func_count@0", "_get_blend_func_count@0",
      "get_blend_func_key@4",  "_get_blend_func_name@4", "_blend",
      "blend@32",              "_blend@32",              "merge@44",
      "_merge@44",             "DllMain",                "DllMain@12",
  };
  for (const char* name : kDecorated) EXPECT_EQ(PluginLibrary().Symbol(name), nullptr) << name;
}

// Finds the module by an address inside it, so the string parameter carries a pointer and no name.
// The reference count stays as it was, so the caller must not free the handle; it is null if no
// module holds the address.
HMODULE ModuleOf(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<const char*>(address), &module);
  return module;
}

// An HMODULE is the address the image is mapped at, and e_lfanew is the NT headers' offset from
// there.
const IMAGE_NT_HEADERS* Headers(HMODULE module) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

// The code Windows runs in the DLL for a notification: its TLS callbacks,
// then its entry point, which calls DllMain.
BOOL Notify(HMODULE module, DWORD reason) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const IMAGE_OPTIONAL_HEADER& optional = Headers(module)->OptionalHeader;
  const IMAGE_DATA_DIRECTORY& tls = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  // A zero address means the image has no TLS directory, hence no callbacks to run.
  if (tls.VirtualAddress != 0) {
    const auto* directory = reinterpret_cast<const IMAGE_TLS_DIRECTORY*>(base + tls.VirtualAddress);
    // AddressOfCallBacks is a full address that the loader has already relocated, so base is not
    // added as it is for the directory itself. A null entry ends the array.
    for (auto* callback = reinterpret_cast<const PIMAGE_TLS_CALLBACK*>(directory->AddressOfCallBacks);
         callback && *callback; ++callback) {
      (*callback)(module, reason, nullptr);
    }
  }
  using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
  const Entry entry = reinterpret_cast<Entry>(reinterpret_cast<uintptr_t>(base + optional.AddressOfEntryPoint));
  return entry(module, reason, nullptr);
}

// The thread's floating-point state as a host might have set it: x87 single
// precision on 32-bit, rounding toward zero and flush-to-zero in MXCSR.
struct FloatState {
  unsigned mxcsr, control;
  // MXCSR also holds the sticky exception flags, so a module that merely raised a new one would
  // compare unequal, as would one that changed a mode.
  bool operator==(const FloatState& o) const { return mxcsr == o.mxcsr && control == o.control; }
};
// A zero mask makes _controlfp read the control word without changing it.
FloatState Capture() { return {_mm_getcsr(), _controlfp(0, 0)}; }

// Applies the host's state for one scope and puts the thread's own back at its end. The tests
// gather results inside that scope and check them after it, so that the test framework does not
// run under the altered modes.
class HostFloatState {
 public:
  HostFloatState() : saved_(Capture()) {
#if defined(__i386__)
    // Precision control exists only for x87, so 64-bit builds leave this out.
    _controlfp(_PC_24 | _RC_CHOP, _MCW_PC | _MCW_RC);
#endif
    // 0x6000 selects rounding toward zero; 0x8040 is flush-to-zero plus denormals-are-zero. From
    // the usual 0x1F80 this gives 0xFFC0.
    _mm_setcsr((saved_.mxcsr & ~0x6000u) | 0x6000u | 0x8040u);
    // Read back, so that later comparisons use what the processor reports and not what was asked
    // for.
    set_ = Capture();
  }
  ~HostFloatState() {
#if defined(__i386__)
    _controlfp(saved_.control, _MCW_PC | _MCW_RC);
#endif
    _mm_setcsr(saved_.mxcsr);
  }
  const FloatState& set() const { return set_; }

 private:
  FloatState saved_, set_;
};

TEST(WindowsModule, ThreadNotificationsSucceedAndLeaveTheThreadAlone) {
  const HMODULE module = ModuleOf(PluginLibrary().Symbol("blend"));
  ASSERT_NE(module, nullptr);
  for (const DWORD reason : {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}}) {
    SCOPED_TRACE(reason);
    BOOL result;
    FloatState set, after;
    {
      const HostFloatState host;
      set = host.set();
      result = Notify(module, reason);
      // Must be read before the scope ends, as host's destructor would hide any change.
      after = Capture();
    }
    EXPECT_TRUE(result);
    EXPECT_TRUE(after == set) << std::hex << after.mxcsr << " " << after.control;
  }
}

TEST(WindowsModule, LoadsAndUnloadsLeavingTheThreadAlone) {
  // A copy is a module of its own, so loading it runs the process attach.
  // Wide paths: the build's may be any UTF-8, which the ANSI calls garble.
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring copy = std::wstring(temp) + L"hueh_copy_" + std::to_wstring(GetCurrentProcessId()) + L".dll";
  ASSERT_TRUE(CopyFileW(hueh::WideFromUtf8(hueh::PluginBesideExecutable()).c_str(), copy.c_str(), FALSE));

  // The second round loads the same file again after a full unload.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    HMODULE module = nullptr;
    int32_t count = 0;
    BOOL freed = FALSE;
    FloatState set, loaded, unloaded;
    {
      const HostFloatState host;
      set = host.set();
      module = LoadLibraryW(copy.c_str());
      loaded = Capture();
      if (module) {
        FARPROC proc = GetProcAddress(module, "get_blend_func_count");
        // If the export is not found, count stays 0 and the check after the scope reports it.
        if (proc) count = reinterpret_cast<hueh_count_fn>(reinterpret_cast<uintptr_t>(proc))();
        freed = FreeLibrary(module);
      }
      unloaded = Capture();
    }
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(freed);
    // The lookup fails only once the module's last reference is gone, so a leftover one shows
    // here.
    EXPECT_EQ(GetModuleHandleW(copy.c_str()), nullptr) << "still loaded";
    EXPECT_TRUE(loaded == set) << "after loading: " << std::hex << loaded.mxcsr << " " << loaded.control;
    EXPECT_TRUE(unloaded == set) << "after unloading: " << std::hex << unloaded.mxcsr << " " << unloaded.control;
  }
  // Windows refuses to delete a DLL that is still mapped, so this follows the unloading.
  DeleteFileW(copy.c_str());
}

// Looks in a single language and code-page block. The value found points into info, so it is
// returned as a copy; an absent key gives "(missing)", which fails the caller's comparison with a
// readable message.
std::string VersionString(const std::vector<char>& info, const char* key) {
  char* value = nullptr;
  UINT length = 0;
  const std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
  if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value) {
    return "(missing)";
  }
  return std::string(value);
}

TEST(WindowsModule, VersionResourceCarriesTheProjectVersion) {
  const std::wstring path = hueh::WideFromUtf8(hueh::PluginBesideExecutable());
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root block is the fixed, binary part of the resource; fixed points into info and is valid
  // only while that vector lives.
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof *fixed);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two 16-bit parts, the higher first: version 1.2.3 would give 0x00010002 here
  // and 0x00030000 below, the fourth part being zero.
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(HUEH_VERSION_MAJOR << 16 | HUEH_VERSION_MINOR));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(HUEH_VERSION_PATCH << 16));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  EXPECT_EQ(VersionString(info, "ProductName"), "hueh");
  EXPECT_EQ(VersionString(info, "OriginalFilename"), hueh::PluginFileName());
  EXPECT_EQ(VersionString(info, "FileVersion"), HUEH_VERSION);
  EXPECT_EQ(VersionString(info, "ProductVersion"), HUEH_VERSION);
  // A process can only load a DLL of its own bitness, so this program's pointer size tells which
  // text the library must carry.
  const std::string bits = sizeof(void*) == 4 ? "(32-bit)" : "(64-bit)";
  EXPECT_NE(VersionString(info, "FileDescription").find(bits), std::string::npos)
      << VersionString(info, "FileDescription");
  EXPECT_NE(VersionString(info, "LegalCopyright").find("Copyright"), std::string::npos);
}

}  // namespace
