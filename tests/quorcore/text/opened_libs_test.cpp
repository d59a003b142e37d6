// ICU's common library and libidn are opened at first use: a process that
// meets only ASCII never loads them, and the first text that needs one
// loads it. A program of its own, so that no earlier test has loaded them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "quorcore/dnsq.h"
#include "quorcore/text.h"

namespace {

bool loaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST(OpenedLibraries, AreLoadedOnlyByTheFirstTextThatNeedsThem) {
  namespace text = quorcore::text;
  ASSERT_FALSE(loaded(QUORVEL_ICU_UC_SONAME));
  ASSERT_FALSE(loaded(QUORVEL_LIBIDN_SONAME));

  EXPECT_EQ(text::to_lower("Example.ORG"), "example.org");
  EXPECT_EQ(text::display_width("192.0.2.1 | 192.0.2.2"), 21u);
  EXPECT_EQ(text::cut_to_width("192.0.2.1", 4), "192.");
  EXPECT_EQ(quorcore::dnsq::_encode_name("www.Example.org").size(), 17u);
  EXPECT_FALSE(loaded(QUORVEL_ICU_UC_SONAME));
  EXPECT_FALSE(loaded(QUORVEL_LIBIDN_SONAME));

  EXPECT_EQ(text::to_upper("stra\u00DFe"), "STRASSE");
  EXPECT_TRUE(loaded(QUORVEL_ICU_UC_SONAME));
  EXPECT_FALSE(loaded(QUORVEL_LIBIDN_SONAME));

  const auto wire = quorcore::dnsq::_encode_name("b\u00FCcher.example");
  EXPECT_EQ(std::string(wire.begin() + 1, wire.begin() + 1 + wire[0]), "xn--bcher-kva");
  EXPECT_TRUE(loaded(QUORVEL_LIBIDN_SONAME));
}

}  // namespace
