// The chat stub's command line: which service it serves and how it answers.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

struct StubOptions {
    std::string service = "mirc";
    // Answers by lower-cased "topic" (any item) or "topic:item" (that item only).
    std::map<std::string, std::string> answers;
    std::chrono::milliseconds delay{0};  // before every answer
    bool silent = false;                 // accept conversations, never read or answer them
    bool refuse = false;                 // answer ERR to every topic
    long conversations = 0;              // exit after this many; 0 serves for ever
    bool help = false;

    // The text given for this item of the topic, else the one given for the whole topic.
    std::optional<std::string> AnswerFor(const std::string& topic, const std::string& item) const;
};

extern const char* const stubUsage;

// Throws std::invalid_argument with a message for the user on a bad command line.
StubOptions ParseStubOptions(int argc, char** argv);
