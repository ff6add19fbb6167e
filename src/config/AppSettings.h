// The general settings with the default port options and the saved window position. Their
// stored names and defaults are in the table of config/SettingFields.h, which a new settings
// object starts from.
#pragma once

#include <cstdint>
#include <string>

struct AppSettings {
    // Every value at its default.
    AppSettings();

    bool savewindowpos;
    bool runminimized;
    bool usesystray;
    bool stayontop;
    bool killportscan;
    // The port-scan guard's sender rule: a sender that touches scanports distinct watched ports
    // within scanseconds is scanning; 0 ports turns the rule off.
    std::int32_t scanports;
    std::int32_t scanseconds;
    // Claimed senders (datagrams and probes, whose source address anyone can forge) feed the
    // port-scan guard too: off, only connections can make a scan that shuts the ports.
    bool scanunproven;
    // Watch for half-open and stealth probes where the system permits packet capture.
    bool stealthscans;
    // Raise a desktop notification for attacks (rate-limited).
    bool notify;
    // Where events are also written as JSON lines; empty writes none.
    std::string eventsfile;
    // Where the metrics file for the node exporter's textfile collector is written; empty writes
    // none.
    std::string metricsdir;
    // Where alerts are posted; empty posts none.
    std::string webhookurl;
    // One header line sent with every alert, such as "Authorization: Bearer ..."; empty: none.
    std::string webhookheader;
    // The receiver's kind: "json" (a generic JSON object), "ntfy" or "slack" (also Mattermost).
    std::string webhookformat;
    // A file of CA certificates trusted for the receiver besides the system's; empty: none.
    std::string webhookcafile;
    // The name alerts give this machine beside its host name; empty: the host name alone.
    std::string machinename;
    // Whether attacks are kept in the history; off, the file is left as it is, neither written
    // nor removed.
    bool history;
    // The attack history's file; empty: the default place (history/HistoryLocation.h).
    std::string historyfile;
    // Attacks older than this many days leave the history; 0 keeps them all.
    std::int32_t historydays;
    // The oldest attacks leave the history while it takes more than this; 0 sets no limit.
    std::int32_t historymaxmb;
    // Default port options.
    bool defdisable;
    bool defcopyaddress;
    bool defddelink;
    bool defplaysound;
    bool defflashicon;
    std::string defsoundfile;
    std::uint16_t defdisablesecs;
    std::string defddeservicename;
    // Saved main window position; meaningful only with savewindowpos.
    std::int32_t top;
    std::int32_t left;
    std::int32_t height;
    std::int32_t width;
    bool changed = false;  // a general setting with a run-time effect changed in the dialog
};
