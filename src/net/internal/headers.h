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

// The caller's header text with a default line added for each of "Accept:",
// "Referer:" (the address), "Accept-Language:", "User-Agent:" and
// "Content-Type:" it does not contain anywhere (ASCII case-insensitive).
QString WithDefaultHeaders(const QString& request_headers, const QString& address);

// Appends each line of a header text that can be sent, its name through
// HeaderNameCase; a line whose name is no HTTP token is left out.
void AppendHeaderLines(HeaderList& headers, const QString& header_text);

// Appends libcurl's own lines with no value, so that it sends none of them
// unless the caller's text does.
void AppendLibcurlLinesLeftOut(HeaderList& headers);

}  // namespace net::internal
