// The built chat stub (tools/chatstub) started as a real process for a test: it serves a
// service in the test's runtime directory, and the pokes it prints are read back line by line.
// Header-only so that the platform and the mirc tests share it.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

class ChatStubProcess {
  public:
    // In the build directory, which ctest names in ZEMBRIK_BUILD_DIR; without it, found from
    // the test program's own place in the build directory (build/tests/).
    static std::string ProgramPath() {
        const char* buildDir = std::getenv("ZEMBRIK_BUILD_DIR");
        const std::string dir = buildDir && *buildDir
                                    ? std::string(buildDir)
                                    : QCoreApplication::applicationDirPath().toStdString() + "/..";
        return dir + "/tools/chatstub/zembrik-chatstub";
    }

    // Starts the stub with `arguments` and waits until it listens.
    ChatStubProcess(const std::string& runtimeDir, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtimeDir));
        process.setProcessEnvironment(environment);
        process.start(QString::fromStdString(ProgramPath()), arguments);
        // The stub says on stderr that it serves once it listens.
        process.setReadChannel(QProcess::StandardError);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!process.canReadLine() && process.state() != QProcess::NotRunning &&
               std::chrono::steady_clock::now() < deadline) {
            process.waitForReadyRead(100);
        }
        const QByteArray status = process.readLine();
        if (!status.contains("serving")) {
            ADD_FAILURE() << "the chat stub did not start: " << status.toStdString()
                          << process.errorString().toStdString() << " "
                          << process.readAllStandardError().toStdString();
        }
        process.setReadChannel(QProcess::StandardOutput);
    }

    ~ChatStubProcess() {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    ChatStubProcess(const ChatStubProcess&) = delete;
    ChatStubProcess& operator=(const ChatStubProcess&) = delete;

    // The poke lines printed so far, once `count` of them are there or `patience` has passed.
    const std::vector<std::string>& WaitForPokes(
        std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (pokes.size() < count) {
            if (process.canReadLine()) {
                pokes.push_back(process.readLine().chopped(1).toStdString());
            } else if (std::chrono::steady_clock::now() >= deadline) {
                break;
            } else {
                process.waitForReadyRead(50);
            }
        }
        return pokes;
    }

  private:
    QProcess process;
    std::vector<std::string> pokes;
};
