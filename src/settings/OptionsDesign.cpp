/*
 * Builds the options dialog's controls into a QDialog and keeps each one in a public pointer of
 * OptionsDesign. BuildDesign adds four tabs, each made by a page builder that creates a parentless
 * page, fills that page's pointers and returns it. It then lays out the Ok, Cancel and Help row
 * beneath the tabs. The General and Advanced pages get their option groups from one shared builder
 * that hands its controls back through reference parameters. Every control ends up owned by the
 * dialog through Qt parents, and the pointers hold values only once BuildDesign has run.
 */
#include "settings/OptionsDesign.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The edit starts disabled and is owned by parent, while the check box created beside it starts
// unchecked, as every QCheckBox does.
QLineEdit* MakeDisabledEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setEnabled(false);
    return edit;
}

// A line edit's width for a sample of its content: the text plus the room of one widest
// character, which stands for the frame and the margins.
int WidthFor(const QLineEdit* edit, const QString& sample) {
    // The width comes from the edit's font at the time of the call, so a later change of font does
    // not resize an edit given a fixed width from it.
    return edit->fontMetrics().horizontalAdvance(sample) + edit->minimumSizeHint().width();
}

QPushButton* MakeDisabledButton(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setEnabled(false);
    return button;
}

// The default options and a slot's own options look alike: a group of the five option check
// boxes with the sound file, its browse button and the seconds, edits and button disabled.
QGroupBox* BuildPortOptionsGroup(const QString& title, QWidget* parent, QCheckBox*& playSound,
                                 QLineEdit*& soundFile, QPushButton*& browse, QCheckBox*& ddeLink,
                                 QCheckBox*& disablePort, QLineEdit*& seconds,
                                 QCheckBox*& copyAddress, QCheckBox*& flashIcon) {
    // The group is parented to the page and each control below to the group; the grid made on the
    // group at the end keeps them there.
    auto* group = new QGroupBox(title, parent);
    playSound = new QCheckBox("Play Sound", group);
    soundFile = MakeDisabledEdit(group);
    browse = MakeDisabledButton("Browse", group);
    ddeLink = new QCheckBox("Enable DDE Link", group);
    disablePort = new QCheckBox("Disable Port For", group);
    seconds = MakeDisabledEdit(group);
    copyAddress = new QCheckBox("Copy Address To Clipboard", group);
    flashIcon = new QCheckBox("Flash Icon", group);
    // Room for a whole path to a sound file, and for the five digits of the longest count of
    // seconds.
    soundFile->setMinimumWidth(soundFile->fontMetrics().averageCharWidth() * 45);
    seconds->setFixedWidth(WidthFor(seconds, "65535"));

    // The seconds edit and its label share one row that spans columns 1 and 2 of the grid, so the
    // label sits next to the fixed-width edit rather than in the Browse column, and the stretch
    // takes the spare room.
    auto* secondsRow = new QHBoxLayout;
    secondsRow->addWidget(seconds);
    secondsRow->addWidget(new QLabel("Seconds.", group));
    secondsRow->addStretch();

    // The grid has five rows: check boxes in column 0, the sound file edit and the seconds row in
    // column 1, and Browse in column 2; rows 1, 3 and 4 hold only their check box.
    auto* layout = new QGridLayout(group);
    layout->addWidget(playSound, 0, 0);
    layout->addWidget(soundFile, 0, 1);
    layout->addWidget(browse, 0, 2);
    layout->addWidget(ddeLink, 1, 0);
    layout->addWidget(disablePort, 2, 0);
    layout->addLayout(secondsRow, 2, 1, 1, 2);
    layout->addWidget(copyAddress, 3, 0);
    layout->addWidget(flashIcon, 4, 0);
    return group;
}

}  // namespace

// The order of the addTab calls fixes the tab indices: 0 General Options, 1 Advanced Port Options,
// 2 Ignore, 3 More Options. addTab reparents each parentless page into PageControl.
void OptionsDesign::BuildDesign(QDialog& dialog) {
    PageControl = new QTabWidget(&dialog);
    PageControl->addTab(BuildGeneralPage(), "General Options");
    PageControl->addTab(BuildAdvancedPage(), "Advanced Port Options");
    PageControl->addTab(BuildIgnorePage(), "Ignore");
    PageControl->addTab(BuildMorePage(), "More Options");

    OkBtn = new QPushButton("Ok", &dialog);
    // As the default button, Ok is pressed when Enter is pressed in the dialog.
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", &dialog);
    HelpBtn = new QPushButton("Help", &dialog);
    // The row is created without a parent; the dialog's vertical layout takes it below the tabs,
    // and the leading stretch pushes the three buttons to the right.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);
    // SetFixedSize holds the dialog at its layout's size hint, so the user cannot resize it and it
    // follows only changes in the contents' hints.
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed dialog border
}

QWidget* OptionsDesign::BuildGeneralPage() {
    auto* page = new QWidget;
    cbStayOnTop = new QCheckBox("Stay On Top", page);
    cbRunMinimized = new QCheckBox("Run Minimized", page);
    cbUseSysTray = new QCheckBox("Use SysTray", page);
    cbSaveWindowPos = new QCheckBox("Save Window Position", page);
    cbBlockScan = new QCheckBox("Block Port Scanners", page);
    DDEServiceEdit = new QLineEdit("mirc", page);

    // After this call, cbPlaySound through cbFlashIcon point into the new group, because the
    // builder writes each control through a reference parameter.
    QGroupBox* defaults = BuildPortOptionsGroup("Default Port Options", page, cbPlaySound, SFEdit,
                                                BrowseBtn, cbDDELink, cbDisablePort,
                                                DisableSecondsEdit, cbCopyAddress, cbFlashIcon);

    auto* service = new QHBoxLayout;
    service->addWidget(new QLabel("DDE Service Name: ", page));
    service->addWidget(DDEServiceEdit);

    auto* layout = new QVBoxLayout(page);
    for (QCheckBox* box :
         {cbStayOnTop, cbRunMinimized, cbUseSysTray, cbSaveWindowPos, cbBlockScan}) {
        layout->addWidget(box);
    }
    layout->addLayout(service);
    layout->addWidget(defaults);
    return page;
}

QWidget* OptionsDesign::BuildAdvancedPage() {
    auto* page = new QWidget;
    // A ListBox sends Click on every press on a line, including the current one.
    SlotList = new ListBox(page);
    cbUseDefaults = new QCheckBox("Use Default Port Options", page);
    // Use Default Port Options starts checked, unlike every other check box of the dialog.
    cbUseDefaults->setChecked(true);
    PortEdit = new QLineEdit(page);
    ProtocolCombo = new QComboBox(page);
    // The combo is editable, so a protocol other than the two items can be typed; setEditText then
    // shows tcp as the starting text.
    ProtocolCombo->setEditable(true);
    ProtocolCombo->addItems({"tcp", "udp"});
    ProtocolCombo->setEditText("tcp");
    AddPortBtn = new QPushButton("Add/Modify Port", page);

    // This is the same builder as on the General page, here filling the Adv fields and
    // PlaySoundEdit for the selected slot.
    QGroupBox* options = BuildPortOptionsGroup("Port Options", page, AdvPlaySound, PlaySoundEdit,
                                               AdvBrowseBtn, AdvDDELink, AdvPortDisable,
                                               AdvDisableSecondsEdit, AdvCopyAddress, AdvFlashIcon);

    auto* slotColumn = new QVBoxLayout;
    slotColumn->addWidget(new QLabel("Current slots", page));
    slotColumn->addWidget(SlotList);

    auto* portRow = new QGridLayout;
    portRow->addWidget(new QLabel("Port to monitor (0 = unassigned): ", page), 0, 0);
    portRow->addWidget(PortEdit, 0, 1);
    portRow->addWidget(new QLabel("Protocol:", page), 1, 0);
    portRow->addWidget(ProtocolCombo, 1, 1);

    auto* editColumn = new QVBoxLayout;
    editColumn->addWidget(cbUseDefaults);
    editColumn->addLayout(portRow);
    editColumn->addWidget(AddPortBtn);
    editColumn->addWidget(options);

    auto* layout = new QHBoxLayout(page);
    layout->addLayout(slotColumn);
    layout->addLayout(editColumn);
    return page;
}

QWidget* OptionsDesign::BuildMorePage() {
    auto* page = new QWidget;
    cbDetectStealthScans = new QCheckBox("Detect stealth scans", page);
    cbShowNotifications = new QCheckBox("Show desktop notifications", page);
    cbStartAtLogin = new QCheckBox("Start Zembrik when I log in", page);

    auto* scanGroup = new QGroupBox("A sender is scanning when it touches", page);
    ScanPortsEdit = new QLineEdit(scanGroup);
    ScanSecondsEdit = new QLineEdit(scanGroup);
    // Each fixed width fits the digit count of its sample: 2 digits for the ports and 5 for the
    // seconds.
    ScanPortsEdit->setFixedWidth(WidthFor(ScanPortsEdit, "50"));
    ScanSecondsEdit->setFixedWidth(WidthFor(ScanSecondsEdit, "86400"));
    auto* scanRow = new QHBoxLayout(scanGroup);
    scanRow->addWidget(ScanPortsEdit);
    scanRow->addWidget(new QLabel("watched ports within", scanGroup));
    scanRow->addWidget(ScanSecondsEdit);
    scanRow->addWidget(new QLabel("seconds (0 ports: never).", scanGroup));
    scanRow->addStretch();

    auto* historyGroup = new QGroupBox("Attack history", page);
    cbKeepHistory = new QCheckBox("Keep the attack history", historyGroup);
    HistoryFileEdit = new QLineEdit(historyGroup);
    // A placeholder shows only while the edit is empty and is never part of text(), so the file
    // name reads as empty until one is typed.
    HistoryFileEdit->setPlaceholderText("the default place");
    HistoryDaysEdit = new QLineEdit(historyGroup);
    HistoryMaxMbEdit = new QLineEdit(historyGroup);
    // The same rule gives 5 digits for the days and 7 for the megabytes.
    HistoryDaysEdit->setFixedWidth(WidthFor(HistoryDaysEdit, "36500"));
    HistoryMaxMbEdit->setFixedWidth(WidthFor(HistoryMaxMbEdit, "1048576"));
    auto* historyLayout = new QGridLayout(historyGroup);
    // The history grid has four columns: the check box spans all four, the file edit spans columns
    // 1 to 3, and row 2 holds two label-and-edit pairs.
    historyLayout->addWidget(cbKeepHistory, 0, 0, 1, 4);
    historyLayout->addWidget(new QLabel("File:", historyGroup), 1, 0);
    historyLayout->addWidget(HistoryFileEdit, 1, 1, 1, 3);
    historyLayout->addWidget(new QLabel("Keep days (0: all):", historyGroup), 2, 0);
    historyLayout->addWidget(HistoryDaysEdit, 2, 1);
    historyLayout->addWidget(new QLabel("At most MB (0: no limit):", historyGroup), 2, 2);
    historyLayout->addWidget(HistoryMaxMbEdit, 2, 3);

    auto* filesGroup = new QGroupBox("Other outputs", page);
    EventsFileEdit = new QLineEdit(filesGroup);
    EventsFileEdit->setPlaceholderText("none");
    MetricsDirEdit = new QLineEdit(filesGroup);
    MetricsDirEdit->setPlaceholderText("none");
    auto* filesLayout = new QGridLayout(filesGroup);
    filesLayout->addWidget(new QLabel("Events file (JSON lines):", filesGroup), 0, 0);
    filesLayout->addWidget(EventsFileEdit, 0, 1);
    filesLayout->addWidget(new QLabel("Metrics folder:", filesGroup), 1, 0);
    filesLayout->addWidget(MetricsDirEdit, 1, 1);

    auto* webhookGroup = new QGroupBox("Webhook", page);
    WebhookUrlEdit = new QLineEdit(webhookGroup);
    WebhookUrlEdit->setPlaceholderText("https://...");
    WebhookFormatCombo = new QComboBox(webhookGroup);
    // The combo is not editable, so the choice is always one of these three, at index 0 json, 1
    // ntfy and 2 slack.
    WebhookFormatCombo->addItems({"json", "ntfy", "slack"});
    TestAlertBtn = new QPushButton("Send a test alert", webhookGroup);
    WebhookHeaderEdit = new QLineEdit(webhookGroup);
    WebhookHeaderEdit->setPlaceholderText("Authorization: Bearer ...");
    WebhookCaFileEdit = new QLineEdit(webhookGroup);
    WebhookCaFileEdit->setPlaceholderText("the system's certificates only");
    MachineNameEdit = new QLineEdit(webhookGroup);
    MachineNameEdit->setPlaceholderText("the host name alone");
    // Row 0 puts the address, format and test button side by side; in rows 1 to 3 each edit spans
    // columns 1 to 3, the width of those three.
    auto* webhookLayout = new QGridLayout(webhookGroup);
    webhookLayout->addWidget(new QLabel("Address:", webhookGroup), 0, 0);
    webhookLayout->addWidget(WebhookUrlEdit, 0, 1);
    webhookLayout->addWidget(WebhookFormatCombo, 0, 2);
    webhookLayout->addWidget(TestAlertBtn, 0, 3);
    webhookLayout->addWidget(new QLabel("Header line:", webhookGroup), 1, 0);
    webhookLayout->addWidget(WebhookHeaderEdit, 1, 1, 1, 3);
    webhookLayout->addWidget(new QLabel("CA file:", webhookGroup), 2, 0);
    webhookLayout->addWidget(WebhookCaFileEdit, 2, 1, 1, 3);
    webhookLayout->addWidget(new QLabel("This machine's name:", webhookGroup), 3, 0);
    webhookLayout->addWidget(MachineNameEdit, 3, 1, 1, 3);

    auto* layout = new QVBoxLayout(page);
    for (QCheckBox* box : {cbDetectStealthScans, cbShowNotifications, cbStartAtLogin}) {
        layout->addWidget(box);
    }
    // The check boxes come first, then the four groups in this order from top to bottom.
    for (QGroupBox* group : {scanGroup, historyGroup, filesGroup, webhookGroup}) {
        layout->addWidget(group);
    }
    // The closing stretch takes the spare height, so the groups stay packed at the top when
    // another page makes the tabs taller.
    layout->addStretch();
    return page;
}

QWidget* OptionsDesign::BuildIgnorePage() {
    auto* page = new QWidget;
    // The fragment list is a ListBox too, so a press on the line already selected still sends
    // Click.
    FragList = new ListBox(page);
    FragEdit = new QLineEdit(page);
    FAddBrn = new QPushButton("Add", page);
    FRemoveBtn = new QPushButton("Remove", page);
    Memo1 = new QPlainTextEdit(page);
    Memo1->setReadOnly(true);
    Memo1->setPlainText(
        "Enter an address fragment here that you \n"
        "want Zembrik to ignore.  I usually\n"
        "enter 192.168 to skip my local network\n"
        "traffic.\n"
        "\n"
        "A range works too: 10.0.0.0/8 or\n"
        "2001:db8::/32.");
    // The selector names QPlainTextEdit and the sheet is set on Memo1 itself, so the colours reach
    // the memo and no other widget on the page.
    Memo1->setStyleSheet("QPlainTextEdit { color: white; background-color: purple; }");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FAddBrn);
    buttons->addWidget(FRemoveBtn);

    auto* editColumn = new QVBoxLayout;
    editColumn->addWidget(FragEdit);
    editColumn->addLayout(buttons);
    editColumn->addWidget(Memo1);

    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(new QLabel("Fragments/Addresses", page));
    listColumn->addWidget(FragList);

    auto* layout = new QHBoxLayout(page);
    layout->addLayout(listColumn);
    layout->addLayout(editColumn);
    return page;
}
