// Fixtures for tests that touch the file system and the environment: a temporary directory
// removed afterwards, and environment variables (TZ, XDG_*) set for one test and restored.
#pragma once

#include <QTemporaryDir>

#include <optional>
#include <string>

class TempDir {
  public:
    TempDir();
    const std::string& Path() const { return path; }
    // The path of a file inside the directory.
    std::string File(const std::string& name) const { return path + "/" + name; }

  private:
    QTemporaryDir dir;
    std::string path;
};

// Sets an environment variable for its lifetime; TZ changes also reset the C library's zone.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name;
    std::optional<std::string> previous;
};

// Changes the working directory for its lifetime.
class ScopedWorkingDir {
  public:
    explicit ScopedWorkingDir(const std::string& path);
    ~ScopedWorkingDir();
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

  private:
    std::string previous;
};

// Reads a whole file as bytes; empty when it does not exist.
std::string ReadFile(const std::string& path);
// Writes a whole file as bytes.
void WriteFile(const std::string& path, const std::string& bytes);
