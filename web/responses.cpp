/*
 * Wraps a web_answer in a libmicrohttpd response and queues it with the common headers. The text
 * and JSON forms build an answer and pass through queue_answer, which adds the optional headers
 * before queue sends it on.
 */
#include "web/responses.h"

namespace {

void free_shared_body(void *body)
{
    delete static_cast<std::shared_ptr<const std::string> *>(body);
}

} // namespace

response_handle response_of(const web_answer &answer)
{
    static const auto nothing = std::make_shared<const std::string>();
    // The response gets a shared pointer of its own on the heap, so the bytes outlive the answer
    // and a newer picture replacing them. free_shared_body drops it when the library is done with
    // the response. A missing body becomes the shared empty string.
    auto *body = new std::shared_ptr<const std::string>(answer.body ? answer.body : nothing);
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        (*body)->size(), const_cast<char *>((*body)->data()), free_shared_body, body);
    // No response means no later callback, so the pointer is freed here.
    if (!response)
        delete body;
    return {response, MHD_destroy_response};
}

MHD_Result queue(MHD_Connection *connection, MHD_Response *response, unsigned status, const char *type,
                 const char *cache)
{
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, cache);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    // Queueing takes the library's own reference, so callers may let their handle go afterwards.
    return MHD_queue_response(connection, status, response);
}

MHD_Result queue_answer(MHD_Connection *connection, const web_answer &answer, bool closing)
{
    const response_handle response = response_of(answer);
    if (!response)
        return MHD_NO;
    // Zero means no Retry-After header.
    if (answer.retry_after)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(answer.retry_after).c_str());
    if (closing)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONNECTION, "close");
    return queue(connection, response.get(), answer.status, answer.content_type.c_str());
}

MHD_Result queue_text(MHD_Connection *connection, unsigned status, const std::string &text, bool closing)
{
    return queue_answer(connection, text_answer(status, text), closing);
}

MHD_Result queue_json(MHD_Connection *connection, std::string json)
{
    web_answer answer;
    answer.status = MHD_HTTP_OK;
    answer.content_type = "application/json";
    answer.body = std::make_shared<const std::string>(std::move(json));
    return queue_answer(connection, answer);
}
