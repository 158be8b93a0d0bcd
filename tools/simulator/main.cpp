// The bundled simulator of the program's peers on 127.0.0.1, for the demo and
// the tests: the update server (and the POS service and web application as
// they are added).
//
//   r27-simulator [--update-port N] [--pos-port N] [--webapp-port N]
//                 [--manifest-version V | --manifest-file F] ...
//
// A port of 0 stands for a free one; each service prints its address.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "simulator.h"

namespace simulator {

std::string Option(const Options& options, const std::string& key, const std::string& fallback) {
    const auto it = options.find(key);
    return it == options.end() ? fallback : it->second;
}

}  // namespace simulator

namespace {

struct Service {
    const char* name;
    const char* port_option;
    int default_port;
    void (*add)(httplib::Server&, const simulator::Options&);
};

const Service kServices[] = {
    {"update server", "update-port", 8315, simulator::AddUpdateServer},
    {"POS service", "pos-port", 8314, simulator::AddPosService},
    {"web application", "webapp-port", 8316, simulator::AddWebApp},
};

}  // namespace

int main(int argc, char** argv) {
    simulator::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::cerr << "usage: r27-simulator [--option value]...\n";
            return 2;
        }
        options[key.substr(2)] = argv[++i];
    }

    // Every port is bound before any server starts, so a taken port (a real
    // POS service on 8314, say) ends the simulator cleanly with a message.
    std::vector<std::unique_ptr<httplib::Server>> servers;
    for (const Service& s : kServices) {
        const int port = std::atoi(
            simulator::Option(options, s.port_option, std::to_string(s.default_port)).c_str());
        auto server = std::make_unique<httplib::Server>();
        s.add(*server, options);
        // Port 0: a free port, named in the line below.
        const int bound = port == 0 ? server->bind_to_any_port("127.0.0.1")
                                    : (server->bind_to_port("127.0.0.1", port) ? port : -1);
        if (bound <= 0) {
            std::cerr << s.name << ": port " << port << " is taken\n";
            return 1;
        }
        std::cout << s.name << " on http://127.0.0.1:" << bound << std::endl;
        servers.push_back(std::move(server));
    }
    std::vector<std::thread> threads;
    for (auto& server : servers)
        threads.emplace_back([srv = server.get()] { srv->listen_after_bind(); });
    for (std::thread& t : threads) t.join();
    return 0;
}
