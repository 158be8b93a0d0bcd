#pragma once
// A forwarding HTTP proxy on loopback for tests: plain requests in absolute
// form and CONNECT tunnels, to host names only it knows (they resolve nowhere
// else), optionally behind Basic authentication.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

class ForwardingProxy {
public:
    /// hosts: each host name the proxy reaches, and the loopback port it
    /// stands for (whatever port the request names). With a user, every
    /// request must carry "Proxy-Authorization: Basic" of user ":" password;
    /// one that does not is answered 407.
    explicit ForwardingProxy(std::map<std::string, int> hosts, std::string user = {},
                             std::string password = {});
    ~ForwardingProxy();
    ForwardingProxy(const ForwardingProxy&) = delete;
    ForwardingProxy& operator=(const ForwardingProxy&) = delete;

    int port() const;
    /// "127.0.0.1:<port>".
    std::string host_and_port() const;
    /// The request line of every request received so far, CONNECT included.
    std::vector<std::string> request_lines() const;
    /// How many requests were answered 407.
    int refused() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace test_support
