/*
 * Runs the options dialog over a working copy of the configuration: the general settings, each
 * slot's port options and the ignore fragments. Execute passes the running configuration to Edit
 * and runs the dialog, and each showing not caused by the window system calls FormShow, which
 * fills every control from working. From then on each control's handler writes its change straight
 * into working, into the settings or into the slot selected in SlotList, and several of them also
 * set settings.changed. Ok checks the webhook header, copies the fragment list into working, saves
 * through the store, logs failures and warnings, applies start at login and closes; Cancel and
 * closing save nothing.
 */
#include "settings/optionu.h"

#include "outputs/webhook/WebhookRequest.h"
#include "platform/Autostart.h"
#include "platform/Launcher.h"
#include "settings/InformationBox.h"
#include "settings/TypedNumber.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>

namespace {

// The texts the handlers below pass to showMessage when they refuse an entry.
const char* const invalidNumber = "You have specified an invalid number.";
const char* const invalidPortNumber = "You have specified an invalid port number.";
const char* const invalidProtocol = "You have specified an invalid protocol.";
const char* const samePortTwice = "You cannot enter the same port twice.";
const char* const tooManyFragments = "You cannot enter more than 50 fragments.";
const char* const unusableHeader =
    "The webhook header must be one \"Name: value\" line, such as \"Authorization: Bearer "
    "...\".";

// Used by BindNumber: lowest 1 and highest 86400 give "Please enter a whole number from 1 to
// 86400.".
QString NumberRangeText(std::int32_t lowest, std::int32_t highest) {
    return QString("Please enter a whole number from %1 to %2.").arg(lowest).arg(highest);
}

// One list row per slot, such as "(tcp) 139"; a slot that is not assigned reads "unassigned".
// FormShow and SetSlotLine both build rows with it, so a row reads the same either way.
QString SlotLine(const PortConfiguration& slot) {
    if (!slot.IsAssigned()) {
        return "unassigned";
    }
    return "(" + QString::fromStdString(slot.protocol.Str()) + ") " +
           QString::fromStdString(slot.port.Str());
}

// Returns an empty text when the user cancels or picks nothing, which both browse handlers take as
// leaving the sound file as it was.
QString ChooseSoundFile(QWidget* parent) {
    QFileDialog dialog(parent, "Load sound file");
    dialog.setNameFilters({"Wave Files (*.wav)", "Midi Files (*.mid)", "Other Files (*)"});
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front();
}

// Only the exact lower-case word "tcp" opens a TCP listener and anything else a UDP one, and
// attacks are matched to their slot by "tcp" or "udp": any other word would watch a port
// whose attacks belong to no slot. Capitals are taken as the same word.
QString ProtocolWord(const QString& typed) {
    // "TCP" becomes "tcp", while "icmp" or an empty box gives an empty text, which AddPortBtnClick
    // refuses.
    const QString word = typed.toLower();
    return word == "tcp" || word == "udp" ? word : QString();
}

}  // namespace

TOptions::TOptions(QWidget* mainWindow, SettingsStore& store, EventLog& log, std::string helpFile)
    : QDialog(mainWindow), mainWindow(mainWindow), store(store), log(log) {
    setWindowTitle("Options");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    BuildDesign(*this);

    // The handlers reach the file dialog, messages and help only through these members;
    // sendTestAlert is not set here, and the test button does nothing while it is empty.
    GetSound = [this] { return ChooseSoundFile(this); };
    showMessage = [this](const QString& text) { ShowInformation(this, text); };
    // The help file path is moved into the lambda, which keeps it for as long as openHelpTopic
    // holds the lambda.
    openHelpTopic = [helpFile = std::move(helpFile)](int topic) {
        platform::OpenHelpTopic(helpFile, topic);
    };

    // The dialog sees F1 before any of its controls.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // WindowShortcut makes F1 work whichever widget of the dialog has the focus, and it leads to
    // the same handler as the help button.
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, &TOptions::HelpBtnClick);

    ConnectHandlers();
}

// Every handler writes into working as its control changes, while Ok only copies the fragments and
// saves. The third argument of BindGeneralFlag says whether the flag also sets settings.changed.
void TOptions::ConnectHandlers() {
    // cbStayOnTopClick, cbRunMinimizedClick, cbUseSysTrayClick, cbSaveWindowPosClick: a change
    // with a run-time effect, applied after "Ok".
    BindGeneralFlag(cbStayOnTop, &AppSettings::stayontop, true);
    BindGeneralFlag(cbRunMinimized, &AppSettings::runminimized, true);
    BindGeneralFlag(cbUseSysTray, &AppSettings::usesystray, true);
    BindGeneralFlag(cbSaveWindowPos, &AppSettings::savewindowpos, true);
    BindGeneralFlag(cbDetectStealthScans, &AppSettings::stealthscans, true);
    // cbBlockScanClick, cbDDELinkClick, cbCopyAddressClick, cbFlashIconClick: stored only.
    BindGeneralFlag(cbBlockScan, &AppSettings::killportscan, false);
    BindGeneralFlag(cbDDELink, &AppSettings::defddelink, false);
    BindGeneralFlag(cbCopyAddress, &AppSettings::defcopyaddress, false);
    BindGeneralFlag(cbFlashIcon, &AppSettings::defflashicon, false);
    BindGeneralFlag(cbShowNotifications, &AppSettings::notify, false);
    // Stored on every keystroke, so the test alert below sends with the text typed so far.
    connect(WebhookUrlEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        working.settings.webhookurl = text.toStdString();
    });
    connect(WebhookFormatCombo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        working.settings.webhookformat = text.toStdString();
    });
    // Sends with the working settings, edits not yet confirmed included.
    connect(TestAlertBtn, &QPushButton::clicked, this, [this] {
        if (sendTestAlert) {
            sendTestAlert(working.settings);
        }
    });
    BindText(WebhookHeaderEdit, &AppSettings::webhookheader);
    BindText(WebhookCaFileEdit, &AppSettings::webhookcafile);
    BindText(MachineNameEdit, &AppSettings::machinename);
    BindText(EventsFileEdit, &AppSettings::eventsfile);
    BindText(MetricsDirEdit, &AppSettings::metricsdir);
    BindText(HistoryFileEdit, &AppSettings::historyfile);
    BindGeneralFlag(cbKeepHistory, &AppSettings::history, false);
    // Each number is checked against its range as it is typed, at most 36500 days for instance;
    // the count of ports to scan runs from 0 to slotCount.
    BindNumber(HistoryDaysEdit, &AppSettings::historydays, 0, 36500);
    BindNumber(HistoryMaxMbEdit, &AppSettings::historymaxmb, 0, 1048576);
    BindNumber(ScanPortsEdit, &AppSettings::scanports, 0, slotCount);
    BindNumber(ScanSecondsEdit, &AppSettings::scanseconds, 1, 86400);
    connect(cbPlaySound, &QCheckBox::toggled, this, &TOptions::cbPlaySoundClick);
    connect(cbDisablePort, &QCheckBox::toggled, this, &TOptions::cbDisablePortClick);
    connect(DDEServiceEdit, &QLineEdit::textChanged, this, &TOptions::DDEServiceEditChange);
    connect(SFEdit, &QLineEdit::textChanged, this, &TOptions::SFEditChange);
    connect(DisableSecondsEdit, &QLineEdit::textChanged, this, &TOptions::DisableSecondsEditChange);
    connect(BrowseBtn, &QPushButton::clicked, this, &TOptions::BrowseBtnClick);

    // AdvDDELinkClick, AdvCopyAddressClick, AdvFlashIconClick.
    BindSlotFlag(AdvDDELink, &PortConfiguration::ddelink);
    BindSlotFlag(AdvCopyAddress, &PortConfiguration::copyaddress);
    BindSlotFlag(AdvFlashIcon, &PortConfiguration::flashicon);
    connect(SlotList, &ListBox::Click, this, &TOptions::SlotListClick);
    connect(cbUseDefaults, &QCheckBox::toggled, this, &TOptions::cbUseDefaultsClick);
    connect(AddPortBtn, &QPushButton::clicked, this, &TOptions::AddPortBtnClick);
    connect(AdvPlaySound, &QCheckBox::toggled, this, &TOptions::AdvPlaySoundClick);
    connect(AdvPortDisable, &QCheckBox::toggled, this, &TOptions::AdvPortDisableClick);
    connect(PlaySoundEdit, &QLineEdit::textChanged, this, &TOptions::PlaySoundEditChange);
    connect(AdvDisableSecondsEdit, &QLineEdit::textChanged, this,
            &TOptions::AdvDisableSecondsEditChange);
    connect(AdvBrowseBtn, &QPushButton::clicked, this, &TOptions::AdvBrowseBtnClick);

    connect(FragList, &ListBox::Click, this, &TOptions::FragListClick);
    connect(FAddBrn, &QPushButton::clicked, this, &TOptions::FAddBrnClick);
    connect(FRemoveBtn, &QPushButton::clicked, this, &TOptions::FRemoveBtnClick);

    connect(OkBtn, &QPushButton::clicked, this, &TOptions::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TOptions::CancelBtnClick);
    connect(HelpBtn, &QPushButton::clicked, this, &TOptions::HelpBtnClick);
}

// Flags bound with marksChanged set settings.changed; the others leave it as it was, and no
// handler here clears it.
void TOptions::BindGeneralFlag(QCheckBox* box, bool AppSettings::*field, bool marksChanged) {
    connect(box, &QCheckBox::toggled, this, [this, field, marksChanged](bool checked) {
        working.settings.*field = checked;
        if (marksChanged) {
            working.settings.changed = true;
        }
    });
}

// Writes to the slot selected when the box toggles, so a toggle with no row selected is dropped.
// SlotListClick and cbUseDefaultsClick set these boxes, which writes their values into the slot
// too.
void TOptions::BindSlotFlag(QCheckBox* box, bool PortConfiguration::*field) {
    connect(box, &QCheckBox::toggled, this, [this, field](bool checked) {
        if (PortConfiguration* slot = SelectedSlot()) {
            slot->*field = checked;
        }
    });
}

// exec shows the dialog, and that showing runs FormShow over working. Returns the code passed to
// done, mrOk or mrCancel.
int TOptions::Execute(const Configuration& running) {
    Edit(running);
    return exec();
}

void TOptions::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window system showing the dialog again (after it was minimised) is no new showing, and
    // filling the controls again would lose the fragments edited so far.
    if (!event->spontaneous()) {
        FormShow();
    }
}

// ---- Showing --------------------------------------------------------------------------------

void TOptions::FormShow() {
    PlaceBesideMainWindow();
    // Enter means "Ok" on every showing. A focused push button takes Enter for itself, and
    // disabling "Ok" during a commit hands its focus on to "Cancel", so each showing starts
    // with the focus on the pages and "Ok" as the default button.
    PageControl->setFocus();
    OkBtn->setDefault(true);
    // Disabled here; SlotListClick at the end enables them again for a slot with its own options.
    SetSlotOptionControlsEnabled(false);

    // A setChecked or setText that changes a control fires its handler, which writes the same
    // value back into working and enables or disables the edits that belong to the box.
    const AppSettings& settings = working.settings;
    cbStayOnTop->setChecked(settings.stayontop);
    cbRunMinimized->setChecked(settings.runminimized);
    cbUseSysTray->setChecked(settings.usesystray);
    cbSaveWindowPos->setChecked(settings.savewindowpos);
    cbDisablePort->setChecked(settings.defdisable);
    cbCopyAddress->setChecked(settings.defcopyaddress);
    cbDDELink->setChecked(settings.defddelink);
    cbPlaySound->setChecked(settings.defplaysound);
    cbFlashIcon->setChecked(settings.defflashicon);
    cbBlockScan->setChecked(settings.killportscan);
    cbDetectStealthScans->setChecked(settings.stealthscans);
    cbShowNotifications->setChecked(settings.notify);
    WebhookUrlEdit->setText(QString::fromStdString(settings.webhookurl));
    // A format typed into the settings file that the box does not offer is kept as it is.
    if (const int format = WebhookFormatCombo->findText(
            QString::fromStdString(settings.webhookformat), Qt::MatchFixedString);
        format >= 0) {
        // MatchFixedString compares without case, so a stored format that differs from an item
        // only in case selects that item.
        WebhookFormatCombo->setCurrentIndex(format);
    }
    // Read from the platform, not from working; ApplyStartAtLogin compares the box with the
    // platform again on Ok.
    cbStartAtLogin->setChecked(platform::StartsAtLogin());
    WebhookHeaderEdit->setText(QString::fromStdString(settings.webhookheader));
    WebhookCaFileEdit->setText(QString::fromStdString(settings.webhookcafile));
    MachineNameEdit->setText(QString::fromStdString(settings.machinename));
    EventsFileEdit->setText(QString::fromStdString(settings.eventsfile));
    MetricsDirEdit->setText(QString::fromStdString(settings.metricsdir));
    cbKeepHistory->setChecked(settings.history);
    HistoryFileEdit->setText(QString::fromStdString(settings.historyfile));
    HistoryDaysEdit->setText(QString::number(settings.historydays));
    HistoryMaxMbEdit->setText(QString::number(settings.historymaxmb));
    ScanPortsEdit->setText(QString::number(settings.scanports));
    ScanSecondsEdit->setText(QString::number(settings.scanseconds));
    DDEServiceEdit->setText(QString::fromStdString(settings.defddeservicename));
    SFEdit->setText(QString::fromStdString(settings.defsoundfile));
    DisableSecondsEdit->setText(QString::number(settings.defdisablesecs));

    {
        // Signals are blocked while the rows are rebuilt, so no Click reaches SlotListClick for
        // each row; it runs once at the end, for row 0. Rows follow the slots in order, so row k
        // stands for working.slots[k].
        const QSignalBlocker quiet(SlotList);
        SlotList->clear();
        for (const PortConfiguration& slot : working.slots) {
            SlotList->addItem(SlotLine(slot));
        }
        SlotList->setCurrentRow(0);
    }
    {
        const QSignalBlocker quiet(FragList);
        FragList->clear();
        for (const std::string& fragment : working.ignoreList) {
            // Empty places of the fixed-size list are not shown, so the list holds only real
            // fragments, and OkBtnClick packs them to the front.
            if (!fragment.empty()) {
                FragList->addItem(QString::fromStdString(fragment));
            }
        }
        FragList->setCurrentRow(0);
    }
    SlotListClick();
}

// Sets the dialog's top to the main window's top, moved up so that its bottom stays within the
// screen height: with a 1080-pixel screen, a main window top of 900 and a 400-pixel dialog, top
// becomes 680. A main window whose left edge is 0 or less leaves the dialog's own left.
void TOptions::PlaceBesideMainWindow() {
    const QRect main = mainWindow->frameGeometry();
    const int left = main.left() > 0 ? main.left() : frameGeometry().left();
    int top = main.top();
    const int height = frameGeometry().height();
    if (const QScreen* screen = mainWindow->screen()) {
        const int screenHeight = screen->geometry().height();
        if (screenHeight < top + height) {
            top = screenHeight - height;
        }
    }
    move(left, top);
}

// The eight controls of a slot's own options, that is all of them but the port, the protocol and
// the use-defaults box.
void TOptions::SetSlotOptionControlsEnabled(bool enabled) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             AdvPlaySound, PlaySoundEdit, AdvBrowseBtn, AdvDDELink, AdvPortDisable,
             AdvDisableSecondsEdit, AdvCopyAddress, AdvFlashIcon}) {
        control->setEnabled(enabled);
    }
}

// Row -1, no selection, gives nullptr, which every slot handler checks; otherwise the pointer
// points into working.slots.
PortConfiguration* TOptions::SelectedSlot() {
    const int row = SlotList->currentRow();
    if (row < 0 || row >= slotCount) {
        return nullptr;
    }
    return &working.slots[row];
}

// index must be a valid row, and it names the same slot in working.slots.
void TOptions::SetSlotLine(int index) {
    SlotList->item(index)->setText(SlotLine(working.slots[index]));
}

// Shows the selected slot: its port and protocol always, then either the defaults with the option
// controls disabled, or the slot's own options.
void TOptions::SlotListClick() {
    PortConfiguration* slot = SelectedSlot();
    if (slot == nullptr) {
        return;
    }
    const AppSettings& settings = working.settings;
    if (slot->usedefaults) {
        cbUseDefaults->setChecked(true);
        PortEdit->setText(QString::fromStdString(slot->port.Str()));
        ProtocolCombo->setEditText(QString::fromStdString(slot->protocol.Str()));
        // A box whose state changes fires its handler, which copies the default shown into the
        // slot as well.
        AdvPortDisable->setChecked(settings.defdisable);
        AdvCopyAddress->setChecked(settings.defcopyaddress);
        AdvDDELink->setChecked(settings.defddelink);
        AdvPlaySound->setChecked(settings.defplaysound);
        AdvFlashIcon->setChecked(settings.defflashicon);
        PlaySoundEdit->setText(QString::fromStdString(settings.defsoundfile));
        AdvDisableSecondsEdit->setText(QString::number(settings.defdisablesecs));
        // Last: the check box handlers above enable the edits that belong to them.
        SetSlotOptionControlsEnabled(false);
        return;
    }
    // Fires cbUseDefaultsClick when the box was checked before, which enables the controls by
    // their old states; the lines below then set states and enabling for this slot.
    cbUseDefaults->setChecked(false);
    for (QCheckBox* box :
         {AdvPlaySound, AdvDDELink, AdvPortDisable, AdvCopyAddress, AdvFlashIcon}) {
        box->setEnabled(true);
    }
    PortEdit->setText(QString::fromStdString(slot->port.Str()));
    ProtocolCombo->setEditText(QString::fromStdString(slot->protocol.Str()));
    // A slot that is not disabled shows the default seconds in a disabled edit, so checking the
    // box later starts from the default; the sound file below is shown the same way.
    if (slot->disable) {
        AdvPortDisable->setChecked(true);
        AdvDisableSecondsEdit->setText(QString::number(slot->disablesecs));
        AdvDisableSecondsEdit->setEnabled(true);
    } else {
        AdvPortDisable->setChecked(false);
        AdvDisableSecondsEdit->setEnabled(false);
        AdvDisableSecondsEdit->setText(QString::number(settings.defdisablesecs));
    }
    AdvCopyAddress->setChecked(slot->copyaddress);
    AdvFlashIcon->setChecked(slot->flashicon);
    if (slot->playsound) {
        AdvPlaySound->setChecked(true);
        PlaySoundEdit->setEnabled(true);
        AdvBrowseBtn->setEnabled(true);
        PlaySoundEdit->setText(QString::fromStdString(slot->soundfile));
    } else {
        AdvPlaySound->setChecked(false);
        PlaySoundEdit->setEnabled(false);
        AdvBrowseBtn->setEnabled(false);
        PlaySoundEdit->setText(QString::fromStdString(settings.defsoundfile));
    }
    AdvDDELink->setChecked(slot->ddelink);
}

// ---- General page ---------------------------------------------------------------------------

void TOptions::cbPlaySoundClick(bool checked) {
    // Unlike cbDisablePortClick, this leaves settings.changed as it was.
    BrowseBtn->setEnabled(checked);
    SFEdit->setEnabled(checked);
    working.settings.defplaysound = checked;
}

void TOptions::cbDisablePortClick(bool checked) {
    DisableSecondsEdit->setEnabled(checked);
    working.settings.defdisable = checked;
    working.settings.changed = true;
}

void TOptions::DDEServiceEditChange(const QString& text) {
    working.settings.defddeservicename = text.toStdString();
    working.settings.changed = true;
}

void TOptions::SFEditChange(const QString& text) {
    working.settings.defsoundfile = text.toStdString();
}

// Sets settings.changed only when StoreSeconds took a number; an empty or refused text keeps the
// old seconds.
void TOptions::DisableSecondsEditChange() {
    if (StoreSeconds(DisableSecondsEdit, working.settings.defdisablesecs)) {
        working.settings.changed = true;
    }
}

// setText fires SFEditChange, which stores the chosen path in the defaults.
void TOptions::BrowseBtnClick() {
    const QString path = GetSound();
    if (!path.isEmpty()) {
        SFEdit->setText(path);
    }
}

// Returns whether field took a new value. An empty text is let be, so the user can clear the box
// and type anew; "$3C" stores 60, and "70000" is refused. Clearing a refused text fires
// textChanged again with an empty text, which returns false at once.
bool TOptions::StoreSeconds(QLineEdit* box, std::uint16_t& field) {
    if (box->text().isEmpty()) {
        return false;
    }
    // A count of seconds that does not fit the field would silently become another count, so
    // it is refused like any other text that is no number.
    const std::optional<std::uint16_t> seconds = ParseTypedWord(box->text().toStdString());
    if (!seconds) {
        showMessage(invalidNumber);
        box->clear();
        return false;
    }
    field = *seconds;
    return true;
}

void TOptions::BindText(QLineEdit* box, std::string AppSettings::*field) {
    connect(box, &QLineEdit::textChanged, this,
            [this, field](const QString& text) { working.settings.*field = text.toStdString(); });
}

// Read with QString::toInt, decimal only, so "$10" is refused here though the seconds edits take
// it. A refused text clears the box, and the field keeps its last good value until a number in
// range is typed.
void TOptions::BindNumber(QLineEdit* box, std::int32_t AppSettings::*field, std::int32_t lowest,
                          std::int32_t highest) {
    connect(box, &QLineEdit::textChanged, this, [this, box, field, lowest, highest] {
        if (box->text().isEmpty()) {
            return;
        }
        bool isNumber = false;
        const int value = box->text().toInt(&isNumber);
        if (!isNumber || value < lowest || value > highest) {
            showMessage(NumberRangeText(lowest, highest));
            box->clear();
            return;
        }
        working.settings.*field = value;
    });
}

// An empty header means none and passes, and any other must be accepted by ParseHeaderLine. On
// failure the edit's grandparent is made the current page and the edit takes the focus before the
// message.
bool TOptions::WebhookHeaderUsable() {
    if (working.settings.webhookheader.empty() || ParseHeaderLine(working.settings.webhookheader)) {
        return true;
    }
    PageControl->setCurrentWidget(WebhookHeaderEdit->parentWidget()->parentWidget());
    WebhookHeaderEdit->setFocus();
    showMessage(unusableHeader);
    return false;
}

// ---- Advanced page --------------------------------------------------------------------------

void TOptions::cbUseDefaultsClick(bool checked) {
    // When checked, ApplyDefaults copies the defaults into the slot and the controls show that
    // copy, disabled. When unchecked, the slot keeps the copied values as its own, and each edit
    // is enabled as its box says.
    PortConfiguration* slot = SelectedSlot();
    if (slot == nullptr) {
        return;
    }
    if (checked) {
        const AppSettings& settings = working.settings;
        ApplyDefaults(*slot, settings);
        AdvPortDisable->setChecked(slot->disable);
        AdvCopyAddress->setChecked(slot->copyaddress);
        AdvDDELink->setChecked(slot->ddelink);
        AdvPlaySound->setChecked(slot->playsound);
        AdvFlashIcon->setChecked(slot->flashicon);
        // The edits show the copied values too, so unchecking the box later shows what the
        // slot really holds.
        PlaySoundEdit->setText(QString::fromStdString(slot->soundfile));
        AdvDisableSecondsEdit->setText(QString::number(slot->disablesecs));
        SetSlotOptionControlsEnabled(false);
        slot->usedefaults = true;
        return;
    }
    for (QCheckBox* box :
         {AdvPlaySound, AdvDDELink, AdvPortDisable, AdvCopyAddress, AdvFlashIcon}) {
        box->setEnabled(true);
    }
    PlaySoundEdit->setEnabled(AdvPlaySound->isChecked());
    AdvBrowseBtn->setEnabled(AdvPlaySound->isChecked());
    AdvDisableSecondsEdit->setEnabled(AdvPortDisable->isChecked());
    slot->usedefaults = false;
}

void TOptions::AdvPlaySoundClick(bool checked) {
    // The enabling follows the box even with no slot selected; only the stored value needs a slot.
    AdvBrowseBtn->setEnabled(checked);
    PlaySoundEdit->setEnabled(checked);
    if (PortConfiguration* slot = SelectedSlot()) {
        slot->playsound = checked;
    }
}

void TOptions::AdvPortDisableClick(bool checked) {
    AdvDisableSecondsEdit->setEnabled(checked);
    if (PortConfiguration* slot = SelectedSlot()) {
        slot->disable = checked;
    }
}

void TOptions::PlaySoundEditChange(const QString& text) {
    if (PortConfiguration* slot = SelectedSlot()) {
        slot->soundfile = text.toStdString();
    }
}

void TOptions::AdvDisableSecondsEditChange() {
    // Nothing reaches working with no slot selected; StoreSeconds deals with empty and refused
    // text.
    if (PortConfiguration* slot = SelectedSlot()) {
        StoreSeconds(AdvDisableSecondsEdit, slot->disablesecs);
    }
}

void TOptions::AdvBrowseBtnClick() {
    const QString path = GetSound();
    if (!path.isEmpty()) {
        PlaySoundEdit->setText(path);
    }
}

void TOptions::AddPortBtnClick() {
    // Assigns the typed port and protocol to the selected slot, or frees it when the port is 0.
    // The row is rewritten and slot->changed set only when the slot was changed.
    PortConfiguration* slot = SelectedSlot();
    if (slot == nullptr) {
        return;
    }
    const int index = SlotList->currentRow();
    // Outside 0 to 65535 the listener would bind another port than the one shown and logged.
    const std::optional<std::uint16_t> number = ParseTypedWord(PortEdit->text().toStdString());
    // A refused port leaves the slot as it was and resets the edit to 0.
    if (!number) {
        showMessage(invalidPortNumber);
        PortEdit->setText("0");
        return;
    }
    // Decided on the number, not the text: "00" assigned as typed would listen on a port the
    // system picks at random.
    if (*number == 0) {
        // Port 0 frees the slot: it goes back to "tcp" and "0" with the defaults, and whatever
        // protocol was typed is ignored.
        slot->usedefaults = true;
        slot->protocol = "tcp";
        slot->port = "0";
    } else {
        const QString protocol = ProtocolWord(ProtocolCombo->currentText());
        if (protocol.isEmpty()) {
            // Refused before any change to the slot; the edits keep what was typed.
            showMessage(invalidProtocol);
            return;
        }
        // FindSlot gives the index of a slot holding this port and protocol, or -1; the selected
        // slot itself may hold it, so giving a slot its own port again passes.
        const int holder = FindSlot(working.slots, *number, protocol.toStdString());
        if (holder != -1 && holder != index) {
            showMessage(samePortTwice);
            return;
        }
        // Stored as plain decimal, the form in which attacks are matched to their slot: "0139"
        // would listen on 139 while no attack on 139 found the slot.
        slot->port = std::to_string(*number);
        slot->protocol = protocol.toStdString();
        // The slot keeps the use-defaults box as it stands.
        slot->usedefaults = cbUseDefaults->isChecked();
        // The edits show the stored form: "0139" with "TCP" becomes "139" and "tcp".
        PortEdit->setText(QString::fromStdString(slot->port.Str()));
        ProtocolCombo->setEditText(protocol);
    }
    SetSlotLine(index);
    slot->changed = true;
}

// ---- Ignore page ----------------------------------------------------------------------------

void TOptions::FAddBrnClick() {
    // An empty entry would end the list for the matcher, switching off every fragment after it.
    if (FragEdit->text().isEmpty()) {
        return;
    }
    // At most ignoreListSize rows, which are the places OkBtnClick can copy.
    if (FragList->count() >= ignoreListSize) {
        showMessage(tooManyFragments);
        return;
    }
    FragList->addItem(FragEdit->text());
    FragEdit->clear();
}

// Copies the selected fragment into the edit; changing it there changes no row until it is added
// as a new one.
void TOptions::FragListClick() {
    if (const QListWidgetItem* item = FragList->currentItem()) {
        FragEdit->setText(item->text());
    }
}

void TOptions::FRemoveBtnClick() {
    const int row = FragList->currentRow();
    if (row >= 0) {
        // The list's signals are blocked so that removing the row reaches none of its handlers,
        // such as FragListClick; takeItem hands the item over, and delete frees it.
        const QSignalBlocker quiet(FragList);
        delete FragList->takeItem(row);
    }
    FragEdit->clear();
}

// ---- Buttons --------------------------------------------------------------------------------

void TOptions::OkBtnClick() {
    // Checked before anything else, so a refused header leaves the dialog open with nothing saved.
    if (!WebhookHeaderUsable()) {
        return;
    }
    // Ok stays disabled until the save and the start-at-login change are done, and is enabled
    // again before done, so the next showing finds it usable.
    OkBtn->setEnabled(false);
    // The fixed-size list is emptied first, so places beyond the rows end up empty; rows are
    // copied in order from place 0.
    working.ignoreList.fill({});
    // Rows beyond ignoreListSize are cut off.
    const int fragments = std::min(FragList->count(), ignoreListSize);
    for (int k = 0; k < fragments; ++k) {
        working.ignoreList[k] = FragList->item(k)->text().toStdString();
    }
    // The slots that use the defaults are saved without options, so they need the new
    // defaults only when the configuration is applied.
    SaveConfiguration();
    // Runs after the save, so a failure here, which is only logged, cannot keep the settings from
    // being saved.
    ApplyStartAtLogin();
    OkBtn->setEnabled(true);
    done(mrOk);
}

void TOptions::SaveConfiguration() {
    try {
        // Any std::exception from the store is logged, and the dialog still closes with mrOk.
        store.SaveConfiguration(working);
    } catch (const std::exception& e) {
        // The confirmed configuration is applied all the same; only the file lags behind,
        // which the user must learn about.
        log.LogMessage(std::string("Settings could not be saved: ") + e.what());
    }
    // Taken after the save in every case, so whatever warnings the store holds, this save's
    // included, reach the log.
    for (const std::string& warning : store.TakeWarnings()) {
        log.LogMessage(warning);
    }
}

void TOptions::ApplyStartAtLogin() {
    // Only a change is written, so an entry the user adapted by hand survives every "Ok".
    const bool wanted = cbStartAtLogin->isChecked();
    // The box is compared with the platform as it stands at the moment of Ok.
    if (wanted == platform::StartsAtLogin()) {
        return;
    }
    try {
        platform::SetStartAtLogin(wanted);
    } catch (const platform::EAutostartError& e) {
        // An EAutostartError is only logged; the dialog still closes with mrOk.
        log.LogMessage(e.what());
    }
}

void TOptions::CancelBtnClick() {
    // Nothing is saved; working keeps the edits made so far.
    done(mrCancel);
}

void TOptions::reject() {
    // Esc and the title-bar close button come here and end the dialog as Cancel does.
    done(mrCancel);
}

void TOptions::HelpBtnClick() {
    // F1 and the help button both open the topic held in helpContext.
    openHelpTopic(helpContext);
}
