#include "net/http_request.h"

// TODO(net): the helper over libcurl.
QString HttpRequestText(const QString&, unsigned, const QString&) { return QString(); }
