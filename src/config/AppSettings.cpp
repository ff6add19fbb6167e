/*
 * Gives a new settings object each general field's default from the field table.
 */
#include "config/AppSettings.h"

#include "config/SettingFields.h"

AppSettings::AppSettings() {
    for (const SettingField<AppSettings>& field : GeneralSettingFields()) {
        SetDefault(*this, field);
    }
}
