// The bundled simulator: the chain's update server (and, as the program grows,
// the local POS service and the web application) on 127.0.0.1, for the demo
// and the tests.
//
//   r27-simulator [--update-port N] [--manifest-version V | --manifest-file F]

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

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

int main(int argc, char** argv) {
    int update_port = 8315;
    std::string manifest = ManifestFor("1.0");
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--update-port") {
            update_port = std::atoi(value.c_str());
        } else if (key == "--manifest-version") {
            manifest = ManifestFor(value);
        } else if (key == "--manifest-file") {
            manifest = ReadFile(value);
        } else {
            std::cerr << "unknown option " << key << "\n";
            return 2;
        }
    }

    httplib::Server update;
    update.Get("/CL/CLconfig.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(manifest, "text/plain; charset=utf-8");
    });
    if (!update.bind_to_port("127.0.0.1", update_port)) {
        std::cerr << "update server: port " << update_port << " is taken\n";
        return 1;
    }
    std::cout << "update server on http://127.0.0.1:" << update_port << std::endl;
    update.listen_after_bind();
    return 0;
}
