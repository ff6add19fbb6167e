/*
 * Test helpers that hold something for one scope and put back what was there before: a temporary
 * directory, one environment variable, or the working directory. It also has whole-file byte reads
 * and writes. A setup step that fails is reported as a non-fatal test failure, so the test still
 * runs and shows its own checks.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

// The header declares dir before path, so dir exists before its path is copied here.
TempDir::TempDir() : path(dir.path().toStdString()) {
    if (!dir.isValid()) {
        ADD_FAILURE() << "cannot create a temporary directory";
    }
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name(std::move(name)) {
    // Previous stays empty when the variable was unset. The destructor then unsets the variable
    // instead of setting it to an empty value.
    if (const char* old = std::getenv(this->name.c_str())) {
        previous = old;
    }
    setenv(this->name.c_str(), value.c_str(), 1);
    // tzset makes the C library read TZ again, so time conversions in this process use the new
    // zone at once.
    tzset();
}

ScopedEnv::~ScopedEnv() {
    if (previous) {
        setenv(name.c_str(), previous->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
    tzset();
}

ScopedWorkingDir::ScopedWorkingDir(const std::string& path) {
    char buffer[PATH_MAX];
    // If getcwd fails, previous stays empty and the destructor does not change back.
    if (getcwd(buffer, sizeof buffer)) {
        previous = buffer;
    }
    if (chdir(path.c_str()) != 0) {
        ADD_FAILURE() << "cannot change to " << path;
    }
}

ScopedWorkingDir::~ScopedWorkingDir() {
    if (!previous.empty() && chdir(previous.c_str()) != 0) {
        ADD_FAILURE() << "cannot change back to " << previous;
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
