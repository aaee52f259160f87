// MIDI output ports through RtMidi. The ALSA sequencer is used where it opens (a desktop); without it
// (no /dev/snd/seq, as on a headless machine) ports come from a running JACK server.
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include "json_text.h"
#include "midi_out.h"

namespace quillmere_lib::midi_out {

namespace {

constexpr const char* CONNECTION_NAME = "quillmere-out";

// RtMidi reports through this instead of printing or throwing once it is set; the latest error is kept.
struct PortErrors {
    std::string last;
    static void record(RtMidiError::Type type, const std::string& text, void* self) {
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
        static_cast<PortErrors*>(self)->last = text;
    }
};

// A client of the port layer, or none when neither back end is there.
std::unique_ptr<RtMidiOut> open_client(PortErrors& errors) {
    std::unique_ptr<RtMidiOut> client;
    try {
        if (::access("/dev/snd/seq", R_OK | W_OK) == 0)
            client = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, CONNECTION_NAME);
    } catch (const std::exception&) {
        client.reset();
    }
    if (!client && jack_server_running()) {
        try {
            client = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, CONNECTION_NAME);
        } catch (const std::exception&) {
            client.reset();
        }
    }
    if (client) client->setErrorCallback(&PortErrors::record, &errors);
    return client;
}

// The readable port names with their port numbers, in port order.
std::vector<std::pair<unsigned, std::string>> readable_ports(RtMidiOut& client) {
    std::vector<std::pair<unsigned, std::string>> ports;
    try {
        const unsigned count = client.getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            std::string name;
            try {
                name = client.getPortName(i);
            } catch (const std::exception&) {
                continue;
            }
            if (!name.empty()) ports.emplace_back(i, std::move(name));
        }
    } catch (const std::exception&) {
    }
    return ports;
}

class PortSink : public MidiSink {
public:
    PortSink(std::unique_ptr<RtMidiOut> client, std::unique_ptr<PortErrors> errors)
        : errors_(std::move(errors)), client_(std::move(client)) {}
    ~PortSink() override {
        try {
            client_->closePort();
        } catch (...) {
        }
    }
    void send(std::span<const uint8_t> message) override { client_->sendMessage(message.data(), message.size()); }

private:
    std::unique_ptr<PortErrors> errors_;  // outlives the client, which reports into it
    std::unique_ptr<RtMidiOut> client_;
};

}  // namespace

bool jack_server_running() {
    jack_status_t status;
    jack_client_t* probe = jack_client_open("quillmere-probe", JackNoStartServer, &status);
    if (!probe) return false;
    jack_client_close(probe);
    return true;
}

std::vector<std::string> list_midi_output_names() {
    PortErrors errors;
    auto client = open_client(errors);
    std::vector<std::string> names;
    if (!client) return names;
    for (auto& [number, name] : readable_ports(*client)) names.push_back(std::move(name));
    return names;
}

Connection connect_midi_output(const std::string& name) {
    auto errors = std::make_unique<PortErrors>();
    auto client = open_client(*errors);
    if (client) {
        for (const auto& [number, port] : readable_ports(*client)) {
            if (port != name) continue;
            errors->last.clear();
            try {
                client->openPort(number, CONNECTION_NAME);
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            if (!errors->last.empty()) return errors->last;
            if (!client->isPortOpen()) return std::string("invalid port");
            return std::make_unique<PortSink>(std::move(client), std::move(errors));
        }
    }
    return "MIDI output \"" + echo_text(name) + "\" not found";
}

}  // namespace quillmere_lib::midi_out
