#include "net/http_exchange.h"

#include <curl/curl.h>

#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <optional>
#include <utility>

#include "net/http_request.h"
#include "net/internal/request_object.h"
#include "net/internal/transfer.h"
#include "net/log.h"
#include "platform/network_library.h"

using namespace net::internal;

// libcurl's multi interface driven by the event loop: libcurl says which of
// its sockets to watch for what (the socket callback) and when it wants to be
// called without a socket event (the timer callback); the loop's notifiers
// and timers then call it. Between its steps the phase watch looks at the
// four limits, as the blocking exchange's loop does.
struct HttpExchange::Run {
    Run() : handles(*RequestObjectHandles(object)) {
        curl_timer.setSingleShot(true);
        watch_timer.setSingleShot(true);
        delivery.setSingleShot(true);
        delivery.setInterval(0);
        QObject::connect(&curl_timer, &QTimer::timeout, &curl_timer, [this] {
            int running = 0;
            const bool ok = curl_multi_socket_action(handles.multi, CURL_SOCKET_TIMEOUT, 0,
                                                     &running) == CURLM_OK;
            if (in_flight) step(ok, running);
        });
        QObject::connect(&watch_timer, &QTimer::timeout, &watch_timer, [this] { step(true, 1); });
        QObject::connect(&delivery, &QTimer::timeout, &delivery, [this] {
            const Done to_call = std::move(done);
            done = nullptr;
            // The last use of this: done may end the exchange object.
            to_call(std::exchange(result, QByteArray()));
        });
        if (!object.valid()) return;
        curl_multi_setopt(handles.multi, CURLMOPT_SOCKETFUNCTION, OnSocket);
        curl_multi_setopt(handles.multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(handles.multi, CURLMOPT_TIMERFUNCTION, OnTimer);
        curl_multi_setopt(handles.multi, CURLMOPT_TIMERDATA, this);
    }

    ~Run() {
        if (in_flight) {
            transfer->failure = watch->phase() + ": abandoned, its owner is ending";
            curl_multi_remove_handle(handles.multi, handles.easy);
            in_flight = false;
            EndExchange(handles, true, false, *transfer);
        }
        // The connections libcurl closes at its end are no longer watched.
        if (!object.valid()) return;
        curl_multi_setopt(handles.multi, CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(handles.multi, CURLMOPT_TIMERFUNCTION, nullptr);
    }

    void start(const QString& address, unsigned method, const QString& text_body) {
        // Notifiers of sockets libcurl closed long ago; the one of a kept
        // connection is used again.
        if (sockets.size() > 8)
            std::erase_if(sockets, [](const auto& s) { return !s.second.watched(); });
        transfer.emplace();
        const HttpTimeLimits limits = CurrentHttpTimeLimits();
        if (!object.valid() ||
            !PrepareExchange(handles,
                             {address, method, text_body, QString(), QString(), std::nullopt,
                              QString(), QString(), QString(), limits, handles.body_limit},
                             *transfer)) {
            delivery.start();
            return;
        }
        watch.emplace(handles.easy, *transfer, limits);
        if (!PointAt(handles.easy, &*transfer)) {
            EndExchange(handles, false, false, *transfer);
            delivery.start();
            return;
        }
        in_flight = curl_multi_add_handle(handles.multi, handles.easy) == CURLM_OK;
        if (!in_flight) {
            transfer->failure = watch->phase() + ": libcurl stopped";
            EndExchange(handles, true, false, *transfer);
            delivery.start();
            return;
        }
        // Connecting starts now, and a kept connection carries the request
        // at once.
        int running = 0;
        const bool ok =
            curl_multi_socket_action(handles.multi, CURL_SOCKET_TIMEOUT, 0, &running) == CURLM_OK;
        step(ok, running);
    }

    // After libcurl's step: its end, or a limit over, ends the exchange; else
    // the watch looks again when the phase's limit may be over.
    void step(bool ok, int running) {
        bool complete = false;
        if (ok && TakeEnd(handles.easy, handles.multi, *transfer, *watch, complete)) {
            finish(complete);
            return;
        }
        long wait_ms = 0;
        const QByteArray failure = ok && running ? watch->Step(wait_ms) : QByteArray();
        if (!ok || !running || !failure.isEmpty()) {
            transfer->failure = failure;
            finish(false);
            return;
        }
        watch_timer.start(int(wait_ms));
    }

    void finish(bool complete) {
        watch_timer.stop();
        curl_timer.stop();
        if (!complete && transfer->failure.isEmpty())
            transfer->failure = watch->phase() + ": libcurl stopped";
        curl_multi_remove_handle(handles.multi, handles.easy);
        in_flight = false;
        EndExchange(handles, true, complete, *transfer);
        if (complete) result = std::move(transfer->body);
        delivery.start();
    }

    void socket_event(curl_socket_t socket, int event) {
        if (!in_flight) {
            // Not libcurl's to read now: it is told when it next runs.
            sockets[socket].watch(socket, 0, this);
            return;
        }
        int running = 0;
        const bool ok =
            curl_multi_socket_action(handles.multi, socket, event, &running) == CURLM_OK;
        if (in_flight) step(ok, running);
    }

    static int OnSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
        auto* run = static_cast<Run*>(user);
        run->sockets[socket].watch(socket, what, run);
        return 0;
    }

    static int OnTimer(CURLM*, long timeout_ms, void* user) {
        auto* run = static_cast<Run*>(user);
        // Called from inside libcurl, which is not to be called again from
        // there: even "now" waits for the loop.
        if (timeout_ms < 0)
            run->curl_timer.stop();
        else
            run->curl_timer.start(int(std::min<long>(timeout_ms, 24L * 3600 * 1000)));
        return 0;
    }

    // The notifiers of one socket: for reading and for writing, each made
    // the first time libcurl asks for it.
    struct Socket {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;

        bool watched() const {
            return (read && read->isEnabled()) || (write && write->isEnabled());
        }
        void watch(curl_socket_t socket, int what, Run* run) {
            const bool in = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
            const bool out = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
            Watch(read, socket, QSocketNotifier::Read, in, CURL_CSELECT_IN, run);
            Watch(write, socket, QSocketNotifier::Write, out, CURL_CSELECT_OUT, run);
        }
        static void Watch(std::unique_ptr<QSocketNotifier>& notifier, curl_socket_t socket,
                          QSocketNotifier::Type type, bool on, int event, Run* run) {
            if (!on) {
                if (notifier) notifier->setEnabled(false);
                return;
            }
            if (!notifier) {
                notifier = std::make_unique<QSocketNotifier>(socket, type);
                QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                                 [run, socket, event] { run->socket_event(socket, event); });
            }
            notifier->setEnabled(true);
        }
    };

    // First, so that it ends last: the notifiers are gone before libcurl
    // closes its connections.
    HttpRequestObject object;
    HttpRequestObject::Handles& handles;
    std::map<curl_socket_t, Socket> sockets;
    QTimer curl_timer;   // when libcurl wants to run without a socket event
    QTimer watch_timer;  // the next look at the phase's limit
    QTimer delivery;     // hands the result to done from the loop
    std::optional<Transfer> transfer;
    std::optional<PhaseWatch> watch;
    bool in_flight = false;
    Done done;
    QByteArray result;
};

HttpExchange::HttpExchange() : run_(std::make_unique<Run>()) {}

HttpExchange::~HttpExchange() = default;

void HttpExchange::set_body_limit(qint64 bytes) { run_->object.set_body_limit(bytes); }

bool HttpExchange::busy() const { return bool(run_->done); }

void HttpExchange::start(const QString& address, unsigned method, const QString& text_body,
                         Done done) {
    if (busy()) {
        qCWarning(LogNet) << "an exchange was asked for while one was out; it answers empty";
        QTimer::singleShot(0, &run_->delivery, [done = std::move(done)] { done(QByteArray()); });
        return;
    }
    platform::InitNetworkLibrary();
    run_->done = std::move(done);
    run_->start(address, method, text_body);
}
