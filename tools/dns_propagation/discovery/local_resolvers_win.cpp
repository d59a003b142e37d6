#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// Winsock's headers must come before windows.h, iphlpapi.h after it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <climits>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "tools/dns_propagation/discovery/discovery.h"
#include "tools/dns_propagation/discovery/windows_discovery.h"

namespace dns_propagation {
namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose write end the child inherits and whose read end stays ours.
bool make_pipe(Handle& read_end, Handle& write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!CreatePipe(&r, &w, &inherit, 0)) return false;
  read_end.reset(r);
  write_end.reset(w);
  return SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
}

void drain(HANDLE pipe, std::string* sink) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, static_cast<DWORD>(sizeof buffer), &got, nullptr) && got > 0) {
    if (sink) sink->append(buffer, got);
  }
}

// The running child and the threads that read its pipes. On every way out
// it stops a child that still runs before it joins the readers, which would
// otherwise wait on pipes the child keeps open.
class Child {
 public:
  explicit Child(HANDLE process) : process_(process) { readers_.reserve(2); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!wait(0)) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
    }
    join();
  }

  void read(HANDLE pipe, std::string* sink) { readers_.emplace_back(drain, pipe, sink); }
  bool wait(DWORD milliseconds) const {
    return WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0;
  }
  void join() {
    for (std::thread& reader : readers_) {
      if (reader.joinable()) reader.join();
    }
  }

 private:
  HANDLE process_;
  std::vector<std::thread> readers_;
};

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    delete[] reinterpret_cast<char*>(list);
  }
};
using AttributeList =
    std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter>;

// An attribute list that hands the child exactly `handles`, so that handles
// other threads made inheritable never leak into it.
AttributeList inherit_only(HANDLE* handles, std::size_t count) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* raw = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(new char[size]);
  if (!InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
    delete[] reinterpret_cast<char*>(raw);
    return nullptr;
  }
  AttributeList list(raw);
  if (!UpdateProcThreadAttribute(raw, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                 count * sizeof(HANDLE), nullptr, nullptr)) {
    return nullptr;
  }
  return list;
}

// `ipconfig /all` from the system folder (never one found first on the
// search path), without a console window. Its error output is read so the
// child cannot block on a full pipe, then dropped; its exit status says
// nothing useful, since it prints the servers whatever it returns.
std::optional<std::string> run_ipconfig() {
  wchar_t system_dir[MAX_PATH];
  const UINT dir_len = GetSystemDirectoryW(system_dir, MAX_PATH);
  if (dir_len == 0 || dir_len >= MAX_PATH) return std::nullopt;
  const std::wstring program = std::wstring(system_dir, dir_len) + L"\\ipconfig.exe";
  std::wstring command_line = L"ipconfig.exe /all";

  Handle out_read, out_write, err_read, err_write;
  if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) return std::nullopt;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!null_in) return std::nullopt;

  HANDLE child_handles[] = {null_in.get(), out_write.get(), err_write.get()};
  const AttributeList attributes = inherit_only(child_handles, std::size(child_handles));
  if (!attributes) return std::nullopt;

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = err_write.get();
  startup.lpAttributeList = attributes.get();

  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &info)) {
    return std::nullopt;
  }
  const Handle process(info.hProcess);
  const Handle thread(info.hThread);
  // Only the child holds the write ends now, so the reads end when it does.
  out_write.reset();
  err_write.reset();
  null_in.reset();

  std::string output;
  Child child(process.get());
  child.read(err_read.get(), nullptr);
  child.read(out_read.get(), &output);
  if (!child.wait(IPCONFIG_TIME_LIMIT_SECONDS * 1000)) return std::nullopt;
  child.join();
  return output;
}

// A DNS server address as text: dotted decimal for IPv4, RFC 5952 form for
// IPv6; empty for anything else.
std::string address_text(const SOCKET_ADDRESS& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const sockaddr* sa = address.lpSockaddr;
  if (sa == nullptr) return {};
  if (sa->sa_family == AF_INET &&
      address.iSockaddrLength >= static_cast<INT>(sizeof(sockaddr_in))) {
    in_addr a = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
    if (inet_ntop(AF_INET, &a, text, sizeof text) == nullptr) return {};
  } else if (sa->sa_family == AF_INET6 &&
             address.iSockaddrLength >= static_cast<INT>(sizeof(sockaddr_in6))) {
    in6_addr a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
    if (inet_ntop(AF_INET6, &a, text, sizeof text) == nullptr) return {};
  }
  return text;
}

}  // namespace

// MB_ERR_INVALID_CHARS makes a byte that the code page does not define a
// failure instead of a silent U+FFFD.
std::optional<std::string> decode_code_page(std::string_view raw, unsigned code_page) {
  if (raw.empty()) return std::string();
  if (raw.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int raw_len = static_cast<int>(raw.size());
  const int wide_len =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, raw.data(), raw_len, nullptr, 0);
  if (wide_len <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, raw.data(), raw_len, wide.data(),
                          wide_len) != wide_len) {
    return std::nullopt;
  }
  const int utf8_len =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_len, nullptr, 0, nullptr, nullptr);
  if (utf8_len <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(utf8_len), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_len, utf8.data(), utf8_len, nullptr,
                          nullptr) != utf8_len) {
    return std::nullopt;
  }
  return utf8;
}

// Not the ANSI code page: like other console programs, ipconfig writes what
// goes to a pipe or a file in the OEM code page ("console programs usually
// use the OEM code page", and "dir >files.txt" writes OEM bytes:
// https://devblogs.microsoft.com/oldnewthing/20050308-00/?p=36253; "the
// 8-bit console functions use the OEM code page":
// https://learn.microsoft.com/windows/console/console-application-issues).
// More exactly it is the output code page of its console, a new one since it
// starts with CREATE_NO_WINDOW, and a new console starts with the system's
// OEM code page. The two agree below 0x80 only: 0x81 is "\u00fc" in code
// page 850 and a control character in 1252.
//
// Not CP_OEMCP either: this program's manifest asks for the UTF-8 active
// code page, which makes its own OEM code page 65001 too ("the process's
// ACP and OEMCP are set to UTF-8":
// https://learn.microsoft.com/windows/apps/design/globalizing/use-utf8-code-page),
// while ipconfig keeps the system's. So the system's is read from the
// system locale; Wine knows no LOCALE_NAME_SYSTEM_DEFAULT and is asked by
// the locale's name.
// https://learn.microsoft.com/windows/win32/intl/locale-idefault-constants
unsigned ipconfig_code_page() {
  DWORD oem = 0;
  const auto read = [&oem](LPCWSTR locale) {
    return GetLocaleInfoEx(locale, LOCALE_IDEFAULTCODEPAGE | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&oem), sizeof oem / sizeof(wchar_t)) > 0;
  };
  if (!read(LOCALE_NAME_SYSTEM_DEFAULT)) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetSystemDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0 || !read(name)) oem = 0;
  }
  return choose_ipconfig_code_page(oem, GetOEMCP());
}

// GetAdaptersAddresses with the 15 KB buffer that its documentation
// recommends, grown when it asks for more (the list can grow between two
// calls, hence a few tries); the unicast, anycast and multicast lists and
// the friendly names are not needed.
// https://learn.microsoft.com/windows/win32/api/iphlpapi/nf-iphlpapi-getadaptersaddresses
std::vector<AdapterDns> list_adapters() {
  constexpr ULONG FLAGS = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                          GAA_FLAG_SKIP_FRIENDLY_NAME;
  ULONG size = 15 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    // Bytes, not structures, so the size is whatever the call asked for;
    // the structures start at operator new's alignment.
    buffer.assign(size, 0);
    status = GetAdaptersAddresses(AF_UNSPEC, FLAGS, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  std::vector<AdapterDns> adapters;
  if (status != NO_ERROR) return adapters;
  for (const IP_ADAPTER_ADDRESSES* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
       a != nullptr; a = a->Next) {
    AdapterDns adapter;
    adapter.up = a->OperStatus == IfOperStatusUp;
    for (const IP_ADAPTER_DNS_SERVER_ADDRESS* d = a->FirstDnsServerAddress; d != nullptr;
         d = d->Next) {
      adapter.servers.push_back(address_text(d->Address));
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

std::vector<std::string> local_resolvers() {
  return servers_from_command_or_adapters(
      run_ipconfig,
      [](std::string_view raw) { return decode_code_page(raw, ipconfig_code_page()); },
      list_adapters);
}

}  // namespace dns_propagation

#endif
