// Opening a document through xdg-open, as "View Log File" does: a viewer that opens it is no
// news, and no viewer (xdg-open missing, or finding none) is told with its reason. A stand-in
// xdg-open on PATH plays each part.
#include "platform/Launcher.h"
#include "support/TempDir.h"

#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>

namespace {

struct Case {
    const char* what;
    std::optional<int> xdgOpenExit;  // nullopt: no xdg-open at all
    const char* said;                // nullptr: nothing said
};

TEST(OpenDocument, SaysWhyWhenNoProgramCouldShowIt) {
    const Case cases[] = {
        {"a viewer opened it", 0, nullptr},
        {"xdg-open found no viewer", 3, "no program to show it was found (xdg-open ended with 3)"},
        {"xdg-open is missing", std::nullopt, "xdg-open is not installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir bin;
        if (c.xdgOpenExit) {
            const std::string opener = bin.File("xdg-open");
            std::ofstream(opener) << "#!/bin/sh\n: > \"$1.opened\"\nexit " << *c.xdgOpenExit
                                  << "\n";
            chmod(opener.c_str(), 0755);
        }
        ScopedEnv path("PATH", bin.Path());
        TempDir files;
        const std::string document = files.File("zb2.log");
        QObject context;
        std::optional<std::string> said;
        platform::OpenDocument(document, &context, [&](const std::string& why) { said = why; });
        if (c.said != nullptr) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return said.has_value(); }, 10000));
            EXPECT_EQ(*said, c.said);
        } else {
            // The stand-in has run when its mark is there; a failure would be said by then.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return std::ifstream(document + ".opened").good(); }, 10000));
            QTest::qWait(200);
            EXPECT_FALSE(said.has_value()) << *said;
        }
    }
}

}  // namespace
