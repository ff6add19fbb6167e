/*
 * Starts every port slot from the default port options held in settings.
 */
#include "config/Configuration.h"

Configuration::Configuration() {
    for (PortConfiguration& slot : slots) {
        ApplyDefaults(slot, settings);
    }
}
