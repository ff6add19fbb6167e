// The one sender-name service: names kept for every road, look-ups on the workers, and a
// sender's answers in the order they were asked for.
#include "watch/SenderNames.h"

#include "watch/WatchFixture.h"

#include <string>
#include <vector>

namespace {

zembrik::IpAddress A(const char* text) {
    return zembrik::IpAddress::Parse(text).value();
}

class SenderNamesTest : public WatchFixture {
  protected:
    SenderNames::Answered Record(const std::string& tag) {
        return
            [this, tag](const SenderName& sender) { answers.push_back(tag + "=" + sender.shown); };
    }

    SenderNames names;
    std::vector<std::string> answers;
};

TEST_F(SenderNamesTest, AKeptNameAnswersAtOnceWithoutALookUp) {
    names.Keep(A("127.0.0.9"), SenderNameFrom("kept.example", true));
    names.Resolve(A("127.0.0.9"), Record("a"));
    EXPECT_EQ(answers, std::vector<std::string>{"a=kept.example"});
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 0);
}

TEST_F(SenderNamesTest, ASendersAnswersComeInOrderFromOneLookUp) {
    resolver->AddHost("127.0.0.7", "slow.example");
    resolver->Hold();
    names.Resolve(A("127.0.0.7"), Record("1"));
    names.Resolve(A("127.0.0.7"), Record("2"));
    // A name kept by another road meanwhile does not overtake the answers already waiting.
    names.Keep(A("127.0.0.7"), SenderNameFrom("other.example", true));
    names.Resolve(A("127.0.0.7"), Record("3"));
    EXPECT_TRUE(answers.empty());
    resolver->Release();
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers,
              (std::vector<std::string>{"1=slow.example", "2=slow.example", "3=slow.example"}));
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 1);

    // The answer is kept for the next attack, whichever road it takes.
    names.Resolve(A("127.0.0.7"), Record("4"));
    EXPECT_EQ(answers.back(), "4=slow.example");
    EXPECT_EQ(resolver->ReverseLookupsStarted(), 1);
}

}  // namespace
