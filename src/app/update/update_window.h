#pragma once
// The update window: release notes, the download of the new program and the
// hand-over to it.

#include <QObject>
#include <QPointer>

#include "app/update/update_download.h"
#include "framework/form.h"
#include "framework/worker.h"

class QGroupBox;
class QObject;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class UpdateSession;

/// "更新窗口": offers the update of its session. "立即更新" downloads the new
/// program into the session's side file and hands over to it once it is
/// complete and matches the manifest's digest (and the signature the session
/// asks for); until then the running program stays where it is, so a failed
/// or abandoned download loses nothing. "下次再说" opens the main window, or
/// for a compulsory update offers to remove the program.
class rg_GengXinChuangKou : public framework::Form {
public:
    /// session: the update the window offers; main_window: the form that
    /// takes the main-window role when the update is put off. Both outlive
    /// the window.
    rg_GengXinChuangKou(UpdateSession& session, framework::Form& main_window);
    /// Stops a download that still runs (its transfer gives up at its next
    /// progress report, within about a second) and waits for its thread.
    ~rg_GengXinChuangKou() override;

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
    /// The download's end, on the UI thread: the swap and the hand-over, or
    /// the failure path.
    void on_download_finished(NewProgramResult result);
    /// Back to the offered state after a failed update, then the message box.
    void show_failure();

    UpdateSession& session_;
    framework::Form& main_window_;
    /// A download runs or its end has not been handled yet (UI thread only).
    bool downloading_ = false;
    /// The download's progress reaches the UI thread through this object,
    /// without the download waiting for it. Made before the worker, so that
    /// the worker's thread has ended when it goes.
    QObject ui_context_;
    /// The download's thread; it hands the download's end to the UI thread.
    framework::Worker download_worker_{QStringLiteral("r27-update")};
};
