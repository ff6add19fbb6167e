// Which reverse look-up answers may stand as host names: RFC 1123 names, and underscores as
// real reverse zones hold them.
#include "watch/HostNameCheck.h"

#include <gtest/gtest.h>

namespace {

TEST(HostNameCheck, AcceptsWellFormedNames) {
    // Each name here passes, and CheckedHostName hands it back unchanged. They include
    // underscores, a leading digit, punycode, a 63-character label and a 255-character total.
    for (const std::string& name :
         {std::string("localhost"), std::string("dialup-5"), std::string("a.b.c"),
          std::string("3com.example"), std::string("xn--bcher-kva.example"),
          std::string("bad_name.example"), std::string("_sip._tcp.example"), std::string("a_"),
          std::string(63, 'a') + ".example",
          // 255 characters: four labels of 63.
          std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
              std::string(63, 'd')}) {
        EXPECT_TRUE(IsValidHostName(name)) << name;
        EXPECT_EQ(CheckedHostName(name), name);
    }
}

TEST(HostNameCheck, RefusesAnythingElse) {
    // Each name here fails, and CheckedHostName gives "" for it. 64 'a' is one label over 63, and
    // the last name is 63+63+63+62+1 characters plus four dots, or 256.
    for (const std::string& name :
         {std::string(""), std::string("a b"), std::string("a\r\nb"), std::string("a\0b", 3),
          std::string("\x1b[31m"), std::string("x;y"), std::string("a/b"), std::string("a\tb"),
          std::string("-lead"), std::string("trail-"), std::string("a..b"), std::string(".a"),
          std::string("a."), std::string("caf\xc3\xa9"), std::string(64, 'a'),
          // 256 characters.
          std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
              std::string(62, 'd') + ".e"}) {
        EXPECT_FALSE(IsValidHostName(name)) << name;
        EXPECT_EQ(CheckedHostName(name), "");
    }
}

}  // namespace
