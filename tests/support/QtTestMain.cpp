// Test entry point: one QApplication for the whole test program, on the offscreen platform
// unless the environment asks for another, so widget tests run without a display. Tests that
// start built programs find them under ZEMBRIK_BUILD_DIR.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("ZEMBRIK_BUILD_DIR")) {
        qputenv("ZEMBRIK_BUILD_DIR", ZEMBRIK_BUILD_DIR);
    }
    // Whatever a test starts keeps its state (the attack history) out of the user's home.
    QTemporaryDir stateHome;
    qputenv("XDG_STATE_HOME", stateHome.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
