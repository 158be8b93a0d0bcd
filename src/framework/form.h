#pragma once
// A form: the object of one window of the program. The object exists for the
// whole run; its window exists only while the form is open.

#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

#include "framework/menu.h"
#include "platform/desktop.h"

class QIcon;
class QWidget;

namespace framework {

class FormWindow;
class TrayIcon;

/// The events a form raises, bound by the derived form when it is constructed.
struct FormEvents {
    /// The window and its controls exist.
    std::function<void()> created;
    /// The window is being destroyed.
    std::function<void()> destroyed;
    /// The window's position changed (also for moves the program makes).
    std::function<void()> moved;
    /// The window's size changed.
    std::function<void()> size_changed;
    std::function<void()> left_double_click;
    /// The right mouse button was released over the window, at this screen point.
    std::function<void(QPoint)> right_button_up;
    /// A click on the form's notification-area icon: 1 single left click,
    /// 2 left double-click, 3 right click (TrayIconEventKind).
    std::function<void(int kind)> tray_icon_event;
    /// A menu item was chosen in a menu the form showed; raised after the
    /// menu has closed and the handler that showed it has returned.
    std::function<void(int command)> menu_command;
};

class Form {
public:
    Form();
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Properties; set by the derived form's constructor, applied when the
    // window is created (and at once when it already exists).
    void set_title(const QString& title);
    QString title() const { return title_; }
    /// Designed client size in logical pixels; scaled by the display factor.
    void set_client_size(int width, int height);
    void set_frameless(bool frameless);
    void set_always_on_top(bool on_top);
    void set_drag_by_body(bool drag);
    void set_resizable(bool resizable);
    void set_minimize_box(bool shown);
    void set_maximize_box(bool shown);
    void set_close_box(bool shown);
    /// Icon resource number of the window (0 = none).
    void set_icon(int icon_resource);
    /// A picture stretched over the whole client area (image file bytes).
    void set_background_picture(const QByteArray& image_bytes);
    void set_background_color(const QColor& color);
    void set_accept_drops(bool accept);

    /// Opens the form as the application's main window: designed client size
    /// times the scale factor, centred on the primary screen, visible. The
    /// message loop ends when this window is destroyed. False when the window
    /// could not be created; true (and nothing changes) when already open.
    bool open_as_main_window();
    /// Opens the form as an unowned top-level window centred on the primary
    /// screen with exactly this outer size (frame included), unscaled. Does
    /// nothing when the window is already open.
    bool open(int outer_width, int outer_height);

    bool is_open() const;
    /// Destroys the window now (the form object stays).
    void destroy();
    /// For a process that ends while the window exists but can no longer be
    /// destroyed (its display is gone): runs the destroyed event's handler,
    /// which may read the window's last known position, and nothing else.
    void raise_destroyed_at_exit();
    /// Asks the window to close as its close box does, after the current event.
    void post_close();

    /// The form's window, or nullptr while it is closed.
    QWidget* window() const;
    /// The native handle of the window, 0 while it is closed.
    platform::WindowHandle handle() const;

    /// Outer rectangle (frame included) in screen coordinates; empty when closed.
    QRect outer_rect() const;
    /// Moves the window so its outer left/top edge is (x, y); size unchanged.
    void move_to(int x, int y);

    /// Sets the form's one notification-area icon with its tip (cut to 126
    /// code units), adding it the first time; a null icon removes it. The
    /// icon goes away with the window. False while the window is closed.
    bool set_tray_icon(const QIcon& icon, const QString& tip);
    /// Gives the form's icon the menu of MenuClass (its one item's
    /// sub-items, as show_menu shows them) where the tray shows an icon's
    /// menu itself (the StatusNotifier kind); an item chosen there reaches
    /// the form as a menu_command event. Elsewhere nothing changes: the form
    /// shows its menu on the icon's context event. Nothing without an icon.
    template <class MenuClass>
    void set_tray_icon_menu() {
        MenuClass menu;
        set_tray_icon_menu_of(menu);
    }
    void set_tray_icon_menu_of(const Menu& menu);
    /// Shows a balloon with the information sign on the form's icon for
    /// timeout_ms; false when the form has no icon shown.
    bool show_tray_balloon(const QString& title, const QString& text, int timeout_ms);

    /// Shows the menu of MenuClass at the cursor, owned by this form's window
    /// (a fresh MenuClass object is made for it and released when the menu
    /// closes). Returns when the menu closes; the chosen item reaches the form
    /// afterwards as a menu_command event.
    template <class MenuClass>
    void show_menu(MenuPlacement placement) {
        MenuClass menu;
        show_menu_of(menu, placement);
    }
    void show_menu_of(const Menu& menu, MenuPlacement placement);

protected:
    /// Creates the form's controls inside its new window (before `created`).
    virtual void create_controls(QWidget* window);

    FormEvents events;

private:
    friend class FormWindow;
    bool create_window(bool as_main, int outer_width, int outer_height);
    void apply_window_flags();
    /// What the toolkit has no setting for, written to each new native window
    /// before it is mapped: a framed window without minimise and maximise
    /// boxes offers neither.
    void apply_native_properties();
    void window_destroyed();

    QPointer<FormWindow> window_;
    std::unique_ptr<TrayIcon> tray_icon_;
    QString title_;
    int client_width_ = 0;
    int client_height_ = 0;
    bool frameless_ = false;
    bool always_on_top_ = false;
    bool drag_by_body_ = false;
    bool resizable_ = true;
    bool minimize_box_ = true;
    bool maximize_box_ = true;
    bool close_box_ = true;
    int icon_resource_ = 0;
    QByteArray background_picture_;
    QColor background_color_;
    bool accept_drops_ = false;
};

}  // namespace framework
