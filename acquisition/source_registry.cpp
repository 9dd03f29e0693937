/*
 * Turns a setting string into an opened converter source. The text before the first colon picks a
 * row of a fixed table, and that row's factory gets the rest unparsed. The factory's result,
 * opened or refused, is returned unchanged; an unmatched prefix is refused with the forms listed
 * from the same table.
 */
#include <cstring>
#include <iterator>
#include <string>

#include "acquisition/source_registry.h"

namespace {

const source_kind source_kinds[] = {
    {"parport", open_parport_source, "parport[:DEV]"},
    {"ioport", open_ioport_source, "ioport"},
    {"serial", open_serial_source, "serial:DEV[@BAUD][,text|,raw][,mean][,max=N][,field=K]"},
    {"tcp", open_tcp_source, "tcp:HOST:PORT[,text|,raw][,mean][,max=N][,field=K]"},
    {"file", open_file_source, "file:PATH"},
    {"sim", open_sim_source, "sim[:SEED]"},
};

std::string known_forms()
{
    std::string forms;
    for (const source_kind &kind : source_kinds) {
        if (!forms.empty())
            forms += ", ";
        forms += kind.form;
    }
    return forms;
}

} // namespace

source_opening refused_opening(std::string reason, std::string way_out)
{
    return {nullptr, std::move(reason), std::move(way_out)};
}

source_opening open_converter_source(const char *setting)
{
    const std::string value = (setting && *setting) ? setting : "parport";
    const std::size_t colon = value.find(':');
    const std::string prefix = value.substr(0, colon);
    // Only the first colon splits: "tcp:board:5000" gives the prefix "tcp" and the argument
    // "board:5000". "sim" and "sim:" both give an empty argument.
    const std::string argument = colon == std::string::npos ? "" : value.substr(colon + 1);
    for (const source_kind &kind : source_kinds) {
        if (prefix == kind.prefix)
            return kind.open(argument);
    }
    return refused_opening("VANTOR_SOURCE=" + value + " is not understood (use " + known_forms() + ")");
}
