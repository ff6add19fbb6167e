// Composing and splitting chat-client link lines over every list of up to four fields drawn
// from the texts that matter to the format: empty fields anywhere, separators and escapes
// inside fields, and backslashes next to letters that would make an escape.
#include "platform/DdeLineRoundTrip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every list of 1 to maxFields fields, each one of the pieces.
std::vector<std::vector<std::string>> AllFieldLists(const std::vector<std::string>& pieces,
                                                    std::size_t maxFields) {
    std::vector<std::vector<std::string>> lists;
    std::vector<std::vector<std::string>> shorter = {{}};
    for (std::size_t count = 1; count <= maxFields; ++count) {
        std::vector<std::vector<std::string>> longer;
        for (const std::vector<std::string>& list : shorter) {
            for (const std::string& piece : pieces) {
                longer.push_back(list);
                longer.back().push_back(piece);
            }
        }
        lists.insert(lists.end(), longer.begin(), longer.end());
        shorter = std::move(longer);
    }
    return lists;
}

std::string Shown(const std::vector<std::string>& fields) {
    std::string shown;
    for (const std::string& field : fields) {
        shown += "[" + platform::EscapeDdeField(field) + "]";
    }
    return shown;
}

TEST(DdeLineRoundTrip, EveryFieldListComesBackFromItsLine) {
    const std::vector<std::string> pieces = {"",  "x",  "\t", "\\",     "\\t",
                                             "t", "\n", "\r", "a\tb\\", std::string(1, '\0')};
    const std::vector<std::vector<std::string>> lists = AllFieldLists(pieces, 4);
    ASSERT_EQ(lists.size(), 10u + 100u + 1000u + 10000u);
    for (const std::vector<std::string>& fields : lists) {
        EXPECT_TRUE(DdeLineRoundTrips(fields)) << Shown(fields);
    }
}

TEST(DdeLineRoundTrip, LeadingEmptyFieldsKeepTheirSeparators) {
    const std::string_view fields[] = {"", "", "x"};
    EXPECT_EQ(platform::ComposeDdeLine(fields), "\t\tx\n");
}

}  // namespace
