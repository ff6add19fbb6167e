// The options dialog's design: every control with its caption and initial state, named as in the
// design, and how the three pages and the buttons are arranged. What the controls do is the
// dialog's (TOptions), which is built on this design as on a form.
#pragma once

#include "settings/ListBox.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

class OptionsDesign {
  public:
    // Controls, named as in the dialog's design.
    QTabWidget* PageControl;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;
    // "General Options".
    QCheckBox* cbStayOnTop;
    QCheckBox* cbRunMinimized;
    QCheckBox* cbUseSysTray;
    QCheckBox* cbSaveWindowPos;
    QCheckBox* cbBlockScan;
    QLineEdit* DDEServiceEdit;
    QCheckBox* cbPlaySound;
    QLineEdit* SFEdit;
    QPushButton* BrowseBtn;
    QCheckBox* cbDDELink;
    QCheckBox* cbDisablePort;
    QLineEdit* DisableSecondsEdit;
    QCheckBox* cbCopyAddress;
    QCheckBox* cbFlashIcon;
    // "More Options": what the design's pages do not have. The stealth-probe watch, desktop
    // notifications, and the login autostart entry, whose state is the entry's existence and
    // which "Ok" writes.
    QCheckBox* cbDetectStealthScans;
    QCheckBox* cbShowNotifications;
    QCheckBox* cbStartAtLogin;
    // The port-scan guard's sender rule (scanports, scanseconds).
    QLineEdit* ScanPortsEdit;
    QLineEdit* ScanSecondsEdit;
    // The attack history (history, historyfile, historydays, historymaxmb).
    QCheckBox* cbKeepHistory;
    QLineEdit* HistoryFileEdit;
    QLineEdit* HistoryDaysEdit;
    QLineEdit* HistoryMaxMbEdit;
    // The events file and the metrics folder.
    QLineEdit* EventsFileEdit;
    QLineEdit* MetricsDirEdit;
    // Alerts posted to a webhook: its address, kind of receiver and a test; its header line, CA
    // file, and the name alerts give this machine.
    QLineEdit* WebhookUrlEdit;
    QComboBox* WebhookFormatCombo;
    QPushButton* TestAlertBtn;
    QLineEdit* WebhookHeaderEdit;
    QLineEdit* WebhookCaFileEdit;
    QLineEdit* MachineNameEdit;
    // "Advanced Port Options".
    ListBox* SlotList;
    QCheckBox* cbUseDefaults;
    QLineEdit* PortEdit;
    QComboBox* ProtocolCombo;
    QPushButton* AddPortBtn;
    QCheckBox* AdvPlaySound;
    QLineEdit* PlaySoundEdit;
    QPushButton* AdvBrowseBtn;
    QCheckBox* AdvDDELink;
    QCheckBox* AdvPortDisable;
    QLineEdit* AdvDisableSecondsEdit;
    QCheckBox* AdvCopyAddress;
    QCheckBox* AdvFlashIcon;
    // "Ignore".
    ListBox* FragList;
    QLineEdit* FragEdit;
    QPushButton* FAddBrn;
    QPushButton* FRemoveBtn;
    QPlainTextEdit* Memo1;


  protected:
    // Builds every control into dialog, laid out with a fixed border.
    void BuildDesign(QDialog& dialog);

  private:
    QWidget* BuildGeneralPage();
    QWidget* BuildAdvancedPage();
    QWidget* BuildIgnorePage();
    QWidget* BuildMorePage();
};
