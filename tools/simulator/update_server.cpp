#include "simulator.h"

#include <fstream>
#include <sstream>

namespace simulator {

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ManifestFor(const std::string& version) {
    return "【版本号】" + version + "【/版本号】\r\n"
           "【强制更新】n【/强制更新】\r\n"
           "【更新地址】http://127.0.0.1/none【/更新地址】\r\n"
           "【更新内容】1、演示版本。\r\n【/更新内容】\r\n";
}

}  // namespace

// --manifest-version V: a manifest announcing V (default 1.0, no update);
// --manifest-file F: serve F as it is.
void AddUpdateServer(httplib::Server& server, const Options& options) {
    const std::string file = Option(options, "manifest-file", "");
    const std::string manifest =
        file.empty() ? ManifestFor(Option(options, "manifest-version", "1.0")) : ReadFile(file);
    server.Get("/CL/CLconfig.txt", [manifest](const httplib::Request&, httplib::Response& res) {
        res.set_content(manifest, "text/plain; charset=utf-8");
    });
}

}  // namespace simulator
