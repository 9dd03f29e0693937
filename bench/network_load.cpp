// Many stations at once, for the network's benchmark: each a client of the broker publishing its
// readings as a station does (whole log lines in the station's format at QoS 1, with the file's
// name and the byte offset of the first line as user properties), paced to a rate, all on one
// thread. Prints what was published once the broker has acknowledged all of it.
// Usage: vantor_network_load PORT PREFIX STATIONS READINGS_A_SECOND_EACH SECONDS [LINES_A_MESSAGE]
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// One simulated station. Its address is handed to the library as the callbacks' user data, so it
// must not move while its client exists.
struct station {
    mosquitto *client = nullptr;
    std::string topic;
    // Bytes published so far, which is also the offset of the next message's first line.
    std::uint64_t offset = 0;
    long long reading = 0;   // the next one's number
    // Counts messages, not readings; multiply by the lines in a message before comparing it with
    // reading.
    long long acknowledged = 0;
    bool connected = false;
};

// "2026-12-25 10:15:03:27 131\n": the reading's stamp a rate's step apart from the start.
std::string line_of(std::time_t start, long long number, double rate)
{
    // Seconds since the start. At 4 readings a second, number 7 gives 1.75: one whole second is
    // added to start and 75 becomes the hundredths.
    const double at = static_cast<double>(number) / rate;
    const std::time_t seconds = start + static_cast<std::time_t>(at);
    std::tm local;
    // UTC, so no change to or from summer time can make the stamps jump.
    gmtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const int hundredths = static_cast<int>((at - static_cast<double>(static_cast<long long>(at))) * 100) % 100;
    char text[64];
    std::snprintf(text, sizeof text, "%s:%02d %03d\n", stamp, hundredths, static_cast<int>(number % 256));
    return text;
}

// Sends the next lines as one message and moves the station on. With 27 bytes a line, messages of
// ten lines carry the offsets 0, 270, 540.
void publish(station &s, std::time_t start, double rate, int lines)
{
    std::string bytes;
    for (int n = 0; n < lines; ++n)
        bytes += line_of(start, s.reading++, rate);
    mosquitto_property *properties = nullptr;
    mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "file", "flux.log");
    mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "offset", std::to_string(s.offset).c_str());
    // QoS 1 makes the broker acknowledge each message, which is what the publish callback counts.
    // The property list stays the caller's and is freed below.
    mosquitto_publish_v5(s.client, nullptr, s.topic.c_str(), static_cast<int>(bytes.size()), bytes.data(), 1, false,
                         properties);
    mosquitto_property_free_all(&properties);
    s.offset += bytes.size();
}

// One round of network work for all clients, waiting at most timeout milliseconds. Entry n of
// watched belongs to station n, so both must keep the same order.
void service(std::vector<station> &stations, int timeout)
{
    std::vector<pollfd> watched;
    // Writability is asked for only when the client has something to send; an idle socket is
    // nearly always writable, and poll would return at once each time.
    for (const station &s : stations)
        watched.push_back({mosquitto_socket(s.client),
                           static_cast<short>(POLLIN | (mosquitto_want_write(s.client) ? POLLOUT : 0)), 0});
    poll(watched.data(), watched.size(), timeout);
    for (std::size_t n = 0; n < stations.size(); ++n) {
        if (watched[n].revents & (POLLIN | POLLHUP | POLLERR))
            mosquitto_loop_read(stations[n].client, 1);
        if (watched[n].revents & POLLOUT)
            mosquitto_loop_write(stations[n].client, 1);
        // Called whether or not the socket had traffic, because the library does its keepalive
        // here.
        mosquitto_loop_misc(stations[n].client);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "Usage: %s PORT PREFIX STATIONS READINGS_A_SECOND_EACH SECONDS [LINES_A_MESSAGE]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);
    const double rate = std::atof(argv[4]);
    const double seconds = std::atof(argv[5]);
    const int lines = argc > 6 ? std::atoi(argv[6]) : 1;
    mosquitto_lib_init();
    // Made at full size before any client exists: growing it later would move the stations and
    // leave the callbacks with stale pointers.
    std::vector<station> stations(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        station &s = stations[static_cast<std::size_t>(n)];
        char indicator[32];
        std::snprintf(indicator, sizeof indicator, "%s%03d", prefix.c_str(), n);
        s.topic = std::string("vantor/") + indicator + "/readings";
        s.client = mosquitto_new(nullptr, true, &s);
        // Set before connecting, since the version is agreed then; user properties exist only in
        // MQTT 5.
        mosquitto_int_option(s.client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_connect_v5_callback_set(s.client, [](mosquitto *, void *self, int rc, int, const mosquitto_property *) {
            static_cast<station *>(self)->connected = rc == 0;
        });
        mosquitto_publish_v5_callback_set(s.client, [](mosquitto *, void *self, int, int, const mosquitto_property *) {
            ++static_cast<station *>(self)->acknowledged;
        });
        if (mosquitto_connect(s.client, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) {
            std::fprintf(stderr, "vantor_network_load: cannot connect to the broker on port %d\n", port);
            return 1;
        }
    }
    const auto all_connected = [&] {
        for (const station &s : stations)
            if (!s.connected)
                return false;
        return true;
    };
    // A successful connect call does not yet mean the broker has accepted the client; the callback
    // tells that. Waiting for all of them keeps connection time out of the pacing.
    while (!all_connected())
        service(stations, 10);
    // A day back, so the stamps of a run shorter than a day do not lie in the future.
    const std::time_t start = std::time(nullptr) - 86400;
    // Rounded down to whole messages: 10 a second for 5.5 s with 10 lines a message gives 55, then
    // 50.
    const long long each = static_cast<long long>(rate * seconds) / lines * lines;
    const auto began = clock_type::now();
    bool due = true;
    while (due) {
        const double elapsed = std::chrono::duration<double>(clock_type::now() - began).count();
        due = false;
        for (station &s : stations) {
            // A message goes out once its first reading is due, and a late round catches up. At 10
            // a second and 10 lines, after 2.5 s the messages starting at 0, 10 and 20 have gone.
            while (s.reading < each && s.reading + lines <= static_cast<long long>(elapsed * rate) + lines)
                publish(s, start, rate, lines);
            due = due || s.reading < each;
        }
        service(stations, 1);
    }
    // Taken before waiting for the acknowledgements, so the printed time covers the publishing
    // alone.
    const double sent = std::chrono::duration<double>(clock_type::now() - began).count();
    const auto all_acknowledged = [&] {
        for (const station &s : stations)
            if (s.acknowledged * lines < s.reading)
                return false;
        return true;
    };
    while (!all_acknowledged())
        service(stations, 10);
    for (station &s : stations) {
        mosquitto_disconnect(s.client);
        mosquitto_loop_write(s.client, 1);
        mosquitto_destroy(s.client);
    }
    std::printf("%lld readings from %d stations in %.2f s\n", each * count, count, sent);
    return 0;
}
