// zembrik-screenshots DIR: starts the main window on a first run in a scratch directory, as a
// normal user outside the capture helper's group meets it (scripts/screenshots takes the right to
// bind low ports away first), and saves the window that watches nothing and the options
// dialog's "More Options" page into DIR.
#include "app/zbmu.h"
#include "config/Configuration.h"
#include "settings/optionu.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <iostream>

namespace {

void Settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: zembrik-screenshots DIR\n";
        return 2;
    }
    const QString out = QDir(argv[1]).absolutePath();
    QTemporaryDir scratch;
    QDir(scratch.path()).mkpath("run");
    QFile::setPermissions(scratch.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", scratch.filePath("run").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", scratch.path().toLocal8Bit().constData(), 1);
    QDir::setCurrent(scratch.path());

    QApplication app(argc, argv);
    TZBMain window(std::make_unique<SettingsStore>(scratch.filePath("registry").toStdString()));
    window.InitTimer();
    window.View().FlushPacedTexts();
    Settle();
    bool saved = window.grab().save(out + "/main-not-watching.png");

    TOptions& options = *window.Options;
    options.Edit(window.Watch().CurrentConfiguration());
    options.show();
    options.PageControl->setCurrentIndex(options.PageControl->count() - 1);
    Settle();
    saved = options.grab().save(out + "/options-more.png") && saved;
    options.hide();
    std::cout << (saved ? "wrote " : "could not write ") << out.toStdString()
              << "/main-not-watching.png and options-more.png\n";
    return saved ? 0 : 1;
}
