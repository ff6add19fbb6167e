/*
 * Sets up and tears down the options-dialog test fixture and gives tests helpers that drive the
 * dialog by clicks and typed keys, as a user would. The constructor installs the shared scripted
 * resolver and freezes the watch's timers. It then starts the lookup and slot servers, shows the
 * main window and redirects the dialog's message, help and sound hooks into the fixture's
 * recording members. The destructor hides the dialog, releases the resolver and uninstalls it.
 * ShowDialog loads the watch's current configuration into the dialog, so it has to run before any
 * click or typing helper.
 */
#include "settings/OptionsFixture.h"

#include "net/Resolver.h"
#include "settings/DialogInput.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

OptionsFixture::OptionsFixture() {
    SetResolver(resolver);
    // Ticking is stopped before the servers are created, so the watch's timers stay still for the
    // whole test.
    watch.Listeners().StopTicking();
    watch.Listeners().CreateLookupServer();
    watch.Listeners().CreateSlotServers();
    mainWindow.setGeometry(120, 80, 530, 196);
    mainWindow.show();
    // Each hook records instead of showing anything, so tests inspect shownMessages and helpTopics
    // afterwards.
    dialog.showMessage = [this](const QString& text) { shownMessages.push_back(text); };
    dialog.openHelpTopic = [this](int topic) { helpTopics.push_back(topic); };
    dialog.GetSound = [this] { return soundChoice; };
}

OptionsFixture::~OptionsFixture() {
    dialog.hide();
    // The resolver is released before the global resolver is cleared.
    resolver->Release();
    SetResolver(nullptr);
}

void OptionsFixture::ShowDialog() {
    dialog.Edit(watch.CurrentConfiguration());
    dialog.show();
}

void OptionsFixture::ClickOk() {
    Click(dialog.OkBtn);
    EXPECT_EQ(dialog.result(), TOptions::mrOk);
    EXPECT_FALSE(dialog.isVisible());
    // EXPECT_* does not abort the test, so the working copy is applied even when the checks above
    // fail.
    watch.Apply(dialog.Working());
}

void OptionsFixture::ClickCancel() {
    Click(dialog.CancelBtn);
    EXPECT_EQ(dialog.result(), TOptions::mrCancel);
    EXPECT_FALSE(dialog.isVisible());
}

void OptionsFixture::Click(QAbstractButton* button) {
    ClickControl(button);
}

void OptionsFixture::SelectSlot(int index) {
    // Page index 1 is selected first, so the slot list is on screen before its line is clicked.
    dialog.PageControl->setCurrentIndex(1);
    ClickLine(dialog.SlotList, index);
}

void OptionsFixture::Type(QLineEdit* edit, const QString& text) {
    TypeText(edit, text);
}

void OptionsFixture::TypeProtocol(const QString& text) {
    Type(dialog.ProtocolCombo->lineEdit(), text);
}

void OptionsFixture::AddPort(const QString& port, const QString& protocol) {
    Type(dialog.PortEdit, port);
    TypeProtocol(protocol);
    Click(dialog.AddPortBtn);
}

PortSlot& OptionsFixture::AssignLive(int index, const std::string& protocol) {
    PortSlot& slot = Live(index);
    // The free port is stored as decimal text, the same form the dialog edits.
    slot.port = std::to_string(FreeLoopbackPort());
    slot.protocol = protocol;
    return slot;
}

std::uint16_t OptionsFixture::PortNumber(const PortSlot& slot) {
    // Parses the port text, so "4242" gives 4242; std::stoi throws on text that does not start
    // with a number.
    return static_cast<std::uint16_t>(std::stoi(slot.port.Str()));
}

bool OptionsFixture::Listening(std::uint16_t port) {
    TcpAttacker probe(port);
    // The probe's connection succeeds only when something is accepting on that loopback port.
    return probe.Connected();
}

int OptionsFixture::CountOf(const std::string& message) const {
    const std::vector<std::string> all = Messages();
    // Counts exact whole-line matches, so two identical recorded messages give 2.
    return static_cast<int>(std::count(all.begin(), all.end(), message));
}
