// OSC remote control of the preview's parameters, over UDP, on localhost unless asked
// otherwise (--osc-host). Messages are read from a socket of our own, which can be bound
// to one address (liblo's servers always bind every interface), and parsed with liblo:
//
//   /NAME f             a number in the parameter's own range (i and d are taken too)
//   /NAME/normalized f  0..1 over the parameter's range
//   /NAME s or i        an option by its name or its index; a text parameter's text
//
// NAME is the parameter's name (or display name). Values go through the same checks as a
// preset's (a number is clamped into the range). Unknown addresses and wrong types are
// counted, never fatal. Polled on the render thread, once per frame, without waiting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/plugin_parameters.h"

class OscControl {
public:
    OscControl() = default;
    ~OscControl();
    OscControl(const OscControl&) = delete;
    OscControl& operator=(const OscControl&) = delete;

    // Listens on UDP `host`:`port`; false with one line when it cannot.
    bool Start(const std::string& host, uint16_t port, const std::vector<ParamDescription>& params,
               std::string* error);
    bool IsListening() const { return socket_ >= 0; }
    // "127.0.0.1:9000", as the socket is bound.
    std::string BoundAddress() const;

    // The settings of every message that came since the last call, in order.
    std::vector<ParamSetting> Poll();

    uint64_t Accepted() const { return accepted_; }
    uint64_t UnknownAddresses() const { return unknown_; }
    uint64_t WrongTypes() const { return wrongType_; }
    // One line for the panel and the end of the run.
    std::string Summary() const;

    // A message's setting; false when its address names no parameter (`unknown`) or its
    // arguments do not fit it. Public for tests.
    bool Interpret(const std::string& path, const std::string& types, const std::vector<double>& numbers,
                   const std::vector<std::string>& texts, ParamSetting* setting, bool* unknown) const;

private:
    int socket_ = -1;
    std::vector<ParamDescription> params_;
    uint64_t accepted_ = 0, unknown_ = 0, wrongType_ = 0;
};
