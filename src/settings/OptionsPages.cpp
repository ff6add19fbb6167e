// The options dialog's three pages: every control with its caption and initial state, and how
// the controls are arranged. What the controls do is in optionu.cpp.
#include "settings/optionu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The edit starts disabled and is owned by parent, while the check box beside it starts unchecked.
QLineEdit* MakeDisabledEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setEnabled(false);
    return edit;
}

QPushButton* MakeDisabledButton(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setEnabled(false);
    return button;
}

}  // namespace

// The page has no parent until the caller places it; every control is parented either to the page
// or to its group.
QWidget* TOptions::BuildGeneralPage() {
    auto* page = new QWidget;
    cbStayOnTop = new QCheckBox("Stay On Top", page);
    cbRunMinimized = new QCheckBox("Run Minimized", page);
    cbUseSysTray = new QCheckBox("Use SysTray", page);
    cbSaveWindowPos = new QCheckBox("Save Window Position", page);
    cbBlockScan = new QCheckBox("Block Port Scanners", page);
    DDEServiceEdit = new QLineEdit("mirc", page);

    // Unlike the page's other controls, these eight are parented to the group, and the grid made
    // on the group below lays them out.
    auto* defaults = new QGroupBox("Default Port Options", page);
    cbPlaySound = new QCheckBox("Play Sound", defaults);
    SFEdit = MakeDisabledEdit(defaults);
    BrowseBtn = MakeDisabledButton("Browse", defaults);
    cbDDELink = new QCheckBox("Enable DDE Link", defaults);
    cbDisablePort = new QCheckBox("Disable Port For", defaults);
    DisableSecondsEdit = MakeDisabledEdit(defaults);
    cbCopyAddress = new QCheckBox("Copy Address To Clipboard", defaults);
    cbFlashIcon = new QCheckBox("Flash Icon", defaults);

    // The grid has five rows: check boxes in column 0 and edits in column 1, with the Browse
    // button in row 0 and the Seconds label in row 2 of column 2.
    auto* defaultsLayout = new QGridLayout(defaults);
    defaultsLayout->addWidget(cbPlaySound, 0, 0);
    defaultsLayout->addWidget(SFEdit, 0, 1);
    defaultsLayout->addWidget(BrowseBtn, 0, 2);
    defaultsLayout->addWidget(cbDDELink, 1, 0);
    defaultsLayout->addWidget(cbDisablePort, 2, 0);
    defaultsLayout->addWidget(DisableSecondsEdit, 2, 1);
    defaultsLayout->addWidget(new QLabel("Seconds.", defaults), 2, 2);
    defaultsLayout->addWidget(cbCopyAddress, 3, 0);
    defaultsLayout->addWidget(cbFlashIcon, 4, 0);

    auto* service = new QHBoxLayout;
    service->addWidget(new QLabel("DDE Service Name: ", page));
    service->addWidget(DDEServiceEdit);

    auto* layout = new QVBoxLayout(page);
    // The list's order is the check boxes' top-to-bottom order.
    for (QCheckBox* box :
         {cbStayOnTop, cbRunMinimized, cbUseSysTray, cbSaveWindowPos, cbBlockScan}) {
        layout->addWidget(box);
    }
    layout->addLayout(service);
    layout->addWidget(defaults);
    return page;
}

QWidget* TOptions::BuildAdvancedPage() {
    auto* page = new QWidget;
    // This is a plain QListWidget with single selection; its currentRowChanged signal fires only
    // when the current line changes, so a press on the line already current sends no such signal.
    SlotList = new QListWidget(page);
    SlotList->setSelectionMode(QAbstractItemView::SingleSelection);
    cbUseDefaults = new QCheckBox("Use Default Port Options", page);
    // Use Default Port Options starts checked; no other check box here does.
    cbUseDefaults->setChecked(true);
    PortEdit = new QLineEdit(page);
    ProtocolCombo = new QComboBox(page);
    // The combo is editable, so a protocol other than tcp and udp can be typed; setEditText shows
    // tcp to begin with.
    ProtocolCombo->setEditable(true);
    ProtocolCombo->addItems({"tcp", "udp"});
    ProtocolCombo->setEditText("tcp");
    AddPortBtn = new QPushButton("Add/Modify Port", page);

    // This group holds the slot's own options, built control by control like the defaults group on
    // the General page, with the Adv fields and PlaySoundEdit.
    auto* options = new QGroupBox("Port Options", page);
    AdvPlaySound = new QCheckBox("Play Sound", options);
    PlaySoundEdit = MakeDisabledEdit(options);
    AdvBrowseBtn = MakeDisabledButton("Browse", options);
    AdvDDELink = new QCheckBox("Enable DDE Link", options);
    AdvPortDisable = new QCheckBox("Disable Port For", options);
    AdvDisableSecondsEdit = MakeDisabledEdit(options);
    AdvCopyAddress = new QCheckBox("Copy Address To Clipboard", options);
    AdvFlashIcon = new QCheckBox("Flash Icon", options);

    // This is the same five-row grid as the defaults group, so the two groups line up alike.
    auto* optionsLayout = new QGridLayout(options);
    optionsLayout->addWidget(AdvPlaySound, 0, 0);
    optionsLayout->addWidget(PlaySoundEdit, 0, 1);
    optionsLayout->addWidget(AdvBrowseBtn, 0, 2);
    optionsLayout->addWidget(AdvDDELink, 1, 0);
    optionsLayout->addWidget(AdvPortDisable, 2, 0);
    optionsLayout->addWidget(AdvDisableSecondsEdit, 2, 1);
    optionsLayout->addWidget(new QLabel("Seconds.", options), 2, 2);
    optionsLayout->addWidget(AdvCopyAddress, 3, 0);
    optionsLayout->addWidget(AdvFlashIcon, 4, 0);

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

    // The slot list sits on the left and the editing column on the right.
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(slotColumn);
    layout->addLayout(editColumn);
    return page;
}

QWidget* TOptions::BuildIgnorePage() {
    auto* page = new QWidget;
    FragList = new QListWidget(page);
    // Single selection means at most one fragment line is selected at a time.
    FragList->setSelectionMode(QAbstractItemView::SingleSelection);
    FragEdit = new QLineEdit(page);
    FAddBrn = new QPushButton("Add", page);
    FRemoveBtn = new QPushButton("Remove", page);
    Memo1 = new QPlainTextEdit(page);
    // The memo is read-only: it shows the help text set below and takes no typing.
    Memo1->setReadOnly(true);
    Memo1->setPlainText(
        "Enter an address fragment here that you \n"
        "want Zembrik to ignore.  I usually\n"
        "enter 192.168 to skip my local network\n"
        "traffic.");
    // The sheet is set on Memo1 and its selector names QPlainTextEdit, so only the memo takes
    // white text on purple.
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

    // The fragment list sits on the left, with the edit, the Add and Remove row and the memo
    // stacked on the right.
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(listColumn);
    layout->addLayout(editColumn);
    return page;
}
