// dnsprop.exe as Windows sees it: the resources its build embeds, read back
// through the Win32 API, and what it writes into a pipe under a console's
// code page. The pipe tests need a console, which Wine makes only for a
// program on a terminal; CTest runs them under `script` (tests/CMakeLists).
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// dnsprop.exe, found from this program's own folder, so that the build
// tree may sit anywhere (and on Wine's Z: drive).
std::filesystem::path dnsprop_exe() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (std::filesystem::path(std::wstring(self, n)).parent_path() / DNSPROP_FROM_HERE /
          L"dnsprop.exe")
      .lexically_normal();
}

class Module {
 public:
  explicit Module(const std::filesystem::path& file)
      : h_(LoadLibraryExW(file.c_str(), nullptr,
                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() {
    if (h_) FreeLibrary(h_);
  }
  HMODULE get() const { return h_; }

  // The bytes of resource `id` of `type`; empty when there is none.
  std::string resource(LPCWSTR type, WORD id) const {
    const HRSRC found = FindResourceW(h_, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return {};
    const HGLOBAL loaded = LoadResource(h_, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return {};
    return std::string(static_cast<const char*>(bytes), SizeofResource(h_, found));
  }

 private:
  HMODULE h_;
};

std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(DnspropResources, CarryTheIconTheVersionAndTheManifest) {
  const std::filesystem::path exe = dnsprop_exe();
  const Module module(exe);
  ASSERT_NE(module.get(), nullptr) << exe.string();

  // The icon group: the four sizes of icon.ico.
  const std::string group = module.resource(MAKEINTRESOURCEW(14), 1);  // RT_GROUP_ICON
  ASSERT_GE(group.size(), 6u);
  EXPECT_EQ(static_cast<unsigned char>(group[4]), 4);

  const std::string manifest = module.resource(MAKEINTRESOURCEW(24), 1);  // RT_MANIFEST
  EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
  EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_EQ(manifest.find("dpiAware"), std::string::npos) << "a console program has no window";

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, (PROJECT_MAJOR << 16) | PROJECT_MINOR);
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(PROJECT_PATCH) << 16);
  EXPECT_EQ(version_string(info, L"ProductName"), L"Quorvel DNS Propagation");
  EXPECT_EQ(version_string(info, L"ProductVersion"), PROJECT_VERSION_TEXT);
  EXPECT_EQ(version_string(info, L"OriginalFilename"), L"dnsprop.exe");
  EXPECT_EQ(version_string(info, L"CompanyName"), L"Quorvel");
}

// What dnsprop writes to standard error when it is a pipe, with the console
// in `code_page`; `extra` goes before the rest of the command line.
std::string stderr_through_pipe(unsigned code_page, const std::wstring& extra) {
  if (!SetConsoleOutputCP(code_page)) return "no console code page " + std::to_string(code_page);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return "no pipe";
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  // An unknown type, so that nothing is asked: "É×—" has a letter that 437
  // and 850 both hold (0x90), one that only 850 holds (0x9E) and one that
  // neither does.
  std::wstring command =
      L"\"" + dnsprop_exe().wstring() + L"\" " + extra + L" -t \u00C9\u00D7\u2014 example.com";
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(write_end);
  std::string out;
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
      out.append(buffer, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(read_end);
  return started ? out.substr(0, out.find('\n')) : "cannot start dnsprop.exe";
}

class ConsolePipe : public testing::Test {
 protected:
  void SetUp() override {
    if (GetConsoleOutputCP() != 0) return;
    // CTest's own run of these tests gives them a terminal, and so a console.
    if (GetEnvironmentVariableW(L"QUORVEL_NEEDS_CONSOLE", nullptr, 0) > 0)
      FAIL() << "no console, though the test was meant to have one";
    GTEST_SKIP() << "no console: run it on a terminal (under Wine, through script)";
  }
};

// What follows the type in the message, all ASCII, so alike in every code page.
const std::string TYPES_HINT =
    " (use one of A, AAAA, MX, TXT, NS, CNAME, SOA, CAA, PTR, SRV, DS, DNSKEY, CDS, CDNSKEY, "
    "HTTPS, "
    "SVCB, TLSA, NAPTR, SSHFP, or TYPEnnn with nnn from 0 to 65535)";

TEST_F(ConsolePipe, WritesTheConsolesCodePageWithAQuestionMarkForWhatItLacks) {
  EXPECT_EQ(stderr_through_pipe(437, L""), "dnsprop: unknown record type '\x90?\?'" + TYPES_HINT);
  EXPECT_EQ(stderr_through_pipe(850, L""), "dnsprop: unknown record type '\x90\x9E?'" + TYPES_HINT);
}

TEST_F(ConsolePipe, WritesUtf8WhenAskedOrWhenTheConsoleIsUtf8) {
  const std::string utf8 =
      "dnsprop: unknown record type '\xC3\x89\xC3\x97\xE2\x80\x94'" + TYPES_HINT;
  EXPECT_EQ(stderr_through_pipe(437, L"--utf8"), utf8);
  EXPECT_EQ(stderr_through_pipe(65001, L""), utf8);
}

}  // namespace

#endif
