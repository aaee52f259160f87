// A JACK MIDI client for the end-to-end tests: prints every message that reaches its port
// "<name>:input" as "<frame>: b1 b2 b3", one line each, and flushes as soon as it has read them.
// The reading side polls instead of waiting for a wake-up from the process thread, so a last
// burst of messages (a panic after the player stops) is never left unprinted.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Header {
    uint32_t frame;
    uint32_t size;
};

jack_port_t* port = nullptr;
jack_ringbuffer_t* ring = nullptr;
std::atomic<unsigned> dropped{0};
volatile std::sig_atomic_t running = 1;

int process(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(port, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        const Header header{event.time, static_cast<uint32_t>(event.size)};
        if (jack_ringbuffer_write_space(ring) < sizeof header + event.size) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&header), sizeof header);
        jack_ringbuffer_write(ring, reinterpret_cast<const char*>(event.buffer), event.size);
    }
    return 0;
}

void stop(int) { running = 0; }

// Prints whatever has arrived; true when something was printed.
bool print_arrived() {
    bool printed = false;
    std::vector<char> bytes;
    while (jack_ringbuffer_read_space(ring) >= sizeof(Header)) {
        Header header;
        jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&header), sizeof header);
        if (jack_ringbuffer_read_space(ring) < sizeof header + header.size) break;
        jack_ringbuffer_read_advance(ring, sizeof header);
        bytes.resize(header.size);
        jack_ringbuffer_read(ring, bytes.data(), header.size);
        std::printf("%4u:", header.frame);
        for (char b : bytes) std::printf(" %02x", static_cast<unsigned char>(b));
        std::printf("\n");
        printed = true;
    }
    if (printed) std::fflush(stdout);
    return printed;
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "midi-monitor";
    jack_client_t* client = jack_client_open(name, JackNoStartServer, nullptr);
    if (!client) {
        std::fprintf(stderr, "midi_monitor: no JACK server to connect to\n");
        return 1;
    }
    port = jack_port_register(client, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    ring = jack_ringbuffer_create(1 << 20);
    if (!port || !ring) {
        std::fprintf(stderr, "midi_monitor: cannot make the port\n");
        return 1;
    }
    jack_set_process_callback(client, process, nullptr);
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "midi_monitor: cannot activate the client\n");
        return 1;
    }
    unsigned reported = 0;
    while (running) {
        if (!print_arrived()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const unsigned lost = dropped.load(std::memory_order_relaxed);
        if (lost != reported) {
            std::fprintf(stderr, "midi_monitor: %u messages dropped, the buffer was full\n", lost - reported);
            reported = lost;
        }
    }
    jack_deactivate(client);
    print_arrived();
    jack_client_close(client);
    jack_ringbuffer_free(ring);
    return 0;
}
