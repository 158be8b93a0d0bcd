#pragma once
// The timer control: a member of its form, running while the form's window
// exists.

#include <QPointer>
#include <QString>
#include <functional>

class QTimer;
class QWidget;

namespace framework {

class Timer {
public:
    /// name: the control's name as the form knows it; id: its control number.
    Timer(QString name, int id);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    const QString& name() const { return name_; }
    int id() const { return id_; }

    /// The interval the timer gets each time it is created (0: created stopped).
    void set_designed_interval(int ms) { designed_interval_ = ms; }

    /// Creates the timer inside window with the designed interval; it runs from
    /// then on and ends with the window. Called by the form when its window is
    /// created.
    void create(QWidget* window);
    bool exists() const { return !timer_.isNull(); }

    /// A positive interval (re)starts the timer with it; 0 stops it. Does
    /// nothing while the timer does not exist.
    void set_interval(int ms);
    /// The current interval; 0 when stopped or not created.
    int interval() const;

    /// Raised at every tick, with this timer as sender.
    std::function<void(Timer* sender)> timer;

private:
    const QString name_;
    const int id_;
    int designed_interval_ = 0;
    QPointer<QTimer> timer_;
};

}  // namespace framework
