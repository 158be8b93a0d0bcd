#include "app/update/update_window.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "app/update/log.h"
#include "app/update/update_download.h"
#include "app/update/update_handover.h"
#include "app/update/update_session.h"
#include "framework/application.h"
#include "framework/message_box.h"
#include "platform/files.h"

namespace {

constexpr QStringView kUpdateNow = u"立即更新";
constexpr QStringView kStartNow = u"立即启动";
constexpr QStringView kLater = u"下次再说";
constexpr QStringView kCompulsoryWarning =
    u"此版本必须更新，否则软件将无法使用，是否坚持退出更新？";
constexpr QStringView kUpdateFailed = u"更新失败，当前版本可继续使用，请稍后再试。";
constexpr QStringView kNoticeTitle = u"温馨提示";

}  // namespace

rg_GengXinChuangKou::rg_GengXinChuangKou(UpdateSession& session, framework::Form& main_window)
    : session_(session), main_window_(main_window) {
    set_title(QStringLiteral("更新窗口"));
    set_client_size(600, 333);
    set_resizable(false);
    set_maximize_box(false);
    events.created = [this] { on_window_created(); };
    events.destroyed = [this] { on_window_destroyed(); };
}

// The worker stops the download and waits for its thread.
rg_GengXinChuangKou::~rg_GengXinChuangKou() = default;

void rg_GengXinChuangKou::create_controls(QWidget* window) {
    using framework::Scaled;
    const auto place = [](QWidget* control, int id, int x, int y, int width, int height) {
        control->setProperty("control_id", id);
        control->setGeometry(Scaled(x), Scaled(y), Scaled(width), Scaled(height));
    };
    progress_bar = new QProgressBar(window);
    place(progress_bar, 101, 13, 238, 576, 32);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);

    update_now_button = new QPushButton(kUpdateNow.toString(), window);
    place(update_now_button, 102, 405, 294, 88, 32);

    later_button = new QPushButton(kLater.toString(), window);
    place(later_button, 103, 501, 294, 88, 32);

    notes_group = new QGroupBox(QStringLiteral("更新内容"), window);
    place(notes_group, 104, 13, 14, 576, 216);

    notes_box = new QPlainTextEdit(notes_group);
    place(notes_box, 105, 16, 24, 552, 176);
    notes_box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    notes_box->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    bind_events();
}

void rg_GengXinChuangKou::bind_events() {
    for (QPushButton* button : {update_now_button.data(), later_button.data()}) {
        QObject::connect(button, &QPushButton::clicked, button,
                         [this, button] { on_button_click(button); });
    }
}

void rg_GengXinChuangKou::on_window_created() {
    if (!notes_box) return;
    // The manifest breaks lines with CR LF; a lone LF is this system's break.
    QString notes = session_.manifest().release_notes;
    notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    notes_box->setPlainText(notes);
}

void rg_GengXinChuangKou::on_window_destroyed() {
    // Closing the window ends the program, also during a download: the
    // running program has not been touched, and the partial side file goes
    // before the process does. The download's thread ends with the process
    // (or, should the session's end let the process go on, with this form).
    if (!downloading_) return;
    platform::RemoveFile(session_.files().side);
    session_.ends().end_process();
}

void rg_GengXinChuangKou::on_button_click(QObject* sender) {
    if (sender == update_now_button) {
        const QString text = update_now_button->text();
        if (text == kUpdateNow) {
            start_update();
        } else if (text == kStartNow) {
            session_.ends().hand_over(session_.files());
        }
        return;
    }
    if (sender != later_button) return;
    if (session_.manifest().force_update == QStringLiteral("y")) {
        const int answer =
            framework::ShowMessageBox(window(), kCompulsoryWarning.toString(),
                                      kNoticeTitle.toString(), framework::MessageBoxType::YesNo);
        if (answer == framework::kMessageBoxYes) {
            qCInfo(LogUpdate) << "compulsory update refused: the program removes itself";
            session_.ends().remove_program(session_.files());
        }
        return;
    }
    qCInfo(LogUpdate) << "update put off: the main window opens";
    // The main window takes the main-window role first, or the program would
    // end with the update window. The update window goes after this click has
    // been handled: its button is still busy delivering it.
    main_window_.open_as_main_window();
    QTimer::singleShot(0, QCoreApplication::instance(), [this] { destroy(); });
}

void rg_GengXinChuangKou::start_update() {
    update_now_button->setEnabled(false);
    later_button->setEnabled(false);
    // Without its own path the program cannot tell which files are its own.
    if (session_.files().program.isEmpty()) {
        qCWarning(LogUpdate) << "update failed: the program does not know its own path";
        show_failure();
        return;
    }
    session_.files().remove_leftovers();
    qCInfo(LogUpdate) << "update started: version" << session_.manifest().version << "from"
                      << session_.manifest().download_url;
    downloading_ = true;
    download_worker_.run<NewProgramResult>(
        [this] {
            // The progress goes to the UI thread without the download waiting
            // for it.
            return session_.download([this](int position) {
                QMetaObject::invokeMethod(
                    &ui_context_,
                    [this, position] {
                        if (progress_bar) progress_bar->setValue(qBound(0, position, 100));
                    },
                    Qt::QueuedConnection);
            });
        },
        [this](NewProgramResult result) { on_download_finished(std::move(result)); });
}

void rg_GengXinChuangKou::on_download_finished(NewProgramResult result) {
    const bool verified = result.verified;
    session_.set_result(std::move(result));
    const UpdateFiles& files = session_.files();
    // The swap and the start of the hand-over run here, on the UI thread,
    // one after the other: a close of the window, which ends the process, is
    // handled here too and so comes before both or never.
    if (verified && SwapInNewProgram(files.program, files.side, files.old)) {
        if (progress_bar) progress_bar->setValue(100);
        if (update_now_button) {
            update_now_button->setText(kStartNow.toString());
            update_now_button->setEnabled(true);
        }
        qCInfo(LogUpdate) << "new program in place: handing over";
        session_.ends().hand_over(files);
        return;
    }
    platform::RemoveFile(files.side);
    show_failure();
}

void rg_GengXinChuangKou::show_failure() {
    qCWarning(LogUpdate) << "update failed: the failure message is shown";
    downloading_ = false;
    if (!window()) return;
    progress_bar->setValue(0);
    update_now_button->setText(kUpdateNow.toString());
    update_now_button->setEnabled(true);
    later_button->setEnabled(true);
    framework::ShowMessageBox(window(), kUpdateFailed.toString(), kNoticeTitle.toString(),
                              framework::MessageBoxType::Ok);
}
