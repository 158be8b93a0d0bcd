#pragma once
// Internal to net/: no other folder includes this header.
// The request's header lines: libcurl's list of them, and what a line needs
// to be sent.

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <utility>

namespace net::internal {

// A header name libcurl can put on the wire as it is: an HTTP token. A line
// such as "Accept : x" would otherwise go out with the blank before its
// colon and make the server refuse the whole request.
bool IsHeaderToken(const QString& name);

// The "User-Agent" line a request without one of its own sends.
inline constexpr QStringView kDefaultUserAgent =
    u"Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/50.0.2661.102 "
    "Safari/537.36";

class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    HeaderList& operator=(HeaderList&& other) noexcept {
        std::swap(list_, other.list_);
        return *this;
    }

    bool append(const QByteArray& line) {
        curl_slist* grown = curl_slist_append(list_, line.constData());
        if (!grown) return false;
        list_ = grown;
        return true;
    }
    // "Name: value"; an empty value needs libcurl's "Name;" form, since it
    // takes "Name:" for "do not send this header".
    bool append(const QString& name, const QString& value) {
        return append(value.isEmpty() ? name.toUtf8() + ';'
                                      : name.toUtf8() + ": " + value.toUtf8());
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

}  // namespace net::internal
