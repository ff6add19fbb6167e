// The main window's menu commands under their design names (the tray menu's items run the same
// ones), the on/off switch, and the documents and help they open.
#pragma once

#include <string>

class HistoryWindow;
class TZBMain;

class MainWindowCommands {
  public:
    explicit MainWindowCommands(TZBMain& window) : window(window) {}

    // The shipped HTML help, opened at a topic's anchor.
    static std::string HelpFile();

    void Options1Click();
    void Clearstatsboxes1Click();
    void Clearlogwindow1Click();
    void Emptylogfile1Click();
    // Shows the history window, made on first use and kept.
    void History1Click();
    void Exit1Click();
    void Logs1Click();
    void HelponZembrik1Click();
    void Documentation1Click();
    void ReadMe1Click();
    void mIRCScript1Click();
    void About1Click();
    void PortSnifferClick();

    // The history window once History1Click has made it, otherwise none.
    HistoryWindow* History() const { return history; }

  private:
    void OpenNamedDocument(const std::string& name);

    TZBMain& window;
    // Owned by the main window.
    HistoryWindow* history = nullptr;
};
