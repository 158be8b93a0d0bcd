#pragma once
// The main window's side of the browser window's host interface: the page
// bridge reaches the main window's payment_address and payment window through
// it. The main window holds one as a member, declared after the members it
// refers to.

#include <QString>

#include "browser/browser_host.h"

class rg_LiuLanQiChuangKou;
class rg_ZhiFuChuangKou;

class MainWindowHost : public BrowserHost {
public:
    /// Hands itself to browser_window as its host and makes payment_address
    /// the text payment_window loads when it opens.
    MainWindowHost(rg_LiuLanQiChuangKou& browser_window, rg_ZhiFuChuangKou& payment_window,
                   QString& payment_address);
    ~MainWindowHost() override;
    MainWindowHost(const MainWindowHost&) = delete;
    MainWindowHost& operator=(const MainWindowHost&) = delete;

    void set_payment_address(const QString& address) override;
    void open_payment_window() override;
    platform::WindowHandle payment_window_handle() const override;

private:
    rg_LiuLanQiChuangKou& browser_window_;
    rg_ZhiFuChuangKou& payment_window_;
    QString& payment_address_;
};
