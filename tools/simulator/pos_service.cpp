// The local POS service of the till PC: "/pda/systemadmin/querysvrversion"
// answers the shop's store record. Which answer it gives is chosen with options
// at start and can be switched while it runs, so that a test or a person at
// the demo can see how the program takes each kind of answer.
//
// Options:
//   --pos-answer MODE       record (default): a JSON object with storeCode and
//                           storeName as texts; number: the same with storeCode
//                           as a JSON number; empty-object: {}; empty: an empty
//                           body; error-page: an HTML error page with status 500;
//                           raw: the text of --pos-body as it is;
//                           hang: the request is held, unanswered, until the
//                           mode is switched, then answered by the new mode;
//                           trickle: the record, one byte a second, the rest
//                           at once when the mode is switched
//   --pos-store-code TEXT   store code of the record (default 11010001)
//   --pos-store-name TEXT   store name of the record (default 演示便利店)
//   --pos-body TEXT         the answer of mode raw
//   --pos-delay-ms N        wait N ms before answering (a slow service)
//
// Control endpoints (loopback only, like the service):
//   POST /simulator/pos/answer   fields mode, store_code, store_name, body,
//                                delay_ms as form fields, e.g.
//                                curl -d mode=empty-object URL; each field
//                                given replaces the current value
//   GET  /simulator/pos/last-request
//                                the last request to the service as lines
//                                "name: value": count, method, path, body and
//                                the headers content-type, referer, accept,
//                                accept-language, user-agent

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "simulator.h"

namespace simulator {

namespace {

std::string OptionOr(const Options& options, const std::string& key, const std::string& fallback) {
    const auto it = options.find(key);
    return it == options.end() ? fallback : it->second;
}

struct PosAnswer {
    std::string mode = "record";
    std::string store_code = "11010001";
    std::string store_name = "演示便利店";
    std::string body;
    int delay_ms = 0;
};

struct PosRequest {
    int count = 0;
    std::string method, path, body;
    std::string content_type, referer, accept, accept_language, user_agent;
};

struct PosState {
    std::mutex mutex;
    std::condition_variable changed;  // the answer was switched
    PosAnswer answer;
    PosRequest last;
};

constexpr auto kTrickleStep = std::chrono::seconds(1);
constexpr auto kStopCheck = std::chrono::milliseconds(100);

// Holds a request of mode hang until the mode is switched or the server
// stops; the answer in force then.
PosAnswer AwaitRelease(PosState& state, const httplib::Server& server) {
    std::unique_lock<std::mutex> lock(state.mutex);
    while (state.answer.mode == "hang" && server.is_running())
        state.changed.wait_for(lock, kStopCheck);
    return state.answer;
}

// The body of answer, one byte a second for as long as the mode stays
// trickle; the rest at once after a switch (or when the server stops).
void Trickle(const std::shared_ptr<PosState>& state, const httplib::Server& server,
             const std::string& body, const std::string& type, httplib::Response& res) {
    res.set_content_provider(
        body.size(), type, [state, &server, body](size_t offset, size_t, httplib::DataSink& sink) {
            bool trickling = true;
            {
                std::unique_lock<std::mutex> lock(state->mutex);
                const auto until = std::chrono::steady_clock::now() + kTrickleStep;
                while (state->answer.mode == "trickle" && server.is_running() &&
                       std::chrono::steady_clock::now() < until)
                    state->changed.wait_for(lock, kStopCheck);
                trickling = state->answer.mode == "trickle" && server.is_running();
            }
            const size_t count = trickling ? 1 : body.size() - offset;
            return sink.write(body.data() + offset, count);
        });
}

// A JSON string literal of UTF-8 text: quote, backslash and control
// characters escaped, everything else as it is.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                static const char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// A store code written as a JSON number must be a valid one: digits, no
// leading zero.
bool IsJsonInteger(const std::string& text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

void Answer(const PosAnswer& a, httplib::Response& res) {
    const char* json = "application/json; charset=utf-8";
    if (a.mode == "empty-object") {
        res.set_content("{}", json);
    } else if (a.mode == "empty") {
        res.set_content("", json);
    } else if (a.mode == "error-page") {
        res.status = 500;
        res.set_content(
            "<html><head><title>500 Internal Server Error</title></head>"
            "<body><h1>服务暂时不可用</h1></body></html>",
            "text/html; charset=utf-8");
    } else if (a.mode == "raw") {
        res.set_content(a.body, json);
    } else {
        const std::string code = a.mode == "number"
                                     ? (IsJsonInteger(a.store_code) ? a.store_code : "11010001")
                                     : JsonString(a.store_code);
        res.set_content("{\"code\":0,\"msg\":\"成功\",\"version\":\"3.2.7\",\"storeCode\":" + code +
                            ",\"storeName\":" + JsonString(a.store_name) +
                            ",\"serverTime\":\"2024-05-06 09:30:00\"}",
                        json);
    }
}

void Apply(const httplib::Request& req, PosAnswer& a) {
    if (req.has_param("mode")) a.mode = req.get_param_value("mode");
    if (req.has_param("store_code")) a.store_code = req.get_param_value("store_code");
    if (req.has_param("store_name")) a.store_name = req.get_param_value("store_name");
    if (req.has_param("body")) a.body = req.get_param_value("body");
    if (req.has_param("delay_ms")) a.delay_ms = std::atoi(req.get_param_value("delay_ms").c_str());
}

}  // namespace

void AddPosService(httplib::Server& server, const Options& options) {
    auto state = std::make_shared<PosState>();
    state->answer.mode = OptionOr(options, "pos-answer", state->answer.mode);
    state->answer.store_code = OptionOr(options, "pos-store-code", state->answer.store_code);
    state->answer.store_name = OptionOr(options, "pos-store-name", state->answer.store_name);
    state->answer.body = OptionOr(options, "pos-body", "");
    state->answer.delay_ms = std::atoi(OptionOr(options, "pos-delay-ms", "0").c_str());

    // Answers go out at once, as servers that keep connections open send
    // them: without TCP_NODELAY the body would wait behind the head for the
    // client's delayed acknowledgement (some 40 ms) on a reused connection.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });

    const auto serve = [state, &server](const httplib::Request& req, httplib::Response& res) {
        PosAnswer answer;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            PosRequest& r = state->last;
            ++r.count;
            r.method = req.method;
            r.path = req.path;
            r.body = req.body;
            r.content_type = req.get_header_value("Content-Type");
            r.referer = req.get_header_value("Referer");
            r.accept = req.get_header_value("Accept");
            r.accept_language = req.get_header_value("Accept-Language");
            r.user_agent = req.get_header_value("User-Agent");
            answer = state->answer;
        }
        if (answer.mode == "hang") answer = AwaitRelease(*state, server);
        if (answer.delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.delay_ms));
        if (answer.mode == "trickle") {
            PosAnswer record = answer;
            record.mode = "record";
            Answer(record, res);
            const std::string body = std::move(res.body);
            const std::string type = res.get_header_value("Content-Type");
            res.body.clear();
            res.headers.erase("Content-Type");
            Trickle(state, server, body, type, res);
            return;
        }
        Answer(answer, res);
    };
    server.Post("/pda/systemadmin/querysvrversion", serve);
    server.Get("/pda/systemadmin/querysvrversion", serve);

    server.Post(
        "/simulator/pos/answer", [state](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(state->mutex);
            Apply(req, state->answer);
            state->changed.notify_all();
            res.set_content("mode: " + state->answer.mode + "\n", "text/plain; charset=utf-8");
        });
    server.Get("/simulator/pos/last-request", [state](const httplib::Request&,
                                                      httplib::Response& res) {
        std::lock_guard<std::mutex> lock(state->mutex);
        const PosRequest& r = state->last;
        res.set_content("count: " + std::to_string(r.count) + "\nmethod: " + r.method +
                            "\npath: " + r.path + "\nbody: " + r.body +
                            "\ncontent-type: " + r.content_type + "\nreferer: " + r.referer +
                            "\naccept: " + r.accept + "\naccept-language: " + r.accept_language +
                            "\nuser-agent: " + r.user_agent + "\n",
                        "text/plain; charset=utf-8");
    });
}

}  // namespace simulator
