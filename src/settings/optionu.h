// The options dialog: general options and default port options, the 50 port slots with their
// own options, and the ignore fragments. It edits a working copy of the running configuration;
// "Ok" saves it and leaves it for the main window to apply; "Cancel" throws it away. Created
// once and reused for every showing, it keeps its control states in between. Its controls are
// built by its design (OptionsDesign).
//
// Filling rule: the dialog sets controls from the data through the same signals the user
// triggers, so a handler runs exactly when a shown state or text changes and stores what was
// just shown. Setting a list selection runs no handler.
#pragma once

#include "config/Configuration.h"
#include "settings/OptionsDesign.h"
#include "settings/SettingsStore.h"
#include "events/EventLog.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QLineEdit;

class TOptions : public QDialog, public OptionsDesign {
    Q_OBJECT
  public:
    // What Execute returns.
    enum ModalResult { mrOk = 1, mrCancel = 2 };
    static constexpr int helpContext = 60;

    // mainWindow places the dialog and owns it. The dialog saves through store and reports
    // what cannot be saved to log.
    TOptions(QWidget* mainWindow, SettingsStore& store, EventLog& log, std::string helpFile);

    // Shows the dialog modally over a working copy of running. Returns mrOk, with the
    // confirmed and saved configuration in Working(), or mrCancel.
    int Execute(const Configuration& running);
    // Takes a working copy of running for the next showing.
    void Edit(const Configuration& running) { working = running; }
    Configuration& Working() { return working; }

    // The file-open dialog "Load sound file": returns the chosen file's full path, or an empty
    // text when the user cancelled. Tests replace it.
    std::function<QString()> GetSound;
    // Reports an input error (beep and information box at the dialog's corner).
    std::function<void(const QString& text)> showMessage;
    // Opens the help file at a topic.
    std::function<void(int topic)> openHelpTopic;
    // Posts a test alert to the webhook the working copy names ("Send a test alert").
    std::function<void(const AppSettings& settings)> sendTestAlert;

    // The esc key and the close box cancel.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Runs on each showing: placement and filling the controls from the working copy.
    void FormShow();
    void ConnectHandlers();
    // A general check box whose handler only stores its state (and marks a change to apply).
    void BindGeneralFlag(QCheckBox* box, bool AppSettings::*field, bool marksChanged);
    // A per-slot check box whose handler only stores its state in the selected slot.
    void BindSlotFlag(QCheckBox* box, bool PortConfiguration::*field);

    void PlaceBesideMainWindow();
    // The working slot at the SlotList selection; null while nothing is selected.
    PortConfiguration* SelectedSlot();
    void SetSlotOptionControlsEnabled(bool enabled);
    void SetSlotLine(int index);

    // Handlers.
    void SlotListClick();
    void cbUseDefaultsClick(bool checked);
    void cbPlaySoundClick(bool checked);
    void cbDisablePortClick(bool checked);
    void DDEServiceEditChange(const QString& text);
    void SFEditChange(const QString& text);
    void DisableSecondsEditChange();
    void AdvPlaySoundClick(bool checked);
    void AdvPortDisableClick(bool checked);
    void PlaySoundEditChange(const QString& text);
    void AdvDisableSecondsEditChange();
    void BrowseBtnClick();
    void AdvBrowseBtnClick();
    void AddPortBtnClick();
    void FAddBrnClick();
    void FragListClick();
    void FRemoveBtnClick();
    void OkBtnClick();
    void CancelBtnClick();
    void HelpBtnClick();

    // A seconds box's handler: an empty box stores nothing; a text that is no count of seconds
    // is refused and emptied. True when the number was stored in field.
    bool StoreSeconds(QLineEdit* box, std::uint16_t& field);
    // The "More Options" page: a text box that stores its text into field as typed, and a number
    // box that stores a whole number from lowest to highest and refuses and empties any other
    // text, as a seconds box does.
    void BindText(QLineEdit* box, std::string AppSettings::*field);
    void BindNumber(QLineEdit* box, std::int32_t AppSettings::*field, std::int32_t lowest,
                    std::int32_t highest);
    // The header line, which the webhook could not use, refused at "Ok" with the reason.
    bool WebhookHeaderUsable();
    void SaveConfiguration();
    // Writes or removes the login autostart entry as the box asks; a failure is logged.
    void ApplyStartAtLogin();

    QWidget* mainWindow;
    Configuration working;
    SettingsStore& store;
    EventLog& log;
};
