// The libraries opened at first use, by the sonames the build was made
// against (QUORVEL_ICU_UC_SONAME, QUORVEL_LIBIDN_SONAME). They stay open
// until the process ends: their functions may be called until then.
#ifndef _WIN32

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "quorcore/unicode_libs.h"

// ICU renames every entry point after its version (u_strToLower becomes
// u_strToLower_72 through urename.h), so the symbol to look for is the
// name after that expansion.
#define QUORVEL_SYMBOL_NAME(name) QUORVEL_SYMBOL_TEXT(name)
#define QUORVEL_SYMBOL_TEXT(name) #name

namespace quorcore::detail {
namespace {

[[noreturn]] void cannot(const char* soname, const std::string& what) {
  throw std::runtime_error(std::string("cannot use ") + soname + ": " + what);
}

void* open_library(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    cannot(soname, why ? why : "not found");
  }
  return handle;
}

template <class F>
F function(void* handle, const char* soname, const char* name) {
  void* found = dlsym(handle, name);
  if (!found) cannot(soname, std::string("no function ") + name);
  // POSIX guarantees that a function's address from dlsym converts back.
  return reinterpret_cast<F>(found);
}

}  // namespace

const Icu& icu() {
  static const Icu opened = [] {
    const char* soname = QUORVEL_ICU_UC_SONAME;
    void* lib = open_library(soname);
    Icu icu{};
    icu.from_utf8 =
        function<decltype(icu.from_utf8)>(lib, soname, QUORVEL_SYMBOL_NAME(u_strFromUTF8WithSub));
    icu.to_utf8 = function<decltype(icu.to_utf8)>(lib, soname, QUORVEL_SYMBOL_NAME(u_strToUTF8));
    icu.to_lower = function<decltype(icu.to_lower)>(lib, soname, QUORVEL_SYMBOL_NAME(u_strToLower));
    icu.to_upper = function<decltype(icu.to_upper)>(lib, soname, QUORVEL_SYMBOL_NAME(u_strToUpper));
    icu.error_name =
        function<decltype(icu.error_name)>(lib, soname, QUORVEL_SYMBOL_NAME(u_errorName));
    icu.int_property = function<decltype(icu.int_property)>(
        lib, soname, QUORVEL_SYMBOL_NAME(u_getIntPropertyValue));
    icu.char_type = function<decltype(icu.char_type)>(lib, soname, QUORVEL_SYMBOL_NAME(u_charType));
    return icu;
  }();
  return opened;
}

IdnaToAscii idna_to_ascii() {
  static const IdnaToAscii opened = [] {
    const char* soname = QUORVEL_LIBIDN_SONAME;
    return function<IdnaToAscii>(open_library(soname), soname, "idna_to_ascii_4i");
  }();
  return opened;
}

}  // namespace quorcore::detail

#endif  // _WIN32
