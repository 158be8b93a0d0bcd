#pragma once
// The shop's and clerk's identity from the local POS service, the POS window
// and the POS operation log.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace pos {

/// The identity record (compact JSON: userId, UUId, machine_code, storeCode,
/// storeName), or the POS service's answer unchanged when it is not a JSON
/// value with a member (usually the empty text). The window titles are
/// asked for while the service works on the request (again when the answer
/// came 50 ms or more after them); they are looked at, the POS window shown
/// and the log read only when the service answered such a value.
QString query_identity();

/// query_identity with the operator code taken from read_code instead of
/// read_operator_code(); lets a benchmark put another log reader in its place.
QString query_identity(const std::function<QString()>& read_code);

/// query_identity run by the calling thread's event loop, for the UI thread:
/// the same request, answer, effects and log lines, but the exchange with the
/// POS service never holds the thread (an exchange of the net folder's
/// HttpExchange, whose connection is kept from one query to the next). The
/// window titles are asked for once the request is on its way. The operation
/// log is read on the calling thread while it is at most 1 MiB long (up to
/// 1 ms); a longer one (10 to 25 ms at 20 MB) is read where the owner's
/// code reader runs it.
class IdentityQuery {
public:
    using Answer = std::function<void(const QString& identity)>;
    /// Reads the operator code (read_operator_code) away from the calling
    /// thread and hands it to take on the calling thread, from its event
    /// loop.
    using CodeReader = std::function<void(std::function<void(const QString& code)> take)>;

    explicit IdentityQuery(CodeReader read_code);
    /// A query out ends at once (its exchange is abandoned); nothing is
    /// answered after.
    ~IdentityQuery();
    IdentityQuery(const IdentityQuery&) = delete;
    IdentityQuery& operator=(const IdentityQuery&) = delete;

    /// Starts a query; answer gets its identity from the event loop, never
    /// inside start. Asked while a query is out, the query starts once that
    /// one has been answered.
    void start(Answer answer);
    /// True from start until the last query asked for has been answered.
    bool busy() const;

    struct State;

private:
    void begin(Answer answer);
    void answered(const QString& answer);
    void finish(const QString& identity);

    std::shared_ptr<State> state_;
};

/// The till number from the first POS window's title (the window whose title
/// contains "JPOS-Halvane便利店"): the text between ")-" and "机", trimmed;
/// empty when there is no such window or a marker is missing. That window is
/// shown in its normal state; no other window is touched.
QString scan_pos_window();

/// The operator code of the clerk on duty from the POS operation log found
/// through "hd.install" in the user's profile folder; empty when none.
QString read_operator_code();

/// read_operator_code with the profile folder given (where "hd.install" lies).
/// An empty folder reads nothing.
QString read_operator_code(const QString& home_folder);

/// read_operator_code(home_folder) when the operation log is at most
/// max_bytes long (or missing); nothing read, and nullopt, when it is longer.
std::optional<QString> read_operator_code_within(const QString& home_folder, qint64 max_bytes);

/// The text cut at every line feed; empty pieces kept: "a\r\nb\n" gives
/// "a\r", "b" and ""; the empty text gives one empty piece.
QStringList split_lines(const QString& text);

}  // namespace pos
