// fake_kestrovand: the stand-in daemon as a program (see README.md here).
//
//   fake_kestrovand [--state FILE] [--persist] [--requests FILE]
//                   [--host HOST] [--port N] [--no-tcp] [--unix PATH]
//                   [--ca FILE] [--cert FILE] [--key FILE]
//                   [--transition-ms N] [--launch-step-ms N]
//
// Prints "tcp HOST:PORT" and/or "unix PATH", then "ready", and serves until SIGINT or
// SIGTERM. SIGHUP reloads the state file. The TLS files default to the test
// certificates made at build time.

#include "fake_kestrovand.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <pthread.h>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "fake_kestrovand: cannot read " << path << '\n';
        std::exit(2);
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

int usage() {
    std::cerr << "usage: fake_kestrovand [--state FILE] [--persist] [--requests FILE] [--host "
                 "HOST] [--port N]\n"
                 "                       [--no-tcp] [--unix PATH] [--ca FILE] [--cert FILE] [--key "
                 "FILE]\n"
                 "                       [--transition-ms N] [--launch-step-ms N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string certs = KESTROVAN_TEST_CERTS_DIR;
    std::string ca = certs + "/ca.pem";
    std::string cert = certs + "/server.pem";
    std::string key = certs + "/server.key";
    kestrovan::fake::FakeKestrovandOptions options;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--state")
            options.statePath = value();
        else if (arg == "--persist")
            options.persistState = true;
        else if (arg == "--requests")
            options.requestLogPath = value();
        else if (arg == "--host")
            options.host = value();
        else if (arg == "--port")
            options.port = std::stoi(value());
        else if (arg == "--no-tcp")
            options.listenTcp = false;
        else if (arg == "--unix")
            options.unixSocketPath = value();
        else if (arg == "--ca")
            ca = value();
        else if (arg == "--cert")
            cert = value();
        else if (arg == "--key")
            key = value();
        else if (arg == "--transition-ms")
            options.transitionTime = std::chrono::milliseconds(std::stoi(value()));
        else if (arg == "--launch-step-ms")
            options.launchStepTime = std::chrono::milliseconds(std::stoi(value()));
        else
            return usage();
    }
    options.caCertificatePem = readFile(ca);
    options.serverCertificatePem = readFile(cert);
    options.serverPrivateKeyPem = readFile(key);

    // The signals are taken by sigwait below; block them before gRPC starts its threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::string statePath = options.statePath;
    kestrovan::fake::FakeKestrovand daemon(options);
    std::string error;
    if (!daemon.start(&error)) {
        std::cerr << "fake_kestrovand: " << error << '\n';
        return 1;
    }
    if (options.listenTcp) std::cout << "tcp " << daemon.tcpTarget() << '\n';
    if (!options.unixSocketPath.empty()) std::cout << "unix " << options.unixSocketPath << '\n';
    std::cout << "ready" << std::endl;

    for (;;) {
        int signal = 0;
        sigwait(&signals, &signal);
        if (signal == SIGHUP && !statePath.empty()) {
            const auto state = nlohmann::json::parse(readFile(statePath), nullptr, false);
            if (state.is_discarded())
                std::cerr
                    << "fake_kestrovand: the state file is not valid JSON; kept the old state\n";
            else
                daemon.setState(state);
            continue;
        }
        if (signal == SIGINT || signal == SIGTERM) break;
    }
    daemon.shutdown();
    return 0;
}
