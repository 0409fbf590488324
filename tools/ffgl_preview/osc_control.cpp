/*
 * Turns UDP datagrams into parameter settings. Start binds one non-blocking socket and keeps a
 * copy of the parameter descriptions; Poll then drains the socket, unpacks each message into
 * parallel lists of numbers and texts, and lets Interpret match them to a parameter. Interpret
 * changes no state: it reports through its result and `unknown`, from which Poll picks the counter
 * to raise. Summary reads those counters and the bound address.
 */
#include "ffgl_preview/osc_control.h"

#include <lo/lo.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "hostkit/parameter_json.h"

OscControl::~OscControl() {
    if (socket_ >= 0) close(socket_);
}

bool OscControl::Start(const std::string& host, uint16_t port, const std::vector<ParamDescription>& params,
                       std::string* error) {
    params_ = params;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // AI_NUMERICSERV spares a service lookup, as the port is already digits; the host may still be
    // a name and give several addresses.
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        *error = "--osc-host: cannot find the address '" + host + "'";
        return false;
    }
    std::string reason;
    // Tries the addresses in the resolver's order and keeps the first that binds. SOCK_NONBLOCK is
    // what lets Poll's recv return at once when nothing has come.
    for (addrinfo* a = found; a != nullptr && socket_ < 0; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0) {
            socket_ = fd;
            break;
        }
        // Read before close, which may change errno. With several addresses, the last failed bind
        // gives the reason shown.
        reason = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    if (socket_ < 0) {
        *error = "--osc: cannot listen on UDP " + host + ":" + service + (reason.empty() ? "" : ": " + reason);
        return false;
    }
    return true;
}

std::string OscControl::BoundAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Asks the system rather than repeating Start's arguments, so a port given as 0 shows as the
    // one really assigned. Empty when there is no socket.
    if (socket_ < 0 || getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "";
    char text[INET6_ADDRSTRLEN] = {};
    uint16_t port = 0;
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
        return std::string(text) + ":" + std::to_string(port);
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
    // The brackets keep the port's colon apart from those inside an IPv6 address, as in
    // "[::1]:9000".
    return "[" + std::string(text) + "]:" + std::to_string(port);
}

std::string OscControl::Summary() const {
    return "OSC on " + BoundAddress() + ": " + std::to_string(accepted_) + " taken, " + std::to_string(unknown_) +
           " unknown address" + (unknown_ == 1 ? "" : "es") + ", " + std::to_string(wrongType_) + " wrong type" +
           (wrongType_ == 1 ? "" : "s");
}

// `numbers` and `texts` must hold one entry per character of `types`, as Poll fills them: entry 0
// is read without a further check once `types` is known to have one character.
bool OscControl::Interpret(const std::string& path, const std::string& types, const std::vector<double>& numbers,
                           const std::vector<std::string>& texts, ParamSetting* setting, bool* unknown) const {
    *unknown = false;
    std::string name = path.empty() || path[0] != '/' ? path : path.substr(1);
    const std::string suffix = "/normalized";
    // "/gain/normalized" becomes the name "gain" with the flag set. The name must be longer than
    // the suffix, so that cutting it off never leaves an empty name.
    const bool normalized = name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (normalized) name.resize(name.size() - suffix.size());
    const ParamDescription* p = FindParameterByName(params_, name);
    if (p == nullptr) {
        *unknown = true;
        return false;
    }
    // Exactly one argument is taken; none or several count as a wrong type, not as an unknown
    // address.
    if (types.size() != 1) return false;
    const char type = types[0];
    const bool number = type == 'f' || type == 'd' || type == 'i' || type == 'h';
    nlohmann::json value;
    if (p->type == ffgl::kParamText) {
        if (type != 's' || normalized) return false;
        value = texts[0];
    } else if (p->type == ffgl::kParamOption) {
        if (p->options.empty()) return false;
        if (type == 's' && !normalized) {
            value = texts[0];
        } else if ((type == 'i' || type == 'h') && !normalized) {
            // An integer is a place in the list, not the option's value: 2 picks the third option
            // whatever its value is. Outside the list it is refused, not clamped.
            const double index = numbers[0];
            if (index < 0 || index >= static_cast<double>(p->options.size())) return false;
            value = p->options[static_cast<size_t>(index)].first;
        } else if (number) {
            // A number picks the option whose value is nearest; normalized, along the list.
            double wanted = numbers[0];
            if (normalized) {
                // Clamping keeps the index inside the list, even for NaN, since fmax returns its
                // other argument. With four options, 0.5 gives 0.5 * 3 = 1.5, rounded to index 2,
                // the third option.
                const double along = std::fmin(1.0, std::fmax(0.0, wanted));
                wanted = p->options[static_cast<size_t>(std::lround(along * static_cast<double>(p->options.size() - 1)))].second;
            }
            size_t nearest = 0;
            // The strict comparison keeps the earlier option when two are equally near.
            for (size_t e = 0; e < p->options.size(); ++e)
                if (std::fabs(p->options[e].second - wanted) < std::fabs(p->options[nearest].second - wanted)) nearest = e;
            value = p->options[nearest].first;
        } else {
            return false;
        }
    } else {
        // NaN and infinities are refused here, before any scaling.
        if (!number || !std::isfinite(numbers[0])) return false;
        double v = numbers[0];
        // For booleans and events the suffix makes no difference: both forms switch at 0.5. For a
        // range of 20 to 300, a normalized 0.5 gives 20 + 0.5 * 280 = 160. A parameter without a
        // range takes the number as it is.
        const bool switchType = p->type == ffgl::kParamBoolean || p->type == ffgl::kParamEvent;
        if (normalized && !switchType && p->hasRange)
            v = p->range.min + std::fmin(1.0, std::fmax(0.0, v)) * (static_cast<double>(p->range.max) - p->range.min);
        if (switchType) {
            value = v >= 0.5;
        } else {
            value = v;
        }
    }
    std::string error, note;
    // The last word is ValueFromJson's. Its error and note are dropped, so a refusal shows only as
    // one more wrong type in Poll's count.
    return ValueFromJson(*p, value, params_, setting, &error, &note);
}

std::vector<ParamSetting> OscControl::Poll() {
    std::vector<ParamSetting> settings;
    if (socket_ < 0) return settings;
    // Larger than the biggest UDP payload, so recv cuts no datagram short.
    std::vector<char> buffer(65536);
    // A bounded number per frame: a flood cannot hold the picture up.
    for (int n = 0; n < 1024; ++n) {
        const ssize_t size = recv(socket_, buffer.data(), buffer.size(), 0);
        // Usually -1 because nothing is waiting. Datagrams beyond the limit stay in the socket's
        // buffer for the next call.
        if (size <= 0) break;
        const char* path = lo_get_path(buffer.data(), size);
        int result = 0;
        lo_message message = path != nullptr ? lo_message_deserialise(buffer.data(), static_cast<size_t>(size), &result)
                                             : nullptr;
        if (message == nullptr) {
            // A datagram that does not parse as an OSC message is counted with the wrong types,
            // and reading goes on.
            ++wrongType_;
            continue;
        }
        const std::string types = lo_message_get_types(message);
        lo_arg** argv = lo_message_get_argv(message);
        std::vector<double> numbers;
        std::vector<std::string> texts;
        // Each argument adds to both lists, with 0 or an empty text where it has no such value, so
        // that position i means the same argument in `types`, `numbers` and `texts`.
        for (size_t i = 0; i < types.size(); ++i) {
            double number = 0.0;
            std::string text;
            switch (types[i]) {
                case 'f': number = argv[i]->f; break;
                case 'd': number = argv[i]->d; break;
                case 'i': number = argv[i]->i; break;
                case 'h': number = static_cast<double>(argv[i]->h); break;
                // `s` is the first character of a string held inside the message; the copy in
                // `text` outlives lo_message_free below.
                case 's': text = &argv[i]->s; break;
                default: break;
            }
            numbers.push_back(number);
            texts.push_back(text);
        }
        ParamSetting setting;
        bool unknown = false;
        if (Interpret(path, types, numbers, texts, &setting, &unknown)) {
            settings.push_back(setting);
            ++accepted_;
        } else if (unknown) {
            ++unknown_;
        } else {
            ++wrongType_;
        }
        lo_message_free(message);
    }
    return settings;
}
