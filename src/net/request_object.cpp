#include "net/internal/request_object.h"

#include "platform/network_library.h"

HttpRequestObject::Handles* RequestObjectHandles(HttpRequestObject& object) {
    return object.handles_.get();
}

HttpRequestObject::HttpRequestObject() : handles_(std::make_unique<Handles>()) {
    platform::InitNetworkLibrary();
    handles_->easy = curl_easy_init();
    handles_->multi = curl_multi_init();
}

HttpRequestObject::~HttpRequestObject() = default;

bool HttpRequestObject::valid() const { return handles_->easy && handles_->multi; }

void HttpRequestObject::set_body_limit(qint64 bytes) { handles_->body_limit = bytes; }
