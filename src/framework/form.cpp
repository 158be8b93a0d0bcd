#include "framework/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <deque>

#include "framework/application.h"
#include "framework/resources.h"
#include "framework/tray_icon.h"

namespace framework {

namespace {

// What the window's caption and task button show for the form's title: an
// empty title as one blank. For an empty title the toolkit would show the
// program's name, and window managers words of their own for an empty name
// (openbox: "Unnamed Window").
QString ShownTitle(const QString& title) { return title.isEmpty() ? QStringLiteral(" ") : title; }

}  // namespace

/// The Qt window of a form; forwards its events to the form's bound handlers.
class FormWindow : public QWidget {
public:
    explicit FormWindow(Form* form) : form_(form) {
        setAttribute(Qt::WA_DeleteOnClose);
        clock_.start();
    }
    ~FormWindow() override {
        if (form_) form_->window_destroyed();
    }

    void detach() { form_ = nullptr; }

    /// Outer size to reach once the window manager has told us its frame.
    void request_outer_size(int width, int height) {
        pending_outer_ = QSize(width, height);
        asked_client_ = size();
        apply_pending_outer_size();
    }

    /// Sets the picture stretched over the whole window (image file bytes).
    void set_picture(const QByteArray& image_bytes) {
        picture_bytes_ = image_bytes;
        shown_picture_ = QImage();
        update();
    }

    /// The outer rectangle the window has or is about to have: while reports
    /// of the program's earlier moves are still arriving, Qt shows the
    /// position of the last report, and the window is already where the
    /// program's last move put it.
    QRect expected_frame_geometry() const {
        const QRect frame = frameGeometry();
        if (own_moves_.empty()) return frame;
        return frame.translated(own_moves_.back().at - geometry().topLeft());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture_bytes_.isEmpty()) return;
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        if (shown_picture_.size() != pixels || shown_picture_.devicePixelRatio() != ratio)
            shown_picture_ = StretchedPicture(pixels, ratio);
        if (shown_picture_.isNull()) return;
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), shown_picture_);
    }

    void mousePressEvent(QMouseEvent* e) override {
        if (form_ && form_->drag_by_body_ && e->button() == Qt::LeftButton) {
            drag_offset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
            dragging_ = true;
        }
        QWidget::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Moved by the program rather than by the window manager, so that a
        // press on the body still delivers double-clicks to the window.
        if (dragging_ && (e->buttons() & Qt::LeftButton)) {
            const QPoint target = e->globalPosition().toPoint() - drag_offset_;
            if (target != frameGeometry().topLeft()) move(target);
        }
        QWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) dragging_ = false;
        if (e->button() == Qt::RightButton && form_ && form_->events.right_button_up) {
            const QPoint at = e->globalPosition().toPoint();
            QPointer<FormWindow> alive(this);
            form_->events.right_button_up(at);
            if (!alive) return;
        }
        QWidget::mouseReleaseEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && form_ && form_->events.left_double_click) {
            form_->events.left_double_click();
            return;
        }
        QWidget::mouseDoubleClickEvent(e);
    }
    void moveEvent(QMoveEvent* e) override {
        QWidget::moveEvent(e);
        apply_pending_outer_size();
        // Positions are compared as the client's, which both kinds of event
        // leave in geometry() (a move the program makes reports the frame's).
        const QPoint at = geometry().topLeft();
        if (!e->spontaneous()) {
            // The program moved the window: Qt raises this at once, as the
            // system the program was written for does. The window manager
            // carries the move out later and reports it back.
            own_moves_.push_back({at, clock_.elapsed()});
            if (own_moves_.size() > kOwnMovesKept) own_moves_.pop_front();
        } else if (!take_report(at)) {
            return;
        }
        if (form_ && form_->events.moved) form_->events.moved();
    }

    // A report of the window manager of where the window is. The reports of
    // the program's own moves come after the program has gone on (each of
    // them has had its moved event already), one report per move and in the
    // order of the moves, except that Qt may merge reports that arrive
    // together. A report of an earlier move tells a position the window has
    // left; acting on it would move the window back to where it no longer
    // is. A report that matches no move is the window manager's answer to
    // the oldest one, placed elsewhere than asked (it keeps a part of every
    // window on the screen), or a move of the user's through the window
    // manager. True when the report is news for the moved event: the window
    // is not where the program's last move put it.
    bool take_report(QPoint at) {
        // Moves the window manager never answered are not waited for long.
        while (!own_moves_.empty() && clock_.elapsed() - own_moves_.front().when_ms > kReportWaitMs)
            own_moves_.pop_front();
        if (own_moves_.empty()) return true;
        const auto own = std::find_if(own_moves_.begin(), own_moves_.end(),
                                      [&](const OwnMove& m) { return m.at == at; });
        if (own != own_moves_.end()) {
            own_moves_.erase(own_moves_.begin(), std::next(own));
            return false;
        }
        own_moves_.pop_front();
        // Later moves are still to be reported; the last report decides.
        return own_moves_.empty();
    }

    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        apply_pending_outer_size();
        if (form_ && form_->events.size_changed) form_->events.size_changed();
    }
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        apply_pending_outer_size();
    }
    bool event(QEvent* e) override {
        const bool handled = QWidget::event(e);
        // A new native window (the first, or one made anew when the window
        // starts hosting a browser engine): the toolkit has just given it its
        // own title and type, and it is not mapped yet.
        if (e->type() == QEvent::WinIdChange && form_) form_->apply_native_properties();
        return handled;
    }

private:
    // The picture as painted over the window, stretched once for the window's
    // size rather than from the decoded file on every paint: the file's own
    // size is many times the window's (a 48-pixel logo from a 1125-pixel
    // JPEG), and its decoded pixels are not kept.
    QImage StretchedPicture(QSize pixels, qreal ratio) const {
        const QImage source = QImage::fromData(picture_bytes_);
        if (source.isNull() || pixels.isEmpty()) return QImage();
        QImage stretched(pixels, QImage::Format_ARGB32_Premultiplied);
        stretched.setDevicePixelRatio(ratio);
        stretched.fill(Qt::transparent);
        QPainter painter(&stretched);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size()), source);
        return stretched;
    }

    QByteArray picture_bytes_;
    QImage shown_picture_;

    // True, and the outer size is no longer sought, once the window manager
    // has given the window another size than the program asked for: a
    // tiling one sizes its windows itself, and the program's size would
    // override the tile.
    bool sized_by_window_manager() {
        if (windowHandle()->geometry().size() == asked_client_) return false;
        pending_outer_ = QSize();
        return true;
    }

    void apply_pending_outer_size() {
        if (!pending_outer_.isValid() || !windowHandle() || sized_by_window_manager()) return;
        const QMargins m = windowHandle()->frameMargins();
        if (m.isNull() && !(windowFlags() & Qt::FramelessWindowHint)) {
            // The window manager has not reported its frame yet; give it a
            // moment, then settle for what we know.
            if (!outer_timer_started_) {
                outer_timer_started_ = true;
                QTimer::singleShot(500, this, [this] {
                    if (!pending_outer_.isValid() || sized_by_window_manager()) return;
                    const QMargins late = windowHandle()->frameMargins();
                    const QSize size = pending_outer_;
                    pending_outer_ = QSize();
                    resize(size.width() - late.left() - late.right(),
                           size.height() - late.top() - late.bottom());
                });
            }
            return;
        }
        const QSize size = pending_outer_;
        pending_outer_ = QSize();
        resize(size.width() - m.left() - m.right(), size.height() - m.top() - m.bottom());
    }

    // Client positions of the program's own moves that the window manager
    // has not reported back yet, oldest first. Bounded, for a window manager
    // that does not report every move.
    static constexpr size_t kOwnMovesKept = 64;
    static constexpr qint64 kReportWaitMs = 2000;
    struct OwnMove {
        QPoint at;
        qint64 when_ms;
    };
    std::deque<OwnMove> own_moves_;
    QElapsedTimer clock_;

    Form* form_;
    bool dragging_ = false;
    QPoint drag_offset_;
    QSize pending_outer_;
    // The client size the window had when the outer size was asked for.
    QSize asked_client_;
    bool outer_timer_started_ = false;
};

Form::Form() = default;

Form::~Form() {
    if (window_) {
        window_->detach();
        delete window_.data();
    }
}

void Form::set_title(const QString& title) {
    title_ = title;
    if (!window_) return;
    window_->setWindowTitle(ShownTitle(title));
}

void Form::apply_native_properties() {
    if (!window_ || !window_->internalWinId()) return;
    const platform::WindowHandle native = window_->internalWinId();
    if (!frameless_ && !minimize_box_ && !maximize_box_) platform::OfferNoMinimizeMaximize(native);
}

void Form::set_client_size(int width, int height) {
    client_width_ = width;
    client_height_ = height;
}

void Form::set_frameless(bool frameless) {
    frameless_ = frameless;
    apply_window_flags();
}

void Form::set_always_on_top(bool on_top) {
    always_on_top_ = on_top;
    apply_window_flags();
}

void Form::set_drag_by_body(bool drag) { drag_by_body_ = drag; }
void Form::set_resizable(bool resizable) { resizable_ = resizable; }
void Form::set_minimize_box(bool shown) {
    minimize_box_ = shown;
    apply_window_flags();
}
void Form::set_maximize_box(bool shown) {
    maximize_box_ = shown;
    apply_window_flags();
}
void Form::set_close_box(bool shown) {
    close_box_ = shown;
    apply_window_flags();
}

void Form::set_icon(int icon_resource) {
    icon_resource_ = icon_resource;
    if (window_) window_->setWindowIcon(LoadIcon(icon_resource));
}

void Form::set_background_picture(const QByteArray& image_bytes) {
    background_picture_ = image_bytes;
    if (window_) {
        window_->set_picture(image_bytes);
    }
}

void Form::set_background_color(const QColor& color) {
    background_color_ = color;
    if (window_ && color.isValid()) {
        QPalette palette = window_->palette();
        palette.setColor(QPalette::Window, color);
        window_->setPalette(palette);
        window_->setAutoFillBackground(true);
    }
}

void Form::set_accept_drops(bool accept) {
    accept_drops_ = accept;
    if (window_) window_->setAcceptDrops(accept);
}

void Form::apply_window_flags() {
    if (!window_) return;
    Qt::WindowFlags flags = Qt::Window;
    if (frameless_) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (minimize_box_) flags |= Qt::WindowMinimizeButtonHint;
        if (maximize_box_) flags |= Qt::WindowMaximizeButtonHint;
        if (close_box_) flags |= Qt::WindowCloseButtonHint;
    }
    if (always_on_top_) flags |= Qt::WindowStaysOnTopHint;
    if (flags == window_->windowFlags()) return;
    const bool visible = window_->isVisible();
    window_->setWindowFlags(flags);
    // The toolkit has written the window's type anew, and the window is not
    // mapped now.
    apply_native_properties();
    // Changing flags hides a window on X11; show it again without moving it.
    if (visible) window_->show();
}

void Form::create_controls(QWidget*) {}

bool Form::create_window(bool as_main, int outer_width, int outer_height) {
    if (window_) return true;
    auto* w = new FormWindow(this);
    window_ = w;
    w->setWindowTitle(ShownTitle(title_));
    apply_window_flags();
    if (icon_resource_) w->setWindowIcon(LoadIcon(icon_resource_));
    if (!background_picture_.isEmpty()) w->set_picture(background_picture_);
    if (background_color_.isValid()) set_background_color(background_color_);
    w->setAcceptDrops(accept_drops_);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    QSize size;
    if (as_main || outer_width <= 0 || outer_height <= 0) {
        size = QSize(Scaled(client_width_), Scaled(client_height_));
        w->resize(size);
    } else {
        size = QSize(outer_width, outer_height);
        w->resize(size);
    }
    w->move(area.left() + (area.width() - size.width()) / 2,
            area.top() + (area.height() - size.height()) / 2);
    // A fixed size is published as equal minimum and maximum sizes, which
    // also keeps a tiling window manager from giving the window a whole tile.
    if (!resizable_) w->setFixedSize(size);

    create_controls(w);
    if (as_main) detail::SetMainForm(this);
    w->show();
    if (!as_main && outer_width > 0 && outer_height > 0 && !frameless_)
        w->request_outer_size(outer_width, outer_height);
    if (events.created) events.created();
    return window_ != nullptr;
}

bool Form::open_as_main_window() {
    if (window_) {
        detail::SetMainForm(this);
        return true;
    }
    return create_window(true, 0, 0);
}

bool Form::open(int outer_width, int outer_height) {
    if (window_) return true;
    return create_window(false, outer_width, outer_height);
}

bool Form::is_open() const { return window_ != nullptr; }

void Form::destroy() {
    if (window_) delete window_.data();
}

void Form::raise_destroyed_at_exit() {
    if (window_ && events.destroyed) events.destroyed();
}

void Form::post_close() {
    if (!window_) return;
    QPointer<FormWindow> w = window_;
    QTimer::singleShot(0, w, [w] {
        if (w) w->close();
    });
}

QWidget* Form::window() const { return window_; }

platform::WindowHandle Form::handle() const {
    return window_ ? static_cast<platform::WindowHandle>(window_->winId()) : 0;
}

QRect Form::outer_rect() const { return window_ ? window_->expected_frame_geometry() : QRect(); }

void Form::move_to(int x, int y) {
    if (!window_) return;
    window_->move(x, y);
}

bool Form::set_tray_icon(const QIcon& icon, const QString& tip) {
    if (!window_) return false;
    if (icon.isNull()) {
        tray_icon_.reset();
        return true;
    }
    if (!tray_icon_) {
        tray_icon_ = std::make_unique<TrayIcon>([this](int kind) {
            if (events.tray_icon_event) events.tray_icon_event(kind);
        });
    }
    tray_icon_->set(icon, tip);
    return true;
}

void Form::set_tray_icon_menu_of(const Menu& menu) {
    if (!tray_icon_ || !window_) return;
    const std::optional<QList<MenuItemDefinition>> items =
        ParseMenuDefinition(menu.definition_text());
    if (!items) return;
    std::unique_ptr<QMenu> built = BuildMenu(*items);
    const QList<QAction*> top = built->actions();
    if (top.isEmpty() || !top.first()->menu()) return;
    std::unique_ptr<QMenu> popup(top.first()->menu());
    popup->setParent(nullptr);
    QPointer<FormWindow> w = window_;
    tray_icon_->attach_menu(std::move(popup), [this, w](int command) {
        // Posted, as a menu the form shows posts its command.
        QTimer::singleShot(0, w, [this, command] {
            if (events.menu_command) events.menu_command(command);
        });
    });
}

bool Form::show_tray_balloon(const QString& title, const QString& text, int timeout_ms) {
    return tray_icon_ && tray_icon_->show_balloon(title, text, timeout_ms);
}

void Form::show_menu_of(const Menu& menu, MenuPlacement placement) {
    if (!window_) return;
    QPointer<FormWindow> w = window_;
    const int command = TrackMenuAtCursor(menu, w, placement);
    if (command == 0 || !w) return;
    // Posted, as a menu posts its command to the owner: the handler that
    // showed the menu finishes first.
    QTimer::singleShot(0, w, [this, command] {
        if (events.menu_command) events.menu_command(command);
    });
}

void Form::window_destroyed() {
    // The window still exists here, so the handler can read its position.
    if (events.destroyed) events.destroyed();
    tray_icon_.reset();
    window_ = nullptr;
    detail::MainWindowDestroyed(this);
}

}  // namespace framework
