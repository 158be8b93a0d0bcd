#pragma once
// The simulator's pieces. Each Add* registers the routes of one server on the
// httplib server it is given; main.cpp binds each server to its port.

#include <httplib.h>

#include <map>
#include <string>

namespace simulator {

/// Command-line options as key (without "--") → value.
using Options = std::map<std::string, std::string>;

std::string Option(const Options& options, const std::string& key, const std::string& fallback);

/// The update server: "/CL/CLconfig.txt".
void AddUpdateServer(httplib::Server& server, const Options& options);
/// The local POS service: "/pda/systemadmin/querysvrversion" (pos_service.cpp).
void AddPosService(httplib::Server& server, const Options& options);
/// The web application: "/CL2.html" and the payment page "/pay.html" (web_app.cpp).
void AddWebApp(httplib::Server& server, const Options& options);
/// The text of the web application's page "/CL2.html" as AddWebApp serves it
/// with these options.
std::string WebAppPage(const Options& options = {});

}  // namespace simulator
