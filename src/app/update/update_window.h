#pragma once
// The update window: release notes, the download of the new program and the
// hand-over to it.

#include <QObject>
#include <QPointer>
#include <thread>

#include "framework/form.h"

class QGroupBox;
class QObject;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class rg_my_main_window;

/// "更新窗口": offers the update the manifest names. "立即更新" downloads the
/// new program beside the running one and hands over to it once it is
/// complete and matches the manifest's digest; until then the running program
/// stays where it is, so a failed or abandoned download loses nothing.
/// "下次再说" opens the main window, or for a compulsory update offers to
/// remove the program.
class rg_GengXinChuangKou : public framework::Form {
public:
    explicit rg_GengXinChuangKou(rg_my_main_window& main_window);
    ~rg_GengXinChuangKou() override;

    /// From now on a new program must also carry the manifest's Ed25519
    /// signature made with the private half of public_key (the Base64 of the
    /// raw 32-byte key); an empty key asks for no signature. Set before the
    /// window opens.
    void require_signature(const QString& public_key) { update_public_key_ = public_key; }

    // The controls; each exists while the window is open.
    QPointer<QPushButton> update_now_button;
    QPointer<QPushButton> later_button;
    QPointer<QProgressBar> progress_bar;
    QPointer<QGroupBox> notes_group;
    QPointer<QPlainTextEdit> notes_box;

protected:
    void create_controls(QWidget* window) override;

private:
    void bind_events();
    void on_window_created();
    void on_window_destroyed();
    void on_button_click(QObject* sender);
    void start_update();
    void download_thread();
    /// The download thread's end, on the UI thread: the swap and the
    /// hand-over, or the failure path.
    void on_download_finished(bool verified);
    /// Back to the offered state after a failed update, then the message box.
    void show_failure();
    /// Starts the script that ends the old program's processes, removes the
    /// old program and starts the new one; ends this process.
    [[noreturn]] void run_handover();
    /// Starts the script that ends the program's processes and removes the
    /// program; ends this process.
    [[noreturn]] void run_self_delete();

    rg_my_main_window& main_window_;
    QString update_public_key_;
    /// A download runs or its end has not been handled yet (UI thread only).
    bool downloading_ = false;
    /// The download thread; it hands everything to the UI thread through
    /// ui_context_ and never waits for it.
    std::thread download_worker_;
    QObject ui_context_;
};
