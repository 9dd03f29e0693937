// A client of the broker as the station and the archive both make it: MQTT 5 through libmosquitto,
// the login read once from its files, TLS with the broker's certificate checked for mqtts://.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "network/network_settings.h"

struct mosquitto;
struct mqtt5__property;

// What a connection needs, read once at start so that a bad file is said then.
struct broker_login {
    std::string url;
    broker_address address;
    std::string user;
    std::string password;
    std::string ca_file;
};

// "" or why the login cannot be used, in words without the program's name: a broker URL that is
// not one, a password file that others can read (it is refused, never used), one that cannot be
// read, or a CA file that cannot be read.
std::string read_broker_login(const network_settings &settings, broker_login &login);
// A password would cross the network in the clear: mqtt:// to a host other than this one.
bool password_in_clear(const broker_login &login);

// The base of every client's context: libmosquitto's own error lines (OpenSSL's reason for a
// refused certificate among them) are kept here, the last one wins.
struct client_context {
    std::string logged_error;
};

using mqtt_client = std::unique_ptr<mosquitto, void (*)(mosquitto *)>;

// Once in a program, before any client.
void start_mqtt_library();
// A client with its id (null: one the library makes up), a clean start or a session kept, its
// callbacks' context, the login and TLS set. Empty with the reason when the library refuses.
mqtt_client new_client(const char *id, bool clean_start, client_context &context, const broker_login &login,
                       std::string &reason);
// The words for a failed call or a lost connection (rc of libmosquitto), with what the library
// logged last when it says more.
std::string client_failure(int rc, const client_context &context);

// Each user property of a message, its name and value, in order.
void each_user_property(const mqtt5__property *properties,
                        const std::function<void(const std::string &name, const std::string &value)> &take);

