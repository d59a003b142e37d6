// Asserts that a statement fails with DnsError and exactly the given message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "quorcore/dnsq.h"

// An exception of another type is not caught here and leaves the macro, so it is never mistaken
// for the expected failure. The do/while makes the whole a single statement, which is usable under
// an unbraced if.
#define EXPECT_DNS_ERROR(statement, message)                            \
  do {                                                                  \
    try {                                                               \
      statement;                                                        \
      ADD_FAILURE() << "no DnsError; expected \"" << (message) << "\""; \
    } catch (const quorcore::dnsq::DnsError& dns_error_) {              \
      EXPECT_EQ(std::string(dns_error_.what()), std::string(message));  \
    }                                                                   \
  } while (false)
