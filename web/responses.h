// The web view's answers as libmicrohttpd responses, with the headers every answer carries.
#pragma once

#include <microhttpd.h>

#include <memory>
#include <string>

#include "web/waiting_request.h"

// What the station's own pages may load: their own scripts, styles and pictures, nothing else.
constexpr const char PAGE_POLICY[] =
    "default-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

using response_handle = std::unique_ptr<MHD_Response, void (*)(MHD_Response *)>;

// The answer's body, shared rather than copied: a picture goes to every client that asks for it.
response_handle response_of(const web_answer &answer);

// Queues the response with its type, its caching and the type's no-sniffing.
MHD_Result queue(MHD_Connection *connection, MHD_Response *response, unsigned status, const char *type,
                 const char *cache = "no-cache");
// closing: the connection ends after it (a client refused, or one that sent what was not asked for).
MHD_Result queue_answer(MHD_Connection *connection, const web_answer &answer, bool closing = false);
MHD_Result queue_text(MHD_Connection *connection, unsigned status, const std::string &text, bool closing = false);
MHD_Result queue_json(MHD_Connection *connection, std::string json);
