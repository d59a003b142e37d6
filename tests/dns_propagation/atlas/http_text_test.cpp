// What both HTTP clients read and say: Retry-After, the request URL's parts
// (the WinHTTP client's WinHttpConnect and WinHttpOpenRequest take them
// apart), the PEM bundle's blocks, and the failure texts.
#include <gtest/gtest.h>

#include "tools/dns_propagation/atlas/http_text.h"

namespace {

namespace atlas = dns_propagation::atlas;

TEST(RetryAfter, ReadsDelaySecondsAndNothingElse) {
  struct Case {
    const char* name;
    const char* value;
    std::optional<long> seconds;
  };
  const Case CASES[] = {
      {"seconds", "30", 30},
      {"blanks before", " \t120", 120},
      {"line end after", "7\r\n", 7},
      {"zero", "0", 0},
      {"an HTTP date", "Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"empty", "", std::nullopt},
      {"only blanks", "  ", std::nullopt},
      {"negative", "-5", std::nullopt},
      {"too many digits kept to nine", "12345678901234", 123456789},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(atlas::parse_retry_after(c.value), c.seconds);
  }
}

TEST(SplitUrl, TakesHostPortAndTarget) {
  auto u = atlas::split_url("https://atlas.ripe.net/api/v2/probes/?id__in=1,2");
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->https);
  EXPECT_EQ(u->host, "atlas.ripe.net");
  EXPECT_EQ(u->port, 443);
  EXPECT_EQ(u->target, "/api/v2/probes/?id__in=1,2");

  u = atlas::split_url("http://127.0.0.1:8080");
  ASSERT_TRUE(u);
  EXPECT_FALSE(u->https);
  EXPECT_EQ(u->port, 8080);
  EXPECT_EQ(u->target, "/");

  u = atlas::split_url("https://[::1]:4443?x=1");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "::1");
  EXPECT_EQ(u->port, 4443);
  EXPECT_EQ(u->target, "/?x=1");

  for (const char* bad : {"ftp://host/", "https://", "https://user@host/", "https://host:/",
                          "https://host:0/", "https://host:65536/", "https://host:44x/",
                          "https://[::1/", "https://[::1]x/", "host/path"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(atlas::split_url(bad));
  }
}

TEST(PemCertificates, SplitsABundleAndSkipsWhatIsNotACertificate) {
  const std::string one = "-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----";
  const std::string two = "-----BEGIN CERTIFICATE-----\nREVG\nR0hJ\n-----END CERTIFICATE-----";
  const std::string bundle = "# Test CA\n" + one + "\n\n" +
                             "-----BEGIN PRIVATE KEY-----\nS0VZ\n-----END PRIVATE KEY-----\n" +
                             two + "\n";
  EXPECT_EQ(atlas::pem_certificates(bundle), (std::vector<std::string>{one, two}));
  // A block cut short gives way to the next; one without its end is left out.
  EXPECT_EQ(atlas::pem_certificates("-----BEGIN CERTIFICATE-----\nQUJD\n" + two),
            std::vector<std::string>{two});
  EXPECT_TRUE(atlas::pem_certificates(one.substr(0, one.size() - 5)).empty());
  EXPECT_TRUE(atlas::pem_certificates("").empty());
}

TEST(HttpErrorText, NamesTheHostAndTheLimitNeverMore) {
  using std::chrono::milliseconds;
  const auto text = [](unsigned long code, bool connected) {
    return atlas::winhttp_error_text(code, "atlas.test", connected, milliseconds(10'000),
                                     milliseconds(4'500));
  };
  EXPECT_EQ(text(12002, false), "no connection to atlas.test within 10 s");
  EXPECT_EQ(text(12002, true), "no complete reply from atlas.test within 5 s");
  EXPECT_EQ(text(12007, false), "could not resolve atlas.test");
  EXPECT_EQ(text(12029, false), "could not connect to atlas.test");
  EXPECT_EQ(text(12017, true), "stopped");
  EXPECT_NE(text(12175, true).find("certificate could not be verified"), std::string::npos);
  EXPECT_EQ(text(12157, true),
            "the TLS connection to atlas.test failed: no secure channel (its certificate, or the "
            "TLS handshake)");
  EXPECT_EQ(text(5, true), "the request to atlas.test failed (Windows error 5)");

  EXPECT_EQ(atlas::chain_error_text(0x800B0109, "127.0.0.1"),
            "the certificate of 127.0.0.1 is not issued by a CA of the --atlas-ca-file bundle");
  EXPECT_EQ(atlas::chain_error_text(0x800B010F, "127.0.0.1"),
            "the certificate of 127.0.0.1 is not for that name");
  EXPECT_EQ(atlas::chain_error_text(0x80092010, "h"),
            "the certificate of h was refused (0x80092010)");
  EXPECT_EQ(atlas::seconds_text(milliseconds(1)), "1 s");
}

}  // namespace
