// Window captions as the window system shows them. The offscreen platform keeps no caption of
// its own, so the test runs itself once more on X11 under Xvfb and reads the caption the X
// server holds; without Xvfb it is skipped.
#include "app/MessageBoxes.h"
#include "app/Program.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The caption X11 shows for a window: its _NET_WM_NAME, as xprop prints it.
QString X11Caption(QWidget& window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window.winId()), "_NET_WM_NAME"});
    if (!xprop.waitForFinished(10000)) {
        return "(xprop did not answer)";
    }
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype first = line.indexOf('"');
    const qsizetype last = line.lastIndexOf('"');
    return first >= 0 && last > first ? line.mid(first + 1, last - first - 1) : line;
}

// The X11 caption of the modal box that `show` brings up; the box is then closed.
std::string CaptionOfTheBoxShownBy(const std::function<void()>& show) {
    QString caption = "(no box)";
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        caption = X11Caption(*box);
        box->done(0);
    });
    show();
    return caption.toStdString();
}

// Runs this one test again in a child process on X11 under Xvfb; false when Xvfb is missing.
bool RunUnderXvfb(std::string& output, int& exitCode) {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() ||
        QStandardPaths::findExecutable("xprop").isEmpty()) {
        return false;
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // The X11 platform's D-Bus library keeps memory to the end, which the leak checker of a
    // sanitizer build would report as the child's failure.
    const TempDir dir;
    WriteFile(dir.File("leaks"), "leak:libdbus-1.so\n");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    const QString suppressions = QString::fromStdString("suppressions=" + dir.File("leaks"));
    const QString leakOptions = environment.value("LSAN_OPTIONS");
    environment.insert("LSAN_OPTIONS",
                       leakOptions.isEmpty() ? suppressions : leakOptions + ":" + suppressions);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("xvfb-run",
                {"-a", QCoreApplication::applicationFilePath(),
                 QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    output = child.readAll().toStdString();
    exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return true;
}

TEST(WindowCaptions, MessageBoxesAreCaptionedExactlyAsDesigned) {
    if (QGuiApplication::platformName() != "xcb") {
        std::string output;
        int exitCode = 0;
        if (!RunUnderXvfb(output, exitCode)) {
            GTEST_SKIP() << "needs xvfb-run (package xvfb) and xprop (package x11-utils)";
        }
        EXPECT_EQ(exitCode, 0) << output;
        return;
    }
    NameApplication();
    EXPECT_EQ(CaptionOfTheBoxShownBy([] { ShowWarningNo(nullptr, "Are you trying to break it?"); }),
              "Warning");
    EXPECT_EQ(CaptionOfTheBoxShownBy(
                  [] { ShowInformation(nullptr, "You have specified an invalid number."); }),
              "Zembrik 2.0a");
}

}  // namespace
