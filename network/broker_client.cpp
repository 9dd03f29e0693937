/*
 * Turns the network settings into a checked login, and that login into a libmosquitto client set
 * up but not yet connected. read_broker_login runs first and touches only the settings and local
 * files; new_client then applies its result to each handle it makes. Failures come back as words,
 * either returned or put in a reason argument, and are not printed here. The client and its caller
 * share a client_context, where the log callback leaves the library's last error for
 * client_failure to add to its own words.
 */
#include "network/broker_client.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sample/descriptor.h"

namespace {

// The first line of the file, without its end.
std::string read_password(const std::string &path, std::string &refusal)
{
    // The checks below use the open descriptor, not the path, so they describe the same file the
    // password is then read from.
    descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat status;
    if (!file.is_open() || fstat(file.get(), &status) != 0) {
        refusal = "cannot read the password file " + path + " (" + std::strerror(errno) + ")";
        return "";
    }
    if (!S_ISREG(status.st_mode)) {
        refusal = "the password file " + path + " is not a regular file";
        return "";
    }
    // Only the read bit for others counts: mode 0644 is refused, 0640 is accepted.
    if (status.st_mode & S_IROTH) {
        refusal = "the password file " + path + " can be read by others: not using it; chmod o-r " + path;
        return "";
    }
    std::string content(4096, '\0');
    const ssize_t got = read(file.get(), content.data(), content.size());
    if (got < 0) {
        refusal = "cannot read the password file " + path + " (" + std::strerror(errno) + ")";
        return "";
    }
    // Cut to the bytes that arrived, then to the first line: "abc\r\n" becomes "abc\r" and then
    // "abc". Without a newline, find gives npos and substr keeps everything.
    content.resize(static_cast<std::size_t>(got));
    content = content.substr(0, content.find('\n'));
    if (!content.empty() && content.back() == '\r')
        content.pop_back();
    // An empty file or a blank first line is refused, so an empty password with no refusal means
    // that no password file was named.
    if (content.empty())
        refusal = "the password file " + path + " holds no password on its first line";
    return content;
}

// The host is compared as text, without a lookup; rfind from position 0 matches only at the start,
// as in 127.0.0.1.
bool loopback(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// The context is the pointer new_client gave to mosquitto_new. Levels other than errors are
// ignored, so they do not overwrite the last error.
void keep_logged_error(mosquitto *, void *context, int level, const char *text)
{
    if (level == MOSQ_LOG_ERR && text)
        static_cast<client_context *>(context)->logged_error = text;
}

std::string set_up_tls(mosquitto *client, const broker_login &login)
{
    // Without a CA file of its own the login relies on the system's authorities; with one, only
    // that file is handed to the library.
    if (login.ca_file.empty()) {
        if (mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1) != MOSQ_ERR_SUCCESS)
            return "the system's certificate authorities cannot be used";
    } else if (mosquitto_tls_set(client, login.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr) !=
               MOSQ_ERR_SUCCESS) {
        return "the CA file " + login.ca_file + " cannot be used";
    }
    // The broker's certificate and its name are checked; nothing below TLS 1.2.
    if (mosquitto_tls_opts_set(client, 1, "tlsv1.2", nullptr) != MOSQ_ERR_SUCCESS ||
        mosquitto_tls_insecure_set(client, false) != MOSQ_ERR_SUCCESS)
        return "TLS cannot be set up";
    return "";
}

} // namespace

// Stops at the first refusal, leaving login partly filled: use it only when "" is returned. A user
// name without a password file is accepted.
std::string read_broker_login(const network_settings &settings, broker_login &login)
{
    login.url = settings.broker;
    if (std::string refusal = read_broker_url(settings.broker, login.address); !refusal.empty())
        return refusal;
    login.user = settings.user;
    login.ca_file = settings.ca_file;
    if (!login.ca_file.empty() && access(login.ca_file.c_str(), R_OK) != 0)
        return "cannot read the CA file " + login.ca_file + " (" + std::strerror(errno) + ")";
    if (settings.password_file.empty())
        return "";
    // new_client hands over a password only along with a user name, so this one would be silently
    // left out.
    if (login.user.empty())
        return "a password file " + settings.password_file + " without a user name";
    std::string refusal;
    login.password = read_password(settings.password_file, refusal);
    return refusal;
}

bool password_in_clear(const broker_login &login)
{
    return !login.password.empty() && !login.address.tls && !loopback(login.address.host);
}

void start_mqtt_library()
{
    mosquitto_lib_init();
}

mqtt_client new_client(const char *id, bool clean_start, client_context &context, const broker_login &login,
                       std::string &reason)
{
    // The library keeps the context's address for its callbacks, so the context must outlive the
    // client.
    mqtt_client client(mosquitto_new(id, clean_start, &context), mosquitto_destroy);
    if (!client) {
        reason = std::string("no client could be made (") + std::strerror(errno) + ")";
        return client;
    }
    mosquitto_int_option(client.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_log_callback_set(client.get(), keep_logged_error);
    // An empty user name leaves the client without a login, which the collector's anonymous probe
    // relies on. An empty password is passed as null: none is sent, rather than one of zero
    // length.
    if (!login.user.empty() &&
        mosquitto_username_pw_set(client.get(), login.user.c_str(),
                                  login.password.empty() ? nullptr : login.password.c_str()) != MOSQ_ERR_SUCCESS) {
        reason = "the user name cannot be used";
        return mqtt_client(nullptr, mosquitto_destroy);
    }
    // TLS has to be set before the caller connects. On failure the half-made client is destroyed
    // on return, and the caller gets an empty pointer.
    if (login.address.tls) {
        reason = set_up_tls(client.get(), login);
        if (!reason.empty())
            return mqtt_client(nullptr, mosquitto_destroy);
    }
    return client;
}

// Call it right after the failure: for MOSQ_ERR_ERRNO the words come from errno, which a later
// call may change. The logged error is not cleared here; the collector empties it before each new
// connection, so that an old one is not blamed.
std::string client_failure(int rc, const client_context &context)
{
    std::string words = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    if (!context.logged_error.empty())
        words += ": " + context.logged_error;
    return words;
}

void each_user_property(const mosquitto_property *properties,
                        const std::function<void(const std::string &name, const std::string &value)> &take)
{
    bool first = true;
    for (const mosquitto_property *at = properties;;) {
        char *name = nullptr;
        char *value = nullptr;
        // The last argument skips the property the search starts at: false at first, so that the
        // head of the list counts, then true, or the same pair would be found for ever. A null
        // list ends at once.
        at = mosquitto_property_read_string_pair(at, MQTT_PROP_USER_PROPERTY, &name, &value, !first);
        first = false;
        if (!at)
            return;
        // The library allocates both strings for the caller. They are copied and freed before take
        // runs, so nothing leaks if take throws.
        const std::string taken_name = name, taken_value = value;
        std::free(name);
        std::free(value);
        take(taken_name, taken_value);
    }
}

