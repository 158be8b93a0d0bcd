#include "framework/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace framework {

int ShowMessageBox(QWidget* owner, const QString& text, const QString& title, MessageBoxType type,
                   int timeout_ms) {
    QPointer<QWidget> focus = QApplication::focusWidget();
    // On the heap, watched: the end of the session destroys the owner's
    // window while the box is open, and with it the box, its child.
    QPointer<QMessageBox> box = new QMessageBox(owner);
    box->setWindowTitle(title);
    box->setText(text);
    box->setIcon(QMessageBox::NoIcon);
    if (type == MessageBoxType::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box->button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    }
    bool timed_out = false;
    QTimer timer;
    if (timeout_ms > 0) {
        // Coarse timers may fire several per cent early; the time-out is a
        // promise to the user, so it is kept precisely.
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, box, [&] {
            timed_out = true;
            box->done(QMessageBox::Cancel);
        });
        timer.start(timeout_ms);
    }
    const int clicked = box->exec();
    // Gone with its owner: nobody answered, and the program is ending.
    if (!box) return kMessageBoxNone;
    delete box.data();
    if (focus) focus->setFocus();
    if (timed_out) return kMessageBoxTimedOut;
    switch (clicked) {
    case QMessageBox::Yes:
        return kMessageBoxYes;
    case QMessageBox::No:
        return kMessageBoxNo;
    case QMessageBox::Ok:
        return kMessageBoxOk;
    default:
        // Closed with the close box or Escape.
        return type == MessageBoxType::YesNo ? kMessageBoxNo : kMessageBoxOk;
    }
}

}  // namespace framework
