#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "signing.h"
#include "simulator.h"

namespace simulator {

namespace {

const char kProgramPath[] = "/CL/program";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Md5Hex(const std::string& bytes) {
    return QCryptographicHash::hash(
               QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
               QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

struct Manifest {
    std::string version;
    std::string force;
    std::string url;  // empty: the program route on the host the request names
    std::string notes;
    std::string md5;        // "-": no digest line
    std::string signature;  // "-": no signature line
};

std::string ManifestText(const Manifest& m, const std::string& host) {
    const std::string url = m.url.empty() ? "http://" + host + kProgramPath : m.url;
    std::string text = "【版本号】" + m.version +
                       "【/版本号】\r\n"
                       "【强制更新】" +
                       m.force +
                       "【/强制更新】\r\n"
                       "【更新地址】" +
                       url +
                       "【/更新地址】\r\n"
                       "【更新内容】" +
                       m.notes + "【/更新内容】\r\n";
    if (m.md5 != "-") text += "【MD5】" + m.md5 + "【/MD5】\r\n";
    if (m.signature != "-") text += release_signing::SignatureLine(m.signature) + "\r\n";
    return text;
}

enum class Delivery { kWhole, kCut, kChunked, kSlow, kStall };

Delivery ParseDelivery(const std::string& name) {
    if (name == "cut") return Delivery::kCut;
    if (name == "chunked") return Delivery::kChunked;
    if (name == "slow") return Delivery::kSlow;
    if (name == "stall") return Delivery::kStall;
    if (name != "whole")
        std::cerr << "update server: unknown delivery " << name << ", using whole\n";
    return Delivery::kWhole;
}

}  // namespace

// The manifest at /CL/CLconfig.txt and the new program at /CL/program.
//   --manifest-file F      serve F as the manifest, as it is (the options
//                          below do not apply to it)
//   --manifest-version V   version offered (default 1.0: no update)
//   --manifest-version-after-download V
//                          version offered once the new program has been
//                          delivered whole (the new program, started by the
//                          update, then finds itself current)
//   --manifest-force F     compulsory flag (default n)
//   --manifest-notes T     release notes (default one demo line)
//   --manifest-url U       download address (default this server's /CL/program)
//   --manifest-md5 H       digest written in the manifest, as given (default
//                          the MD5 of the program file; "-" leaves it out)
//   --manifest-signature S signature written in the manifest, as given
//                          (default: made with --update-sign-key; "-", or
//                          no key given, leaves it out)
//   --update-sign-key K    the release private key (PEM) the new program is
//                          signed with, as the chain's release step does
//   --update-file F        the new program's bytes (default: none, 404)
//   --update-delivery D    whole (default) | cut: announce the length, close
//                          the connection after half | chunked: no length |
//                          slow: the length, 50 pieces with a pause each |
//                          stall: the length, half, then silence (two
//                          minutes, then the connection is dropped)
//   --update-piece-ms N    pause between pieces for slow (default 50)
//   --update-failures N    only the first N downloads use the delivery above;
//                          later ones are delivered whole (default: all)
void AddUpdateServer(httplib::Server& server, const Options& options) {
    const std::string file = Option(options, "manifest-file", "");
    const std::string program_file = Option(options, "update-file", "");
    auto program = std::make_shared<const std::string>(
        program_file.empty() ? std::string() : ReadFile(program_file));
    Manifest manifest{Option(options, "manifest-version", "1.0"),
                      Option(options, "manifest-force", "n"),
                      Option(options, "manifest-url", ""),
                      Option(options, "manifest-notes", "1、演示版本。\r\n"),
                      Option(options, "manifest-md5", Md5Hex(*program)),
                      "-"};
    const std::string sign_key = Option(options, "update-sign-key", "");
    if (!sign_key.empty()) {
        std::string error;
        manifest.signature = release_signing::SignBytes(sign_key, *program, &error);
        if (manifest.signature.empty()) {
            std::cerr << "update server: " << error << ", no signature\n";
            manifest.signature = "-";
        }
    }
    manifest.signature = Option(options, "manifest-signature", manifest.signature);
    if (program_file.empty() && manifest.url.empty()) manifest.url = "http://127.0.0.1/none";
    const std::string fixed_manifest = file.empty() ? std::string() : ReadFile(file);
    Manifest after_download = manifest;
    after_download.version = Option(options, "manifest-version-after-download", manifest.version);
    auto delivered = std::make_shared<std::atomic<bool>>(false);

    server.Get("/CL/CLconfig.txt", [=](const httplib::Request& req, httplib::Response& res) {
        const Manifest& offered = delivered->load() ? after_download : manifest;
        const std::string text =
            file.empty() ? ManifestText(offered, req.get_header_value("Host")) : fixed_manifest;
        res.set_content(text, "text/plain; charset=utf-8");
    });

    if (program_file.empty()) return;
    const Delivery delivery = ParseDelivery(Option(options, "update-delivery", "whole"));
    const int piece_ms = std::atoi(Option(options, "update-piece-ms", "50").c_str());
    const int failures = std::atoi(Option(options, "update-failures", "-1").c_str());
    auto served = std::make_shared<std::atomic<int>>(0);

    server.Get(kProgramPath, [=](const httplib::Request&, httplib::Response& res) {
        const int n = served->fetch_add(1);
        const Delivery d = (failures < 0 || n < failures) ? delivery : Delivery::kWhole;
        if (d == Delivery::kWhole) delivered->store(true);
        const size_t size = program->size();
        const char* type = "application/octet-stream";
        if (d == Delivery::kChunked) {
            res.set_chunked_content_provider(
                type, [program](size_t offset, httplib::DataSink& sink) {
                    const size_t piece = std::min<size_t>(program->size() - offset, 256 * 1024);
                    if (piece > 0 && !sink.write(program->data() + offset, piece)) return false;
                    if (offset + piece >= program->size()) sink.done();
                    return true;
                });
            return;
        }
        const size_t piece_size =
            d == Delivery::kSlow ? std::max<size_t>(size / 50, 1) : 256 * 1024;
        res.set_content_provider(
            size, type,
            [program, d, piece_size, piece_ms](size_t offset, size_t length,
                                               httplib::DataSink& sink) {
                // Returning false drops the connection with the length unmet.
                if (d == Delivery::kCut && offset >= program->size() / 2) return false;
                if (d == Delivery::kStall && offset >= program->size() / 2) {
                    std::this_thread::sleep_for(std::chrono::minutes(2));
                    return false;
                }
                size_t piece = std::min(length, piece_size);
                if (d == Delivery::kCut || d == Delivery::kStall)
                    piece = std::min(piece, program->size() / 2 - offset);
                if (d == Delivery::kSlow)
                    std::this_thread::sleep_for(std::chrono::milliseconds(piece_ms));
                return sink.write(program->data() + offset, piece);
            });
    });
}

}  // namespace simulator
